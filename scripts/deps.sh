#!/usr/bin/env bash
# Installs the Debian packages that are missing.
#   deps.sh          what building the programs and ./play need
#   deps.sh --test   that and what ./test needs besides (test libraries, clang, tools)
# Where it cannot install (not root and no sudo that works without asking at a terminal) it
# prints the apt-get command to run and leaves the build to report what is really missing.
set -euo pipefail
build=(cmake ninja-build g++)
test=(pkg-config clang libclang-rt-14-dev libgtest-dev libgmock-dev libvterm-dev socat tmux
      telnet mandoc groff-base man-db valgrind lintian debootstrap)
pkgs=("${build[@]}")
# A build for use takes no recommended extras (a compiler's documentation, debuggers...).
apt_opts=(--no-install-recommends)
case "${1:-}" in
  --test) pkgs+=("${test[@]}"); apt_opts=() ;;
  "") ;;
  *) echo "usage: scripts/deps.sh [--test]" >&2; exit 2 ;;
esac

# Not a Debian system: nothing to check, the build says what it lacks.
command -v dpkg-query >/dev/null || exit 0

# A package is there once unpacked and configured; "triggers-pending" and "triggers-awaited"
# are installed packages whose triggers (man-db, ldconfig...) have yet to run.
installed() {
  case "$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null)" in
    ?i*|?t*|?W*) return 0 ;;
    *) return 1 ;;
  esac
}
missing=()
for p in "${pkgs[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null && { [ -t 0 ] || sudo -n true 2>/dev/null; }; then
    sudo="sudo"
  else
    echo "missing Debian packages: ${missing[*]}" >&2
    echo "run: sudo apt-get install ${missing[*]}   (as root: apt-get install ${missing[*]})" >&2
    exit 0
  fi
fi
echo "installing: ${missing[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${apt_opts[@]}" "${missing[@]}"
