#!/usr/bin/env bash
# board_armhf_e2e.sh - the suite on an emulated board with a hard-float (armhf) userland, as most
# Cortex-A9 boards run: without the armel C library the static programs run and tarnvik is named as
# not startable with the fix; with it added through multiarch, every program runs and the suite passes.
# Arguments: scripts/board, the ARM archive.
[ "${BASH_SOURCE[0]}" = "$0" ] || { echo "run this script with bash, do not source it" >&2; return 1; }
# shellcheck source=SCRIPTDIR/../tests/lib.sh
. "$(dirname "$0")/../tests/lib.sh" || exit 1   # bench_scratch, fail
board=$1
archive=$2
bench_scratch

guest_script='
run-suite -q -n 1 -m 8 -o /results/quick 0 0 0x66 2000 >quick.out 2>&1
echo $? >quick.status
'
fix="an armel C library is needed (Debian-family systems: dpkg --add-architecture armel && apt-get install libc6:armel)"

# boot USERLAND: the quick suite on a board with that userland; its results in $work/USERLAND.
boot() {
    "$board" -a "$archive" -u "$1" -o "$work/$1" -w 180 -t 600 sh -c "$guest_script" >"$work/$1.console" 2>&1
    local status=$?
    if [ ! -f "$work/$1/quick.status" ]; then
        tail -n 20 "$work/$1.console"
        fail "$1: the board gave no results (scripts/board status $status)"
        return 1
    fi
}

if boot armhf; then
    out=$work/armhf
    [ "$(cat "$out/quick.status")" = 1 ] || fail "armhf: run-suite exited with $(cat "$out/quick.status"), not 1"
    for p in tarnvik-soft tarnvik-vfp; do
        grep -qxF "run-suite: $p: cannot start: the program interpreter /lib/ld-linux.so.3 is missing; $fix" "$out/quick.out" ||
            fail "armhf: $p is not named as not startable with the fix"
        [ -f "$out/quick/$p-1.notrun" ] || fail "armhf: no $p-1.notrun in the results folder"
    done
    for p in veskrane memrate; do
        grep -q "^$p  *valid (1 of 1 runs" "$out/quick.out" || fail "armhf: $p did not give a valid result"
    done
    grep -qx 'Verdict: FAIL' "$out/quick.out" || fail "armhf: the verdict is not FAIL"
    [ "$failures" -eq 0 ] || cat "$out/quick.out"
fi

if boot armhf+armel; then
    out=$work/armhf+armel
    [ "$(cat "$out/quick.status")" = 0 ] || fail "armhf+armel: run-suite exited with $(cat "$out/quick.status"), not 0"
    grep -qx 'Verdict: PASS' "$out/quick.out" || { fail "armhf+armel: the verdict is not PASS"; cat "$out/quick.out"; }
fi

bench_finish "armhf board: static programs run, tarnvik named until the armel C library is added, then PASS"
