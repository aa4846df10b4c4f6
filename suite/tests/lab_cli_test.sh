#!/usr/bin/env bash
# lab_cli_test.sh - suite-lab from results folders to the archive and the history, on a small fleet
# made from the captured folders: whole outputs against the expected texts, the folders given back
# byte for byte, and one line with status 2 for bad command lines and archives.
# Arguments: the suite-lab program, the fixture folder, the folder of expected texts.
# LAB_UPDATE_EXPECTED=1 writes the outputs into the expected texts instead (then review the diff).
set -u
[ "${BASH_SOURCE[0]}" = "$0" ] || { echo "run this script with bash, do not source it" >&2; return 1; }
[ $# -eq 3 ] || { echo "usage: bash lab_cli_test.sh SUITE_LAB FIXTURES EXPECTED" >&2; exit 2; }
# shellcheck source=SCRIPTDIR/../../tests/lib.sh
. "$(dirname "$0")/../../tests/lib.sh" || exit 1
lab=$(cd -- "$(dirname -- "$1")" && pwd)/$(basename -- "$1")
fixtures=$(cd -- "$2" && pwd)
expected=$(cd -- "$3" && pwd)
bench_scratch
cd "${work:?}" || exit 1

# run ARGS...: suite-lab with its standard output in out, standard error in err, status in status.
# suite-lab is a host tool, built natively only: no runner.
run() {
    timeout 120 "$lab" "$@" >out 2>err
    status=$?
}

# same NAME FILE: FILE against the expected text NAME.
same() {
    if [ "${LAB_UPDATE_EXPECTED:-}" = 1 ]; then
        cp -- "$2" "$expected/$1"
    elif ! diff -u -- "$expected/$1" "$2" >diff.txt; then
        fail "$1 differs from the expected text:"
        head -n 40 diff.txt
    fi
}

# night FOLDER FIXTURE N BOARD SCORE: a results folder of night N (November 2026) on BOARD, run
# directly (none: an older folder without the board key, run under qemu-arm as captured),
# veskrane's rate set to SCORE in every repetition.
night() {
    local dir=$1 n
    n=$(printf '%02d' "$3")
    cp -r -- "$fixtures/$2" "$dir"
    sed -i "s/^date=.*/date=2026-11-${n}T02:00:00Z/" "$dir/context"
    if [ "$4" != none ]; then
        sed -i "s/^runner=.*/runner=direct/" "$dir/context"
        printf 'board=%s\nemulator=none\n' "$4" >>"$dir/context"
    fi
    sed -i "s/^Iterations\/Sec   : .*/Iterations\/Sec   : $5.000000/" "$dir"/veskrane-*.stdout
}

# Small steady wobbles of the rate, in units: the same on every run of the test.
wobble=(12 -31 5 40 -8 -22 17 -3 29 -40 8 -15 33 -26 1 21 -12 36 -5 -33 24 -18 9 -1)

# alpha: 24 nights, 10 % slower from night 13 on. beta: 22 steady nights, the newest 10 % slower.
# gamma: three repeated runs a night, one repetition failed on night 2. An older folder from
# before the board key names its board by its host name.
mkdir fleet
for i in $(seq 1 24); do
    base=10000
    [ "$i" -lt 13 ] || base=9000
    night "fleet/alpha-$i" run-n1 "$i" alpha $((base + ${wobble[$((i - 1))]}))
done
for i in $(seq 1 22); do
    base=12000
    [ "$i" -lt 22 ] || base=10800
    night "fleet/beta-$i" run-n1 "$i" beta $((base + ${wobble[$((i - 1))]}))
done
for i in 1 2 3; do
    night "fleet/gamma-$i" run-n3 "$i" gamma $((800 + i))
done
echo 1 >fleet/gamma-2/veskrane-2.status
night fleet/older run-n1 5 none 10100
night fleet/damaged run-n1 6 delta 10000
rm fleet/damaged/context

# Adding: one line per folder, a damaged folder refused with one line (status 1) and nothing of it
# stored, a folder stored once however often it is added.
# shellcheck disable=SC2046
run archive lab.db add $(for b in alpha beta; do for i in $(seq 1 24); do [ -d "fleet/$b-$i" ] && echo "fleet/$b-$i"; done; done) \
    fleet/gamma-1 fleet/gamma-2 fleet/damaged fleet/gamma-3 fleet/older
[ "$status" -eq 1 ] || fail "add with a damaged folder: status $status"
same add.out out
same add.err err
cp lab.db before.db
run archive lab.db add fleet/alpha-3 fleet/damaged
[ "$status" -eq 1 ] || fail "add again: status $status"
same add-again.out out
cmp -s lab.db before.db || fail "adding nothing new changed the archive"

run archive lab.db list
[ "$status" -eq 0 ] || fail "list: status $status, $(cat err)"
same list.out out
run archive lab.db list --json
[ "$status" -eq 0 ] || fail "list --json: status $status, $(cat err)"
same list.json out

# Export gives every stored folder back byte for byte: the folder with the same context.
exported=0
while read -r id _; do
    [ "$id" = id ] && continue
    run archive lab.db export "$id" "export-$id"
    { [ "$status" -eq 0 ] && [ ! -s err ] && [ ! -s out ]; } || fail "export $id: status $status, $(cat err)"
    src=
    for dir in fleet/*/; do
        cmp -s "$dir/context" "export-$id/context" && src=$dir
    done
    { [ -n "$src" ] && diff -r "$src" "export-$id" >/dev/null; } || fail "export $id differs from its folder ${src:-(none)}"
    exported=$((exported + 1))
done < <("$lab" archive lab.db list)
[ "$exported" -eq 50 ] || fail "$exported folders exported, 50 stored"

# The history: the step on alpha, the regression in beta's newest run (status 1), and a board
# whose history is too short for any claim.
run history lab.db --figure veskrane-iterations-per-sec
[ "$status" -eq 1 ] || fail "history: status $status, $(cat err)"
same history.out out
run history lab.db --board beta --figure veskrane-iterations-per-sec --json
[ "$status" -eq 1 ] || fail "history of beta: status $status, $(cat err)"
same history-beta.json out
run history lab.db --board gamma
[ "$status" -eq 0 ] || fail "history of gamma: status $status, $(cat err)"
same history-gamma.out out
run history lab.db --board alpha --figure veskrane-iterations-per-sec
[ "$status" -eq 0 ] || fail "history of alpha: status $status, $(cat err)"

# Bad command lines and archives: status 2 and one line.
printf 'not a database at all, just text that is long enough to be looked at\n%.0s' $(seq 1 100) >text.db
mkdir folder.db
ln -s lab.db link.db
cp lab.db newer.db
printf '\x00\x00\x00\x02' | dd of=newer.db bs=1 seek=60 conv=notrunc status=none   # the format number
while IFS='|' read -r args message; do
    eval "set -- $args"
    run "$@"
    { [ "$status" -eq 2 ] && [ "$(cat err)" = "$message" ] && [ ! -s out ]; } ||
        fail "$args: status $status, $(cat err)"
done <<'CASES'
|suite-lab: no command given (suite-lab --help lists the commands)
frobnicate|suite-lab: unknown command: frobnicate (suite-lab --help lists the commands)
archive lab.db|suite-lab: archive needs an archive file and one of add, list, export (suite-lab --help lists the commands)
archive lab.db add|suite-lab: archive add needs one results folder or more (suite-lab --help lists the commands)
archive lab.db list --csv|suite-lab: archive list takes only --json (suite-lab --help lists the commands)
archive lab.db export 123|suite-lab: archive export needs a run id and a new folder (suite-lab --help lists the commands)
archive lab.db remove x|suite-lab: unknown archive action: remove (suite-lab --help lists the commands)
history lab.db --board|suite-lab: --board needs a name (suite-lab --help lists the commands)
history lab.db --since x|suite-lab: unknown history option: --since (suite-lab --help lists the commands)
history absent.db|suite-lab: absent.db: no archive here: No such file or directory
archive absent.db list|suite-lab: absent.db: no archive here: No such file or directory
history text.db|suite-lab: text.db: not an archive of suite-lab (not an SQLite database)
archive text.db add fleet/older|suite-lab: text.db: not an archive of suite-lab (not an SQLite database)
history folder.db|suite-lab: folder.db: not a regular file: not an archive
history link.db|suite-lab: link.db: a symbolic link: not opened as an archive
history newer.db|suite-lab: newer.db: archive format 2 is newer than this suite-lab reads (1): use a newer suite-lab
history lab.db --board omega|suite-lab: lab.db: no stored run of the board omega
history lab.db --figure none|suite-lab: lab.db: no valid value of the figure none
archive lab.db export 000000000000 x|suite-lab: lab.db: no stored run 000000000000
archive lab.db export 000000000000 fleet|suite-lab: lab.db: no stored run 000000000000
CASES
[ ! -e absent.db ] || fail "an archive was made by a command that only reads"
id=$(sed -n 2p list.out 2>/dev/null | cut -d' ' -f1)
[ -n "$id" ] || id=$("$lab" archive lab.db list | sed -n 2p | cut -d' ' -f1)
run archive lab.db export "$id" fleet
{ [ "$status" -eq 2 ] && [ "$(cat err)" = "suite-lab: fleet: exists already: not replaced (export makes a new folder)" ]; } ||
    fail "export onto an existing folder: status $status, $(cat err)"

# Output that cannot be written is one line and status 2, never a silent success.
for args in "archive lab.db list" "history lab.db --board gamma"; do
    # shellcheck disable=SC2086
    "$lab" $args >/dev/full 2>err
    status=$?
    { [ "$status" -eq 2 ] && [ "$(cat err)" = "suite-lab: cannot write standard output: No space left on device" ]; } ||
        fail "$args onto a full device: status $status, $(cat err)"
done

bench_finish "suite-lab end to end: archive, export and history as expected"
