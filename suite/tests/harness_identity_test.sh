#!/usr/bin/env bash
# harness_identity_test.sh - the board's identity at the end of run-suite's context, under dash and
# BusyBox sh with fake programs: the name from -B or the host name, the device tree's model and
# compatible list, the processor's model and revision as the kernel names them, the emulator, the
# machine running the suite; a bad board name or emulator refused with one line.
# Arguments: run-suite, the suite-report program, the fixture folder.
set -eu
[ "${BASH_SOURCE[0]}" = "$0" ] || { echo "run this script with bash, do not source it" >&2; return 1; }
[ $# -eq 3 ] || { echo "usage: bash harness_identity_test.sh RUN_SUITE SUITE_REPORT FIXTURES" >&2; exit 2; }
# shellcheck source=SCRIPTDIR/../../tests/lib.sh
. "$(dirname "$0")/../../tests/lib.sh" || exit 1
# shellcheck source=SCRIPTDIR/harness_lib.sh
. "$(dirname "$0")/harness_lib.sh" || exit 1
: "${tmp:?}"
fake_programs "$@"
mkdir -p "$tmp/nosys"
export SUITE_SYSFS="$tmp/nosys"
host=$(uname -n)
machine=$(uname -m)

# /proc trees: a board with a device tree and today's processor lines; an older kernel's
# "Processor" line without a device tree; a device tree whose texts hold control characters.
mkdir -p "$tmp/dt/device-tree" "$tmp/old" "$tmp/odd/device-tree"
printf 'processor\t: 0\nmodel name\t: ARMv7 Processor rev 0 (v7l)\nFeatures\t: half thumb vfp\nCPU implementer\t: 0x41\nCPU architecture: 7\nCPU variant\t: 0x3\nCPU part\t: 0xc09\nCPU revision\t: 0\n\nprocessor\t: 1\nmodel name\t: ARMv7 Processor rev 9 (v7l)\n' >"$tmp/dt/cpuinfo"
printf 'Acme Board-7\0' >"$tmp/dt/device-tree/model"
printf 'acme,board-7\0acme,soc\0' >"$tmp/dt/device-tree/compatible"
printf 'Processor\t: ARMv7 Processor rev 1 (v7l)\nprocessor\t: 0\nCPU part\t: 0xc09\n' >"$tmp/old/cpuinfo"
printf 'Odd\tmodel\nboard\0' >"$tmp/odd/device-tree/model"
: >"$tmp/odd/device-tree/compatible"
: >"$tmp/odd/cpuinfo"
for d in dt old odd; do
    printf 'MemTotal:        1030000 kB\n' >"$tmp/$d/meminfo"
done
# A runner named as qemu's user mode (the harness's fake runner under that name).
mkdir "$tmp/q"
cp "$tmp/runner" "$tmp/q/qemu-arm"

# Cases: label | /proc tree | SUITE_EMULATOR | runner | run-suite's options | the last keys of the
# context (before finished=), separated by ";".
while IFS='|' read -r label procdir emu runner args want; do
    for shell in dash "busybox sh"; do
        rm -rf -- "${tmp:?}/work"
        mkdir "$tmp/work"
        eval "set -- $args"
        SUITE_PROC=$tmp/$procdir SUITE_EMULATOR=$emu SUITE_RUNNER=${runner:-$SUITE_RUNNER} suite "$shell" -o r "$@"
        [ "$status" -eq 0 ] || fail "$shell: $label: status $status, $(cat "$tmp/err")"
        printf '%s\n' "$want" | tr ';' '\n' | sed "s|HOST|$host|; s|MACHINE|$machine|" >"$tmp/expected"
        sed -e '$d' -e '/^idle/d' "$tmp/work/r/context" | tail -n 7 >"$tmp/got"
        cmp -s "$tmp/expected" "$tmp/got" || fail "$shell: $label: $(diff "$tmp/expected" "$tmp/got")"
        tail -n 1 "$tmp/work/r/context" | grep -q '^finished=' || fail "$shell: $label: finished= is not last"
    done
done <<CASES
device tree|dt|||-B 'lab-7 rack 2'|board=lab-7 rack 2;dt_model=Acme Board-7;dt_compatible=acme,board-7 acme,soc;cpu_model=ARMv7 Processor rev 0 (v7l);cpu_revision=part 0xc09, variant 0x3, revision 0;emulator=none;host_machine=MACHINE
older kernel|old|qemu-system-arm|||board=HOST;dt_model=none;dt_compatible=none;cpu_model=ARMv7 Processor rev 1 (v7l);cpu_revision=part 0xc09;emulator=qemu-system-arm;host_machine=MACHINE
user-mode qemu|odd|qemu-system-arm|$tmp/q/qemu-arm||board=HOST;dt_model=Odd model board;dt_compatible=none;cpu_model=unknown;cpu_revision=unknown;emulator=qemu-arm;host_machine=MACHINE
CASES
# The keys before them are the ones every context had, in their order; what run-suite found of the
# board's idleness before the first run follows them.
keys="suite_version date uname machine kernel processors memory_kb runner repeats quick memrate_mib cpus_runs
veskrane_args time_limit_s veskrane_time_limit_s memrate_time_limit_s tarnvik_time_limit_s cpu_check cpufreq thermal
board dt_model dt_compatible cpu_model cpu_revision emulator host_machine idle idle_wait_limit_s idle_waited_s finished"
[ "$(sed 's/=.*//' "$tmp/work/r/context" | tr '\n' ' ')" = "$(echo $keys) " ] ||
    fail "the context's keys: $(sed 's/=.*//' "$tmp/work/r/context" | tr '\n' ' ')"

# Refused before anything runs: one line, status 2, no folder.
for shell in dash "busybox sh"; do
    rm -rf -- "${tmp:?}/work"
    mkdir "$tmp/work"
    while IFS='|' read -r label emu message; do
        arg=${label#*=}
        [ "$label" != "${label#-B=}" ] || arg=board
        SUITE_EMULATOR=$(printf "$emu") suite "$shell" -o bad -B "$(printf "$arg")"
        [ "$status" -eq 2 ] && [ "$(cat "$tmp/err")" = "$message" ] && [ ! -e "$tmp/work/bad" ] ||
            fail "$shell: $label: status $status, $(cat "$tmp/err")"
    done <<'CASES'
-B=|x|run-suite: option -B needs a board name, not an empty one
-B=a\nb|x|run-suite: the board name holds a control character (such as a newline); not run
-B=a\tb|x|run-suite: the board name holds a control character (such as a newline); not run
emulator|qemu\nx|run-suite: SUITE_EMULATOR holds a control character (such as a newline); not run
CASES
done

finish "run-suite board identity"
