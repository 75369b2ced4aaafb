#!/usr/bin/env bash
# Installs into a scratch prefix, reads both manual pages, runs the sysop's guide's own set-up
# and start commands (taken from docs/sysop.md) as a new user types them, and every connection
# style of the guide from the installed program and sample node.
#   install_test.sh BUILD_DIR CONNECT_TEST_PROGRAM
set -euo pipefail
build=$1
connect=$2
repo=$(cd "$(dirname "$0")/../.." && pwd)
guide=$repo/docs/sysop.md
prefix=$(mktemp -d "${TMPDIR:-/tmp}/zv-prefix.XXXXXX")
work=$(mktemp -d "${TMPDIR:-/tmp}/zv-reset.XXXXXX")
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$prefix" "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
# The guide's commands, as they stand under "<!-- install_test: NAME -->", with its paths
# taken to this test's scratch places (the prefix, the BBS's root, a free port).
guide_block() {
  local text
  text=$(awk -v tag="<!-- install_test: $1 -->" '
    $0 == tag { on = 1; next }
    on && /^    / { print substr($0, 5); next }
    on { exit }' "$guide")
  [ -n "$text" ] || fail "docs/sysop.md has no commands under install_test: $1"
  sed -e "s|/usr/local|$prefix|g" -e "s|/srv/bbs|$bbs|g" -e "s|/srv/zorvane|$work/zorvane|g" \
      -e "s|127\.0\.0\.1:2323|127.0.0.1:$port|g" <<<"$text"
}

# The guide's install commands, run as written (the build directory and prefix this test's).
guide_install() {  # guide_install NAME: the block with the build tree given to this test
  guide_block "$1" | sed -e "s|--install build |--install $build |"
}
bbs=$work/bbs
port=0
(bash -e -c "$(guide_install install)") >/dev/null
for f in bin/zorvane bin/zvreset bin/zorvane-setup share/man/man6/zorvane.6.gz share/man/man6/zvreset.6.gz \
         share/man/man6/zorvane-setup.6.gz share/doc/zorvane/copyright share/doc/zorvane/changelog.gz \
         share/zorvane/hosts/synchronet/DOOR.CFG share/zorvane/hosts/wwiv/door32.sys \
         share/zorvane/sample/PCBOARD.DAT share/zorvane/sample/USERS share/zorvane/sample/PCBOARD.SYS \
         share/zorvane/sample/DOOR.CFG share/zorvane/sample/Zorvane.Cfg share/zorvane/sample/Zorvane.ply \
         share/zorvane/sample/Zorvane.dte; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done

for page in zorvane zvreset zorvane-setup; do
  src="$work/$page.6"
  gzip -dc "$prefix/share/man/man6/$page.6.gz" >"$src"
  grep -q "^\.TH .*\"ZORVANE $(sed -n 's/^project(zorvane VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")\"" "$src" ||
    fail "$page.6 does not carry the project's version"
  warnings=$(groff -man -ww -t -z "$src" 2>&1 || true)
  [ -z "$warnings" ] || { echo "groff warnings in $page.6:"; echo "$warnings"; exit 1; }
  if command -v mandoc >/dev/null; then
    lint=$(mandoc -Tlint -W warning "$src" 2>&1 || true)
    [ -z "$lint" ] || { echo "mandoc warnings in $page.6:"; echo "$lint"; exit 1; }
  fi
  MANWIDTH=80 man -l "$src" 2>/dev/null | grep -q "^NAME" || { echo "man -l $page.6 shows nothing"; exit 1; }
done

# The installed reset tool writes its thirty lines.
(cd "$work" && "$prefix/bin/zvreset")
[ "$(grep -c $'^NOBODY YET\r$' "$work/Zorvane.ply")" = 10 ] || { echo "zvreset: wrong file"; exit 1; }
[ "$(wc -l < "$work/Zorvane.ply")" = 30 ] || { echo "zvreset: not 30 lines"; exit 1; }

# --help and --version answer at once on standard output and leave nothing behind.
help=$(cd "$work" && "$prefix/bin/zorvane" --help) || fail "--help: exit $?"
for want in "Usage: zorvane CONFIG_FILE SYSTEM_DIR [OPTION] [LOCAL]" DOS_COM1 DOS_DRIVE_C DOS_CONSOLE \
            DOS_CLOCK DOS_SCREEN_DUMP; do
  grep -qF -- "$want" <<<"$help" || fail "--help does not say $want"
done
# Every DOS_ setting the program reads is in the help (a digit or ? in the name: any port,
# drive or printer).
for name in $(cd "$repo" && grep -rhoE '"DOS_[A-Z_0-9?]+' pc rtl support terminal door sysop | tr -d '"' | sort -u); do
  grep -qE -- "$(sed 's/[0-9?]/[0-9A-Z]/g' <<<"$name")" <<<"$help" || fail "--help does not name $name"
