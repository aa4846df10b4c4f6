// html_report.cpp - the fleet report: one HTML file that opens offline, with every board-supplied
// text escaped and every chart drawn by gnuplot into inline SVG.
#include "html_report.h"

#include <algorithm>     // std::sort, std::find_if
#include <cctype>        // std::isalnum
#include <cerrno>        // errno
#include <cmath>         // std::isfinite
#include <cstdlib>       // mkdtemp, getenv
#include <cstring>       // std::strerror, std::strlen
#include <fcntl.h>       // open
#include <map>           // std::map
#include <spawn.h>       // posix_spawnp
#include <sys/wait.h>    // waitpid
#include <unistd.h>      // unlink, rmdir

#include "archive.h"        // identify_board
#include "compare.h"        // compare_results
#include "load_results.h"   // emulation_of
#include "plot.h"           // sweep_size
#include "programs.h"       // suite_programs
#include "suite_output.h"   // decimal_text, write_all
#include "suite_text.h"     // read_results_file

// Declared here because posix_spawnp is given the current environment explicitly, so gnuplot
// inherits PATH and the rest of this process's variables.
extern char **environ;

namespace {

// A figure of the report: its id and how a chart or a column names it.
struct shown_figure {
    // id is the metric id that samples and metrics carry; label is the text shown in a column
    // header or chart axis.
    std::string id, label;
};

// The headline figures of the fleet table and the history charts: the summary's rows, those of
// the runs on one and on all cores too (they have values only where run-suite -c made them).
std::vector<shown_figure> headline_figures()
{
    // The columns follow this order: every headline of suite_programs first, then those of
    // instanced_programs, each program's rows in its own order.
    std::vector<shown_figure> figures;
    // The label joins program name, row label and, when the row names a test, the test in
    // parentheses; a row labelled "copy" with test "t3" of program "memrate" becomes "memrate copy
    // (t3)".
    for (const std::span<const program_info> programs : {suite_programs, instanced_programs})
        for (const program_info &p : programs)
            for (const headline_row &h : p.headlines)
                figures.push_back({std::string(h.id), std::string(p.name) + " " + std::string(h.label) +
                                                          (h.test.empty() ? "" : " (" + std::string(h.test) + ")")});
    return figures;
}

// A program's single figures, drawn side by side per board (memrate's patterns without a stride).
std::vector<shown_figure> single_figures(std::string_view program)
{
    // Empty when the program is unknown.
    std::vector<shown_figure> figures;
    if (const program_info *p = find_program(program))
        for (std::string_view id : p->figures)
            figures.push_back({std::string(id), std::string(id.substr(program.size() + 1))});
    return figures;
}

// One board: its folders, oldest first.
struct board {
    std::string name;
    // Points into the caller's folders vector, so a board is usable only while that vector lives
    // and is not resized.
    std::vector<const suite_results *> folders;
};

// The values of a figure over the valid runs of a folder.
std::vector<double> valid_values(const suite_results &r, const std::string &id)
{
    std::vector<double> values;
    // Only valid runs contribute, and NaN or infinite samples are dropped, so a figure whose every
    // sample is non-finite yields an empty list.
    for (const program_run &run : r.runs) {
        if (!run.valid)
            continue;
        for (const sample &s : run.samples)
            if (s.id == id && std::isfinite(s.value))
                values.push_back(s.value);
    }
    return values;
}

// Returns false and leaves median untouched when no valid run gave a finite value; describe also
// yields a range and a coefficient of variation, which are discarded here.
bool median_of(const suite_results &r, const std::string &id, double &median)
{
    const std::vector<double> values = valid_values(r, id);
    if (values.empty())
        return false;
    double lo = 0.0, hi = 0.0, cv = 0.0;
    describe(values, median, lo, hi, cv);
    return true;
}

// A figure some run of the folder measured but no valid run gave.
bool measured_invalid(const suite_results &r, const std::string &id)
{
    // Used to colour a missing cell red: the figure exists in the folder but only invalid runs
    // produced it.
    for (const program_run &run : r.runs)
        if (!run.valid)
            for (const sample &s : run.samples)
                if (s.id == id)
                    return true;
    return false;
}

// Matches the name plus a dash, so a program "mem" does not claim "memrate-x"; only suite_programs
// is searched, and an id of no such program gives an empty name.
std::string program_of(const std::string &id)
{
    for (const program_info &p : suite_programs)
        if (id.starts_with(std::string(p.name) + "-"))
            return std::string(p.name);
    return {};
}

// True when any run of the program is invalid, and also when the program has no run at all in the
// folder, since a program that never ran gave no valid value either.
bool program_ran_invalid(const suite_results &r, const std::string &program)
{
    bool any = false;
    for (const program_run &run : r.runs)
        if (run.program == program) {
            any = true;
            if (!run.valid)
                return true;
        }
    return !any;
}

// Looks at every run of the program, valid or not; either a warning about conditions or a suspect
// reason is enough.
bool suspect(const suite_results &r, const std::string &program)
{
    for (const program_run &run : r.runs)
        if (run.program == program && (!run.warnings.empty() || !run.suspect.empty()))
            return true;
    return false;
}

// A name gnuplot may show: letters, digits and ".-_" only, so that no board text reaches its
// string syntax or the SVG it writes.
std::string plot_name(const std::string &name)
{
    std::string s;
    // At most 40 characters are kept and every other byte becomes '_', so "rk 3588/a" becomes
    // "rk_3588_a"; each byte of a multi-byte UTF-8 character is replaced separately.
    for (const char c : name.substr(0, 40))
        s += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') ? c : '_';
    // An empty name would leave gnuplot an empty title or, in the histogram, an empty first
    // column, so it becomes a single underscore.
    return s.empty() ? "_" : s;
}

// One chart: its gnuplot commands and what the page expects it to show.
struct chart {
    std::string id, caption, script;
    // series and points are parallel: entry k names the k-th data block and counts its rows; the
    // page exposes both as attributes.
    std::vector<std::string> series;
    std::vector<size_t> points;    // points per series
    // Filled only by draw; empty until then.
    std::string svg;
    // Counts the change-point arrows added to a history chart, which also decides whether the
    // caption explains the dashed lines.
    size_t changes = 0;            // change points marked
};

void add_block(chart &c, const std::string &name, const std::string &rows, size_t count)
{
    // Blocks are named $d0, $d1, ... by the number of series already added, which is how
    // plot_line's index i finds the matching block; rows must end with a newline so that EOD
    // stands on its own line.
    const std::string block = "$d" + std::to_string(c.series.size());
    c.script += block + " << EOD\n" + rows + "EOD\n";
    c.series.push_back(name);
    c.points.push_back(count);
}

// Builds one plot command with a clause per series; two series give "plot $d0 using 1:2 with
// linespoints title 'a', $d1 using 1:2 ...", so series must be added only through add_block.
std::string plot_line(const chart &c, const std::string &style, const std::string &using_text)
{
    std::string s;
    for (size_t i = 0; i < c.series.size(); ++i)
        s += std::string(i == 0 ? "plot " : ", ") + "$d" + std::to_string(i) + " using " + using_text + " with " +
             style + " title '" + plot_name(c.series[i]) + "'";
    return s + "\n";
}

// Runs gnuplot once over every chart, each into its own SVG file of a private folder.
std::string draw(std::vector<chart> &charts)
{
    const char *tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the trailing XXXXXX in place, which is why dir's buffer is passed and dir
    // itself names the folder afterwards.
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/suite-lab-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr)
        return "cannot make a temporary folder for the charts: " + std::string(std::strerror(errno));
    // The terminal is set once for the whole run; noenhanced keeps underscores from plot_name
    // literal instead of gnuplot's subscript markup.
    std::string script = "set terminal svg size 760,420 noenhanced font 'sans,11'\nset encoding utf8\n";
    for (size_t i = 0; i < charts.size(); ++i)
        script += "reset\nset output '" + dir + "/c" + std::to_string(i) + ".svg'\n" + charts[i].script + "unset output\n";
    std::string path = dir + "/charts.gp";
    std::string error;
    // O_EXCL with mode 0600 creates the script only if it does not exist, inside the folder
    // mkdtemp just made.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        error = "cannot write the chart script: " + std::string(std::strerror(errno));
    else {
        error = write_all(fd, script, "the chart script");
        close(fd);
    }
    if (error.empty()) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // All three standard streams go to /dev/null, so gnuplot can neither wait for input nor
        // mix its messages into the report written to out.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char arg0[] = "gnuplot";
        char *argv[] = {arg0, path.data(), nullptr};
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, "gnuplot", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        // Any spawn failure is reported as gnuplot being absent, the usual reason posix_spawnp
        // fails to find a program on PATH.
        if (spawned != 0)
            error = "gnuplot not found: install it to draw the report's charts";
        else if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            error = "gnuplot failed to draw the report's charts";
    }
    // Every chart file is removed whether or not it was read, so the folder is empty for rmdir;
    // after the first error the remaining files are only deleted.
    for (size_t i = 0; i < charts.size(); ++i) {
        const std::string svg = dir + "/c" + std::to_string(i) + ".svg";
        if (error.empty()) {
            const file_text f = read_results_file(svg);
            // A file without a closing </svg> is treated as truncated, so a chart is never
            // embedded half written.
            if (f.state != file_text::ok || f.text.find("</svg>") == std::string::npos)
                error = "gnuplot left a chart incomplete (is the disk full?)";
            else
                charts[i].svg = f.text;
        }
        unlink(svg.c_str());
    }
    unlink(path.c_str());
    rmdir(dir.c_str());
    return error;
}

