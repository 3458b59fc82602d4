#!/usr/bin/env bash
# bash completion of pixelblend as a person meets it: the modes; each mode's own options, exactly
# those the tool takes with that mode (found by running it); the formats after --format, each one
# the tool writes; picture files by the extensions it reads after a mode, and by those it writes
# after -o; nothing after --strength.
# Arguments: the tool, its completion file, a folder with the sample pictures.
set -euo pipefail
tool=$(realpath "$1")
completion=$(realpath "$2")
samples=$(realpath "$3")
source "$(dirname "$0")/help_options.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
Fail()
{
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# Completes LINE as bash does at the end of the line, with the completion loaded; one offer a line.
Complete()
{
    PATH=$(dirname "$tool"):$PATH bash -c '
        source /usr/share/bash-completion/bash_completion
        source "$1"
        COMP_LINE=$2
        COMP_POINT=${#COMP_LINE}
        read -ra COMP_WORDS <<<"$COMP_LINE"
        [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        function=$(complete -p pixelblend | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
        "$function" pixelblend "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}"' \
        completion "$completion" "$1" | grep -v '^$' | LC_ALL=C sort || true
}

echo "== modes"
modes=$(HelpModes "$tool")
[ -n "$modes" ] || Fail "no mode found in --help"
offered=$(Complete "pixelblend ")
for mode in $modes; do
    grep -qx "$mode" <<<"$offered" || Fail "completion does not offer the mode $mode"
done
offered=$(Complete "pixelblend -")
for option in $(HelpOptions "$tool" | grep -- '^--'); do
    grep -qx -- "$option" <<<"$offered" || Fail "completion does not offer $option before a mode"
done

echo "== each mode's options"
cp "$samples/sample1.bmp" "$samples/sample2.bmp" "$work/"
: >"$work/empty.jsonl"
# A value the tool takes for each option with one.
declare -A values=([--strength]=64 [--threads]=1 [--format]=png [--compression]=1 [--max-pixels]=100000
    [--jobs]=1 [--folder]=$work [--first-line]=1 [--output]=$work/other.png [--at]=1,-1 [--max-memory]=1G)
# The arguments of a run of MODE that succeeds without options.
Run()
{
    local mode=$1
    shift
    case $mode in
        batch) set -- "$work/empty.jsonl" "$@" ;;
        *) [[ " $* " == *" --output "* ]] || set -- -o "$work/out.png" "$@"
           set -- "$work/sample1.bmp" "$work/sample2.bmp" "$@" ;;
    esac
    timeout 60 "$tool" "$mode" "$@" </dev/null >/dev/null 2>&1
}
long_options=$(HelpOptions "$tool" | grep -- '^--' | grep -vx -e --help -e --help-all -e --version)
for mode in $modes; do
    Run "$mode" || Fail "$mode does not run without options"
    taken=()
    for option in $long_options; do
        status=0
        if [ -n "${values[$option]+set}" ]; then
            Run "$mode" "$option" "${values[$option]}" || status=$?
        else
            Run "$mode" "$option" || status=$?
        fi
        [ "$status" -eq 2 ] || taken+=("$option")
    done
    offered=$(Complete "pixelblend $mode --" | grep -vx -e --help)
    expected=$(printf '%s\n' "${taken[@]}" | LC_ALL=C sort)
    [ "$offered" = "$expected" ] ||
        Fail "pixelblend $mode --<TAB> offers [$(echo $offered)], the tool takes [$(echo $expected)]"
done
# Options after the operands, and their values skipped, still belong to the mode.
offered=$(Complete "pixelblend --threads 2 average a.png b.png --")
grep -qx -- --jobs <<<"$offered" && Fail "average offers --jobs after --threads 2"
grep -qx -- --compression <<<"$offered" || Fail "average does not offer --compression after --threads 2"

echo "== formats"
formats=$(Complete "pixelblend average a.png b.png -o out --format ")
[ -n "$formats" ] || Fail "no format offered after --format"
# Square pictures of 32 x 32, which every format offered can hold (icons too).
convert -size 32x32 gradient:red-blue "$work/square1.png"
convert -size 32x32 gradient:green-yellow "$work/square2.png"
for format in $formats; do
    "$tool" average "$work/square1.png" "$work/square2.png" -o "$work/out" --format "$format" >/dev/null 2>&1 ||
        Fail "--format $format is offered but not written"
done
[ "$(Complete "pixelblend average a.png b.png --format=we")" = webp ] || Fail "--format=we does not complete to webp"

echo "== files"
mkdir "$work/files" "$work/files/folder"
touch "$work/files/"{base.png,top.JPG,frame.webp,notes.txt,list.jsonl,old.ico}
cd "$work/files"
[ "$(Complete "pixelblend darken " | tr '\n' ' ')" = "base.png folder frame.webp top.JPG " ] ||
    Fail "after a mode, not the pictures read: $(Complete "pixelblend darken " | tr '\n' ' ')"
[ "$(Complete "pixelblend weighted base.png top.JPG -o " | tr '\n' ' ')" = "base.png folder frame.webp old.ico top.JPG " ] ||
    Fail "after -o, not the pictures written: $(Complete "pixelblend weighted base.png top.JPG -o " | tr '\n' ' ')"
[ "$(Complete "pixelblend brighten base.png top.JPG fr")" = frame.webp ] || Fail "brighten offers no third frame"
[ -z "$(Complete "pixelblend weighted base.png top.JPG ")" ] || Fail "weighted offers a third picture"
[ "$(Complete "pixelblend median base.png top.JPG fr")" = frame.webp ] || Fail "median offers no third frame"
[ "$(Complete "pixelblend batch li")" = list.jsonl ] || Fail "batch offers no manifest"
[ -z "$(Complete "pixelblend batch list.jsonl ")" ] || Fail "batch offers a second manifest"
[ "$(Complete "pixelblend batch list.jsonl --folder ")" = folder ] || Fail "--folder offers no folder alone"
cd "$samples"
[ "$(Complete "pixelblend average sample1.bmp sample2.bmp -o sample4")" = sample4.bmp ] || Fail "completion offers no file for -o"
[ "$(Complete "pixelblend darken sample3")" = sample3.bmp ] || Fail "completion offers no file for BASE"
[ -z "$(Complete "pixelblend weighted sample1.bmp sample2.bmp --strength ")" ] || Fail "completion offers values for --strength"
cd - >/dev/null

[ "$failures" -eq 0 ] || { echo "$failures completion checks failed"; exit 1; }
echo "completion offers each mode's options, the formats written and the pictures read and written"
