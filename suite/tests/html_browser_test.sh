#!/usr/bin/env bash
# html_browser_test.sh - the fleet report in a real browser: a fixture fleet (several boards and nights,
# a run killed by a signal, an emulated board, a board named with markup) through suite-lab html,
# loaded by headless Chromium from a file: no console message, no network request, every chart with
# its series and points, the fleet table's ratios, no markup from a board. The screenshot is kept.
# Arguments: the suite-lab program, the folder for the screenshot.
[ "${BASH_SOURCE[0]}" = "$0" ] || { echo "run this script with bash, do not source it" >&2; return 1; }
# shellcheck source=SCRIPTDIR/../../tests/lib.sh
. "$(dirname "$0")/../../tests/lib.sh" || exit 1   # bench_scratch, fail, bench_finish
lab=$1
keep=$2
browser=$(command -v chromium || command -v chromium-browser) || { echo "SKIP: no Chromium (scripts/setup --tests installs it)"; exit 77; }
bench_scratch

python3 "$(dirname "$0")/make_fleet.py" "$work/fleet" >"$work/folders" || { echo "FAIL: the fixture fleet"; exit 1; }
mapfile -t folders <"$work/folders"
"$lab" html "$work/report.html" --baseline lab-a9-01 "${folders[@]}" >"$work/lab.out" 2>"$work/lab.err" ||
    { echo "FAIL: suite-lab html: $(cat "$work/lab.err")"; exit 1; }
grep -qx "Report: $work/report.html" "$work/lab.out" || fail "suite-lab html did not name its report"

# Headless, no sandbox (the tests may run as root), nothing that calls out by itself, and no host
# name resolved, so that the browser's own services reach nothing either.
chrome() {
    local page=$1
    shift
    timeout 120 "$browser" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
        --disable-background-networking --disable-component-update --disable-sync --disable-default-apps \
        --host-resolver-rules='MAP * ~NOTFOUND' --user-data-dir="$work/profile" --enable-logging=stderr --v=0 \
        "$@" "file://$page"
}
# The request check must see a page's own request: a page that asks for an image on the loopback
# address (nothing listens there) must be caught.
printf '<!DOCTYPE html><title>control</title><img src="http://127.0.0.1:9/control.png">\n' >"$work/control.html"
chrome "$work/control.html" --log-net-log="$work/control.json" --dump-dom >/dev/null 2>&1
chrome "$work/report.html" --log-net-log="$work/net.json" --dump-dom >"$work/dom.html" 2>"$work/dom.err" ||
    fail "Chromium could not load the report"
chrome "$work/report.html" --window-size=1280,4000 --screenshot="$work/report.png" >/dev/null 2>"$work/shot.err" ||
    fail "Chromium took no screenshot"
mkdir -p "$keep" && cp "$work/report.png" "$keep/html-report.png" 2>/dev/null || fail "the screenshot was not kept"
if grep -a 'CONSOLE' "$work/dom.err" "$work/shot.err" >"$work/console"; then
    fail "the page wrote to the console:"
    cat "$work/console"
fi

python3 - "$work/dom.html" "$work/net.json" "$work/control.json" >"$work/checks" <<'PY' || fail "the page's checks: $(cat "$work/checks")"
import html.parser
import json
import sys

dom_path, net_path, control_path = sys.argv[1], sys.argv[2], sys.argv[3]
problems = []


# The requests a page made: those with an initiator (the browser's own carry "not an origin").
def page_requests(path):
    with open(path, encoding="utf-8") as f:
        net = json.load(f)
    start = net["constants"]["logEventTypes"]["URL_REQUEST_START_JOB"]
    return sorted({e["params"]["url"] for e in net.get("events", [])
                   if e.get("type") == start and e.get("params", {}).get("initiator", "not an origin") != "not an origin"})


if page_requests(control_path) != ["http://127.0.0.1:9/control.png"]:
    problems.append("the request check missed the control page's request: %s" % page_requests(control_path))
