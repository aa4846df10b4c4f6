# shellcheck shell=bash
# harness_lib.sh - shared preamble of the run-suite shell tests: a private temporary folder, failure
# counting, a program folder with fake programs that replay captured reports, and a runner.
# Sourced by the tests (bash) after tests/lib.sh, whose fail, bench_finish and scratch folder it
# uses; it refuses to be used without them or without a usable temporary folder.
declare -F bench_scratch >/dev/null || { echo "FAIL: harness_lib.sh needs tests/lib.sh sourced first"; exit 1; }
bench_scratch
# shellcheck disable=SC2154   # work: the scratch folder bench_scratch made
tmp=${work:?}
[ -d "$tmp" ] || { echo "FAIL: no temporary folder"; exit 1; }
# finish NAME: the closing line and the test's status.
finish() {
    bench_finish "$1 passed" "$1"
}

# make_bin DIR RUN_SUITE SUITE_REPORT FIXTURES: run-suite, the real suite-report, and fakes that
# print the run-n1 reports kept in DIR/reports. A replayed report takes no time: veskrane's total
# time says so, as run-suite compares it with the time the run took.
make_bin() {
    mkdir -p -- "$1/reports"
    cp -- "$2" "$1/run-suite"
    cp -- "$3" "$1/suite-report"
    local p
    for p in veskrane memrate tarnvik-soft tarnvik-vfp; do
        sed 's/^Total time (secs): .*/Total time (secs): 0.010000/' "$4/run-n1/$p-1.stdout" >"$1/reports/$p.stdout"
        cp -- "$4/run-n1/$p-1.stderr" "$1/reports/$p.stderr"
        printf '#!/bin/sh\ncat "%s"\ncat "%s" >&2\n' "$1/reports/$p.stdout" "$1/reports/$p.stderr" >"$1/$p"
        chmod +x "$1/$p"
    done
}

# fake_programs RUN_SUITE SUITE_REPORT FIXTURES: the test's program folder $bin (make_bin) and the
# fixture folder $fixtures, from the test's own arguments.
fake_programs() {
    fixtures=$(cd -- "$3" && pwd)
    bin=$tmp/bin
    make_bin "$bin" "$1" "$2" "$fixtures"
}

# Fakes run directly (a fake ELF program through its .replay script beside it), built programs
# through the build's runner (qemu in the ARM build).
cat >"$tmp/runner" <<'END'
#!/bin/sh
if [ -f "$1.replay" ]; then
    f=$1
    shift
    exec "$f.replay" "$@"
fi
case $(head -c 2 "$1") in
    '#!') exec "$@" ;;
esac
exec $BENCH_RUNNER "$@"
END
chmod +x "$tmp/runner"
export SUITE_RUNNER="$tmp/runner" BENCH_RUNNER="${BENCH_RUNNER:-}"
# Each test has a lock of its own, so that tests and real runs do not meet.
export SUITE_LOCK="$tmp/run-suite.lock"
# The tests do not wait for an idle machine before their runs unless they ask to.
export SUITE_IDLE_WAIT=0
mkdir "$tmp/work"

# suite SHELL ARGS...: runs run-suite from $bin in $tmp/work; status in $status, outputs in
# $tmp/out and $tmp/err.
# shellcheck disable=SC2034   # status: read by the tests
suite() {
    local shell=$1
    shift
    # shellcheck disable=SC2034 # read by the tests
    status=0
    # shellcheck disable=SC2034
    (cd "$tmp/work" && $shell "$bin/run-suite" "$@") >"$tmp/out" 2>"$tmp/err" || status=$?
}
# errors: run-suite's own lines on standard error of the last run, without the progress lines,
# suite-report's lines and the plot warning that follows from an invalid memrate run.
errors() {
    grep -v -e '^run-suite: run [0-9]* of [0-9]*: ' -e '^run-suite: all runs ended ' -e '^suite-report: ' \
        -e '^run-suite: warning: the stride plot could not be drawn$' "$tmp/err" || :
}
