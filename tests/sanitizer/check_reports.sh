#!/usr/bin/env bash
# Fails when any program of the test run left a sanitizer report in FOLDER, and prints each one:
# a report written while standard error pointed at the null device, or by a child whose exit
# status a test did not look at, would otherwise pass unseen.
# Arguments: the folder of the reports; --clear empties it instead (before the run).
set -euo pipefail
folder=$1
if [ "${2-}" = --clear ]; then
    rm -rf "$folder"
    mkdir -p "$folder"
    exit 0
fi
shopt -s nullglob
# A program told that a failed allocation returns null (allocator_may_return_null) gets its null
# and reports the failure itself; AddressSanitizer still notes it, and such a note is no report.
declined='^==[0-9]+==WARNING: AddressSanitizer failed to allocate 0x[0-9a-f]+ bytes$'
reports=()
for file in "$folder"/*; do
    grep -qvE "$declined" "$file" && reports+=("$file")
done
[ ${#reports[@]} -eq 0 ] && { echo "no sanitizer report"; exit 0; }
for report in "${reports[@]}"; do
    echo "== $report"
    cat "$report"
done
echo "FAILED: ${#reports[@]} sanitizer reports"
exit 1
