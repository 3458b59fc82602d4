#!/usr/bin/env bash
# scripts/install-deps.sh against a package manager played by small stand-ins on the PATH: while
# another install holds the lock it waits and then installs what is missing, and any other
# failure of apt-get ends it at once with apt-get's status.
# Arguments: the script.
set -euo pipefail
script=$(realpath "$1")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
Fail()
{
    echo "FAILED: $*"
    failures=$((failures + 1))
}

mkdir "$work/bin"
# Every package is installed but appstream.
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
for last; do :; done
[ "$last" = appstream ] && exit 1
printf 'install ok installed'
STUB
# Answers as the case asks: "locked N" fails with the lock's message N times, then works;
# "broken" fails with another error. Every call is logged.
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/sh
echo "$*" >>"$CALLS"
case $CASE in
    locked*)
        failed=$(grep -c . "$CALLS")
        if [ "$failed" -le "${CASE#locked }" ]; then
            echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 1 (apt-get)" >&2
            exit 100
        fi ;;
    broken) echo "E: Unable to locate package appstream" >&2; exit 100 ;;
esac
STUB
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*

Run()
{
    : >"$work/calls"
    status=0
    PATH=$work/bin:$PATH CALLS=$work/calls CASE=$1 "$script" >"$work/out" 2>&1 || status=$?
}

Run "locked 2"
[ "$status" -eq 0 ] || Fail "held lock: status $status: $(cat "$work/out")"
grep -q 'Waiting up to 120 seconds' "$work/out" || Fail "held lock: no word of the wait: $(cat "$work/out")"
[ "$(grep -c ' update' "$work/calls")" -eq 3 ] || Fail "held lock: apt-get update ran $(grep -c ' update' "$work/calls") times"
grep -qE ' install .*appstream$' "$work/calls" || Fail "held lock: appstream was not installed: $(cat "$work/calls")"

Run broken
[ "$status" -eq 100 ] || Fail "other error: status $status"
[ "$(grep -c . "$work/calls")" -eq 1 ] || Fail "other error: apt-get ran $(grep -c . "$work/calls") times"
grep -q 'Unable to locate package' "$work/out" || Fail "other error: apt-get's message is lost: $(cat "$work/out")"

[ "$failures" -eq 0 ] || { echo "$failures checks failed"; exit 1; }
echo "install-deps.sh waits for a held lock and stops at any other failure"
