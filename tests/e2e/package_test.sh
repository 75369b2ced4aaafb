#!/usr/bin/env bash
# The release packages from the build tree's install rules: both made under their names, the
# programs stripped and static, the .deb's files in Debian's places, lintian without an error
# or a warning, and the tarball holding the same files under its top directory.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/zv-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

version=$(sed -n 's/^project(zorvane VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
arch=$(dpkg --print-architecture)
deb=$work/zorvane_${version}_${arch}.deb
tgz=$work/zorvane-$version-linux-$(uname -m).tar.gz
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work" >/dev/null) || fail "cpack failed"
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$work")"
[ -f "$tgz" ] || fail "no $(basename "$tgz"): $(ls "$work")"

# The guide and the README name the packages of this version (for amd64, as they give them).
[ "$arch" != amd64 ] || for doc in README.md docs/sysop.md; do
  for name in "$(basename "$deb")" "$(basename "$tgz")"; do
    grep -qF "$name" "$repo/$doc" || fail "$doc does not name $name"
  done
done

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/deb.list"
for f in /usr/bin/zorvane /usr/bin/zvreset /usr/bin/zorvane-setup /usr/share/man/man6/zorvane.6.gz \
         /usr/share/man/man6/zvreset.6.gz /usr/share/man/man6/zorvane-setup.6.gz \
         /usr/share/doc/zorvane/copyright /usr/share/doc/zorvane/changelog.gz /usr/share/doc/zorvane/sysop.md \
         /usr/share/zorvane/sample/DOOR.CFG /usr/share/zorvane/sample/Zorvane.ply \
         /usr/share/zorvane/hosts/synchronet/door32.sys.socket /usr/share/zorvane/hosts/enigma/DOOR.CFG \
         /usr/bin/zorvane-server /usr/share/man/man6/zorvane-server.6.gz \
         /usr/lib/systemd/system/zorvane-server.service /usr/share/zorvane/boards.sample; do
  grep -qxF "$f" "$work/deb.list" || fail "$f not in the .deb"
done
# The door server's systemd unit is the one file where systemd looks for it.
bad=$(grep -vE '^/usr/(bin|share)/' "$work/deb.list" | grep -vxE '/|/usr/|/usr/lib/|/usr/lib/systemd/|/usr/lib/systemd/system/' |
      grep -vxF /usr/lib/systemd/system/zorvane-server.service || true)
[ -z "$bad" ] || fail "files outside /usr/bin and /usr/share: $bad"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the .deb's version is $(dpkg-deb -f "$deb" Version)"

mkdir "$work/deb" "$work/tgz"
dpkg-deb -x "$deb" "$work/deb"
tar -xzf "$tgz" -C "$work/tgz"
top=$work/tgz/zorvane-$version-linux-$(uname -m)
for prog in zorvane zvreset zorvane-setup zorvane-server; do
  for bin in "$work/deb/usr/bin/$prog" "$top/bin/$prog"; do
    [ -x "$bin" ] || fail "$bin missing"
    sections=$(readelf -S -W "$bin")
    ! grep -q '\.debug_\|\.symtab' <<<"$sections" || fail "$bin is not stripped"
    ! readelf -l -W "$bin" | grep -q 'Requesting program interpreter' || fail "$bin is not linked statically"
  done
  [ "$("$work/deb/usr/bin/$prog" --version | cut -d' ' -f1-2)" = "$prog $version" ] || fail "$prog --version"
done
diff -r "$work/deb/usr/share/zorvane" "$top/share/zorvane" || fail "the tarball's data differ from the .deb's"

if command -v lintian >/dev/null; then
  lintian --no-tag-display-limit "$deb" >"$work/lintian.out" 2>&1 || true
  ! grep -E '^(E|W):' "$work/lintian.out" || fail "lintian: $(grep -E '^(E|W):' "$work/lintian.out")"
  echo "lintian: no errors or warnings"
else
  echo "lintian not installed (scripts/deps.sh --test): its check skipped"
fi
echo "packages: $(basename "$deb") $(du -k "$deb" | cut -f1) KB, $(basename "$tgz") $(du -k "$tgz" | cut -f1) KB"
