#!/usr/bin/env bash
# scripts/deps.sh against a stand-in dpkg-query, apt-get, id and sudo: which packages count as
# installed, what each list holds, and what it does when it may not install.
#   deps_test.sh REPO_DIR
set -euo pipefail
repo=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/zv-deps.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
mkdir "$work/bin"
# dpkg-query -W -f=FORMAT PKG: the status in $work/status (lines "PKG ABBREV"), else not found.
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/bash
pkg=${!#}
line=$(/bin/grep "^$pkg " "$ZV_STUB/status") || { echo "dpkg-query: no packages found matching $pkg" >&2; exit 1; }
printf '%s' "${line#* }"
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/bash
echo "apt-get $*" >>"$ZV_STUB/calls"
STUB
printf '#!/bin/bash\necho "${ZV_UID:-0}"\n' >"$work/bin/id"
chmod +x "$work/bin/"*
export ZV_STUB=$work
# Every package of both lists, installed.
lists=$(sed -n 's/^build=(\(.*\))$/\1/p; /^test=(/,/)$/p' "$repo/scripts/deps.sh" | tr -d '()' | sed 's/^test=//')
all=$(echo $lists)
for want in cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libvterm-dev clang lintian debootstrap; do
  grep -qw -- "$want" <<<"$all" || fail "deps.sh does not name $want"
done
run() {  # run ARGS...: deps.sh with only the stand-ins on the PATH (never the real sudo or apt)
  rm -f "$work/calls"
  PATH="$work/bin" /bin/bash "$repo/scripts/deps.sh" "$@" 2>&1
}
status() {  # status ABBREV-FOR-EVERY-PACKAGE [PKG ABBREV]...: writes the stand-in's status
  local p s=$1
  shift
  : >"$work/status"
  for p in $all; do echo "$p $s" >>"$work/status"; done
  while [ $# -gt 0 ]; do sed -i "s/^$1 .*/$1 $2/" "$work/status"; shift 2; done
}

# Installed, with triggers pending or awaited: nothing to do.
for s in "ii " "it " "iW " "hi "; do
  status "$s"
  out=$(run --test)
  [ -z "$out" ] && [ ! -e "$work/calls" ] || fail "status '$s': $out $(cat "$work/calls" 2>/dev/null)"
done
# Removed with its configuration left, half-configured, unpacked, unknown: missing. As root:
# installed with apt-get, only what is missing.
status "ii " telnet "rc " valgrind "iF " tmux "iU "
sed -i '/^socat /d' "$work/status"
out=$(run --test)
[ "$(cat "$work/calls")" = "apt-get update -qq
apt-get install -y -qq socat tmux telnet valgrind" ] || fail "as root: $(cat "$work/calls")"
# The play command's list holds no test tool.
status "ii " telnet "rc " cmake "rc "
run >/dev/null
[ "$(tail -1 "$work/calls")" = "apt-get install -y -qq --no-install-recommends cmake" ] || fail "build list: $(cat "$work/calls")"
# Not root and no sudo: the command to run, exit 0, no apt-get.
status "ii " g++ "un "
out=$(ZV_UID=1000 run) || fail "not root: exit $?"
[ ! -e "$work/calls" ] || fail "not root: apt-get ran"
grep -qx "run: sudo apt-get install g++   (as root: apt-get install g++)" <<<"$out" || fail "not root: $out"
# Not root, a sudo that would ask at a terminal there is none of: the same.
printf '#!/bin/bash\n[ "$1" = -n ] && exit 1\necho "sudo $*" >>"$ZV_STUB/calls"\n' >"$work/bin/sudo"
chmod +x "$work/bin/sudo"
out=$(ZV_UID=1000 run </dev/null) || fail "sudo asking: exit $?"
[ ! -e "$work/calls" ] && grep -q "^run: sudo apt-get install g++" <<<"$out" || fail "sudo asking: $out"
echo "deps.sh: installed states, both lists, root, no sudo, sudo that would ask"
