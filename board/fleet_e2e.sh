#!/usr/bin/env bash
# fleet_e2e.sh - suite-fleet against a private LAVA server (scripts/lava-instance) with three
# emulated Cortex-A9 boards and a fourth whose emulator cannot start: the three jobs complete on
# their own devices, each board's LAVA cases are its folder's farm lines, each folder is the one
# the board printed (size and SHA-256, file by file), suite-report reads each, the broken board is
# named with LAVA's reason, and the exit status says that one board gave no valid run. Then the
# refusals that need a server: unknown board, bad token, no server.
# Arguments: scripts/lava-instance, suite-fleet, scripts/board, the ARM archive, suite-report,
# suite/lava, the expected progress lines, and optionally suite-lab.
set -uo pipefail
[ "${BASH_SOURCE[0]}" = "$0" ] || { echo "run this script with bash, do not source it" >&2; return 1; }
# shellcheck source=SCRIPTDIR/../tests/lib.sh
. "$(dirname "$0")/../tests/lib.sh" || exit 1   # runner, fail
instance=$1
fleet=$2
board=$3
archive=$4
report=$5
lava=$6
expected=$7
lab=${8:-}
# The database runs as the postgres user when this runs as root: it must reach the scratch folder.
work=$(mktemp -d "${TMPDIR:-/tmp}/fleet-test.XXXXXX") || exit 1
chmod 711 "$work" || exit 1
started=
cleanup() {
    [ -z "$started" ] || "$instance" stop "$work/lava" >/dev/null
    rm -rf -- "${work:?}"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
began=$SECONDS

"$board" -a "$archive" -i "$work/images" >"$work/board.log" 2>&1 ||
    { echo "FAIL: scripts/board could not make the board's files: $(tail -n 1 "$work/board.log")"; exit 1; }
started=1
"$instance" start "$work/lava" -n 3 || { echo "FAIL: the LAVA instance did not come up"; tail -n 20 "$work"/lava/log/*.log; exit 1; }
up=$((SECONDS - began))
"$instance" start "$work/second" >"$work/second.log" 2>&1
s=$?
{ [ "$s" -eq 1 ] && grep -q 'another LAVA instance runs on this machine' "$work/second.log"; } ||
    fail "a second instance was not refused (status $s): $(head -n 1 "$work/second.log")"
url=$(sed -n 's/^url=//p' "$work/lava/instance")
export XDG_CONFIG_HOME=$work/lava/config
lavacli_() {
    lavacli --identity lava-instance "$@"
}

# The broken board: a device of the same type whose emulator is asked for a machine it lacks.
sed 's/^\( *- -M \)vexpress-a9$/\1no-such-machine/' "$lava/device-qemu-vexpress-a9.jinja2" >"$work/broken.jinja2"
grep -q 'no-such-machine' "$work/broken.jinja2" || { echo "FAIL: cannot make the broken device's dictionary"; exit 1; }
{ lavacli_ devices add --type qemu --worker lava-instance-worker fleet-broken &&
    lavacli_ devices dict set fleet-broken "$work/broken.jinja2" &&
    lavacli_ devices tags add fleet-broken fleet-broken; } || { echo "FAIL: cannot add the broken device"; exit 1; }

# The instance's memory every 5 s while the jobs run (the worker's jobs and emulators included).
(while [ ! -e "$work/stop-sampling" ]; do
    "$instance" memory "$work/lava"
    sleep 5
done) >"$work/memory" 2>&1 &
sampler=$!

out=$work/out
SUITE_LAB=$lab "$fleet" -i lava-instance -d "$lava/fleet-qemu-vexpress-a9.yaml" -s "IMAGES=$work/images" \
    -q -n 1 -m 8 -a "0 0 0x66 2000" -w 900 -o "$out" fleet-a9-1 fleet-a9-2 fleet-a9-3 fleet-broken \
    >"$work/stdout" 2>"$work/stderr"
status=$?
jobs_done=$((SECONDS - began))
touch "$work/stop-sampling" && wait "$sampler"
peak=$(awk '$2 == "memory" && $3 > max { max = $3 } END { print max + 0 }' "$work/memory")
"$instance" memory "$work/lava"
[ "$status" -eq 1 ] || fail "suite-fleet exited with $status, not 1 (one board gave no valid run)"
[ ! -s "$work/stderr" ] || fail "suite-fleet wrote to standard error: $(head -n 3 "$work/stderr")"

# The progress lines, board by board (their order across boards varies), with job numbers and
# LAVA's reason masked, against the expected text. Whether a job is seen queued depends on the
# moment of the poll: those lines are checked apart, and a good board runs long enough to be seen
# running on its own device.
for b in fleet-a9-1 fleet-a9-2 fleet-a9-3 fleet-broken; do
    grep "^suite-fleet: $b: " "$work/stdout" | grep -v ' queued$'
done | sed -E 's/ job [0-9]+ / job N /; s/(incomplete): .+$/\1: REASON/' | grep -v '^suite-fleet: fleet-broken: job N running' >"$work/progress"
grep -E '^suite-fleet: [0-9]+ of [0-9]+ boards ' "$work/stdout" >>"$work/progress"
diff -u "$expected" "$work/progress" || fail "the progress lines differ from the expected text"
if [ -n "$lab" ]; then
    last=$out/fleet.html
    "$lab" --help | grep -q '^ *\(usage: \)\{0,1\}suite-lab html ' || last=$out
    grep -qx "suite-fleet: 3 folders added to the archive $out/archive.db" "$work/stdout" || fail "no line about the archive"
else
    last=$out
    grep -qx 'suite-fleet: suite-lab not found (give -l or SUITE_LAB): no archive and no fleet report made' "$work/stdout" ||
        fail "no line saying that suite-lab is missing"
fi
[ "$(tail -n 1 "$work/stdout")" = "$last" ] || fail "the last line is not $last: $(tail -n 1 "$work/stdout")"

# The broken board is named with a reason, and the three others ran on distinct devices, their own.
grep -E '^suite-fleet: fleet-broken: job [0-9]+ incomplete: .{10,}' "$work/stdout" ||
    fail "the broken board is not reported incomplete with LAVA's reason"
while read -r label job device verdict _; do
    case $label in
        fleet-broken) [ "$verdict" = incomplete ] || fail "fleet-broken: verdict $verdict, not incomplete" ;;
        *)
            [ "$verdict" = valid ] || fail "$label: verdict $verdict, not valid"
            [ "$device" = "$label" ] || fail "$label: ran on $device"
            echo "$label $job" >>"$work/good"
            ;;
    esac
done <"$out/fleet.txt"
[ "$(cut -d ' ' -f 3 "$out/fleet.txt" | sort -u | wc -l)" -eq 4 ] || fail "the jobs did not run on four distinct devices"
[ "$(wc -l <"$work/good" 2>/dev/null)" = 3 ] || fail "fleet.txt does not list three valid boards"

while read -r label job; do
    folder=$out/$label
    # LAVA's boardbench cases against the folder's farm lines, figures compared as numbers.
    lavacli_ results "$job" 0_boardbench --yaml >"$work/cases-$label.yaml" || fail "$label: lavacli results failed"
    python3 - "$work/cases-$label.yaml" "$folder/results-lava.txt" "$label" <<'EOF' || failures=$((failures + 1))
import sys, yaml
cases = yaml.safe_load(open(sys.argv[1]))
lines = [l.split() for l in open(sys.argv[2]) if l.strip()]
got = [(c["name"], c["result"], c.get("measurement"), c.get("unit") or "") for c in cases]
want = [(l[0], l[1], l[2] if len(l) > 2 else None, l[3] if len(l) > 3 else "") for l in lines]
want.append(("run-suite", "pass", None, ""))
def same(a, b):
    if a[:2] != b[:2] or a[3] != b[3]:
        return False
    if b[2] is None:
        return a[2] in (None, "None")
    return a[2] not in (None, "None") and float(a[2]) == float(b[2])
bad = [(g, w) for g, w in zip(got, want) if not same(g, w)]
if len(got) != len(want) or bad:
    print("FAIL: %s: LAVA's cases differ from results-lava.txt: %d against %d lines, first difference %s"
          % (sys.argv[3], len(got), len(want), bad[:1]))
    sys.exit(1)
EOF
    # The folder is byte for byte what the board printed: the block cut from the kept log
    # independently, its checksum, and every file of it against the folder.
    python3 - "$out/logs/$job.yaml" "$folder" "$label" <<'EOF' || failures=$((failures + 1))
import base64, hashlib, io, os, re, sys, tarfile, yaml
lines = []
for e in yaml.safe_load(open(sys.argv[1])):
    if e.get("lvl") == "target" and isinstance(e.get("msg"), str):
        lines.extend(e["msg"].replace("\r", "").split("\n"))
head = [i for i, l in enumerate(lines) if l.startswith("boardbench-folder ")]
end = lines.index("boardbench-folder-end", head[-1])
size, digest = lines[head[-1]].split()[1:]
data = base64.b64decode("".join(l for l in lines[head[-1] + 1:end] if re.fullmatch(r"[A-Za-z0-9+/=]+", l)))
faults = []
if len(data) != int(size) or hashlib.sha256(data).hexdigest() != digest:
    faults.append("the printed folder does not match its size and SHA-256")
names = set()
with tarfile.open(fileobj=io.BytesIO(data)) as tar:
    for m in tar:
        if m.isreg():
            name = os.path.normpath(m.name)
            names.add(name)
            with open(os.path.join(sys.argv[2], name), "rb") as f:
                if f.read() != tar.extractfile(m).read():
                    faults.append("%s differs from the printed folder" % name)
kept = {os.path.relpath(os.path.join(d, f), sys.argv[2]) for d, _, fs in os.walk(sys.argv[2]) for f in fs}
if kept != names:
    faults.append("the folder's files are not the printed ones: %s" % sorted(kept ^ names))
for f in faults:
    print("FAIL: %s: %s" % (sys.argv[3], f))
sys.exit(1 if faults else 0)
EOF
    "${runner[@]}" "$report" json "$folder" >"$work/$label.json" 2>"$work/$label.json.err" ||
        fail "$label: suite-report json failed: $(head -n 1 "$work/$label.json.err")"
    python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$work/$label.json" 2>/dev/null ||
        fail "$label: suite-report json wrote no valid JSON"
    # The board is named by the fleet, and its figures say they come from an emulator.
    grep -qx "board=$label" "$folder/context" && grep -qx "emulator=qemu-system-arm" "$folder/context" ||
        fail "$label: the context does not name the board and its emulator: $(grep '^board=\|^emulator=' "$folder/context" | tr '\n' ' ')"
done <"$work/good"

if [ -n "$lab" ]; then
    runs=$("$lab" archive "$out/archive.db" list --json | python3 -c 'import json, sys; print(len(json.load(sys.stdin)["runs"]))')
    [ "$runs" = 3 ] || fail "the archive holds ${runs:-no} runs, not 3"
    boards=$("$lab" archive "$out/archive.db" list --json |
        python3 -c 'import json, sys; print(len({r["board"] for r in json.load(sys.stdin)["runs"]}))')
    [ "$boards" = 3 ] || fail "the archive holds ${boards:-no} boards, not 3"
    if "$lab" --help | grep -q '^ *\(usage: \)\{0,1\}suite-lab html '; then
        [ -s "$out/fleet.html" ] || fail "no fleet report"
    else
        echo "note: this suite-lab has no html command; the fleet report is not checked"
    fi
else
    echo "note: no suite-lab given; the archive and the fleet report are not checked"
fi

# Boards by count, and the deadline: one job for a device tagged fleet-a9-1 may not take 5 s; it is
# canceled, named with the deadline, and the status says that no board gave a valid run.
"$fleet" -i lava-instance -d "$lava/fleet-qemu-vexpress-a9.yaml" -s "IMAGES=$work/images" -q -a "0 0 0x66 2000" \
    -c 1 -g fleet-a9-1 -w 5 -o "$work/late" >"$work/late.out" 2>&1
s=$?
[ "$s" -eq 1 ] || fail "a job past the deadline: status $s, not 1"
grep -Eq '^qemu-1 [0-9]+ [^ ]+ canceled not finished within 5 s' "$work/late/fleet.txt" 2>/dev/null ||
    fail "a job past the deadline is not reported canceled: $(cat "$work/late/fleet.txt" 2>/dev/null || tail -n 2 "$work/late.out")"

# Refusals: one line, status 2, nothing submitted.
port=${url##*:}
port=${port%/}
refuse() {
    local want=$1
    shift
    "$@" >"$work/r.out" 2>"$work/r.err"
    local s=$?
    [ "$s" -eq 2 ] || fail "$*: status $s, not 2"
    { [ "$(wc -l <"$work/r.err")" -eq 1 ] && grep -q -- "$want" "$work/r.err"; } ||
        fail "$*: not one line saying '$want': $(cat "$work/r.err")"
}
type_args=(-d "$lava/fleet-qemu-vexpress-a9.yaml" -s "IMAGES=$work/images")
refuse "refused the job of qemu-1" "$fleet" -i lava-instance "${type_args[@]}" -c 1 -g no-such-tag -o "$work/r0"
refuse "has no device fleet-a9-9" "$fleet" -i lava-instance "${type_args[@]}" -o "$work/r1" fleet-a9-9
refuse "refused the credentials" env LAVA_URL="$url" LAVA_USER=admin LAVA_TOKEN=not-the-token \
    "$fleet" "${type_args[@]}" -o "$work/r2" fleet-a9-1
"$instance" stop "$work/lava" >/dev/null
started=
refuse "cannot be reached" env LAVA_URL="http://127.0.0.1:$port/" LAVA_USER=admin LAVA_TOKEN=x \
    "$fleet" "${type_args[@]}" -o "$work/r3" fleet-a9-1
refuse "needs a value for IMAGES" "$fleet" -i lava-instance -d "$lava/fleet-qemu-vexpress-a9.yaml" -o "$work/r4" fleet-a9-1

echo "fleet test: instance up after $up s, jobs done after $jobs_done s, all done after $((SECONDS - began)) s; memory at most $peak MiB while the jobs ran"
if [ "$failures" -ne 0 ]; then
    echo "$failures fleet check(s) failed"
    [ ! -d "$out/logs" ] || ls "$out/logs"
    exit 1
fi
echo "fleet test: three boards valid, the broken one named, every folder verified"
