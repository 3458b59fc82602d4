#!/usr/bin/env bash
# Runs the README's examples as a newcomer would type them, so the README cannot drift from the
# programs: every indented or fenced code block right after the line
#   <!-- README example: runs as written -->
# is run, in the README's order and in one shell, in a fresh folder that stands in for the
# repository's root (its build/ holds the built programs); the first failing command fails the
# test. Also checks that the keys the README lists for bench --json are the keys printed.
# Arguments: the README, the build folder.
set -euo pipefail
readme=$(realpath "$1")
build=$(realpath "$2")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
Fail()
{
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# The marked blocks, each introduced by an echo of its line number in the README.
awk '
    /^<!-- README example: runs as written -->$/ { marked = 1; next }
    marked && /^$/ && !inside { next }
    marked && !inside && /^```/ { inside = "fenced"; printf "echo \"== README line %d\"\n", NR + 1; next }
    marked && !inside && /^    / { inside = "indented"; printf "echo \"== README line %d\"\n", NR }
    inside == "fenced" && /^```/ { inside = ""; marked = 0; next }
    inside == "fenced" { print; next }
    inside == "indented" && /^    / { print substr($0, 5); next }
    inside == "indented" && /^$/ { print; next }
    inside == "indented" { inside = ""; marked = 0 }
    marked && !inside { print "echo \"a marked example has no code block before README line " NR "\"; exit 1"; marked = 0 }
' "$readme" >"$work/examples.sh"
blocks=$(grep -c '^echo "== README line' "$work/examples.sh" || true)
[ "$blocks" -gt 0 ] || Fail "no marked example in the README"

mkdir "$work/root" "$work/root/build"
ln -s "$build/bin" "$work/root/build/bin"
echo "== running $blocks examples"
(cd "$work/root" && bash -euo pipefail "$work/examples.sh") </dev/null || Fail "an example of the README fails as written"

echo "== bench --json keys"
listed=$(tr '\n' ' ' <"$readme" | grep -oE -- '`--json` prints a JSON array[^.]*' | grep -oE '`[a-z_]+`' | tr -d '`' |
    LC_ALL=C sort -u)
printed=$("$build/bin/pixelblend-bench" --json --size 16x16 | grep -oE '"[a-z_]+":' | tr -d '":' | LC_ALL=C sort -u)
[ -n "$listed" ] && [ "$listed" = "$printed" ] ||
    Fail "the README lists the keys [$(echo $listed)], bench --json prints [$(echo $printed)]"

[ "$failures" -eq 0 ] || { echo "$failures checks failed"; exit 1; }
echo "the README's examples run as written"
