#!/usr/bin/env bash
# harness_conditions_test.sh - run-suite's run conditions, one-core and all-core runs and block-size
# sweep, under dash and BusyBox sh, with fake programs and a fake /proc tree: the wait for an idle
# board, each run's conditions file, a busy loop and kernel log lines beside a run flagging it, the
# instances' run files, arguments and processors, and the options' refusals.
# Arguments: run-suite, the suite-report program, the fixture folder.
set -eu
[ "${BASH_SOURCE[0]}" = "$0" ] || { echo "run this script with bash, do not source it" >&2; return 1; }
[ $# -eq 3 ] || { echo "usage: bash harness_conditions_test.sh RUN_SUITE SUITE_REPORT FIXTURES" >&2; exit 2; }
# shellcheck source=SCRIPTDIR/../../tests/lib.sh
. "$(dirname "$0")/../../tests/lib.sh" || exit 1
# shellcheck source=SCRIPTDIR/harness_lib.sh
. "$(dirname "$0")/harness_lib.sh" || exit 1
: "${tmp:?}"
fake_programs "$@"
mkdir -p "$tmp/nosys" "$tmp/path"
export SUITE_SYSFS="$tmp/nosys" SUITE_PROC="$tmp/proc"

# fake_proc LOAD: a board of two processors that has been idle, with the one-minute load average
# LOAD.
fake_proc() {
    rm -rf -- "${tmp:?}/proc"
    mkdir -p "$tmp/proc"
    printf 'processor\t: 0\nprocessor\t: 1\n' >"$tmp/proc/cpuinfo"
    printf 'MemTotal:        1030000 kB\n' >"$tmp/proc/meminfo"
    printf 'cpu  1000 0 100 50000 10 0 0 0 0 0\ncpu0 500 0 50 25000 5 0 0 0 0 0\n' >"$tmp/proc/stat"
    printf '%s 0.40 0.30 1/80 1234\n' "$1" >"$tmp/proc/loadavg"
    printf 'nr_free_pages 1000\npswpin 7\npswpout 9\n' >"$tmp/proc/vmstat"
}

# The kernel log as dmesg prints it: the file the fakes append to.
printf '[    0.000000] Booting Linux\n' >"$tmp/kmsg"
printf '#!/bin/sh\ncat "%s"\n' "$tmp/kmsg" >"$tmp/path/dmesg"
chmod +x "$tmp/path/dmesg"
export PATH="$tmp/path:$PATH"

# Fakes of veskrane and memrate that note their arguments and the processors they may run on, and
# do what FAKE_BESIDE says while they run: "busy" (other processes take 300 of 400 ticks of the
# board), "oom" (the kernel logs an out-of-memory kill), "swap" (pages are swapped out).
for p in veskrane memrate; do
    cat >"$bin/$p" <<END
#!/bin/sh
echo "$p \$* cpus=\$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)" >>"$tmp/args.log"
case \${FAKE_BESIDE:-} in
    busy) printf 'cpu  1300 0 100 50100 10 0 0 0 0 0\n' >"\$SUITE_PROC/stat" ;;
    oom) echo '[   10.000000] Out of memory: Killed process 123 (hog)' >>"$tmp/kmsg" ;;
    swap) printf 'pswpin 7\npswpout 19\n' >"\$SUITE_PROC/vmstat" ;;
esac
cat "$bin/reports/$p.stdout"
cat "$bin/reports/$p.stderr" >&2
END
    chmod +x "$bin/$p"
done

