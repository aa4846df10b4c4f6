#!/usr/bin/env bash
# man_pages_test.sh - the manual pages of run-suite and suite-report against the programs: every option
# and command their help prints is an item of the page's OPTIONS or COMMANDS section, every
# environment variable run-suite reads is an item of its ENVIRONMENT section, and every page in the
# folder renders without a warning. A page with an item taken out must fail the same check.
# Arguments: run-suite, suite-report, the folder of the manual pages.
set -u
[ "${BASH_SOURCE[0]}" = "$0" ] || { echo "run this script with bash, do not source it" >&2; return 1; }
[ $# -eq 3 ] || { echo "usage: bash man_pages_test.sh RUN_SUITE SUITE_REPORT MAN_FOLDER" >&2; exit 2; }
# shellcheck source=SCRIPTDIR/../../tests/lib.sh
. "$(dirname "$0")/../../tests/lib.sh" || exit 1   # bench_scratch, fail, bench_finish
run_suite=$1
report=$2
pages=$3
bench_scratch
: "${work:?}"   # the scratch folder, from bench_scratch

# render PAGE: the page as plain ASCII text, wide enough that no item line is broken.
render() {
    LC_ALL=C MANWIDTH=200 man -l "$1" 2>/dev/null | col -b
}

# section TEXT NAME...: the lines of the named sections of a rendered page.
section() {
    local text=$1
    shift
    awk -v names=" $* " '/^[A-Z]/ { on = index(names, " " $0 " ") > 0; next } on' <<<"$text"
}

# options HELP: the options a help text names: -x and --word standing alone (at the start of a line
# or after a blank, "[", "|" or ","), one per line.
options() {
    grep -oE '(^|[][ |,])--?[A-Za-z][A-Za-z0-9-]*' <<<"$1" | sed -E 's/^[][ |,]//' | sort -u
}

# commands HELP PROGRAM: the command words of the usage lines ("PROGRAM a|b FOLDER"): lower-case
# words after the program's name; placeholders are written in capitals.
commands() {
    sed -nE "s/^(usage:)? *$2 //p" <<<"$1" | tr ' |' '\n\n' | grep -E '^[a-z][a-z-]*$' | sort -u
}

# missing_items ITEMS SECTION-TEXT: the items that start no tagged paragraph of the section (a line
# indented by seven columns, the item standing alone or in a list "a, b").
missing_items() {
    local item
    while IFS= read -r item; do
        [ -n "$item" ] || continue
        grep -qE -- "^       (.*[ ,])?$(sed 's/[.[\*^$]/\\&/g' <<<"$item")([ ,]|\$)" <<<"$2" || echo "$item"
    done <<<"$1"
}

# check LABEL ITEMS PAGE SECTION...: fails naming each item that the page's sections leave out.
# Prints nothing and returns 0 when the page names them all.
check() {
    local label=$1 items=$2 page=$3
    shift 3
    local missing
    missing=$(missing_items "$items" "$(section "$(render "$page")" "$@")")
    [ -z "$missing" ] && return 0
    echo "$label: $(basename "$page") lacks, in $*: $(tr '\n' ' ' <<<"$missing")"
    return 1
}

rs_help=$(sh "$run_suite" -h 2>&1) || fail "run-suite -h ended with a non-zero status"
rs_options=$(options "$rs_help")
[ -n "$rs_options" ] || fail "no option found in the help of run-suite: $rs_help"
# shellcheck disable=SC2154   # runner: from lib.sh
sr_help=$("${runner[@]}" "$report" --help 2>&1) || fail "suite-report --help ended with a non-zero status"
sr_items=$(printf '%s\n%s\n' "$(options "$sr_help")" "$(commands "$sr_help" suite-report)")
grep -qx summary <<<"$sr_items" || fail "the commands of suite-report were not found in its help: $sr_help"
# The variables run-suite reads: ${NAME...} or $NAME of its own and of the tools it drives.
rs_variables=$(grep -oE '\$\{?(SUITE_[A-Z_]+|QEMU_LD_PREFIX|TMPDIR)' "$run_suite" | tr -d '${' | sort -u)
grep -qx SUITE_RUNNER <<<"$rs_variables" || fail "no environment variable found in run-suite"

check "run-suite options" "$rs_options" "$pages/run-suite.1" OPTIONS || fail "run-suite options"
check "run-suite variables" "$rs_variables" "$pages/run-suite.1" ENVIRONMENT || fail "run-suite variables"
check "suite-report commands and options" "$sr_items" "$pages/suite-report.1" COMMANDS OPTIONS ||
    fail "suite-report commands and options"

# The check itself: the run-suite page without its -q item, the suite-report page without its csv
# item, must each be found lacking exactly that.
sed '/^\.B \\-q$/{N;d;}' "$pages/run-suite.1" >"$work/no-q.1"
got=$(check "doctored" "$rs_options" "$work/no-q.1" OPTIONS)
[ "$got" = "doctored: no-q.1 lacks, in OPTIONS: -q " ] || fail "a page without -q: '$got'"
sed '/^\.BI csv " folder"$/d' "$pages/suite-report.1" >"$work/no-csv.1"
got=$(check "doctored" "$sr_items" "$work/no-csv.1" COMMANDS OPTIONS)
[ "$got" = "doctored: no-csv.1 lacks, in COMMANDS OPTIONS: csv " ] || fail "a page without csv: '$got'"

for page in "$pages"/*.1; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns on $(basename "$page"): $warnings"
done

bench_finish "man_pages: every option, command and variable of run-suite and suite-report has its item"