// gnuplot's SVG as a part of the page: without its XML prologue, its ids made unique to the chart.
std::string inline_svg(const std::string &svg, const std::string &prefix)
{
    // Drops everything before the first "<svg", such as the XML declaration; if no "<svg" is
    // present the result is empty.
    std::string s = svg.substr(std::min(svg.find("<svg"), svg.size()));
    auto replace_all = [&](const std::string &from, const std::string &to) {
        // The search resumes after the inserted text, so a replacement that itself contains the
        // searched text cannot be matched again and loop forever.
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
            s.replace(at, from.size(), to);
    };
    // gnuplot writes the same ids into every SVG; prefixing ids and their "#gp" references with
    // the chart's prefix keeps several charts in one page from pointing at each other's
    // definitions.
    replace_all("id='gp", "id='" + prefix + "gp");
    replace_all("#gp", "#" + prefix + "gp");
    replace_all("id=\"gnuplot_", "id=\"" + prefix + "gnuplot_");
    return s;
}

std::string join(const std::vector<std::string> &parts, const char *sep)
{
    std::string s;
    for (size_t i = 0; i < parts.size(); ++i)
        s += (i ? sep : "") + parts[i];
    return s;
}

// Three decimals, so a ratio of 0.98765 is shown as "0.988".
std::string ratio_text(double q)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", q);
    return text;
}

