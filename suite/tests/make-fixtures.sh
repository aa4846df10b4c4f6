#!/usr/bin/env bash
# make-fixtures.sh - the fixture folders of suite-report's tests, and their check against the programs.
#   make-fixtures.sh BUILD
#       captures the fixture folders from the real programs of a build: a default run (run-n1) and a
#       quick run repeated three times (run-n3). Run it on the ARM build (the programs then run under
#       qemu-arm): suite/tests/make-fixtures.sh build/armv7
#   make-fixtures.sh --check VESKRANE MEMRATE TARNVIK-SOFT TARNVIK-VFP SUITE-REPORT
#       runs the programs once with the arguments of the quick fixture (BENCH_RUNNER runs them) and
#       checks that every line they print has the shape of the captured one: the same texts and
#       field widths, only the numbers free. The readers must accept the new reports too. A program
#       whose printed line changes shape thus fails here until the fixtures are captured again.
set -euo pipefail
[ "${BASH_SOURCE[0]}" = "$0" ] || { echo "run this script with bash, do not source it" >&2; return 1; }
# runner, bench_isolated (veskrane's result segments meet no other run), bench_scratch, fail and
# bench_finish, for the check.
# shellcheck source=SCRIPTDIR/../../tests/lib.sh
. "$(dirname "$0")/../../tests/lib.sh" || exit 1
here=$(cd "$(dirname "$0")" && pwd)

# shape_check FIXTURE NEW: prints a line for each line of NEW whose shape is not that of FIXTURE's
# line in the same place; status 1 when there is one. Words are compared with every number masked;
# the blanks before a word must be the same when the word is, and otherwise must leave a
# right-aligned field as wide as it was (a field filled by its number in one report says only that
# it is no wider than that number).
shape_check() {
    awk '
    function mask(w) {
        gsub(/0x[0-9a-f]+/, "#", w)
        gsub(/-?[0-9]+(\.[0-9]+)?(e[-+][0-9]+)?/, "#", w)
        return w
    }
    function split_words(line, sp, wd,    n) {
        n = 0
        while (length(line) > 0) {
            n++
            match(line, /^ */); sp[n] = RLENGTH; line = substr(line, RLENGTH + 1)
            match(line, /^[^ ]*/); wd[n] = substr(line, 1, RLENGTH); line = substr(line, RLENGTH + 1)
        }
        return n
    }
    function same_shape(a, b,    na, nb, sa, wa, sb, wb, i, ta, tb) {
        na = split_words(a, sa, wa)
        nb = split_words(b, sb, wb)
        if (na != nb)
            return 0
        for (i = 1; i <= na; i++) {
            if (mask(wa[i]) != mask(wb[i]))
                return 0
            if (wa[i] == wb[i]) {
                if (sa[i] != sb[i])
                    return 0
                continue
            }
            ta = sa[i] + length(wa[i]); tb = sb[i] + length(wb[i])
            if (sa[i] > 1 && sb[i] > 1 && ta != tb)
                return 0
            if (sa[i] <= 1 && sb[i] > 1 && tb > ta)
                return 0
            if (sb[i] <= 1 && sa[i] > 1 && ta > tb)
                return 0
        }
        return 1
    }
    NR == FNR { want[FNR] = $0; wanted = FNR; next }
    {
        got = FNR
        if (FNR > wanted) { print "line " FNR " is new: " $0; bad = 1 }
        else if (!same_shape(want[FNR], $0)) { print "line " FNR ": was \"" want[FNR] "\", now \"" $0 "\""; bad = 1 }
    }
    END {
        if (got < wanted) { print "lines " got + 1 " to " wanted " are gone"; bad = 1 }
        exit bad
    }' "$1" "$2"
}

# The build's own texts: its compiler flags, and memrate's line for a block that needed aligning.
normalise() {
    sed -E -e 's/^(Compiler flags   : ).*$/\1<flags>/' \
        -e 's/^(Veskrane [0-9.]+ : [0-9.]+ \/ [^ ]+ ).*( \/ Heap \/ )/\1<flags>\2/' \
        -e '/^ Aligned at 0x/d' "$1"
}

check() {
    local veskrane=$1 memrate=$2 soft=$3 vfp=$4 report=$5
    bench_isolated --check "$@"
    bench_scratch
    local fixture=$here/fixtures/run-n3 folder=$work/run
    mkdir "$folder"
    sed 's/^repeats=.*/repeats=1/' "$fixture/context" >"$folder/context"
    local mib args
    mib=$(sed -n 's/^memrate_mib=//p' "$fixture/context")
    args=$(sed -n 's/^veskrane_args=//p' "$fixture/context")
    local name program status
    for name in veskrane memrate tarnvik-soft tarnvik-vfp; do
        case $name in
            veskrane) program=$veskrane ;;
            memrate) program=$memrate ;;
            tarnvik-soft) program=$soft ;;
            tarnvik-vfp) program=$vfp ;;
        esac
        set --
        [ "$name" = veskrane ] && read -r -a words <<<"$args" && set -- "${words[@]}"
        [ "$name" = memrate ] && set -- "$mib"
        status=0
        timeout 600 "${runner[@]}" "$program" "$@" </dev/null >"$folder/$name-1.stdout" 2>"$folder/$name-1.stderr" ||
            status=$?
        echo "$status" >"$folder/$name-1.status"
        for stream in stdout stderr; do
            normalise "$fixture/$name-1.$stream" >"$work/want"
            normalise "$folder/$name-1.$stream" >"$work/got"
            shape_check "$work/want" "$work/got" >"$work/diff" || fail "$name's $stream changed shape:" "$(cat "$work/diff")"
        done
    done
    "${runner[@]}" "$report" summary "$folder" >"$work/summary" 2>&1 ||
        fail "suite-report does not accept the reports:" "$(cat "$work/summary")"
    bench_finish "the programs print the lines of the fixtures" fixture
}

capture() {
    local build work
    build=$(cd "$1" && pwd)
    work=$(mktemp -d)
    trap 'rm -rf -- "${work:?}"' EXIT
    cmake --install "$build" --prefix "$work/stage" >/dev/null
    cd "$work"
    stage/bin/run-suite -m 8 -o run-n1 || true
    stage/bin/run-suite -q -n 3 -m 2 -o run-n3 0 0 0x66 200 || true

    for run in run-n1 run-n3; do
        # Only what run-suite gathered; the machine's name and the host's processor list stay out.
        rm -f "$run"/summary.txt "$run"/problems.txt "$run"/results* "$run"/strides.*
        sed -i 's/^uname=\([^ ]*\) [^ ]* /uname=\1 board /' "$run/context"
        sed -i '/^$/q' "$run/cpuinfo.txt"
        rm -rf "${here:?}/fixtures/$run"
        cp -r "$run" "$here/fixtures/$run"
    done
    echo "fixtures captured"
}

if [ "${1:-}" = --check ]; then
    shift
    [ "$#" -eq 5 ] || { echo "usage: make-fixtures.sh --check VESKRANE MEMRATE TARNVIK-SOFT TARNVIK-VFP SUITE-REPORT" >&2; exit 2; }
    check "$@"
else
    [ "$#" -eq 1 ] || { echo "usage: make-fixtures.sh BUILD | --check PROGRAMS..." >&2; exit 2; }
    capture "$1"
fi
