#!/usr/bin/env bash
# The sample node's writer: --help answers and makes nothing, an unknown option or a missing
# directory is an error that makes nothing, and a node written afresh is the sample as shipped.
#   make_sample_test.sh REPO_DIR
set -uo pipefail
script=$1/sample/make-sample.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fail() { echo "FAIL: $*"; ls -la "$work"; exit 1; }

out=$("$script" --help) || fail "--help exits $?"
grep -q '^Usage: make-sample.sh' <<<"$out" || fail "--help prints no usage: $out"
for args in "--bogus" "--sys" "--sys $work/none" "a b"; do
  # shellcheck disable=SC2086
  "$script" $args >/dev/null 2>&1
  rc=$?
  [ "$rc" -eq 2 ] || fail "'$args' exits $rc, not 2"
done
[ -z "$(ls -A "$work")" ] || fail "an option or an error made files"

"$script" "$work/node" || fail "writing a node exits $?"
for f in DOOR.CFG LOGOFF PCBOARD.DAT PCBOARD.SYS USERS Zorvane.Cfg Zorvane.dte Zorvane.ply; do
  cmp -s "$work/node/$f" "$1/sample/$f" || fail "$f differs from the sample's"
done
DOS_CLOCK="2026-12-31 21:07:00" "$script" --sys "$work/node" || fail "--sys exits $?"
[ "$(stat -c %s "$work/node/PCBOARD.SYS")" -eq 128 ] || fail "PCBOARD.SYS is not 128 bytes"
echo "make-sample.sh: --help, errors, a node as shipped, --sys"
