#!/usr/bin/env bash
# compare_cli_test.sh - suite-report compare on folders made from a captured run: like for like, valid
# runs only, the gate's exit statuses, bad options, and whole texts and JSON documents against the
# expected files (only the scratch folder's path and the version masked). Arguments: the
# suite-report program, the fixture folder, the folder of expected outputs.
set -u
[ "${BASH_SOURCE[0]}" = "$0" ] || { echo "run this script with bash, do not source it" >&2; return 1; }
# shellcheck source=SCRIPTDIR/../../tests/lib.sh
. "$(dirname "$0")/../../tests/lib.sh" || exit 1   # bench_scratch, fail, bench_finish
report=$1
fixtures=$2
golden=$3
bench_scratch
tmp=$(cd "$work" && pwd -P)

# folder NAME MIB RATE...: a results folder with one run per RATE, each a copy of the first run of
# run-n3 with veskrane's iterations per second set to RATE and memrate's block size to MIB.
folder() {
    local name=$1 mib=$2 rep=0 rate program suffix
    shift 2
    mkdir "$tmp/$name"
    cp "$fixtures/run-n3/cpuinfo.txt" "$fixtures/run-n3/build-info.txt" "$tmp/$name/"
    for rate in "$@"; do
        rep=$((rep + 1))
        for program in veskrane memrate tarnvik-soft tarnvik-vfp; do
            for suffix in stdout stderr status; do
                cp "$fixtures/run-n3/$program-1.$suffix" "$tmp/$name/$program-$rep.$suffix"
            done
        done
        sed -i "s/^Iterations\/Sec   : .*/Iterations\/Sec   : $rate.000000/" "$tmp/$name/veskrane-$rep.stdout"
    done
    sed -e "s/^repeats=.*/repeats=$rep/" -e "s/^memrate_mib=.*/memrate_mib=$mib/" \
        "$fixtures/run-n3/context" >"$tmp/$name/context"
}

# killed NAME PROGRAM REP...: those runs of the program killed by SIGSEGV before they printed anything.
killed() {
    local name=$1 program=$2 rep
    shift 2
    for rep in "$@"; do
        : >"$tmp/$name/$program-$rep.stdout"
        : >"$tmp/$name/$program-$rep.stderr"
        echo 139 >"$tmp/$name/$program-$rep.status"
    done
}

# run LABEL STATUS ARGS...: suite-report's status, from the scratch folder so that folders are
# named as given; standard output in $tmp/out, standard error in $tmp/err.
run() {
    local label=$1 want=$2
    shift 2
    # shellcheck disable=SC2086
    (cd "$tmp" && timeout 120 $BENCH_RUNNER "$report" "$@" >"$tmp/out" 2>"$tmp/err")
    local got=$?
    [ "$got" -eq "$want" ] || { fail "$label: status $got (want $want)"; cat "$tmp/err"; }
}

# same LABEL EXPECTED-FILE: the output just made is the expected one.
same() {
    sed -e "s|$tmp|TMP|g" -e 's/"suite_report_version": "[^"]*"/"suite_report_version": "VERSION"/' \
        "$tmp/out" >"$tmp/masked"
    if ! diff -u "$golden/$2" "$tmp/masked"; then
        fail "$1: output differs from $2"
    fi
}

# bad LABEL MESSAGE ARGS...: status 2 and the message as the one line of standard error.
bad() {
    local label=$1 text=$2
    shift 2
    run "$label" 2 "$@"
    if [ "$(wc -l <"$tmp/err")" -ne 1 ] || ! grep -qF -- "$text" "$tmp/err"; then
        fail "$label: standard error:"
        cat "$tmp/err"
    fi
    [ ! -s "$tmp/out" ] || fail "$label: output written"
}

cp -r "$fixtures/run-n1" "$tmp/n1"
cp -r "$fixtures/run-n3" "$tmp/n3"
folder small 1 8000 8100 7900 8050 7950
folder drop 1 7200 7290 7110 7245 7155
folder big 32 8000 8100 7900 8050 7950
cp -r "$tmp/small" "$tmp/crash"
killed crash tarnvik-vfp 1 2 3 4 5
cp -r "$tmp/small" "$tmp/flaky"
killed flaky tarnvik-soft 3

