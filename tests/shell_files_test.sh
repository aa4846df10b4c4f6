#!/usr/bin/env bash
# shell_files_test.sh - every shell file of the tree passes shellcheck at warning level (sourced
# files followed): the *.sh files and every file whose first line starts sh, dash, bash or BusyBox
# sh. Argument: the top of the source tree. Status 77 (skipped) when shellcheck is not installed.
set -uo pipefail
[ "${BASH_SOURCE[0]}" = "$0" ] || { echo "run this script with bash, do not source it" >&2; return 1; }
# shellcheck source=SCRIPTDIR/lib.sh
. "$(dirname "$0")/lib.sh" || exit 1   # bench_scratch, fail, bench_finish
[ $# -eq 1 ] && [ -d "$1" ] || { echo "usage: bash shell_files_test.sh SOURCE_TREE" >&2; exit 2; }
root=$(cd -- "$1" && pwd)
command -v shellcheck >/dev/null 2>&1 || { echo "note: shellcheck is not installed (scripts/setup installs it); skipped"; exit 77; }
bench_scratch

# The tree's files, without build folders, version control and what a package build leaves.
(cd "$root" && find . \( -name .git -o -path ./build -o -path './obj-*' -o -path ./debian/boardbench \
    -o -path ./debian/.debhelper \) -prune -o -type f -print) | sed 's|^\./||' | LC_ALL=C sort >"$work/files"
[ -s "$work/files" ] || { echo "FAIL: no files under $root"; exit 1; }
: >"$work/shell"
while IFS= read -r f; do
    case $f in
        *.sh) echo "$f" >>"$work/shell"; continue ;;
    esac
    line=
    IFS= read -r line <"$root/$f" 2>/dev/null || :
    case $line in
        '#!'*/sh | '#!'*/sh' '* | '#!'*/dash* | '#!'*bash* | '#!'*'busybox sh'*) echo "$f" >>"$work/shell" ;;
    esac
done <"$work/files"
for f in suite/run/run-suite tests/lib.sh board/init; do
    grep -qx "$f" "$work/shell" || fail "$f not found among the shell files"
done

if ! (cd "$root" && tr '\n' '\0' <"$work/shell" | xargs -0 shellcheck -x -S warning) >"$work/report" 2>&1; then
    fail "shellcheck finds warnings or errors:"
    cat "$work/report"
fi
bench_finish "shellcheck: every shell file of the tree is clean"
