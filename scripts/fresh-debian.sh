#!/usr/bin/env bash
# The README's play command and the release package on a fresh Debian 12, as a new sysop meets
# them: a minimal root made with debootstrap, the project cloned into it, then
#   1. scripts/deps.sh as an ordinary account without sudo: the apt-get line to run;
#   2. ./play as root, at a terminal it has none of (script(1) gives it one): the packages it
#      needs installed, the door built and its first screen and menu shown, Q leaves with 0;
#   3. the guide's build commands, cmake --build build --target package, and the guide's
#      apt install of the .deb;
#   4. as an ordinary account: zorvane-setup for a DOOR32.SYS host (Mystic's entry), the printed
#      command run by a caller that plays a whole game through /usr/bin/zorvane;
#   5. dpkg --purge: nothing of the package left.
# Needs root. When Debian's mirror cannot be reached it says so and skips (exit 0); any other
# failure fails. Downloaded packages are kept in ZV_FRESH_CACHE for the next run.
#   fresh-debian.sh [--keep] [--full]
#     --keep   leaves the root in place to look at
#     --full   then runs the README's ./test in the root as well (nightly: it installs the test
#              tools and builds three trees, far past CI's budget on two cores)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
mirror=${ZV_DEBIAN_MIRROR:-http://deb.debian.org/debian}
cache=${ZV_FRESH_CACHE:-/var/cache/zorvane-fresh-debian}
keep=0 full=0
for a in "$@"; do
  case $a in
    --keep) keep=1 ;;
    --full) full=1 ;;
    *) echo "usage: scripts/fresh-debian.sh [--keep] [--full]" >&2; exit 2 ;;
  esac
done
start=$SECONDS
say() { printf '[fresh-debian %4ds] %s\n' $((SECONDS - start)) "$*"; }
fail() { say "FAIL: $*"; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
  say "SKIPPED: debootstrap and chroot need root"
  exit 0
fi
if ! command -v debootstrap >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null || fail "debootstrap could not be installed"
fi
if ! wget -q -T 20 -t 2 -O /dev/null "$mirror/dists/bookworm/Release"; then
  say "################################################################"
  say "SKIPPED: Debian's mirror $mirror cannot be reached from here;"
  say "the fresh Debian check did not run."
  say "################################################################"
  exit 0
fi

root=$(mktemp -d /var/tmp/zv-fresh-debian.XXXXXX)
chmod 755 "$root"  # the ordinary account runs inside it
chmod 755 "$root"
log=$root.log
mounted=()
cleanup() {
  local m
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  if [ "$keep" = 1 ]; then say "root kept in $root"; else rm -rf "$root" "$log"; fi
}
trap cleanup EXIT
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
              HOME=/root LANG=C.UTF-8 TERM=xterm "$@"; }
as_bbs() { chroot --userspec=bbs:bbs "$root" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/games \
             HOME=/home/bbs LANG=C.UTF-8 "$@"; }
wait_text() {  # wait_text FILE TEXT SECONDS
  local i
  for ((i = 0; i < $3 * 10; i++)); do
    grep -aqF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "no \"$2\" within $3 s; the output ends: $(tail -c 600 "$1" | tr -c '[:print:]\n' '.')"
}

mkdir -p "$cache"
say "debootstrap --variant=minbase bookworm into $root"
debootstrap --variant=minbase --cache-dir="$cache" bookworm "$root" "$mirror" >"$log" 2>&1 ||
  fail "debootstrap failed: $(tail -5 "$log")"
for m in proc dev dev/pts; do
  case $m in
    proc) mount -t proc proc "$root/proc" ;;
    *) mount --bind "/$m" "$root/$m" ;;
  esac
  mounted+=("$root/$m")
done
mkdir -p "$root/var/cache/apt/archives"
mount --bind "$cache" "$root/var/cache/apt/archives"
mounted+=("$root/var/cache/apt/archives")
cp /etc/resolv.conf "$root/etc/resolv.conf"
in_root useradd -m -s /bin/bash bbs

git clone -q "$repo" "$root/root/zorvane"
cp -R "$root/root/zorvane" "$root/home/bbs/zorvane-src"
in_root chown -R bbs:bbs /home/bbs/zorvane-src

# 1. An ordinary account without sudo is told what to install.
say "scripts/deps.sh as an ordinary account"
out=$(as_bbs bash -c 'cd ~/zorvane-src && scripts/deps.sh' 2>&1) || fail "deps.sh as bbs: $out"
grep -q "^run: sudo apt-get install cmake ninja-build g++" <<<"$out" || fail "deps.sh as bbs said: $out"

# 2. The README's play command, to the first screen and the menu, Q out.
say "./play (installs what it needs, builds, starts a local game)"
mkfifo "$root/keys"
exec 8<>"$root/keys"
in_root script -qec "cd /root/zorvane && ./play; echo play-exit=\$?" /dev/null <"$root/keys" >"$root/play.out" 2>&1 &
play=$!
wait_text "$root/play.out" "Press any key to continue" 900
say "the first screen is up"
printf ' ' >&8
wait_text "$root/play.out" "Your Choice" 30
printf 'Q' >&8
wait_text "$root/play.out" "play-exit=" 30
wait "$play" || true
exec 8>&-
grep -aq "play-exit=0" "$root/play.out" || fail "./play ended with $(grep -ao 'play-exit=[0-9]*' "$root/play.out")"
grep -aqF "Zorvane - break the secret series" "$root/play.out" || fail "./play showed no title screen"
for pkg in cmake ninja-build g++; do
  in_root dpkg-query -W -f='${Status}' "$pkg" | grep -q "install ok installed" || fail "./play did not install $pkg"
