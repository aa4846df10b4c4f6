#!/usr/bin/env bash
# harness_startup_test.sh - run-suite's checks before the first run, under dash and BusyBox sh: fake ARM
# programs whose interpreter or library is missing from a library tree the test provides, a
# processor without the features a build needs, a program folder that does not allow execution.
# Each program that cannot start is named with the cause and the fix, the others still run.
# Arguments: run-suite, the suite-report program, the fixture folder.
set -eu
[ "${BASH_SOURCE[0]}" = "$0" ] || { echo "run this script with bash, do not source it" >&2; return 1; }
[ $# -eq 3 ] || { echo "usage: bash harness_startup_test.sh RUN_SUITE SUITE_REPORT FIXTURES" >&2; exit 2; }
# shellcheck source=SCRIPTDIR/../../tests/lib.sh
. "$(dirname "$0")/../../tests/lib.sh" || exit 1
# shellcheck source=SCRIPTDIR/harness_lib.sh
. "$(dirname "$0")/harness_lib.sh" || exit 1
: "${tmp:?}"
fake_programs "$@"
bin=$(cd -P -- "$bin" && pwd)
mkdir -p "$tmp/nosys"
export SUITE_SYSFS="$tmp/nosys"

# le VALUE BYTES: VALUE as little-endian bytes, as printf escapes.
le() {
    local v=$1 n=$2
    while [ "$n" -gt 0 ]; do
        printf '\\x%02x' $((v & 255))
        v=$((v >> 8))
        n=$((n - 1))
    done
}
# fake_elf FILE INTERPRETER FP SIMD: the headers of a 32-bit little-endian ARM program that needs
# INTERPRETER, libc.so.6 and libm.so.6 (static when INTERPRETER is empty), built for ARMv7-A with
# the floating-point (Tag_FP_arch) and SIMD (Tag_Advanced_SIMD_arch) architectures given; the
# fake runner plays FILE.replay in its place.
fake_elf() {
    local base=65536 s interp=3 dynamic=2
    [ -n "$2" ] || interp=0 dynamic=0
    s='\x7fELF\x01\x01\x01'$(le 0 9)$(le 2 2)$(le 40 2)$(le 1 4)$(le $base 4)$(le 52 4)$(le 248 4)
    s=$s$(le $((0x05000200)) 4)$(le 52 2)$(le 32 2)$(le 3 2)$(le 40 2)$(le 2 2)$(le 0 2)
    # Program headers at 52: the interpreter (text at 148), one loaded segment, the dynamic section
    # (both unused entries in a static program).
    s=$s$(le $interp 4)$(le 148 4)$(le $((base + 148)) 4)$(le $((base + 148)) 4)$(le $((${#2} + 1)) 4)$(le $((${#2} + 1)) 4)$(le 4 4)$(le 1 4)
    s=$s$(le 1 4)$(le 0 4)$(le $base 4)$(le $base 4)$(le 224 4)$(le 224 4)$(le 5 4)$(le 4096 4)
    s=$s$(le $dynamic 4)$(le 192 4)$(le $((base + 192)) 4)$(le $((base + 192)) 4)$(le 32 4)$(le 32 4)$(le 6 4)$(le 4 4)
    printf "$s" >"$1"
    printf '%s' "$2" >>"$1"
    head -c $((168 - 148 - ${#2})) /dev/zero >>"$1"
    # The string table at 168, the dynamic section at 192: two needed libraries and the table.
    printf '\0libc.so.6\0libm.so.6\0\0\0\0' >>"$1"
    printf "$(le 1 4)$(le 1 4)$(le 1 4)$(le 11 4)$(le 5 4)$(le $((base + 168)) 4)$(le 0 8)" >>"$1"
    # The build attributes at 224: one file-wide list (ARMv7, profile A, FP and SIMD).
    printf "A$(le 23 4)aeabi\\0\\x01$(le 13 4)\\x06\\x0a\\x07A\\x0a$(le "$3" 1)\\x0c$(le "$4" 1)" >>"$1"
    # The section headers at 248: the null section and the attributes.
    printf "$(le 0 40)$(le 0 4)$(le $((0x70000003)) 4)$(le 0 8)$(le 224 4)$(le 24 4)$(le 0 8)$(le 1 4)$(le 0 4)" >>"$1"
    chmod +x "$1"
}
# As built: veskrane and memrate static with NEON, tarnvik-soft without and tarnvik-vfp with VFPv3.
for p in veskrane memrate tarnvik-soft tarnvik-vfp; do
    mv "$bin/$p" "$bin/$p.replay"
done
fake_elf "$bin/veskrane" "" 3 1
fake_elf "$bin/memrate" "" 3 1
fake_elf "$bin/tarnvik-soft" /lib/ld-linux.so.3 0 0
fake_elf "$bin/tarnvik-vfp" /lib/ld-vfp.so.1 3 0
[ "$(stat -c %s "$bin/tarnvik-vfp")" -eq 328 ] || fail "fake program of $(stat -c %s "$bin/tarnvik-vfp") bytes"

# Library trees: one without the soft build's interpreter and without libm, one with everything.
mkdir -p "$tmp/partial/lib/arm-linux-gnueabi" "$tmp/full/lib/arm-linux-gnueabi" "$tmp/full/usr/lib"
touch "$tmp/partial/lib/ld-vfp.so.1" "$tmp/partial/lib/arm-linux-gnueabi/libc.so.6"
touch "$tmp/full/lib/ld-linux.so.3" "$tmp/full/lib/ld-vfp.so.1" "$tmp/full/lib/arm-linux-gnueabi/libc.so.6" "$tmp/full/usr/lib/libm.so.6"

# /proc trees: processor features and mount tables.
armv7="half thumb fastmult vfp edsp neon vfpv3 tls vfpv4 idiva idivt vfpd32 lpae"
mkproc() {
    local dir=$tmp/$1 arch=$2 features=$3 noexec=$4
    mkdir -p "$dir"
    {
        for n in 0 1; do
            printf 'processor\t: %s\nmodel name\t: ARMv7 Processor rev 0 (v7l)\nFeatures\t: %s\n' "$n" "$features"
            printf 'CPU implementer\t: 0x41\nCPU architecture: %s\nCPU part\t: 0xc09\n\n' "$arch"
        done
    } >"$dir/cpuinfo"
    printf 'MemTotal:        1030000 kB\nMemFree:          900000 kB\n' >"$dir/meminfo"
    printf '/dev/root / ext4 rw,relatime 0 0\nproc /proc proc rw 0 0\n' >"$dir/mounts"
    [ "$noexec" = no ] || printf 'tmpfs %s tmpfs rw,nosuid,nodev,noexec,relatime 0 0\n' "$bin" >>"$dir/mounts"
}
mkproc board 7 "$armv7" no
mkproc noneon 7 "half thumb fastmult vfp edsp vfpv3 tls vfpd32" no
mkproc d16 7 "half thumb fastmult vfp edsp vfpv3 vfpv3d16 tls" no
mkproc armv6 6 "half thumb fastmult vfp edsp java tls" no
mkproc noexec 7 "$armv7" yes

fix="an armel C library is needed (Debian-family systems: dpkg --add-architecture armel && apt-get install libc6:armel)"
# The expected cause and fix for program $1, per case.
why_libs() {
    case $1 in
        tarnvik-soft) echo "the program interpreter /lib/ld-linux.so.3 is missing; $fix" ;;
        *) echo "the library libm.so.6 is missing; $fix" ;;
    esac
}
why_noneon() {
    echo "this processor lacks neon in /proc/cpuinfo; the build needs an ARMv7-A processor with VFPv3 (32 double registers) and NEON (builds that run here: tarnvik-soft, tarnvik-vfp)"
}
why_d16() {
    case $1 in
        tarnvik-vfp) echo "this processor lacks vfpd32 (the kernel reports vfpv3d16: 16 double registers) in /proc/cpuinfo; the build needs an ARMv7-A processor with VFPv3 (32 double registers) (builds that run here: tarnvik-soft)" ;;
        *) echo "this processor lacks vfpd32 (the kernel reports vfpv3d16: 16 double registers), neon in /proc/cpuinfo; the build needs an ARMv7-A processor with VFPv3 (32 double registers) and NEON (builds that run here: tarnvik-soft)" ;;
    esac
}
why_armv6() {
    case $1 in
        tarnvik-soft) echo "this processor lacks ARMv7 (CPU architecture: 6) in /proc/cpuinfo; the build needs an ARMv7-A processor (builds that run here: none)" ;;
        tarnvik-vfp) echo "this processor lacks ARMv7 (CPU architecture: 6), vfpv3 in /proc/cpuinfo; the build needs an ARMv7-A processor with VFPv3 (32 double registers) (builds that run here: none)" ;;
        *) echo "this processor lacks ARMv7 (CPU architecture: 6), vfpv3, neon in /proc/cpuinfo; the build needs an ARMv7-A processor with VFPv3 (32 double registers) and NEON (builds that run here: none)" ;;
    esac
}
why_noexec() {
    echo "the folder $bin is on a mount that does not allow execution (noexec); copy the programs to a folder that allows it, or mount it with exec"
}

# Cases: name, library tree, /proc tree (none: not checked), status, programs not run, their cause.
while read -r name root procdir expected why notrun; do
    for shell in dash "busybox sh"; do
        rm -rf -- "${tmp:?}/work"
        mkdir "$tmp/work"
        if [ "$procdir" = none ]; then unset SUITE_PROC; else export SUITE_PROC=$tmp/$procdir; fi
        status=0
        (cd "$tmp/work" && SUITE_LIBROOT=$tmp/$root exec $shell "$bin/run-suite" -n 2 -o r) >"$tmp/out" 2>"$tmp/err" || status=$?
        r=$tmp/work/r
        [ "$status" -eq "$expected" ] || fail "$shell: $name: status $status, $(cat "$tmp/err")"
        want=
        for p in $notrun; do
            want="$want${want:+
}run-suite: $p: cannot start: $($why "$p")"
        done
        [ "$(errors)" = "$want" ] || fail "$shell: $name: lines: $(errors)"
        for p in veskrane memrate tarnvik-soft tarnvik-vfp; do
            for k in 1 2; do
                case " $notrun " in
                    *" $p "*)
                        [ "$(cat "$r/$p-$k.notrun" 2>&1)" = "cannot start: $($why "$p")" ] &&
                            [ ! -e "$r/$p-$k.stdout" ] && [ ! -e "$r/$p-$k.status" ] ||
                            fail "$shell: $name: $p-$k not marked as not run: $(cat "$r/$p-$k.notrun" 2>&1)"
                        ;;
                    *)
                        [ ! -e "$r/$p-$k.notrun" ] && [ -s "$r/$p-$k.stdout" ] && [ "$(cat "$r/$p-$k.status")" = 0 ] ||
                            fail "$shell: $name: $p-$k did not run"
                        ;;
                esac
            done
        done
        [ "$(tail -n 1 "$tmp/out")" = "Results: r" ] || fail "$shell: $name: results folder not named"
    done
