#!/usr/bin/env bash
# harness_progress_test.sh - run-suite's progress lines under dash and BusyBox sh with fake programs:
# a line when each run starts and ends (with its elapsed time), lines while a slow program runs
# (its estimate unknown on its first run, taken from the first run on the second), the total at
# the end; and a bad progress interval refused with one line.
# Arguments: run-suite, the suite-report program, the fixture folder.
set -eu
[ "${BASH_SOURCE[0]}" = "$0" ] || { echo "run this script with bash, do not source it" >&2; return 1; }
[ $# -eq 3 ] || { echo "usage: bash harness_progress_test.sh RUN_SUITE SUITE_REPORT FIXTURES" >&2; exit 2; }
# shellcheck source=SCRIPTDIR/../../tests/lib.sh
. "$(dirname "$0")/../../tests/lib.sh" || exit 1
# shellcheck source=SCRIPTDIR/harness_lib.sh
. "$(dirname "$0")/harness_lib.sh" || exit 1
: "${tmp:?}"
fake_programs "$@"
mkdir -p "$tmp/nosys"
export SUITE_SYSFS="$tmp/nosys"
# memrate takes three seconds; a progress line every second.
sed -i '2i sleep 3' "$bin/memrate"
export SUITE_PROGRESS_INTERVAL=1

# The lines a run prints while nothing goes wrong, times masked.
{
    for r in 1 2; do
        for p in veskrane memrate tarnvik-soft tarnvik-vfp; do
            echo "run-suite: run $r of 2: $p"
            echo "run-suite: run $r of 2: $p: ended after T s"
        done
    done
    echo "run-suite: all runs ended after T s in total"
} >"$tmp/expected"
first="run-suite: run 1 of 2: memrate: N s so far; estimate unknown (no earlier run of memrate in this suite; its time limit is 940 s)"
second="run-suite: run 2 of 2: memrate: N s so far; about N s left (its earlier runs took N s on average)"

for shell in dash "busybox sh"; do
    rm -rf -- "${tmp:?}/work"
    mkdir "$tmp/work"
    suite "$shell" -n 2 -o r
    [ "$status" -eq 0 ] || fail "$shell: status $status, $(cat "$tmp/err")"
    grep '^run-suite: ' "$tmp/err" | grep -v ' s so far; ' | sed -E 's/ [0-9]+\.[0-9][0-9] s/ T s/' >"$tmp/lines"
    cmp -s "$tmp/expected" "$tmp/lines" || fail "$shell: run lines: $(diff "$tmp/expected" "$tmp/lines")"
    grep ' s so far; ' "$tmp/err" | sed -E 's/: [0-9]+ s so far/: N s so far/; s/about [0-9]+ s left/about N s left/; s/took [0-9]+ s on/took N s on/' >"$tmp/progress"
    grep -q '^run-suite: run 1 of 2: memrate: ' "$tmp/progress" && grep -q '^run-suite: run 2 of 2: memrate: ' "$tmp/progress" ||
        fail "$shell: no progress line for each memrate run: $(cat "$tmp/progress")"
    grep '^run-suite: run 1 ' "$tmp/progress" | grep -vxF "$first" && fail "$shell: first run's progress"
    # The second run's first line is the one read soonest: the first run's time is known by then.
    [ "$(grep '^run-suite: run 2 ' "$tmp/progress" | head -n 1)" = "$second" ] ||
        fail "$shell: second run's progress: $(grep '^run-suite: run 2 ' "$tmp/progress")"
    grep -v -e '^run-suite: run 1 of 2: memrate: ' -e '^run-suite: run 2 of 2: memrate: ' "$tmp/progress" &&
        fail "$shell: progress lines for a program that ends at once"

    # A progress interval that is not a whole number of seconds from 1 to 3600 (empty: the default).
    while IFS='|' read -r value message; do
        SUITE_PROGRESS_INTERVAL=$value suite "$shell" -o bad
        [ "$status" -eq 2 ] && [ "$(cat "$tmp/err")" = "$message" ] && [ ! -e "$tmp/work/bad" ] ||
            fail "$shell: SUITE_PROGRESS_INTERVAL=$value: status $status, $(cat "$tmp/err")"
    done <<'CASES'
abc|run-suite: SUITE_PROGRESS_INTERVAL must be a whole number of seconds, not 'abc'
0|run-suite: SUITE_PROGRESS_INTERVAL must be from 1 to 3600 seconds, not 0
3601|run-suite: SUITE_PROGRESS_INTERVAL must be from 1 to 3600 seconds, not 3601
CASES
done

finish "run-suite progress"