# A folder against itself, and runs too few to judge, claim nothing.
run "a folder against itself" 0 compare n3 n3
same "a folder against itself" compare-self.txt
run "one run against three" 0 compare n1 n3
same "one run against three" compare-n1-n3.txt

# A clear 10 % drop of five runs against five: worse, and the gate fails; a wider threshold lets it pass.
run "a 10 % drop" 1 compare small drop
same "a 10 % drop" compare-drop.txt
run "a 10 % drop, JSON" 1 compare --json small drop
same "a 10 % drop, JSON" compare-drop.json
run "a 10 % drop within a 20 % threshold" 0 compare --threshold 0.2 small drop
grep -q "^veskrane-iterations-per-sec .*no significant change: within 20.0 %$" "$tmp/out" ||
    fail "a 10 % drop within a 20 % threshold: not within"
run "options after the folders" 0 compare small drop --alpha=0.01 --threshold=0.2

# Different block sizes: every memrate figure not comparable, with the reason; nothing else.
run "1 MiB against 32 MiB" 0 compare small big
memrate=$(grep -c '^memrate-' "$tmp/out")
unlike=$(grep -c '^memrate-.*not comparable: block size 1 MiB vs 32 MiB$' "$tmp/out")
if [ "$memrate" -eq 0 ] || [ "$memrate" -ne "$unlike" ]; then
    fail "1 MiB against 32 MiB: $unlike of $memrate memrate figures not comparable"
fi
[ "$(grep -c 'not comparable' "$tmp/out")" -eq "$memrate" ] || fail "1 MiB against 32 MiB: other figures not comparable"

# A program killed in every run of B is invalid there and fails the gate; so does one run lost.
run "a program killed in B" 1 compare small crash
same "a program killed in B" compare-crash.txt
run "a program killed in A" 0 compare crash small
killed_text="the program ended with status 139: killed by signal 11 (SEGV)"
grep -q "^tarnvik-vfp-kflops .*invalid in A: run 1: $killed_text$" "$tmp/out" ||
    fail "a program killed in A: not named invalid in A"
run "one run killed in B" 1 compare small flaky
grep -q "^  tarnvik-soft: 4 of 5 runs valid in B (run 3: $killed_text)$" "$tmp/out" ||
    fail "one run killed in B: no regression line"

# Bad options and folders: one line, status 2, nothing on standard output.
bad "alpha 0" "--alpha: '0' is not a significance level above 0 and below 1" compare --alpha 0 small drop
bad "alpha 1" "--alpha: '1' is not a significance level" compare --alpha 1 small drop
bad "alpha in words" "--alpha: 'five' is not a significance level" compare --alpha five small drop
bad "alpha with an exponent" "--alpha: '5e-2' is not" compare --alpha=5e-2 small drop
bad "threshold 1" "--threshold: '1' is not a relative change from 0 to below 1" compare --threshold 1 small drop
bad "negative threshold" "--threshold: '-0.1' is not a relative change" compare --threshold -0.1 small drop
bad "threshold in percent" "--threshold: '5%' is not" compare --threshold 5% small drop
bad "alpha given twice" "--alpha given twice" compare --alpha 0.1 --alpha 0.2 small drop
bad "alpha without a value" "--alpha needs a value" compare small drop --alpha
bad "unknown option" "unknown option '--frobnicate'" compare --frobnicate small drop
bad "one folder" "compare takes two folders" compare small
bad "three folders" "compare takes two folders" compare small drop big
bad "missing folder" "absent: no such results folder" compare small absent
bad "empty folder" "no results here (no context file)" compare small .

# A comparison that cannot be written is status 2, never a silent gate result.
# shellcheck disable=SC2086
(cd "$tmp" && timeout 120 $BENCH_RUNNER "$report" compare small drop >/dev/full 2>"$tmp/err")
got=$?
full="suite-report: cannot write standard output: No space left on device"
if [ "$got" -ne 2 ] || [ "$(cat "$tmp/err")" != "$full" ]; then
    fail "compare onto a full device: status $got"
fi

bench_finish "all suite-report compare checks passed"
