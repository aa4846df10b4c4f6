#!/usr/bin/env bash
# run_options_test.sh - run-suite's help and version under dash and BusyBox sh: the whole help
# text, the version from the build's copy alone and from the suite-report beside the source copy,
# and one line with status 2 when neither can tell. Nothing runs, no folder is made.
# Arguments: run-suite (source), run-suite (the build's copy), suite-report, the expected help
# text, the project's version.
set -eu
[ "${BASH_SOURCE[0]}" = "$0" ] || { echo "run this script with bash, do not source it" >&2; return 1; }
# shellcheck source=SCRIPTDIR/../../tests/lib.sh
. "$(dirname "$0")/../../tests/lib.sh" || exit 1   # bench_scratch, fail, bench_finish
[ $# -eq 5 ] || { echo "usage: bash run_options_test.sh RUN_SUITE BUILT_RUN_SUITE SUITE_REPORT HELP VERSION" >&2; exit 2; }
source_copy=$1
built_copy=$2
report=$3
help=$4
version=$5
bench_scratch
# Three program folders: the source copy beside suite-report, each copy alone.
mkdir "$work/beside" "$work/source" "$work/built" "$work/cwd"
cp "$source_copy" "$work/beside/run-suite"
cp "$report" "$work/beside/suite-report"
cp "$source_copy" "$work/source/run-suite"
cp "$built_copy" "$work/built/run-suite"
printf 'run-suite %s\n' "$version" >"$work/version"
: >"$work/empty"
printf 'run-suite: the version is unknown: no suite-report in %s, and this copy of run-suite was not made by the build\n' \
    "$work/source" >"$work/unknown"
export SUITE_RUNNER=${BENCH_RUNNER:-}

# Cases: label, folder of run-suite, status, expected standard output, expected standard error,
# arguments.
while read -r label folder want stdout stderr args; do
    for shell in dash "busybox sh"; do
        status=0
        # shellcheck disable=SC2086
        (cd "$work/cwd" && $shell "$work/$folder/run-suite" $args) >"$work/out" 2>"$work/err" || status=$?
        [ "$status" -eq "$want" ] || fail "$shell: $label: status $status, want $want"
        cmp -s "$stdout" "$work/out" || fail "$shell: $label: standard output: $(cat "$work/out")"
        cmp -s "$stderr" "$work/err" || fail "$shell: $label: standard error: $(cat "$work/err")"
    done
done <<CASES
short-help       beside 0 $help          $work/empty   -h
long-help        beside 0 $help          $work/empty   --help
help-first       beside 0 $help          $work/empty   --help -n 0
version-beside   beside 0 $work/version  $work/empty   --version
version-built    built  0 $work/version  $work/empty   --version
version-bindir   source 0 $work/version  $work/empty   --version -b $work/beside
version-unknown  source 2 $work/empty    $work/unknown --version
CASES
[ -z "$(ls -A "$work/cwd")" ] || fail "help or version left $(ls -A "$work/cwd")"

bench_finish "run-suite help and version checked"