// The sign beside a ratio: the comparison's verdict on the figure against the baseline.
const char *verdict_mark(compare_verdict v)
{
    // HTML entities rather than raw symbols, since the mark is inserted into the page unescaped.
    switch (v) {
    case compare_verdict::better: return "&#9650;";          // up: significantly better
    case compare_verdict::worse: return "&#9660;";           // down: significantly worse
    case compare_verdict::no_change: return "=";
    case compare_verdict::too_few_runs: return "?";
    case compare_verdict::not_comparable: return "&#8800;";  // not equal: measured different work
    // Any verdict not listed gets an exclamation mark instead of being left blank.
    default: return "!";
    }
}

// Embedded in the page because its Content-Security-Policy allows only inline styles.
const char *style_sheet =
    "body{font-family:sans-serif;margin:1.5em;color:#222}h1{font-size:1.4em}h2{font-size:1.15em;margin-top:1.6em}"
    ".cards{display:flex;flex-wrap:wrap;gap:1em}.card{border:1px solid #bbb;border-radius:6px;padding:.6em .9em;"
    "min-width:18em;max-width:28em}.card h3{margin:.1em 0 .4em;font-size:1.05em}.card dl{margin:0;display:grid;"
    "grid-template-columns:auto 1fr;gap:.1em .8em;font-size:.9em}.card dt{color:#555}.card dd{margin:0;"
    "word-break:break-all}.badge{display:inline-block;padding:0 .4em;border-radius:4px;font-size:.8em;margin-left:.4em}"
    ".emulated{background:#fde68a}.pass{background:#bbf7d0}.fail{background:#fecaca}table{border-collapse:collapse}"
    "th,td{border:1px solid #ccc;padding:.2em .5em;text-align:right}th{background:#f3f3f3}td.name{text-align:left}"
    "td.invalid{background:#fecaca}td.suspect{background:#fef3c7}.note{color:#555;font-size:.9em}"
    "figure{margin:1em 0}figcaption{font-size:.9em;color:#444}.mark{color:#555;font-size:.85em}";

}  // namespace