done <<'CASES'
board       full    board  0 -          
libraries   partial none   1 why_libs   tarnvik-soft tarnvik-vfp
no-neon     full    noneon 1 why_noneon veskrane memrate
vfpv3-d16   full    d16    1 why_d16    veskrane memrate tarnvik-vfp
armv6       full    armv6  2 why_armv6  veskrane memrate tarnvik-soft tarnvik-vfp
noexec      full    noexec 2 why_noexec veskrane memrate tarnvik-soft tarnvik-vfp
CASES
# The last case's context comes from its /proc tree.
grep -qx "processors=2" "$tmp/work/r/context" && grep -qx "memory_kb=1030000" "$tmp/work/r/context" ||
    fail "context does not show the provided processor count and memory"

# A program file that cannot be inspected (cut short) is named with suite-report's cause; a host
# program or a script is left to the kernel and runs.
cp "$bin/tarnvik-vfp" "$tmp/tarnvik-vfp.whole"
head -c 100 "$tmp/tarnvik-vfp.whole" >"$bin/tarnvik-vfp"
cp "$bin/memrate.replay" "$bin/memrate"
export SUITE_PROC=$tmp/board
for shell in dash "busybox sh"; do
    rm -rf -- "${tmp:?}/work"
    mkdir "$tmp/work"
    status=0
    (cd "$tmp/work" && SUITE_LIBROOT=$tmp/full exec $shell "$bin/run-suite" -o r) >"$tmp/out" 2>"$tmp/err" || status=$?
    [ "$status" -eq 1 ] &&
        [ "$(errors)" = "run-suite: tarnvik-vfp: cannot start: $bin/tarnvik-vfp: a damaged or truncated ELF file: the program headers lie past the end of the file" ] ||
        fail "$shell: cut-short program: status $status, $(cat "$tmp/err")"
    [ "$(cat "$tmp/work/r/memrate-1.status" 2>&1)" = 0 ] && [ -s "$tmp/work/r/tarnvik-vfp-1.notrun" ] ||
        fail "$shell: cut-short program: memrate did not run or tarnvik-vfp was not refused"
