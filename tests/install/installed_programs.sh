#!/usr/bin/env bash
# Installs the build into a fresh prefix and uses what landed there as a person would: the tool
# blends, the programs and the Dask driver answer --version, the window program shows the samples
# from share/pixelblend, the desktop entry is valid and names installed icons, the AppStream
# metadata is valid and names the entry, the licence and a screenshot of the sources, the manual pages render
# without a warning and name every option, and bash completes modes, options and file names.
# Arguments: the build folder, the version, the window program's end-to-end test and its checker.
set -euo pipefail
build=$1
version=$2
window_test=$3
checker=$4
source "$(dirname "$0")/help_options.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
tool=$prefix/bin/pixelblend
failures=0
Fail()
{
    echo "FAILED: $*"
    failures=$((failures + 1))
}

echo "== programs"
for program in pixelblend pixelblend-gui; do
    readelf -d "$prefix/bin/$program" | grep -E 'RPATH|RUNPATH' | grep -F "$build" && Fail "$program has a build-tree RPATH"
done
for program in pixelblend pixelblend-gui pixelblend-dask; do
    answer=$("$prefix/bin/$program" --version </dev/null)
    [ "$answer" = "$program $version" ] || Fail "$program --version says: $answer"
done
samples=$prefix/share/pixelblend
"$tool" average "$samples/sample1.bmp" "$samples/sample2.bmp" -o "$work/installed.png" || Fail "the installed tool did not blend"
"$build/bin/pixelblend" average "$samples/sample1.bmp" "$samples/sample2.bmp" -o "$work/built.png" >/dev/null
cmp "$work/installed.png" "$work/built.png" || Fail "the installed tool's blend differs from the built tool's"

echo "== window program"
compgen -G "$prefix/bin/sample*" && Fail "samples lie beside the installed window program"
"$window_test" "$prefix/bin" "$checker" "$samples" || Fail "the installed window program did not show the installed samples"

echo "== desktop entry and icons"
entry=$(compgen -G "$prefix/share/applications/*.desktop") || Fail "no desktop entry"
desktop-file-validate "$entry" || Fail "desktop-file-validate"
id=$(basename "$entry" .desktop)
[[ $id =~ ^[a-z]+(\.[A-Za-z0-9-]+){2,}$ ]] || Fail "$id is no reverse-domain name"
grep -qx "Icon=$id" "$entry" || Fail "the entry's icon is not $id"
grep -qx "Exec=pixelblend-gui" "$entry" || Fail "the entry does not start pixelblend-gui"
for size in 16 32 48 256; do
    icon=$prefix/share/icons/hicolor/${size}x$size/apps/$id.png
    file "$icon" | grep -q "PNG image data, $size x $size," || Fail "no $size-pixel icon: $(file "$icon")"
done

echo "== AppStream metadata"
metainfo=$prefix/share/metainfo/$id.metainfo.xml
if [ -f "$metainfo" ]; then
    # --no-net: the screenshot's address is checked below against the file it names in the sources.
    appstreamcli validate --pedantic --no-net "$metainfo" || Fail "appstreamcli validate --pedantic"
    grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || Fail "the metadata launches no $id.desktop"
    grep -qF "<project_license>MIT</project_license>" "$metainfo" || Fail "the metadata names no MIT licence"
    for element in summary p; do
        grep -q "<$element>" "$metainfo" || Fail "the metadata has no English $element"
        grep -q "<$element xml:lang=\"ja\">" "$metainfo" || Fail "the metadata has no Japanese $element"
    done
    screenshot=$(sed -n 's|.*<image>.*/main/\(.*\)</image>.*|\1|p' "$metainfo")
    [ -n "$screenshot" ] && file "$(dirname "$0")/../../$screenshot" | grep -q 'PNG image data' ||
        Fail "the screenshot '$screenshot' is no PNG file of the sources"
else
    Fail "no AppStream metadata $metainfo"
fi

echo "== manual pages"
for page in pixelblend pixelblend-gui pixelblend-dask; do
    file=$prefix/share/man/man1/$page.1.gz
    warnings=$(zcat "$file" | LC_ALL=C.UTF-8 groff -k -Tutf8 -ww -z -man 2>&1)
    [ -z "$warnings" ] || Fail "$page(1) renders with warnings: $warnings"
    warnings=$(LC_ALL=C.UTF-8 man --warnings -l "$file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || Fail "man -l $page(1) warns: $warnings"
done
for program in pixelblend pixelblend-gui pixelblend-dask; do
    # Wide lines, so that no option is broken across two.
    page=$(LC_ALL=C.UTF-8 MANWIDTH=1000 man -l "$prefix/share/man/man1/$program.1.gz")
    for option in $(HelpOptions "$prefix/bin/$program"); do
        grep -qE -- "(^|[^-[:alnum:]])$option([^-[:alnum:]]|$)" <<<"$page" || Fail "$program(1) does not name $option"
    done
done

echo "== bash completion"
"$(dirname "$0")/completion.sh" "$tool" "$prefix/share/bash-completion/completions/pixelblend" "$samples" ||
    Fail "bash completion"

[ "$failures" -eq 0 ] || { echo "$failures checks failed"; exit 1; }
echo "the installed programs, desktop entry, icons, manual pages and completion work"
