#!/usr/bin/env bash
# clock_step_test.sh - run-suite under dash and BusyBox sh with the real veskrane of a native build,
# its wall clock stepped between the readings that time its run by a preloaded clock_gettime: a
# step forward or back makes the run invalid with the step named; no step leaves it valid.
# Arguments: run-suite, suite-report, veskrane, the clock-step library, the fixture folder.
set -eu
[ "${BASH_SOURCE[0]}" = "$0" ] || { echo "run this script with bash, do not source it" >&2; return 1; }
[ $# -eq 5 ] || { echo "usage: bash clock_step_test.sh RUN_SUITE SUITE_REPORT VESKRANE SHIM FIXTURES" >&2; exit 2; }
# shellcheck source=SCRIPTDIR/../../tests/lib.sh
. "$(dirname "$0")/../../tests/lib.sh" || exit 1
# veskrane's result segments have fixed keys: the rest runs in a private IPC namespace.
bench_isolated "$@"
# shellcheck source=SCRIPTDIR/harness_lib.sh
. "$(dirname "$0")/harness_lib.sh" || exit 1
: "${tmp:?}"
veskrane=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
shim=$(cd "$(dirname "$4")" && pwd)/$(basename "$4")
fake_programs "$1" "$2" "$5"
mkdir -p "$tmp/nosys"
export SUITE_SYSFS="$tmp/nosys"

for shell in dash "busybox sh"; do
    # Cases: the step in seconds, the word it gives ("" for a valid run).
    while read -r step moved; do
        printf '#!/bin/sh\nCLOCK_STEP_S=%s LD_PRELOAD=%s exec %s "$@"\n' "$step" "$shim" "$veskrane" >"$bin/veskrane"
        chmod +x "$bin/veskrane"
        rm -rf -- "${tmp:?}/work/r"
        suite "$shell" -q -o r 0 0 0x66 2000
        if [ "$moved" = - ]; then
            [ "$status" -eq 0 ] && grep -q '^Verdict: PASS' "$tmp/out" || fail "$shell: no step: status $status, $(cat "$tmp/err")"
        else
            [ "$status" -eq 1 ] && grep -q '^veskrane .*INVALID.*the wall clock moved by' "$tmp/out" &&
                grep -Eqx "suite-report: r/veskrane-1.elapsed: the wall clock moved by $moved s during the run \(the report gives [0-9]+\.[0-9]{3} s, the run took [0-9]+\.[0-9]{2} s\)" "$tmp/err" ||
                fail "$shell: step $step: status $status, $(cat "$tmp/err")"
        fi
    done <<'CASES'
0 -
3600 \+360[0-9]
CASES
done

finish "run-suite clock-step checks"
