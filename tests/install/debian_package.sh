#!/usr/bin/env bash
# Makes the two Debian packages with cpack and checks them without installing them: pixelblend
# (the tool and what goes with it, for a headless machine) and pixelblend-gui (the window
# program): their control fields, Depends computed from each one's own programs, Recommends, that
# every file lies under /usr and in one package only, that the tool's package holds everything
# installed as its component, the MIT licence in each copyright file, a changelog dated by the
# last commit, hardened programs, and that lintian --pedantic finds no error and no hardening tag.
# Arguments: the build folder, the version, the cpack program, the source folder, and "hardened"
# when the build has Debian's hardening (the sanitizer build goes without; its hardening is not
# checked).
set -euo pipefail
build=$1
version=$2
cpack=$3
source_folder=$4
hardening=${5:-hardened}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
failures=0
Fail()
{
    echo "FAILED: $*"
    failures=$((failures + 1))
}
packages=$(cd "$work" && ls -- *.deb | tr '\n' ' ')
architecture=$(dpkg --print-architecture)
[ "$packages" = "pixelblend-gui_${version}_$architecture.deb pixelblend_${version}_$architecture.deb " ] ||
    { echo "cpack made: $packages"; exit 1; }
tool_deb=$work/pixelblend_${version}_$architecture.deb
gui_deb=$work/pixelblend-gui_${version}_$architecture.deb

Field()
{
    dpkg-deb --field "$1" "$2"
}
# The package names in a relation field, one a line.
Names()
{
    Field "$1" "$2" | tr ',|' '\n\n' | awk 'NF {print $1}'
}
# The files and links of a package, without its folders.
Contents()
{
    dpkg-deb --contents "$1" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|' | sort
}

