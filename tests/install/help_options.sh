# Shell functions shared by the install tests: what a program's --help offers.

# Every option spelling that `$1 --help` names anywhere (-o and --output alike), one a line.
HelpOptions()
{
    "$1" --help | grep -oE -- '(^|[][ ,(|])--?[[:alpha:]][[:alnum:]-]*' | sed 's/^[^-]*//' | sort -u
}

# The words of the tool's --help that it takes as a mode: those it does not call an unknown mode.
HelpModes()
{
    local tool=$1 word reply
    for word in $("$tool" --help | grep -w MODE | grep -oE '\b[a-z]+\b' | sort -u); do
        # -o into a missing folder: whatever the word, nothing runs for long or is written.
        reply=$(timeout 20 "$tool" "$word" -o /nonexistent/out.png </dev/null 2>&1 || true)
        [[ $reply == *"unknown mode"* ]] || echo "$word"
    done
}