for url in page_requests(net_path):
    problems.append("network request: " + url)


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.charts = {}     # id -> {"groups": {plot group id: count of drawn marks}}
        self.chart = None
        self.group = None
        self.depth = 0
        self.scripts = 0
        self.ratios = {}     # (board, column index) -> ratio text
        self.verdicts = {}   # (board, column index) -> the comparison's verdict beside the ratio
        self.row = None
        self.cell = 0
        self.text = []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "script":
            self.scripts += 1
        if tag == "figure" and "chart" in a.get("class", ""):
            self.chart = a["id"]
            self.charts[self.chart] = {}
        if self.chart and tag == "g" and "gnuplot_plot_" in a.get("id", ""):
            self.group = a["id"].split("gnuplot_plot_")[1]
            self.charts[self.chart][self.group] = 0
            self.depth = 0
        elif self.group is not None and tag == "g":
            self.depth += 1
        if self.group is not None and tag in ("use", "path"):
            self.charts[self.chart][self.group] += 1
        if tag == "tr" and "data-board" in a:
            self.row = a["data-board"]
            self.cell = 0
        if self.row is not None and tag == "td":
            self.cell += 1
            if "data-ratio" in a:
                self.ratios[(self.row, self.cell)] = a["data-ratio"]
        if self.row is not None and tag == "span" and "data-verdict" in a:
            self.verdicts[(self.row, self.cell)] = a["data-verdict"]

    def handle_endtag(self, tag):
        if tag == "figure":
            self.chart = None
        if tag == "g" and self.group is not None:
            if self.depth == 0:
                self.group = None
            else:
                self.depth -= 1
        if tag == "tr":
            self.row = None

    def handle_data(self, data):
        self.text.append(data)


with open(dom_path, encoding="utf-8") as f:
    page = Page()
    page.feed(f.read())

if page.scripts:
    problems.append("%d script element(s) in the page" % page.scripts)
if '<script>alert("x")</script>' not in "".join(page.text):
    problems.append("the board named with markup is not shown as text")

# Series per chart and the marks drawn for each (a line-and-points series: one path, its points and
# the key's sample; a histogram series: one box per board and the key's box).
strides = {"1": 1 + 10 + 1, "2": 1 + 10 + 1, "3": 1 + 10 + 1}
want = {
    "chart-stride-copy": strides, "chart-stride-read": strides, "chart-stride-write": strides,
    "chart-patterns": {str(i): 3 + 1 for i in range(1, 7)},
    # Only lab-a9-01 has a block-size sweep (three sizes).
    "chart-block-sweep": {"1": 1 + 3 + 1},
    "chart-history-veskrane-iterations-per-sec": {"1": 1 + 1 + 1, "2": 1 + 2 + 1, "3": 1 + 3 + 1, "4": 1 + 3 + 1},
    "chart-history-memrate-t3-memcpy": {"1": 1 + 1 + 1, "2": 1 + 2 + 1, "3": 1 + 3 + 1, "4": 1 + 2 + 1},
}
for chart, groups in want.items():
    got = page.charts.get(chart)
    if got is None:
        problems.append("chart missing: " + chart)
    elif got != groups:
        problems.append("%s: marks per series %s, want %s" % (chart, got, groups))
for chart in ("chart-history-tarnvik-soft-kflops", "chart-history-tarnvik-vfp-kflops", "chart-history-memrate-t5-read"):
    if chart not in page.charts:
        problems.append("chart missing: " + chart)

# Ratios to lab-a9-01, one per headline column (every second cell): veskrane, memrate's copy, memcpy,
# read and write, then each tarnvik build's rating and residual. The fixture scales every figure
# but the residuals, which stay those of a sound build.
def row(scale, memrate=True):
    m = [scale] * 4 if memrate else []
    return dict(zip(range(3, 20, 2) if memrate else [3, 13, 15, 17, 19],
                    [scale] + m + [scale, "1.000", scale, "1.000"]))


want_ratios = {
    '<script>alert("x")</script>': row("1.100"),
    "emulated-a9": row("1.250"),
    "lab-a9-01": row("1.000"),
    # Its newest run lost memrate to a signal: no memrate figure, no memrate ratio.
    "lab-a9-02": row("0.800", memrate=False),
}
for board, want in want_ratios.items():
    got = {c: r for (b, c), r in page.ratios.items() if b == board}
    if got != want:
        problems.append("ratios of %s: %s, want %s" % (board, got, want))

# One run a side can never be significant: every ratio beside the baseline's says so, and the
# baseline's own row has no verdict.
for (board, column), ratio in page.ratios.items():
    verdict = page.verdicts.get((board, column))
    if board == "lab-a9-01" and verdict is not None:
        problems.append("the baseline's own column %d has a verdict: %s" % (column, verdict))
    if board != "lab-a9-01" and verdict != "too_few_runs":
        problems.append("%s column %d: verdict %s, want too_few_runs" % (board, column, verdict))

print("; ".join(problems) if problems else "ok")
sys.exit(1 if problems else 0)
PY
bench_finish "html report: loaded in Chromium offline, charts, ratios and escaping as expected"