for deb in "$tool_deb" "$gui_deb"; do
    package=$(Field "$deb" Package)
    echo "== $package: control fields"
    dpkg-deb --info "$deb" control
    [ "$(Field "$deb" Version)" = "$version" ] || Fail "$package: Version is $(Field "$deb" Version)"
    [ "$(Field "$deb" Architecture)" = "$architecture" ] || Fail "$package: Architecture is $(Field "$deb" Architecture)"
    [ "$(Field "$deb" Section)" = graphics ] || Fail "$package: Section is $(Field "$deb" Section)"
    [[ $(Field "$deb" Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || Fail "$package: Maintainer is '$(Field "$deb" Maintainer)'"
    [ "$(Field "$deb" Description | wc -l)" -ge 3 ] || Fail "$package: the description has no extended part"
    # Computed from the shared libraries the package's own programs link.
    for library in libc6 libstdc++6 libqt6core6 libqt6gui6; do
        Names "$deb" Depends | grep -qxF "$library" || Fail "$package: Depends lacks $library: $(Field "$deb" Depends)"
    done
    # Debian's Google Benchmark is a shared library: no package may need it at run time.
    ! Names "$deb" Depends | grep -q '^libbenchmark' || Fail "$package depends on Google Benchmark: $(Field "$deb" Depends)"

    Contents "$deb" >"$work/$package.files"
    outside=$(grep -v -e '^/usr$' -e '^/usr/' "$work/$package.files" || true)
    [ -z "$outside" ] || Fail "$package: files outside /usr: $outside"

    echo "== $package: licence and changelog"
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work" --one-top-level="$package"
    copyright=$work/$package/usr/share/doc/$package/copyright
    if [ -f "$copyright" ]; then
        head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
            Fail "$package: the copyright file is not machine-readable"
        grep -qx 'License: MIT' "$copyright" || Fail "$package: the copyright file names no MIT licence"
        grep -qx 'Copyright: 2026 The pixelblend authors' "$copyright" || Fail "$package: the copyright file names no holder"
        # The licence's own text, as in LICENSE.
        diff <(awk 'text {print} /^License: MIT$/ && previous == "" {text = 1} {previous = $0}' "$copyright" |
            sed 's/^ //; s/^\.$//') \
            <(sed -n '/^Permission/,$p' "$source_folder/LICENSE") >/dev/null ||
            Fail "$package: the copyright file's licence text is not that of LICENSE"
    else
        Fail "$package has no copyright file"
    fi
    changelog=$work/$package/usr/share/doc/$package/changelog.gz
    if [ -f "$changelog" ]; then
        dated=$(zcat "$changelog" | sed -n 's/^ -- .*>  //p')
        epoch=$(date -d "$dated" +%s)
        # The date of a commit (the build may have been configured a few commits ago), not of configuring.
        if git -C "$source_folder" rev-parse --git-dir >/dev/null 2>&1; then
            grep -qx "$epoch" <<<"$(git -C "$source_folder" log --format=%ct)" ||
                Fail "$package: the changelog's date $dated is no commit's date"
        fi
    else
        Fail "$package has no changelog"
    fi

    [ "$hardening" = hardened ] || continue
    echo "== $package: hardening"
    while IFS= read -r program; do
        [ -n "$program" ] || continue
        name=${program#"$work/$package"}
        # Whole outputs first: grep -q ending a pipe early would fail it under pipefail.
        dynamic=$(readelf -d "$program")
        grep -qE '\(FLAGS\).*\bBIND_NOW\b|\(FLAGS_1\).*\bNOW\b' <<<"$dynamic" || Fail "$name is not bound now"
        grep -q GNU_RELRO <<<"$(readelf -lW "$program")" || Fail "$name has no RELRO segment"
        grep -q '__stack_chk_fail' <<<"$(readelf --dyn-syms -W "$program")" || Fail "$name does not import the stack protector"
    done < <(find "$work/$package" -type f -exec sh -c 'file -b "$1" | grep -q "^ELF" && echo "$1"' find {} \;)
done

echo "== what goes where"
[ "$(Names "$tool_deb" Recommends)" = qt6-image-formats-plugins ] ||
    Fail "pixelblend recommends $(Field "$tool_deb" Recommends)"
Names "$gui_deb" Recommends | grep -qx fonts-ipafont-gothic || Fail "pixelblend-gui recommends $(Field "$gui_deb" Recommends)"
Names "$gui_deb" Depends | grep -qx libqt6widgets6 || Fail "pixelblend-gui: Depends lacks libqt6widgets6"
# A headless worker installs no window program and no widget toolkit with the tool.
Names "$tool_deb" Depends | grep -qx -e libqt6widgets6 -e pixelblend-gui && Fail "pixelblend needs the window: $(Field "$tool_deb" Depends)"
common=$(comm -12 "$work/pixelblend.files" "$work/pixelblend-gui.files")
[ -z "$common" ] || Fail "files in both packages: $common"
for file in /usr/bin/pixelblend /usr/share/man/man1/pixelblend.1.gz /usr/share/bash-completion/completions/pixelblend; do
    grep -qxF "$file" "$work/pixelblend.files" || Fail "$file is not in pixelblend"
done
id=$(sed -n 's|^/usr/share/applications/\(.*\)\.desktop$|\1|p' "$work/pixelblend-gui.files")
[ -n "$id" ] || Fail "pixelblend-gui has no desktop entry"
for file in /usr/bin/pixelblend-gui /usr/share/pixelblend/sample{1,2,3,4}.bmp \
    /usr/share/icons/hicolor/{16x16,32x32,48x48,256x256}/apps/"$id".png \
    /usr/share/metainfo/"$id".metainfo.xml /usr/share/man/man1/pixelblend-gui.1.gz; do
    grep -qxF "$file" "$work/pixelblend-gui.files" || Fail "$file is not in pixelblend-gui"
done
# Whatever the build installs as the tool's component (the Dask driver and its page too) is packaged.
DESTDIR=$work/cli cmake --install "$build" --component cli --prefix /usr >/dev/null
while IFS= read -r file; do
    grep -qxF "$file" "$work/pixelblend.files" || Fail "$file is installed with the tool but not in pixelblend"
done < <(cd "$work/cli" && find . \( -type f -o -type l \) | sed 's|^\.||')

echo "== lintian"
for deb in "$tool_deb" "$gui_deb"; do
    lintian --pedantic -I --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' | tee -a "$work/lintian" || true
done
! grep -q '^E:' "$work/lintian" || Fail "lintian reports errors"
[ "$hardening" != hardened ] || ! grep -q ' hardening-' "$work/lintian" || Fail "lintian reports missing hardening"

[ "$failures" -eq 0 ] || { echo "$failures checks failed"; exit 1; }
echo "pixelblend and pixelblend-gui hold their programs and files under /usr, hardened and licensed"