done
mv "$tmp/tarnvik-vfp.whole" "$bin/tarnvik-vfp"

# A suite-report that cannot inspect (it crashes on needs; otherwise the real one runs, through the
# build's runner): each program is run unchecked, with a warning, and the suite's verdict stands.
mv "$bin/suite-report" "$tmp/suite-report.real"
printf '#!/bin/sh\n[ "$1" != needs ] || kill -SEGV $$\nexec %s "%s" "$@"\n' "${BENCH_RUNNER:-}" "$tmp/suite-report.real" \
    >"$bin/suite-report"
chmod +x "$bin/suite-report"
for shell in dash "busybox sh"; do
    rm -rf -- "${tmp:?}/work"
    mkdir "$tmp/work"
    status=0
    (cd "$tmp/work" && SUITE_LIBROOT=$tmp/partial exec $shell "$bin/run-suite" -o r) >"$tmp/out" 2>"$tmp/err" || status=$?
    want=
    for p in veskrane memrate tarnvik-soft tarnvik-vfp; do
        want="$want${want:+
}run-suite: warning: $bin/suite-report could not inspect $p (status 139); its start-up checks are skipped"
    done
    [ "$status" -eq 0 ] && [ "$(errors)" = "$want" ] || fail "$shell: no inspection: status $status, $(cat "$tmp/err")"
done
mv "$tmp/suite-report.real" "$bin/suite-report"

finish "run-suite start-up checks"