// Escapes the five characters that matter in element text and in single- or double-quoted
// attributes; bytes from 0x80 up pass through so UTF-8 text survives.
std::string html_escape(std::string_view text)
{
    std::string s;
    for (const char c : text) {
        switch (c) {
        case '&': s += "&amp;"; break;
        case '<': s += "&lt;"; break;
        case '>': s += "&gt;"; break;
        case '"': s += "&quot;"; break;
        case '\'': s += "&#39;"; break;
        default:
            // Control characters would only disturb the page.
            s += (static_cast<unsigned char>(c) < 0x20 && c != '\t') ? '?' : c;
        }
    }
    return s;
}

// Returns an error text, or an empty string on success; every error is returned before the first
// write to out, so a failed report leaves out untouched.
std::string write_html_report(FILE *out, const std::vector<suite_results> &folders, const html_options &options)
{
    if (folders.empty())
        return "no results folder to report on";

    // Boards in name order, each with its folders oldest first.
    std::map<std::string, board> by_name;
    for (const suite_results &r : folders) {
        // The map groups folders by the board identify_board names, which also puts boards in name
        // order.
        board &b = by_name[identify_board(r).board];
        b.name = identify_board(r).board;
        b.folders.push_back(&r);
    }
    std::vector<board> boards;
    for (auto &kv : by_name) {
        // Dates compare as strings, so this orders correctly only for dates written in one
        // fixed-width format; the stable sort keeps input order among equal dates.
        std::stable_sort(kv.second.folders.begin(), kv.second.folders.end(),
                         [](const suite_results *a, const suite_results *b) {
                             return context_value(*a, "date") < context_value(*b, "date");
                         });
        // A copy of each board, in the map's name order; by_name stays in use later for the
        // change-point check.
        boards.push_back(kv.second);
    }
    // With no baseline named, the first board by name becomes the baseline; a named baseline that
    // matches no board is an error.
    const auto base_it = std::find_if(boards.begin(), boards.end(),
                                      [&](const board &b) { return b.name == options.baseline; });
    if (!options.baseline.empty() && base_it == boards.end())
        return "no board named " + options.baseline + " among the folders (the baseline must be one of them)";
    const board &base = base_it == boards.end() ? boards.front() : *base_it;

    // The charts: the stride sweeps across boards, the patterns per board, each headline's history.
    std::vector<chart> charts;
    for (const program_info &p : suite_programs)
    for (const figure_sweep &s : p.sweeps) {
        // One chart per sweep that a suite program declares, with one series per board drawn from
        // that board's newest folder.
        chart c{"stride-" + std::string(s.title), std::string(p.name) + " strided " + std::string(s.title) +
                                                      " of each board's newest run (KB/s against the skip in bytes)",
                "", {}, {}, {}};
        for (const board &b : boards) {
            const suite_results &r = *b.folders.back();
            std::vector<std::pair<long, double>> rows;
            for (const metric &m : r.metrics) {
                double v = 0.0;
                // The part of the id after the sweep's prefix is read as the skip in bytes, so a
                // prefix followed by "64" gives the point x = 64.
                if (m.id.starts_with(s.prefix) && median_of(r, m.id, v))
                    rows.push_back({std::strtol(m.id.c_str() + s.prefix.size(), nullptr, 10), v});
            }
            // Sorting by skip keeps the lines of linespoints from jumping back and forth.
            std::sort(rows.begin(), rows.end());
            std::string text;
            for (const auto &row : rows)
                text += std::to_string(row.first) + " " + decimal_text(row.second) + "\n";
            // A board with no point of this sweep gets no series, and a chart with no series at
            // all is dropped.
            if (!rows.empty())
                add_block(c, b.name, text, rows.size());
        }
        if (c.series.empty())
            continue;
        c.script += "set logscale x 2\nset xlabel 'skip (bytes)'\nset ylabel 'KB/s'\nset format y '%.0f'\n"
                    "set yrange [0:*]\nset key below\nset grid\n" +
                    plot_line(c, "linespoints", "1:2");
        charts.push_back(c);
    }
    // Unlike the other charts, here each series is a pattern and each row a board.
    const std::vector<shown_figure> patterns = single_figures("memrate");
    {
        chart c{"patterns", "memrate's patterns without a stride, per board (newest run, KB/s)", "", {}, {}, {}};
        std::string rows;
        size_t count = 0;
        for (const board &b : boards) {
            // plot_name leaves no spaces, so the board name stays a single whitespace-separated
            // column that xtic(1) can use as the label.
            std::string row = plot_name(b.name);
            bool any = false;
            for (const shown_figure &p : patterns) {
                double v = 0.0;
                const bool have = median_of(*b.folders.back(), p.id, v);
                any = any || have;
                // NaN marks a pattern the board lacks, keeping every row's columns in the same
                // place.
                row += " " + (have ? decimal_text(v) : std::string("NaN"));
            }
            // A board with no pattern value at all gets no row.
            if (any) {
                rows += row + "\n";
                ++count;
            }
        }
        if (count > 0) {
            // A single block named $d, read once per pattern, instead of one block per series.
            c.script += "$d << EOD\n" + rows + "EOD\n";
            c.script += "set style data histograms\nset style histogram clustered gap 1\nset style fill solid 0.8 border -1\n"
                        "set ylabel 'KB/s'\nset format y '%.0f'\nset yrange [0:*]\nset key below\nset grid ytics\n"
                        "set xtics rotate by -30\n";
            std::string plot;
            for (size_t i = 0; i < patterns.size(); ++i) {
                // Pattern i is column i + 2 because column 1 holds the board name; only the first
                // clause sets the x tick labels.
                plot += std::string(i == 0 ? "plot " : ", ") + "$d using " + std::to_string(i + 2) +
                        (i == 0 ? ":xtic(1)" : "") + " title '" + plot_name(patterns[i].label) + "'";
                c.series.push_back(patterns[i].label);
                // Each pattern series has one point per board row, so every series records the
                // same count.
                c.points.push_back(count);
            }
            c.script += plot + "\n";
            charts.push_back(c);
        }
    }
    {
        // memrate's block-size sweep where a board has one: where the caches end.
        chart c{"block-sweep", "memrate memcpy (test 3) against its block size, each board's newest run with a sweep "
                               "(KB/s against MiB)", "", {}, {}, {}};
        for (const board &b : boards) {
            // Walks the board's folders newest first and keeps only the first one that has any
            // memcpy sweep point, so a board contributes at most one series, from its newest swept
            // run.
            for (auto it = b.folders.rbegin(); it != b.folders.rend(); ++it) {
                std::vector<std::pair<int32_t, double>> rows;
                for (const metric &m : (*it)->metrics) {
                    std::string test;
                    double v = 0.0;
                    const int32_t size = sweep_size(m.id, test);
                    // sweep_size reports the block size and sets the test suffix; only positive
                    // sizes of the "-t3-memcpy" test are used.
                    if (size > 0 && test == "-t3-memcpy" && median_of(**it, m.id, v))
                        rows.push_back({size, v});
                }
                if (rows.empty())
                    continue;
                std::sort(rows.begin(), rows.end());
                std::string text;
                for (const auto &row : rows)
                    text += std::to_string(row.first) + " " + decimal_text(row.second) + "\n";
                add_block(c, b.name, text, rows.size());
                break;
            }
        }
        if (!c.series.empty()) {
            c.script += "set logscale x 2\nset xlabel 'block size (MiB)'\nset ylabel 'KB/s'\nset format y '%.0f'\n"
                        "set yrange [0:*]\nset key below\nset grid\n" +
                        plot_line(c, "linespoints", "1:2");
            charts.push_back(c);
        }
    }
    // A headline that no folder measured (the all-core figures without run-suite -c) gets no column.
    std::vector<shown_figure> headlines;
    // A headline counts as measured if any folder lists it among its metrics, whatever the
    // validity of its runs.
    for (const shown_figure &h : headline_figures()) {
        bool measured = false;
        for (const suite_results &r : folders)
            for (const metric &m : r.metrics)
                measured = measured || m.id == h.id;
        if (measured)
            headlines.push_back(h);
    }
    for (const shown_figure &h : headlines) {
        // One chart per measured headline, with each board's folders oldest first as its time
        // series.
        chart c{"history-" + h.id, "history of " + h.label +
                                                    " per board (median of each run's valid repetitions)",
                "", {}, {}, {}};
        std::string marks;
        for (const board &b : boards) {
            std::string text;
            size_t n = 0;
            for (const suite_results *r : b.folders) {
                double v = 0.0;
                const std::string date = context_value(*r, "date");
                // Only dates exactly 20 characters long are plotted, the length of the timefmt set
                // below, as in YYYY-MM-DDTHH:MM:SSZ; folders with another date form are left out
                // of the history.
                if (date.size() == 20 && median_of(*r, h.id, v)) {
                    text += date + " " + decimal_text(v) + "\n";
                    ++n;
                }
            }
            if (n > 0)
                add_block(c, b.name, text, n);
        }
        if (c.series.empty())
            continue;
        // A dashed red arrow is drawn for each change of this figure whose date fits the time
        // format and whose board is among the folders; it is not tied to the board's series
        // colour.
        for (const html_change &ch : options.changes)
            if (ch.figure == h.id && ch.date.size() == 20 && by_name.count(ch.board)) {
                marks += "set arrow from '" + ch.date + "', graph 0 to '" + ch.date +
                         "', graph 1 nohead dashtype 2 linecolor rgb 'red'\n";
                ++c.changes;
            }
        c.script += "set xdata time\nset timefmt '%Y-%m-%dT%H:%M:%SZ'\nset format x '%Y-%m-%d'\nset xtics rotate by -30\n"
                    "set ylabel '" + plot_name(h.label) + "'\nset format y '%g'\nset key below\nset grid\n" +
                    marks + plot_line(c, "linespoints", "1:2");
        charts.push_back(c);
    }
    // One gnuplot run draws every chart; any failure there aborts the whole report.
    const std::string error = draw(charts);
    if (!error.empty())
        return error;

    // The page.
    std::fprintf(out, "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; img-src data:\">\n"
                      "<title>Board benchmark report</title>\n<style>%s</style>\n</head>\n<body>\n",
                 style_sheet);
    size_t runs = 0;
    for (const board &b : boards)
        runs += b.folders.size();
    std::fprintf(out, "<h1>Board benchmark report</h1>\n<p class=\"note\">%zu board%s, %zu results folder%s. "
                      "Figures are medians of valid runs only; the baseline board is %s.</p>\n",
                 boards.size(), boards.size() == 1 ? "" : "s", runs, runs == 1 ? "" : "s", html_escape(base.name).c_str());

    std::fprintf(out, "<h2>Boards</h2>\n<div class=\"cards\">\n");
    for (const board &b : boards) {
        // A card always describes the board's newest folder; PASS requires all_valid over that
        // folder.
        const suite_results &r = *b.folders.back();
        const emulation emu_of = emulation_of(r);
        const bool emu = emu_of.emulated;
        const std::string emulator = emu_of.emulator + (emu_of.host.empty() ? "" : " on " + emu_of.host);
        const bool pass = all_valid(r);
        std::fprintf(out, "<section class=\"card\" data-board=\"%s\"><h3>%s%s<span class=\"badge %s\">%s</span></h3>\n<dl>\n",
                     html_escape(b.name).c_str(), html_escape(b.name).c_str(),
                     emu ? ("<span class=\"badge emulated\">emulated: " + html_escape(emulator) + "</span>").c_str() : "",
                     pass ? "pass" : "fail", pass ? "PASS" : "FAIL");
        struct field { const char *label, *key; };
        // Each context key is shown only when the folder reports a non-empty value for it.
        const field fields[] = {{"model", "dt_model"},   {"compatible", "dt_compatible"}, {"processor", "cpu_model"},
                                {"kernel", "kernel"},    {"processors", "processors"},    {"memory (kB)", "memory_kb"},
                                {"date", "date"},        {"suite", "suite_version"}};
        for (const field &f : fields) {
            const std::string v = context_value(r, f.key);
            if (!v.empty())
                std::fprintf(out, "<dt>%s</dt><dd>%s</dd>\n", f.label, html_escape(v).c_str());
        }
        std::vector<std::string> governors;
        // Governors are collected from every context key ending in "_governor" and deduplicated,
        // so four cores all reporting the same governor give one entry.
        for (const auto &kv : r.context)
            if (kv.first.ends_with("_governor") &&
                std::find(governors.begin(), governors.end(), kv.second) == governors.end())
                governors.push_back(kv.second);
        std::fprintf(out, "<dt>governor</dt><dd>%s</dd>\n",
                     governors.empty() ? "none reported" : html_escape(join(governors, ", ")).c_str());
        std::vector<std::string> conditions;
        // Every warning and suspect reason of every run, valid or not, is listed with its program
        // and repetition.
        for (const program_run &run : r.runs) {
            for (const std::string &w : run.warnings)
                conditions.push_back(run.program + " run " + std::to_string(run.rep) + ": " + w);
            for (const std::string &why : run.suspect)
                conditions.push_back(run.program + " run " + std::to_string(run.rep) + ": suspect: " + why);
        }
        std::fprintf(out, "<dt>conditions</dt><dd>%s</dd>\n",
                     conditions.empty() ? "no warning" : html_escape(join(conditions, "; ")).c_str());
        std::vector<std::string> verdicts;
        for (const program_info &p : suite_programs) {
            // Counts valid and total runs for each suite program; a program that never ran in this
            // folder shows 0/0.
            int n = 0, valid = 0;
            for (const program_run &run : r.runs)
                if (run.program == p.name) {
                    ++n;
                    valid += run.valid ? 1 : 0;
                }
            verdicts.push_back(std::string(p.name) + " " + std::to_string(valid) + "/" + std::to_string(n));
        }
        std::fprintf(out, "<dt>valid runs</dt><dd>%s</dd>\n<dt>results</dt><dd>%zu folder%s</dd>\n</dl></section>\n",
                     html_escape(join(verdicts, ", ")).c_str(), b.folders.size(), b.folders.size() == 1 ? "" : "s");
    }
    std::fprintf(out, "</div>\n");

    // The %% is printf's escape for the percent sign in the text.
    std::fprintf(out, "<h2>Fleet</h2>\n<p class=\"note\">Each board's newest results folder; the ratio is to %s. "
                      "Red: no valid run; yellow: a run with a warning about its conditions. Beside each ratio, the "
                      "comparison's verdict against the baseline (its test over the valid runs and a 5 %% threshold): "
                      "&#9650; better, &#9660; worse, = no significant change, ? too few runs to judge, "
                      "&#8800; not comparable (different settings); the reason is in its title.</p>\n"
                      "<table id=\"fleet\">\n<tr><th>board</th>",
                 html_escape(base.name).c_str());
    for (const shown_figure &h : headlines)
        std::fprintf(out, "<th>%s</th><th>ratio</th>", html_escape(h.label).c_str());
    std::fprintf(out, "</tr>\n");
    for (const board &b : boards) {
        const suite_results &r = *b.folders.back();
        std::fprintf(out, "<tr data-board=\"%s\"><td class=\"name\">%s</td>", html_escape(b.name).c_str(),
                     html_escape(b.name).c_str());
        // Each figure judged against the baseline's newest folder as compare judges two folders:
        // like for like, valid runs only, a significance test and a threshold.
        const bool is_base = &b == &base;
        // Compared with default options against the baseline's newest folder, even for the
        // baseline itself, whose marks are then suppressed.
        const comparison judged = compare_results(*base.folders.back(), r, compare_options{});
        for (const shown_figure &h : headlines) {
            double v = 0.0, bv = 0.0;
            const bool have = median_of(r, h.id, v);
            const std::string program = program_of(h.id);
            // Red when no value exists and either an invalid run measured the figure or its
            // program had an invalid or no run; otherwise yellow whenever any run of the program
            // carried a warning, even if a value exists.
            const char *cls = !have && (measured_invalid(r, h.id) || program_ran_invalid(r, program)) ? "invalid"
                              : suspect(r, program)                                                    ? "suspect"
                                                                                                       : "";
            std::fprintf(out, "<td class=\"%s\" data-figure=\"%s\">%s</td>", cls, html_escape(h.id).c_str(),
                         have ? decimal_text(v).c_str() : "-");
            const auto f = std::find_if(judged.figures.begin(), judged.figures.end(),
                                        [&](const figure_comparison &c) { return c.id == h.id; });
            std::string mark;
            if (!is_base && f != judged.figures.end())
                mark = std::string(" <span class=\"mark\" data-verdict=\"") + verdict_token(f->verdict) +
                       "\" title=\"" + html_escape(verdict_text(f->verdict)) +
                       (f->reason.empty() ? "" : ": " + html_escape(f->reason)) + "\">" + verdict_mark(f->verdict) +
                       "</span>";
            // A ratio needs a value on both boards and a non-zero baseline; 900 against 1000 shows
            // "0.900"; without a ratio the verdict mark is not shown either.
            if (have && median_of(*base.folders.back(), h.id, bv) && bv != 0.0)
                std::fprintf(out, "<td data-ratio=\"%s\">%s%s</td>", ratio_text(v / bv).c_str(),
                             ratio_text(v / bv).c_str(), mark.c_str());
            else
                std::fprintf(out, "<td>-</td>");
        }
        std::fprintf(out, "</tr>\n");
    }
    std::fprintf(out, "</table>\n");

    std::fprintf(out, "<h2>Charts</h2>\n");
    // Charts are written in the order they were built, and the index gives each SVG its own id
    // prefix, the same "c" plus index naming draw uses for the files.
    for (size_t i = 0; i < charts.size(); ++i) {
        const chart &c = charts[i];
        std::vector<std::string> names, points;
        for (size_t k = 0; k < c.series.size(); ++k) {
            // The attributes repeat the series names as plot_name shows them and the point counts,
            // so the page's content can be checked without reading the SVG.
            names.push_back(plot_name(c.series[k]));
            points.push_back(std::to_string(c.points[k]));
        }
        std::string caption = c.caption;
        // The note appears only on charts where at least one change-point arrow was drawn.
        if (c.changes > 0)
            caption += "; dashed red lines: the first run after a change point in a board's history";
        std::fprintf(out, "<figure class=\"chart\" id=\"chart-%s\" data-series=\"%s\" data-points=\"%s\" "
                          "data-changes=\"%zu\">\n%s\n<figcaption>%s</figcaption>\n</figure>\n",
                     html_escape(c.id).c_str(), html_escape(join(names, " ")).c_str(), join(points, " ").c_str(),
                     c.changes, inline_svg(c.svg, "c" + std::to_string(i)).c_str(), html_escape(caption).c_str());
    }
    std::fprintf(out, "</body>\n</html>\n");
    return {};
}
