#!/usr/bin/env bash
# Installs into a scratch prefix, reads both manual pages, and runs every connection style of
# the sysop's guide from the installed program and sample node.
#   install_test.sh BUILD_DIR CONNECT_TEST_PROGRAM
set -euo pipefail
build=$1
connect=$2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/zv-prefix.XXXXXX")
work=$(mktemp -d "${TMPDIR:-/tmp}/zv-reset.XXXXXX")
trap 'rm -rf "$prefix" "$work"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/zorvane bin/zvreset share/man/man6/zorvane.6 share/man/man6/zvreset.6 \
         share/zorvane/sample/PCBOARD.DAT share/zorvane/sample/USERS share/zorvane/sample/PCBOARD.SYS \
         share/zorvane/sample/DOOR.CFG share/zorvane/sample/Zorvane.Cfg share/zorvane/sample/Zorvane.ply \
         share/zorvane/sample/Zorvane.dte; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done

for page in zorvane zvreset; do
  src="$prefix/share/man/man6/$page.6"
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

ZV_ZORVANE_BIN="$prefix/bin/zorvane" ZV_SAMPLE_DIR="$prefix/share/zorvane/sample" "$connect"
echo "installed: programs, manual pages, sample node; every connection style played through"
