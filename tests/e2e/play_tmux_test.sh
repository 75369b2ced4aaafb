#!/usr/bin/env bash
# The play command as a newcomer uses it, in a real terminal (tmux): the title and menu with
# their box characters and colours, the status rows, Home, F9, a shell from F5, a game quit
# with Q, and the terminal back to normal afterwards; the node kept in the data directory, so
# the scores of one play are there at the next.
#   play_tmux_test.sh REPO_DIR
set -uo pipefail
repo=$1
command -v tmux >/dev/null || { echo "tmux not installed: skipped"; exit 0; }
sock="zvplay$$"
t() { tmux -L "$sock" "$@"; }
data=$(mktemp -d)
cleanup() { t kill-server 2>/dev/null; rm -rf "$data"; }
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- screen:"; t capture-pane -p -t play 2>/dev/null; exit 1; }
screen() { t capture-pane -p -t play; }
wait_for() {  # wait_for TEXT [SECONDS]
  local i
  for ((i = 0; i < ${2:-20} * 10; i++)); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}

t -f /dev/null new-session -d -s play -x 80 -y 25 "env -u TMUX bash --norc --noprofile" || fail "no tmux session"
t set-option -t play status off >/dev/null
t send-keys -t play "PS1='ready\$ '; export XDG_DATA_HOME='$data'; cd '$repo' && ./play; echo play-exit=\$?" Enter
wait_for "Press any key" 120 || fail "no title screen"
# Box characters and colours: the title logo in block letters, drawn in colour.
screen | grep -q "█" || fail "no block letters"
t capture-pane -e -p -t play | grep -q $'\e\\[[0-9;]*3[1-7]' || fail "no colours"
wait_for "(Home)=Help" || fail "no status rows"
t send-keys -t play " "
wait_for "Your Choice" || fail "no menu"
screen | grep -q "╔" || fail "no menu box"
t send-keys -t play Home
wait_for "F10=Chat" || fail "Home shows no help rows"
t send-keys -t play F9
for ((i = 0; i < 50; i++)); do screen | grep -q '[^ ]' || break; sleep 0.1; done
screen | grep -q '[^ ]' && fail "F9 did not blank the local display"
t send-keys -t play F9
wait_for "(Home)=Help" || fail "F9 again did not bring the display back"
t send-keys -t play 3
wait_for "ENTER YOUR GUESSES" || fail "no board"
t send-keys -t play 1 2 3
wait_for "CORRECT POSITIONS" || fail "board lost"
t send-keys -t play Q
wait_for "Your Choice" || fail "Q at a digit does not return to the menu"
t send-keys -t play F5
wait_for "Type EXIT to return to" || fail "F5 opens no shell"
sleep 0.5
t send-keys -t play "echo shell-was-here" Enter
wait_for "shell-was-here" || fail "the shell does not run"
t send-keys -t play "exit" Enter
wait_for "(Home)=Help" || fail "the door did not come back from the shell"
screen | grep -q "shell-was-here" && fail "the screen was not redrawn after the shell"
t send-keys -t play Q
wait_for "play-exit=0" 20 || fail "the game did not end with exit 0"
# The terminal is back to normal: line editing and echo on.
t send-keys -t play "stty -a | tr ' ' '\\n' | grep -x -e icanon -e echo | tr '\\n' ' '; echo" Enter
wait_for "icanon echo" 10 || wait_for "echo icanon" 1 || fail "terminal left in raw mode"

node=$data/zorvane/node
[ -f "$node/Zorvane.ply" ] || fail "no node kept in the data directory"
# A player of an earlier play, who must still be there at the next.
printf 'CARRIED OVER\r\n77\r\n0\r\n' | cat - "$node/Zorvane.ply" >"$data/ply" && mv "$data/ply" "$node/Zorvane.ply"

# ./play --caller: the "waiting for a caller" line stays on the sysop's screen while the door
# waits on its port; the call is drawn there once the caller is on.
port=
for ((p = 20000 + RANDOM % 30000; p < 65000; p++)); do
  grep -qi ":$(printf '%04X' "$p") " /proc/net/tcp /proc/net/tcp6 2>/dev/null || { port=$p; break; }
done
t send-keys -t play "clear; ./play --caller $port; echo play-exit=\$?" Enter
wait_for "waiting for a caller: telnet 127.0.0.1 $port" 120 || fail "no waiting line"
listening=
for ((i = 0; i < 200; i++)); do
  grep -qi ":$(printf '%04X' "$port") 00000000:0000 0A" /proc/net/tcp && { listening=1; break; }
  sleep 0.1
done
[ -n "$listening" ] || fail "the door does not listen on $port"
screen | grep -qF "waiting for a caller: telnet 127.0.0.1 $port" || fail "the waiting line was wiped"
exec 7<>"/dev/tcp/127.0.0.1/$port" || fail "cannot call the door"
cat <&7 >/dev/null &
reader=$!
wait_for "(Home)=Help" || fail "the call is not drawn on the sysop's screen"
wait_for "Press any key" || fail "the sysop does not see the caller's title screen"
printf ' ' >&7
wait_for "Your Choice" || fail "no menu for the caller"
printf 'H' >&7
wait_for "CARRIED OVER" || fail "the scores of the earlier play are gone"
printf ' ' >&7
wait_for "Your Choice" || fail "no menu after the high scores"
printf 'Q' >&7
wait_for "play-exit=0" 20 || fail "the caller's session did not end with exit 0"
exec 7>&-
kill "$reader" 2>/dev/null
echo "play in tmux: title, menu, status rows, Home, F9, F5 shell, Q, terminal restored; --caller waits with its line shown; the scores carried over"
