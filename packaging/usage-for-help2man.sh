#!/bin/sh
# Runs a program for help2man. The forms of the command that the program's --help lists below its
# first line (indented by two, each wrapped lines indented further) replace that first line as
# "Usage:" and "or:" lines, which help2man turns into a SYNOPSIS of one form a line; any other
# help passes unchanged. Arguments: the program, then what help2man asks it (--help, --version).
program=$1
shift
"$program" "$@" | awk -v name="$(basename "$program")" '
    { lines[NR] = $0 }
    # The first block of lines that name the program, after the first line.
    block == 0 && NR > 1 && index($0, "  " name " ") == 1 { block = 1; first = NR }
    block == 1 && $0 == "" { block = 2; last = NR }
    END {
        if (block != 2) {
            for (i = 1; i <= NR; i++) print lines[i]
            exit
        }
        forms = 0
        for (i = first; i < last; i++) {
            line = lines[i]
            if (index(line, "  " name " ") == 1) form[++forms] = substr(line, 3)
            else { sub(/^ +/, " ", line); form[forms] = form[forms] line }
        }
        print "Usage: " form[1]
        for (i = 2; i <= forms; i++) print "  or:  " form[i]
        for (i = 2; i < first; i++) print lines[i]
        for (i = last + 1; i <= NR; i++) print lines[i]
    }'