for shell in dash "busybox sh"; do
    rm -rf -- "${tmp:?}"/work/*
    # Option refusals, one line each.
    while IFS='|' read -r args want; do
        # shellcheck disable=SC2086
        suite "$shell" $args
        [ "$status" -eq 2 ] && [ "$(cat "$tmp/err")" = "$want" ] || fail "$shell: $args: status $status, $(cat "$tmp/err")"
    done <<'END'
-S 4,2|run-suite: option -S needs each block size once, in rising order, not '4,2'
-S 1,,2|run-suite: option -S needs block sizes in MiB separated by commas (e.g. 1,2,4,8,16,32,64), not '1,,2'
-S 8,|run-suite: option -S needs block sizes in MiB separated by commas (e.g. 1,2,4,8,16,32,64), not '8,'
-S 1,2,0|run-suite: option -S must be from 1 to 409, not 0
-S 1,512|run-suite: option -S must be from 1 to 409, not 512
-S|run-suite: option -S needs a value
-i 3601|run-suite: option -i must be from 0 to 3600, not 3601
-i x|run-suite: option -i needs a whole number, not 'x'
END

    # An idle board: no wait, no line; every run has its conditions, clean.
    fake_proc 0.10
    rm -f -- "$tmp/args.log"
    suite "$shell" -i 30 -o idle
    [ "$status" -eq 0 ] && [ -z "$(errors)" ] || fail "$shell: idle board: status $status, $(errors)"
    for line in idle=yes idle_wait_limit_s=30 idle_waited_s=1 idle_load=0.10 idle_cpu_pct=100; do
        grep -qx "$line" "$tmp/work/idle/context" || fail "$shell: idle board: no $line in the context"
    done
    printf 'processors=2\ncpu_ticks=0\nbusy_ticks=0\nsys_ticks=0\niowait_ticks=0\nswap_in=0\nswap_out=0\nkernel_log=none\n' >"$tmp/want"
    for p in veskrane memrate tarnvik-soft tarnvik-vfp; do
        grep -v '^own_' "$tmp/work/idle/$p-1.conditions" | cmp -s - "$tmp/want" ||
            fail "$shell: $p conditions: $(cat "$tmp/work/idle/$p-1.conditions")"
    done
    grep -q '^Suspect' "$tmp/out" && fail "$shell: a clean run called suspect"

    # A loaded board: the suite waits up to the limit, says so once, and goes ahead.
    fake_proc 1.50
    suite "$shell" -i 2 -o loaded
    [ "$status" -eq 0 ] && [ "$(errors)" = "run-suite: waiting up to 2 s for the board to be idle (load 1.50, 100 % idle)
run-suite: warning: the board was not idle after 2 s (load 1.50, 100 % idle); the runs go ahead and each run's conditions are recorded" ] ||
        fail "$shell: loaded board: status $status, $(errors)"
    grep -qx idle=no "$tmp/work/loaded/context" && grep -qx idle_waited_s=2 "$tmp/work/loaded/context" ||
        fail "$shell: loaded board: context $(grep '^idle' "$tmp/work/loaded/context")"
    # No wait asked for: the load is noted, unchecked.
    suite "$shell" -i 0 -o nowait
    grep -qx idle=unchecked "$tmp/work/nowait/context" && grep -qx idle_load=1.50 "$tmp/work/nowait/context" ||
        fail "$shell: no wait: context $(grep '^idle' "$tmp/work/nowait/context")"

    # Something beside a run: that run is named suspect, with the reason; it still counts.
    for beside in busy oom swap; do
        fake_proc 0.00
        FAKE_BESIDE=$beside suite "$shell" -o "$beside"
        case $beside in
            busy) reason="7[0-9] % of the CPU used by other processes" ;;
            oom) reason="kernel log: oom" ;;
            swap) reason="swapping \(0 pages in, 10 out\)" ;;
        esac
        [ "$status" -eq 0 ] && grep -Eqx "veskrane run 1: $reason" "$tmp/out" && grep -q "^Verdict: PASS" "$tmp/out" ||
            fail "$shell: $beside beside veskrane: status $status, $(sed -n '/^Suspect/,$p' "$tmp/out")"
        # shellcheck disable=SC2086
        $BENCH_RUNNER "$bin/suite-report" json "$tmp/work/$beside" | grep -q '"suspect": true' || fail "$shell: $beside: not flagged in the JSON"
    done

    # One core and all cores, and the sweep: the instances' files, arguments and processors; a
    # context count among veskrane's arguments is replaced.
    fake_proc 0.00
    rm -f -- "$tmp/args.log"
    suite "$shell" -c -S 1,16 -m 4 -o cpus M3 0 0 0x66 200
    [ "$status" -eq 0 ] && [ -z "$(errors)" ] || fail "$shell: -c -S: status $status, $(errors)"
    sed 's/ cpus=.*//' "$tmp/args.log" | sort >"$tmp/got"
    printf '%s\n' "memrate 1" "memrate 16" "memrate 4" "memrate 4" "memrate 4" "veskrane M1 0 0 0x66 200" \
        "veskrane M2 0 0 0x66 200" "veskrane M3 0 0 0x66 200" >"$tmp/want"
    diff "$tmp/want" "$tmp/got" >/dev/null || fail "$shell: -c -S: arguments $(cat "$tmp/args.log")"
    if command -v taskset >/dev/null 2>&1 && taskset -c 0 true 2>/dev/null && taskset -c 1 true 2>/dev/null; then
        grep -qx 'memrate 4 cpus=0' "$tmp/args.log" && grep -qx 'memrate 4 cpus=1' "$tmp/args.log" ||
            fail "$shell: memrate not pinned: $(cat "$tmp/args.log")"
    fi
    for f in veskrane-one-1 veskrane-all-1 memrate-cpu0-1 memrate-cpu1-1 memrate-s1m-1 memrate-s16m-1; do
        [ -s "$tmp/work/cpus/$f.stdout" ] && [ -s "$tmp/work/cpus/$f.conditions" ] || fail "$shell: no $f run files"
    done
    for line in "veskrane_cpus=one all" veskrane_all_contexts=2 "memrate_cpus=cpu0 cpu1" "memrate_sweep=s1m s16m" \
        "memrate_sweep_mib=1 16"; do
        grep -qx "$line" "$tmp/work/cpus/context" || fail "$shell: -c -S: no $line in the context"
    done
    # shellcheck disable=SC2086
    $BENCH_RUNNER "$bin/suite-report" lava "$tmp/work/cpus" >"$tmp/lava"
    for line in "veskrane-cpus-valid pass" "memrate-cpus-valid pass" "memrate-sweep-valid pass" "veskrane-scaling pass 1" \
        "memrate-all-t3-memcpy pass 7447272 KB/s" "memrate-s16m-t3-memcpy pass 3723636 KB/s"; do
        grep -qx "$line" "$tmp/lava" || fail "$shell: -c -S: no '$line' among the farm lines"
    done
done

finish "run-suite conditions and instances checks"
