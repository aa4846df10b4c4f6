#!/usr/bin/env bash
# fleet_cli_test.sh - suite-fleet's refusals that need no LAVA server: options, the per-device-type file,
# the credentials, a server that does not answer. Each is one line on standard error, status 2 and
# no output folder left behind. (The fleet test runs the jobs, against a private server.)
# And the manual page: every option of the help is an item of its OPTIONS section.
# Arguments: suite-fleet, the per-device-type file of the emulated board, man/suite-fleet.1.
set -uo pipefail
[ "${BASH_SOURCE[0]}" = "$0" ] || { echo "run this script with bash, do not source it" >&2; return 1; }
# shellcheck source=SCRIPTDIR/../../tests/lib.sh
. "$(dirname "$0")/../../tests/lib.sh" || exit 1   # failures
fleet=$1
type_file=$2
page=$3
work=$(mktemp -d) || exit 1
trap 'rm -rf -- "${work:?}"' EXIT

# refuse TEXT ARGS...: suite-fleet ARGS must end with status 2 and one line that holds TEXT.
refuse() {
    local want=$1 s
    shift
    "$fleet" "$@" >"$work/out" 2>"$work/err"
    s=$?
    if [ "$s" -ne 2 ] || [ "$(wc -l <"$work/err")" -ne 1 ] || ! grep -qF -- "$want" "$work/err" || [ -s "$work/out" ]; then
        echo "FAIL: suite-fleet $*: status $s, wanted 2 and one line with '$want'; got: $(cat "$work/err" "$work/out")"
        failures=$((failures + 1))
    fi
    if [ -e "$work/o" ]; then
        echo "FAIL: suite-fleet $*: left an output folder"
        failures=$((failures + 1))
        rm -rf -- "${work:?}/o"
    fi
}

# A type file that the case changes, and credentials of a server that is not there (port 9 of
# loopback, where nothing listens: refused at once).
t=(-d "$type_file" -s IMAGES=/images -o "$work/o")
export LAVA_URL=http://127.0.0.1:9/ LAVA_USER=bench LAVA_TOKEN=secret
write() { printf '%s\n' "$2" >"$work/$1.yaml"; }
write unknown-key 'device_type: qemu
suite_dir: /opt/boardbench
deploy: {to: tmpfs}
boot: {method: qemu}
health: good'
write no-boot 'device_type: qemu
suite_dir: /opt/boardbench
deploy: {to: tmpfs}'
write list '- device_type: qemu'
write bad-yaml 'device_type: [qemu'
mkdir "$work/exists"

refuse "no per-device-type file" -o "$work/o" b1
refuse "no output folder" -d "$type_file" b1
refuse "no boards" "${t[@]}"
refuse "option -n needs" "${t[@]}" -n 0 b1
refuse "option -n needs" "${t[@]}" -n 1001 b1
refuse "option -m needs" "${t[@]}" -m 410 b1
refuse "option -w needs" "${t[@]}" -w 1.5 b1
refuse "option -a takes" "${t[@]}" -a '0; reboot' b1
refuse "option -s needs NAME=VALUE" "${t[@]}" -s images=x b1
refuse "cannot hold a line break" "${t[@]}" -s "$(printf 'DIR=a\nb')" b1
refuse "option -c needs" "${t[@]}" -c 501
refuse "either board names or -c" "${t[@]}" -c 2 b1
refuse "option -g goes with -c" "${t[@]}" -g pool b1
refuse "not a tag name" "${t[@]}" -c 1 -g 'a b'
refuse "not a device name" "${t[@]}" 'b1;x'
refuse "a board is named twice" "${t[@]}" b1 b2 b1
refuse "unknown option -z" "${t[@]}" -z b1
refuse "exists already" -d "$type_file" -o "$work/exists" b1
refuse "parent does not exist" -d "$type_file" -o "$work/none/o" b1
refuse "no such per-device-type file" -d "$work/none.yaml" -o "$work/o" b1
refuse "needs a value for IMAGES" -d "$type_file" -o "$work/o" b1
refuse "has no @DIR@" "${t[@]}" -s DIR=x b1
refuse "unknown keys: health" -d "$work/unknown-key.yaml" -o "$work/o" b1
refuse "lacks boot" -d "$work/no-boot.yaml" -o "$work/o" b1
refuse "not a mapping" -d "$work/list.yaml" -o "$work/o" b1
refuse "not valid YAML" -d "$work/bad-yaml.yaml" -o "$work/o" b1
refuse "cannot be reached" "${t[@]}" b1
refuse "not an identity name" "${t[@]}" -i 'a/b' b1
XDG_CONFIG_HOME=$work refuse "cannot read the identity lab" "${t[@]}" -i lab b1
printf 'other:\n  uri: http://127.0.0.1:9/RPC2\n' >"$work/lavacli.yaml"
XDG_CONFIG_HOME=$work refuse "no identity lab" "${t[@]}" -i lab b1
LAVA_URL=ftp://host/ refuse "not an http(s) address" "${t[@]}" b1
LAVA_TOKEN='' refuse "LAVA_URL needs LAVA_USER and LAVA_TOKEN" "${t[@]}" b1
LAVA_URL='' refuse "no server" "${t[@]}" b1

# The page: its OPTIONS section (items indented by seven columns) names every option of the help.
help=$("$fleet" -h) || { echo "FAIL: suite-fleet -h ended with a non-zero status"; failures=$((failures + 1)); }
options=$(grep -oE '(^|[][ ])-[A-Za-z]' <<<"$help" | tr -d '[] ' | sort -u)
[ "$(wc -l <<<"$options")" -ge 10 ] || { echo "FAIL: too few options found in the help: $options"; failures=$((failures + 1)); }
items=$(LC_ALL=C MANWIDTH=200 man -l "$page" 2>/dev/null | col -b | awk '/^[A-Z]/ { on = $0 == "OPTIONS"; next } on && /^       -/ { print $1 }')
missing=$(comm -23 <(printf '%s\n' "$options") <(sort -u <<<"$items"))
[ -z "$missing" ] || { echo "FAIL: the manual page lacks the options: $(tr '\n' ' ' <<<"$missing")"; failures=$((failures + 1)); }
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "FAIL: man warns on the page: $warnings"; failures=$((failures + 1)); }

if [ "$failures" -ne 0 ]; then
    echo "$failures suite-fleet refusal check(s) failed"
    exit 1
fi
echo "suite-fleet: every refusal is one line with status 2, and the manual page names every option"
