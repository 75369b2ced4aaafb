#!/usr/bin/env bash
# Writes the sample BBS node: PCBOARD.DAT (150 lines), USERS (record 1 the sysop, record 2 a
# caller), PCBOARD.SYS for that caller, the door configuration DOOR.CFG, the game's
# Zorvane.Cfg, Zorvane.ply and Zorvane.dte, and the BBS's logoff screen.
#   make-sample.sh [DIR]          the whole node into DIR (default: this script's directory)
#   make-sample.sh --sys DIR      only PCBOARD.SYS, logged on now (for a caller's session);
#                                 "now" is DOS_CLOCK's time when that is set, as for the door
# The files name each other without a drive or directory (USERS, CALLER, LOGOFF, ZORVANE.BLT):
# the door finds them in the directory it runs in, so a copy of the node works wherever it is
# put, with the door started in it.
set -euo pipefail
export LC_ALL=C

# --- binary field writers: all output goes to stdout -----------------------------------
chars() {  # chars WIDTH TEXT: TEXT blank-padded or cut to WIDTH bytes
  local w=$1 t=$2
  t=${t:0:$w}
  printf '%s' "$t"
  printf '%*s' $((w - ${#t})) ''
}
byte() { printf "\\x$(printf '%02x' $(($1 & 255)))"; }
int16() { byte $(($1 & 255)); byte $((($1 >> 8) & 255)); }   # little-endian
zeros() { local i; for ((i = 0; i < $1; i++)); do printf '\x00'; done; }

# --- USERS: 400-byte records -------------------------------------------------------------
user_rec() {  # NAME CITY LEVEL CALLS SCRATCHNUM COMMENT
  chars 25 "$1"; chars 24 "$2"
  chars 12 ''                       # password: none in a sample file
  chars 13 '555-0100'; chars 13 '555-0199'
  chars 6 '261220'; chars 5 '20:15' # last call YYMMDD, HH:MM
  chars 1 'N'; chars 1 'Z'; chars 1 ' '; chars 6 '261220'
  byte "$3"; int16 "$4"; byte 23    # level, total calls, page length
  int16 0; int16 0                  # uploads, downloads
  zeros 8                           # bytes downloaded today (MBF 0)
  chars 30 "$6"; chars 30 ''
  int16 0                           # minutes used on the last call's day
  chars 6 '000000'; byte 0; byte 0  # no expiry; expired level; conference 0
  byte 1; zeros 4                   # conferences: main board
  zeros 5; byte 1; zeros 4          # expired conferences; scanned conferences
  zeros 8; zeros 8                  # download and upload totals (MBF 0)
  chars 1 ' '; zeros 160            # not deleted; last-read pointers
  chars 5 ''; int16 0; byte 0; byte 0; byte "$5"; byte 0; int16 0; int16 0
}

# --- PCBOARD.SYS: 128 bytes ----------------------------------------------------------------
pcboard_sys() {  # MINUTES_SINCE_MIDNIGHT HH:MM
  chars 2 '-1'; chars 2 ' 0'; chars 2 ' 0'; chars 2 '-1'   # display, printer, page bell, alarm
  chars 1 ' '; chars 2 '-1'; chars 1 'Y'; chars 1 ' '      # sysop next, error check, ANSI, node chat
  chars 5 '19200'; chars 5 '19200'                         # port opened at, connect speed
  int16 2; chars 15 'KIM'; chars 12 ''                     # USERS record 2, first name, password
  int16 "$1"; int16 0; chars 5 "$2"                        # logged on at, previous use
  int16 60; int16 1024; byte 0                             # minutes allowed, K download, conference
  zeros 5; zeros 5; int16 0; int16 0                       # joined, scanned, time added, credit
  chars 4 ''; chars 25 'KIM PARKER'; int16 60; byte 1      # language, name, minutes left, node
  chars 5 '04:00'; chars 2 ' 0'; chars 2 ' 0'; zeros 4     # event time, active, slide, mail
  chars 1 '1'; chars 2 ''                                  # COM port, filler
}

# --- PCBOARD.DAT: 150 lines, CR LF ------------------------------------------------------------
pcboard_dat() {
  local -a L
  local i
  for ((i = 1; i <= 150; i++)); do L[i]='0'; done
  for i in 3 {6..24} {43..45} 48 {50..51} 59 {62..64} 68 70 73 {79..80} 83 85 88 95 108 117 {121..148} 150; do
    L[i]=''
  done
  L[1]='PCBoard Setup Rev.  14.5'
  L[2]='Dana Reyes'
  L[4]='C:\'
  L[5]='-1'            # local graphics
  L[25]='C:\PCB'; L[26]='C:\GEN'; L[27]='C:\HELP'; L[28]='C:\MSGS'
  L[29]='USERS'
  L[30]='CALLER'
  L[41]='USERNET.DAT'
  L[47]='LOGOFF'
  L[52]='COM1'
  L[56]='ATH1M0'
  L[57]='-1'           # no CTS check: the sample line is a socket or a terminal
  L[61]=' 0'
  L[66]='38400'; L[67]='19200'
  L[71]=' 0'
  L[78]=' 0'
  L[81]=' 0'
  L[82]=' 0'
  L[89]='5'            # keyboard time-out, minutes
  L[90]=' 0'
  L[91]='1'
  L[93]='30'
  L[94]='The Code Cellar BBS'
  L[96]='.ZIP'
  L[97]='Hello, this is your sysop speaking.'
  L[98]='Please hold on, I will be right with you.'
  for i in {99..106}; do L[i]=''; done
  L[110]='37'
  L[111]='0'
  L[112]=' 0'
  L[113]='04:00'
  L[114]='5'
  L[116]=' 0'
  L[119]='0'
  for ((i = 1; i <= 150; i++)); do printf '%s\r\n' "${L[i]}"; done
}

lines() { local l; for l in "$@"; do printf '%s\r\n' "$l"; done; }

now_sys() {  # PCBOARD.SYS logged on at the current time (the door's clock when DOS_CLOCK is set)
  local hh mm
  if [ -n "${DOS_CLOCK:-}" ]; then
    [[ $DOS_CLOCK =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}\ ([0-9]{2}):([0-9]{2}) ]] ||
      { echo "make-sample.sh: DOS_CLOCK is not \"YYYY-MM-DD HH:MM:SS\": $DOS_CLOCK" >&2; exit 2; }
    hh=${BASH_REMATCH[1]}; mm=${BASH_REMATCH[2]}
  else
    hh=$(date +%H); mm=$(date +%M)
  fi
  pcboard_sys $((10#$hh * 60 + 10#$mm)) "$hh:$mm"
}

usage() {
  cat <<'USAGE'
Usage: make-sample.sh [DIR]        the whole sample node into DIR (default: this script's directory)
       make-sample.sh --sys DIR    only PCBOARD.SYS, for a caller logged on now (DOS_CLOCK's time
                                   when that is set, as for the door)
       make-sample.sh --help       this text
USAGE
}

case ${1:-} in
  -h | --help)
    usage
    exit 0
    ;;
  --sys)
    [ $# -eq 2 ] && [ -d "$2" ] || { echo "make-sample.sh: --sys needs the node's directory" >&2; usage >&2; exit 2; }
    now_sys > "$2/PCBOARD.SYS"
    exit 0
    ;;
  -*)
    # a name beginning with "-" would reach mkdir as one of its options
    echo "make-sample.sh: unknown option: $1" >&2
    usage >&2
    exit 2
    ;;
esac
[ $# -le 1 ] || { echo "make-sample.sh: one directory at most" >&2; usage >&2; exit 2; }

dir=${1:-$(cd "$(dirname "$0")" && pwd)}
mkdir -p -- "$dir"
pcboard_dat > "$dir/PCBOARD.DAT"
{ user_rec 'SYSOP' 'Springfield, OR' 110 412 1 'The sysop'
  user_rec 'KIM PARKER' 'Riverside, CA' 20 37 2 'Likes number games'; } > "$dir/USERS"
pcboard_sys 1200 '20:00' > "$dir/PCBOARD.SYS"
lines 'INTERRUPT DRIVEN COMMUNICATIONS' > "$dir/DOOR.CFG"
lines 'Zorvane configuration' 'The Code Cellar BBS' 'Dana Reyes' 'ZORVANE.BLT' '5' > "$dir/Zorvane.Cfg"
for i in {1..10}; do lines 'NOBODY YET' '0' '0'; done > "$dir/Zorvane.ply"
lines '26' '12' '01' > "$dir/Zorvane.dte"
lines '' 'Thank you for calling The Code Cellar BBS.' 'Come back soon!' '' > "$dir/LOGOFF"
