#!/usr/bin/env bash
# Makes the Debian package with cpack and checks it without installing it: its control fields, that
# every file lies under /usr, that everything a person needs is in it, and that lintian finds no
# error.
# Arguments: the build folder, the version, the cpack program.
set -euo pipefail
build=$1
version=$2
cpack=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
packages=("$work"/*.deb)
[ ${#packages[@]} -eq 1 ] || { echo "cpack made ${#packages[@]} packages"; exit 1; }
deb=${packages[0]}
failures=0
Fail()
{
    echo "FAILED: $*"
    failures=$((failures + 1))
}

echo "== control fields"
dpkg-deb --info "$deb" control
Field()
{
    dpkg-deb --field "$deb" "$1"
}
[ "$(Field Package)" = pixelblend ] || Fail "Package is $(Field Package)"
[ "$(Field Version)" = "$version" ] || Fail "Version is $(Field Version)"
[ "$(Field Architecture)" = "$(dpkg --print-architecture)" ] || Fail "Architecture is $(Field Architecture)"
[ "$(Field Section)" = graphics ] || Fail "Section is $(Field Section)"
[[ $(Field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || Fail "Maintainer is '$(Field Maintainer)'"
[ "$(Field Description | wc -l)" -ge 3 ] || Fail "the description has no extended part"
# Computed from the shared libraries the programs link.
depended=$(Field Depends | tr ',' '\n' | awk '{print $1}')
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libhwy1; do
    grep -qxF "$library" <<<"$depended" || Fail "Depends lacks $library: $(Field Depends)"
done

echo "== contents"
dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' | grep -v '^$' >"$work/files"
outside=$(grep -v -e '^/usr$' -e '^/usr/' "$work/files" || true)
[ -z "$outside" ] || Fail "files outside /usr: $outside"
id=$(sed -n 's|^/usr/share/applications/\(.*\)\.desktop$|\1|p' "$work/files")
[ -n "$id" ] || Fail "no desktop entry"
for file in /usr/bin/pixelblend /usr/bin/pixelblend-gui \
    /usr/share/pixelblend/sample{1,2,3,4}.bmp \
    /usr/share/icons/hicolor/{16x16,32x32,48x48,256x256}/apps/"$id".png \
    /usr/share/man/man1/pixelblend.1.gz /usr/share/man/man1/pixelblend-gui.1.gz \
    /usr/share/bash-completion/completions/pixelblend \
    /usr/share/doc/pixelblend/copyright /usr/share/doc/pixelblend/changelog.gz; do
    grep -qxF "$file" "$work/files" || Fail "$file is not in the package"
done

echo "== lintian"
lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' | tee "$work/lintian" || true
! grep -q '^E:' "$work/lintian" || Fail "lintian reports errors"

[ "$failures" -eq 0 ] || { echo "$failures checks failed"; exit 1; }
echo "the package holds the programs and their files under /usr, with a computed Depends"