done
# So is every setting the door configuration file may hold for a host's drop file.
settings=$(cd "$repo" && grep -hoE 'key == "[A-Z_]+"' door/dropfile.cpp | cut -d'"' -f2 | sort -u)
[ -n "$settings" ] || fail "no drop-file settings found in door/dropfile.cpp"
for name in $settings; do
  grep -qE -- "\b$name = " <<<"$help" || fail "--help does not name the setting $name"
done
# One version, the project's, from every program.
project_version=$(sed -n 's/^project(zorvane VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
for prog in zorvane zvreset zorvane-setup; do
  version=$(cd "$work" && "$prefix/bin/$prog" --version) || fail "$prog --version: exit $?"
  [[ $version == "$prog $project_version" || $version == "$prog $project_version "* ]] || fail "$prog --version says: $version"
done
[ ! -e "$work/\$door.err" ] || fail "--help or --version wrote \$door.err"

# Every command of the guide and every example of the manual page keeps its backslashes in the
# shell: a DOS path stands in single quotes (text in double quotes and comments aside).
bare_backslash() { sed -e "s/'[^']*'//g" -e 's/"[^"]*"//g' -e 's/#.*//' | grep -F '\\' || true; }
bad=$(sed -n 's/^    //p' "$guide" | bare_backslash)
[ -z "$bad" ] || fail "unquoted backslash in a command of docs/sysop.md: $bad"
bad=$(MANWIDTH=200 man -l "$prefix/share/man/man6/zorvane.6.gz" 2>/dev/null |
      sed -n '/^EXAMPLES/,/^SEE ALSO/s/^       *//p' | grep -v '^[A-Z]' | bare_backslash)
[ -z "$bad" ] || fail "unquoted backslash in an example of zorvane(6): $bad"

free_port() {
  local p
  for ((p = 20000 + RANDOM % 30000; ; p++)); do
    grep -qi ":$(printf '%04X' "$p") " /proc/net/tcp /proc/net/tcp6 2>/dev/null || { echo "$p"; return; }
  done
}
wait_text() {  # wait_text FILE TEXT: the caller's stream shows TEXT (within 20 s)
  local i
  for ((i = 0; i < 200; i++)); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "the caller never saw \"$2\"; got: $(tr -c '[:print:]\n' '.' <"$1" | tail -c 600)"
}
door_exit() {  # door_exit PID: its exit status (within 20 s)
  local i
  for ((i = 0; i < 200; i++)); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$1" 2>/dev/null && fail "the door did not end"
  local rc=0
  wait "$1" || rc=$?
  echo "$rc"
}
# What lies in a directory tree: names, sizes, modification times and contents.
tree_state() { (cd "$1" && find . -type f ! -name '$door.err' -printf '%p %s %T@\n' | sort && find . -type f ! -name '$door.err' -exec md5sum {} + | sort); }

export PATH="$prefix/bin:$PATH" DOS_CONSOLE=none
chmod 755 "$prefix" "$work"

# Into a home directory without root, as the guide says: the programs found on the PATH it sets,
# the set-up's entry naming the door there.
home_out=$(HOME=$work/home-install bash -e -c "$(guide_install install-home)
  command -v zorvane-setup
  zorvane-setup --host mystic --board B --sysop S --games 3 ~/zorvane") || fail "install-home: $home_out"
grep -qxF "$work/home-install/.local/bin/zorvane-setup" <<<"$home_out" || fail "install-home: not on the PATH: $home_out"
grep -qF "Data:     $work/home-install/.local/bin/zorvane --dir=$work/home-install/zorvane DOOR.CFG" <<<"$home_out" ||
  fail "install-home: the set-up's entry: $home_out"

# The guide's set-up command: its host's entry with the guide's directory.
setup_out=$(bash -e -c "$(guide_block setup)" </dev/null) || fail "the guide's set-up: $setup_out"
grep -qF "Start-up Directory          $work/zorvane" <<<"$setup_out" || fail "the guide's set-up printed: $setup_out"
grep -qF "Command Line                $prefix/bin/zorvane DOOR.CFG %f" <<<"$setup_out" || fail "the guide's set-up printed: $setup_out"
[ "$(sed -n 2p "$work/zorvane/Zorvane.Cfg" | tr -d '\r')" = "The Code Cellar BBS" ] || fail "the guide's set-up: Zorvane.Cfg"

# A node set up as the guide says, a drop file for a caller who logs on now, and the guide's
# stdio command with a caller on its pipes.
(bash -e -c "$(guide_block node)") >/dev/null
(bash -e -c "$(guide_block drop)")
mkfifo "$work/to-door" "$work/from-door"
bash -e -c "$(guide_block stdio)" <"$work/to-door" >"$work/from-door" 2>"$work/stdio.err" &
door=$!
pids+=("$door")
exec 5>"$work/to-door"
cat "$work/from-door" >"$work/stdio.out" &
pids+=("$!")
wait_text "$work/stdio.out" "Press any key"
printf ' ' >&5
wait_text "$work/stdio.out" "Your Choice"
printf 'Q' >&5
wait_text "$work/stdio.out" "Returning you to"
rc=$(door_exit "$door")
exec 5>&-
[ "$rc" = 0 ] || fail "the guide's stdio door ended with $rc: $(cat "$work/stdio.err" "$bbs/node1/\$door.err" 2>/dev/null)"
[ ! -e "$bbs/node1/\$door.err" ] || fail "the guide's stdio door wrote \$door.err"
[ "$(ls "$bbs")" = node1 ] || fail "the door wrote outside the node: $(ls "$bbs")"

# A line that cannot be opened: a clear error and 99 at once, the node as it was. The port in
# use is held by another door of the guide's kind, waiting for its caller.
port=$(free_port)
mkdir -p "$work/busy"
cp -R "$bbs/node1/." "$work/busy/"
(cd "$work/busy" && exec env DOS_DRIVE_C="$work/busy" DOS_COM1="listen:127.0.0.1:$port" \
   zorvane DOOR.CFG 'C:\') >/dev/null 2>&1 &
holder=$!
pids+=("$holder")
for ((i = 0; i < 200; i++)); do
  grep -qi ":$(printf '%04X' "$port") 00000000:0000 0A" /proc/net/tcp && break
  sleep 0.1
done
for com in lisen:127.0.0.1:2323 /dev/zv-no-such-port "listen:127.0.0.1:$port,telnet"; do
  before=$(tree_state "$bbs")
  rc=0
  (cd "$bbs/node1" && DOS_DRIVE_C="$bbs" DOS_COM1="$com" zorvane DOOR.CFG 'C:\NODE1') \
    </dev/null >/dev/null 2>"$work/line.err" || rc=$?
  [ "$rc" = 99 ] || fail "DOS_COM1=$com: exit $rc"
  grep -qF "Error: Can't open the line to the caller: DOS_COM1=$com: " "$work/line.err" ||
    fail "DOS_COM1=$com: standard error says: $(cat "$work/line.err")"
  grep -qF "DOS_COM1=$com: " "$bbs/node1/\$door.err" || fail "DOS_COM1=$com: not in \$door.err"
  [ "$(tree_state "$bbs")" = "$before" ] || fail "DOS_COM1=$com: the node's files changed"
done
kill "$holder" 2>/dev/null || true

# Trying it without a BBS as the guide says, as an ordinary user when this runs as root, at
# a time of day far from the sample drop file's 20:00: the whole call, with box characters in
# UTF-8, and the installed sample left as it was installed.
port=$(free_port)
export HOME=$work/home DOS_CLOCK="2026-12-24 09:30:00"
mkdir -p "$HOME"
as_user=()
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  chown 65534:65534 "$HOME"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
(cd "$HOME" && exec "${as_user[@]}" bash -e -c "$(guide_block try)") >/dev/null 2>"$work/try.err" &
door=$!
pids+=("$door")
for ((i = 0; i < 200; i++)); do
  { exec 6<>"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null && break
  kill -0 "$door" 2>/dev/null || fail "the guide's try ended early: $(cat "$work/try.err")"
  sleep 0.1
done
cat <&6 >"$work/try.out" &
pids+=("$!")
wait_text "$work/try.out" "Press any key"
grep -q "█" "$work/try.out" || fail "no block letters in UTF-8"
printf ' ' >&6
wait_text "$work/try.out" "Your Choice"
grep -q "╔" "$work/try.out" || fail "no box drawing in UTF-8"
printf 'Q' >&6
wait_text "$work/try.out" "Returning you to"
rc=$(door_exit "$door")
exec 6>&-
[ "$rc" = 0 ] || fail "the guide's try ended with $rc: $(cat "$work/try.err")"
[ ! -e "$HOME/zorvane-try/\$door.err" ] || fail "the guide's try wrote \$door.err"
diff -r -x hosts "$repo/sample" "$prefix/share/zorvane/sample" || fail "the installed sample was changed"
unset DOS_CLOCK

ZV_ZORVANE_BIN="$prefix/bin/zorvane" ZV_SAMPLE_DIR="$prefix/share/zorvane/sample" "$connect"
echo "installed: programs, manual pages, --help, the guide's set-up, stdio, line errors and try-out, every connection style"
