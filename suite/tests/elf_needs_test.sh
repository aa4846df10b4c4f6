#!/usr/bin/env bash
# elf_needs_test.sh - suite-report needs: the whole output for programs the build made, one line and the
# status for every other file, and, in the ARM build, each program of the suite as its build flags
# describe it. Arguments: suite-report, the folder of made programs, the folder of expected texts,
# then veskrane, memrate, tarnvik-soft and tarnvik-vfp of an ARM build (none in a host build).
set -u
[ "${BASH_SOURCE[0]}" = "$0" ] || { echo "run this script with bash, do not source it" >&2; return 1; }
# shellcheck source=SCRIPTDIR/../../tests/lib.sh
. "$(dirname "$0")/../../tests/lib.sh" || exit 1
report=$1
made=$2
expected=$3
shift 3
bench_scratch

# expect LABEL STATUS STDERR ARGS...: the status and the whole of standard error; nothing on
# standard output.
expect() {
    local label=$1 want=$2 text=$3
    shift 3
    timeout 120 "${runner[@]}" "$report" "$@" >"$work/out" 2>"$work/err"
    local got=$?
    [ "$got" -eq "$want" ] || fail "$label: status $got, want $want"
    [ "$(cat "$work/err")" = "$text" ] || fail "$label: standard error is '$(cat "$work/err")', want '$text'"
    [ ! -s "$work/out" ] || fail "$label: standard output is not empty"
}

# The whole output for each made program with an expected text.
for want in "$expected"/*.needs; do
    name=$(basename "$want" .needs)
    if [ ! -e "$made/$name" ]; then
        echo "note: $name was not made (its compiler is missing)"
        continue
    fi
    timeout 120 "${runner[@]}" "$report" needs "$made/$name" >"$work/out" 2>"$work/err"
    status=$?
    if [ "$status" -ne 0 ] || [ -s "$work/err" ]; then
        fail "$name: status $status, standard error: $(cat "$work/err")"
    fi
    diff -u "$want" "$work/out" || fail "$name: the output differs from $(basename "$want")"
done

# Files that are no ARM program, and the command line.
mkdir "$work/folder"
mkfifo "$work/fifo"
ln -s /dev/zero "$work/device"
truncate -s 17M "$work/huge"
printf '#!/bin/sh\necho\n' >"$work/script"
printf 'plain text\n' >"$work/text"
expect "missing file" 2 "suite-report: $work/absent: no such file" needs "$work/absent"
expect "folder" 2 "suite-report: $work/folder: not a regular file: not read" needs "$work/folder"
expect "FIFO (refused unopened)" 2 "suite-report: $work/fifo: not a regular file: not read" needs "$work/fifo"
expect "device" 2 "suite-report: $work/device: not a regular file: not read" needs "$work/device"
expect "17 MiB file" 2 "suite-report: $work/huge: larger than 16 MiB, more than any program of the suite is: not read" \
    needs "$work/huge"
expect "script" 3 "suite-report: $work/script: a script for /bin/sh, not a 32-bit ARM program" needs "$work/script"
expect "text" 2 "suite-report: $work/text: neither an ELF program nor a script" needs "$work/text"
expect "no file" 2 "suite-report: needs takes one file (suite-report --help lists the commands)" needs
expect "two files" 2 "suite-report: needs takes one file (suite-report --help lists the commands)" \
    needs "$work/text" "$work/text"
timeout 120 "${runner[@]}" "$report" --help >"$work/help" 2>&1
grep -qx '       suite-report needs FILE' "$work/help" || fail "--help does not list the needs command"
expect "an option" 2 "suite-report: unknown option '-v' (suite-report --help lists the commands)" needs -v
if [ -e "$made/host-dynamic" ]; then
    timeout 120 "${runner[@]}" "$report" needs "$made/host-dynamic" >"$work/out" 2>"$work/err"
    status=$?
    masked=$(sed 's/ELF file for [^,]*,/ELF file for MACHINE,/' "$work/err")
    if [ "$status" -ne 3 ] || [ -s "$work/out" ] ||
        [ "$masked" != "suite-report: $made/host-dynamic: a 64-bit ELF file for MACHINE, not a 32-bit ARM program" ]; then
        fail "host program: status $status, standard error: $(cat "$work/err")"
    fi
fi
if [ -e "$made/arm-dynamic" ]; then
    head -c 4000 "$made/arm-dynamic" >"$work/cut"
    expect "cut program" 2 "suite-report: $work/cut: a damaged or truncated ELF file: a loaded segment lies past the end of the file" \
        needs "$work/cut"
    timeout 120 "${runner[@]}" "$report" needs "$made/arm-dynamic" >/dev/full 2>"$work/err"
    status=$?
    if [ "$status" -ne 2 ] || [ "$(wc -l <"$work/err")" -ne 1 ]; then
        fail "full output: status $status, standard error: $(cat "$work/err")"
    fi
fi

# Each ARM program as its build flags, which suite-report records, describe it.
if [ $# -eq 4 ]; then
    timeout 120 "${runner[@]}" "$report" info >"$work/info" || fail "suite-report info failed"
    for program in veskrane memrate tarnvik-soft tarnvik-vfp; do
        file=$1
        shift
        flags=" $(sed -n "s/^${program}_flags=//p" "$work/info") "
        case $flags in
            *" -static "*) linking=static ;;
            *) linking=dynamic ;;
        esac
        case $flags in
            *" -mfloat-abi=soft "*) fpu=none simd=none ;;
            *" -mfpu=neon "*) fpu=vfpv3 simd=neon ;;
            *" -mfpu=vfpv3 "*) fpu=vfpv3 simd=none ;;
            *) fpu="?" simd="?" ;;
        esac
        case $flags in
            *" -mfloat-abi=hard "*) float_abi=hard ;;
            *) float_abi=soft ;;
        esac
        case $flags in
            *" -mcpu=cortex-a9 "*) arch=v7-a ;;
            *) arch="?" ;;
        esac
        timeout 120 "${runner[@]}" "$report" needs "$file" >"$work/out" 2>"$work/err" ||
            fail "$program: needs failed: $(cat "$work/err")"
        for line in "linking=$linking" "float_abi=$float_abi" "arch=$arch" "fpu=$fpu" "simd=$simd"; do
            grep -qxF -- "$line" "$work/out" || fail "$program: no line $line, which its flags ask for (${flags# })"
        done
    done
fi

bench_finish "suite-report needs: all checks passed"