done
for pkg in libgtest-dev clang valgrind pkg-config; do
  ! in_root dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
    fail "./play installed $pkg, a test tool"
done

# 3. The guide's build commands as written (the tree ./play made), the release packages from
# it, and the guide's package install.
guide_block() {  # the commands under "<!-- install_test: NAME -->" in the sysop's guide
  awk -v tag="<!-- install_test: $1 -->" '$0 == tag { on = 1; next } on && /^    / { print substr($0, 5); next }
    on { exit }' "$root/root/zorvane/docs/sysop.md"
}
say "the guide's build commands, then cmake --build build --target package"
in_root bash -e -c "cd /root/zorvane && $(guide_block build)" >"$root/build.out" 2>&1 ||
  fail "the guide's build: $(tail -5 "$root/build.out")"
in_root bash -c 'cd /root/zorvane && cmake --build build --target package' >"$root/package.out" 2>&1 ||
  fail "package: $(tail -5 "$root/package.out")"
deb=$(cd "$root/root/zorvane/build" && ls zorvane_*.deb)
ls "$root/root/zorvane/build/"zorvane-*-linux-*.tar.gz >/dev/null || fail "no tarball"
in_root bash -e -c "cd /root/zorvane/build && $(guide_block package)" </dev/null >"$root/dpkg.out" 2>&1 ||
  fail "the guide's package install: $(cat "$root/dpkg.out")"
in_root dpkg -L zorvane >"$root/files.list"
say "installed $deb"

# 4. The set-up as an ordinary account, and a whole game from a DOOR32.SYS.
say "zorvane-setup and a whole game as bbs"
as_bbs zorvane-setup --host mystic --board "Fresh Debian BBS" --sysop "Ada Sysop" --games 3 /home/bbs/zorvane \
  >"$root/setup.out" 2>&1 </dev/null || fail "zorvane-setup: $(cat "$root/setup.out")"
# Mystic's entry: a DOOR32.SYS door, the socket's handle in its line 2.
cmd=$(sed -n 's/^ *Data: *//p' "$root/setup.out")
[ "$cmd" = "/usr/bin/zorvane --dir=/home/bbs/zorvane DOOR.CFG /mystic/temp1/door32.sys" ] ||
  fail "the printed entry: $(cat "$root/setup.out")"
printf '2\n3\n38400\nFresh Debian 12\n7\nKim Parker\nKimmy\n100\n58\n1\n1\n' >"$root/home/bbs/door32.sys"
cp "$repo/scripts/fresh-debian-caller.pl" "$root/home/bbs/caller.pl"
in_root chown bbs:bbs /home/bbs/door32.sys /home/bbs/caller.pl
rc=0
as_bbs perl /home/bbs/caller.pl "${cmd//\/mystic\/temp1\/door32.sys//home/bbs/door32.sys}" "Fresh Debian BBS" \
  /home/bbs/call.out || rc=$?
[ "$rc" = 0 ] || fail "the call ended with $rc; the caller saw: $(tail -c 600 "$root/home/bbs/call.out" | tr -c '[:print:]\n' '.')"
ply=$(head -3 "$root/home/bbs/zorvane/Zorvane.ply" | tr -d '\r' | tr '\n' ' ')
[[ $ply == "KIMMY "[0-9]*" 1 " ]] || fail "the player file starts: $ply"
[ ! -e "$root/home/bbs/zorvane/\$door.err" ] || fail "\$door.err: $(cat "$root/home/bbs/zorvane/\$door.err")"
say "a whole game played: $ply"

# 5. Purged, nothing left.
in_root dpkg --purge zorvane >"$root/purge.out" 2>&1 || fail "dpkg --purge: $(cat "$root/purge.out")"
! in_root dpkg-query -W -f='${Status}' zorvane 2>/dev/null | grep -q installed || fail "still installed"
left=""
while read -r f; do
  [ -e "$root$f" ] || continue
  [ -d "$root$f" ] && [ -n "$(in_root dpkg -S "$f" 2>/dev/null)" ] && continue  # another package's directory
  left+=" $f"
done <"$root/files.list"
[ -z "$left" ] || fail "left after the purge:$left"
say "purged, nothing left"

if [ "$full" = 1 ]; then
  say "./test in the fresh root"
  in_root bash -c 'cd /root/zorvane && ./test' </dev/null >"$root/test.out" 2>&1 ||
    fail "./test: $(grep -E 'tests passed|FAILED|Failed' "$root/test.out" | tail -5)"
  say "./test: $(grep -E 'tests passed' "$root/test.out" | tr '\n' ' ')"
fi
say "PASSED: ./play, the package, the set-up and a whole game on a fresh Debian 12"
