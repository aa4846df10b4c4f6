#!/usr/bin/env bash
# fuzz_test.sh - runs one fuzz target on seeds from the captured fixtures. Arguments: the target,
# the fixture folder, the folder for findings, then libFuzzer options (-runs=N, -max_total_time=S).
# The corpus grows in a scratch folder, or in FUZZ_CORPUS when that names a folder to keep.
# A finding is kept in the findings folder and fails the run.
set -euo pipefail
[ "${BASH_SOURCE[0]}" = "$0" ] || { echo "run this script with bash, do not source it" >&2; return 1; }
# shellcheck source=SCRIPTDIR/../../tests/lib.sh
. "$(dirname "$0")/../../tests/lib.sh" || exit 1   # bench_scratch
target=$1
fixtures=$2
findings=$3
shift 3
name=$(basename "$target")
bench_scratch
tmp=$work
corpus=${FUZZ_CORPUS:-$tmp/corpus}
mkdir -p "$corpus" "$tmp/seeds" "$findings"

# folder_seed RUN [PREFIX]: a whole folder as one input: each file its name (after PREFIX) on the
# first line, then its content, the files separated by NUL bytes.
folder_seed() {
    local file
    for file in "$1"*; do
        printf '%s%s\n' "${2:-}" "$(basename "$file")"
        cat "$file"
        printf '\0'
    done
}

# The folder and archive targets read a whole folder from one input, the comparison two (B's files
# named b/NAME). The others get every captured file.
for run in "$fixtures"/*/; do
    if [ "$name" = fuzz_compare ]; then
        for other in "$fixtures"/*/; do
            { folder_seed "$run"; folder_seed "$other" b/; } >"$tmp/seeds/$(basename "$run")-$(basename "$other")"
        done
    elif [ "$name" = fuzz_folder ] || [ "$name" = fuzz_archive ]; then
        folder_seed "$run" >"$tmp/seeds/$(basename "$run")"
    else
        for file in "$run"*; do
            cp "$file" "$tmp/seeds/$(basename "$run")-$(basename "$file")"
        done
    fi
done
# A reader of a run file that the captured folders do not hold has seeds of its own.
seeds=$(dirname "$0")/seeds/$name
[ ! -d "$seeds" ] || cp "$seeds"/* "$tmp/seeds/"

if ! "$target" -artifact_prefix="$findings/$name-" -max_len=16384 -print_final_stats=1 "$@" "$corpus" \
    "$tmp/seeds" 2>"$tmp/log"; then
    tail -n 40 "$tmp/log"
    echo "FAIL: $name found a fault; the input is kept in $findings"
    exit 1
fi
grep -E '^stat::number_of_executed_units|^Done ' "$tmp/log" || true
echo "$name: no finding"
