// compare.cpp - two results folders side by side: like for like, valid runs only, a two-sided
// Mann-Whitney U test per figure with Benjamini-Hochberg's correction and a relative threshold, and
// the gate.
#include "compare.h"

#include <algorithm>   // std::find_if, std::sort, std::unique
#include <cmath>       // std::isfinite, std::fabs, std::nan
#include <cstdlib>     // std::strtod
#include <iterator>    // std::begin, std::end
#include <nlohmann/json.hpp>
#include "programs.h"       // suite_programs
#include "stats.h"
#include "suite_output.h"   // decimal_text

namespace {

// A board-supplied text on one line of the table: control bytes shown as '?'.
std::string printable(const std::string &text)
{
    // Works on a copy; only bytes below 0x20 and DEL are replaced, so bytes from 0x80 up pass and
    // multi-byte UTF-8 survives, while a newline or tab in a board's text cannot break a row of
    // the table.
    std::string s = text;
    for (char &c : s) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            c = '?';
    }
    return s;
}

// The value of KEY= in a text of key=value lines; false when the key is absent.
bool line_value(const std::string &text, const std::string &key, std::string &value)
{
    for (const std::string &line : split_lines(text)) {
        // The key must be followed at once by '=', so key "board" matches "board=x" but not
        // "boards=x"; "board=" matches with an empty value. The first matching line wins.
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=') {
            value = line.substr(key.size() + 1);
            return true;
        }
    }
    return false;
}

// The processor's model as the kernel names it: "model name", or "Processor" on older ARM kernels.
bool processor_model(const std::string &cpuinfo, std::string &value)
{
    // Every line is searched for "model name" before any for "Processor", so "model name" wins
    // even when a "Processor" line comes first.
    for (const char *field : {"model name", "Processor"}) {
        for (const std::string &line : split_lines(cpuinfo)) {
            const size_t colon = line.find(':');
            // Only a cheap prefix test; the exact field name is checked after the spaces before
            // the colon are trimmed.
            if (colon == std::string::npos || line.compare(0, std::char_traits<char>::length(field), field) != 0)
                continue;
            // The name is the text before the colon without trailing blanks: "model name\t: X"
            // gives "model name", while "model names: X" passes the prefix test but fails here.
            const std::string name = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
            if (name != field)
                continue;
            const size_t start = line.find_first_not_of(" \t", colon + 1);
            // A line with nothing after its colon still counts as present, with an empty value.
            value = start == std::string::npos ? "" : line.substr(start);
            return true;
        }
    }
    return false;
}

// The distinct cpufreq governors of the context, sorted, separated by spaces.
bool governors(const suite_results &r, std::string &value)
{
    // Takes values of keys such as cpu0_governor; e.g. "ondemand", "performance", "ondemand" give
    // "ondemand performance". False when no such key exists, so "not recorded" differs from any
    // list.
    std::vector<std::string> names;
    for (const auto &kv : r.context)
        if (kv.first.starts_with("cpu") && kv.first.ends_with("_governor"))
            names.push_back(kv.second);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    value.clear();
    for (const std::string &n : names)
        value += (value.empty() ? "" : " ") + n;
    return !names.empty();
}

// What is recorded about the board, the host and the build, listed once when it differs; then the
// settings that change what is measured.
enum class source { context, cpuinfo, governors, build };
// One line of the differences list: key is looked up in the source that from names; label is what
// the reader sees.
struct context_item {
    const char *key;
    const char *label;
    source from;
};
// The order here is the order of the Differences section, before the per-program compiler and
// flags lines and the settings.
constexpr context_item board_items[] = {
    {"board", "board", source::context},
    {"dt_model", "device-tree model", source::context},
    {"processor", "processor", source::cpuinfo},
    {"uname", "uname", source::context},
    {"kernel", "kernel", source::context},
    {"governors", "cpufreq governors", source::governors},
    {"runner", "runner", source::context},
    {"emulator", "emulator", source::context},
    {"suite_version", "suite version", source::context},
};

// The settings that change what a program measures: its figures are not comparable when they differ.
struct setting {
    // key is the context key, compared in both A and B.
    const char *key;
    const char *label;    // in a figure's reason
    const char *listed;   // in the list of differences
    // A differing setting marks only this program's figures not comparable; other programs'
    // figures are still judged.
    const char *program;
};
constexpr setting settings[] = {
    {"memrate_mib", "block size", "memrate block size", "memrate"},
    {"veskrane_args", "veskrane arguments", "veskrane arguments", "veskrane"},
    {"quick", "quick mode", "quick mode (veskrane)", "veskrane"},
};

// For the cpuinfo and governors sources the key is ignored. The value is cleared first, so an
// absent item reads as empty and two absent items compare equal.
bool item_value(const suite_results &r, const std::string &key, source from, std::string &value)
{
    value.clear();
    switch (from) {
    case source::cpuinfo:
        return processor_model(r.cpuinfo, value);
    case source::governors:
        return governors(r, value);
    case source::build:
        return line_value(r.build_info, key, value);
    case source::context:
        break;
    }
    // The first context entry with the key is taken.
    for (const auto &kv : r.context)
        if (kv.first == key) {
            value = kv.second;
            return true;
        }
    return false;
}

// A setting's value as a reader says it.
std::string setting_text(const std::string &key, const std::string &value, bool present)
{
    // present tells an absent setting from an empty one: for example, memrate_mib "64" gives "64
    // MiB", quick "1" gives "on" and any other value "off", and empty veskrane_args gives
    // "defaults".
    if (!present)
        return "not recorded";
    if (key == "memrate_mib")
        return value + " MiB";
    if (key == "quick")
        return value == "1" ? "on" : "off";
    if (key == "veskrane_args" && value.empty())
        return "defaults";
    return value;
}

void add_difference(comparison &c, const suite_results &a, const suite_results &b, const std::string &key,
                    const std::string &label, source from)
{
    // A difference is listed when only one side has the item or the values differ; an item absent
    // from both is not listed.
    context_difference d{key, label, {}, {}, false, false};
    d.present_a = item_value(a, key, from, d.a);
    d.present_b = item_value(b, key, from, d.b);
    if (d.present_a != d.present_b || d.a != d.b)
        c.differences.push_back(d);
}

// runs and valid count the runs of one program; fault names the first invalid run in folder order,
// e.g. "run 3: timeout".
void count_runs(const suite_results &r, const std::string &program, int32_t &runs, int32_t &valid, std::string &fault)
{
    runs = valid = 0;
    fault.clear();
    for (const program_run &run : r.runs) {
        if (run.program != program)
            continue;
        ++runs;
        if (run.valid)
            ++valid;
        else if (fault.empty())
            fault = "run " + std::to_string(run.rep) + ": " + run.verdict;
    }
}

// The finite values of a figure in the valid runs of its program; a suspect run (its conditions
// were not clean) only when asked for.
std::vector<double> valid_values(const suite_results &r, const std::string &id, bool use_suspect)
{
    // Samples are matched by figure id alone. An invalid run never contributes, and non-finite
    // values are dropped, so a program can have valid runs yet no value for a figure.
    std::vector<double> values;
    for (const program_run &run : r.runs) {
        if (!run.valid || (!use_suspect && !run.suspect.empty()))
            continue;
        for (const sample &s : run.samples)
            if (s.id == id && std::isfinite(s.value))
                values.push_back(s.value);
    }
    return values;
}

// Adds the figures of a folder not yet listed, in the order of its runs.
void list_figures(comparison &c, const suite_results &r)
{
    // Called for A, then B, so A's figures come first in the table and those only in B follow;
    // label, unit and program come from the first sample seen.
    for (const program_run &run : r.runs)
        for (const sample &s : run.samples) {
            const bool listed = std::find_if(c.figures.begin(), c.figures.end(), [&](const figure_comparison &f) {
                                    return f.id == s.id;
                                }) != c.figures.end();
            // The three numbers start as NaN and the verdict as not_comparable until
            // compare_results decides.
            if (!listed)
                c.figures.push_back({s.id, s.label, s.unit, run.program, s.higher_is_better, {}, {}, std::nan(""),
                                     std::nan(""), std::nan(""), compare_verdict::not_comparable, {}});
        }
}

// A fraction as a percentage with one decimal: 0.034 gives "3.4 %".
std::string percent_text(double fraction)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", fraction * 100.0);
    return text;
}

// A p-value for the table: up to four decimals, trailing zeros dropped.
std::string p_text(double p)
{
    // NaN, for a figure that was never tested, shows as "-".
    if (!std::isfinite(p))
        return "-";
    if (p < 0.0001)
        return "<0.0001";
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", p);
    std::string s = text;
    // "%.4f" always writes a point, so trimming stops there at the latest: 0.05 gives "0.05" and 1
    // gives "1.0000", then "1." and finally "1".
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s;
}

// The relative change of the medians, B against A; infinite when A's median is 0 and B's is not.
double relative_change(double ma, double mb)
{
    // Equal medians, including both 0, give 0 rather than a division.
    if (ma == mb)
        return 0.0;
    if (ma == 0.0)
        return mb > 0.0 ? HUGE_VAL : -HUGE_VAL;
    // Dividing by |ma| keeps the sign as the direction of the move even for negative medians: ma =
    // -10, mb = -5 gives +0.5.
    return (mb - ma) / std::fabs(ma);
}

}  // namespace

// Words for the text table; verdict_token below gives the JSON spelling of the same verdicts.
const char *verdict_text(compare_verdict v)
{
    switch (v) {
    case compare_verdict::better: return "B better";
    case compare_verdict::worse: return "B worse";
    case compare_verdict::no_change: return "no significant change";
    case compare_verdict::too_few_runs: return "too few runs to judge";
    case compare_verdict::not_comparable: return "not comparable";
    case compare_verdict::invalid_a: return "invalid in A";
    case compare_verdict::invalid_b: return "invalid in B";
    case compare_verdict::invalid_both: return "invalid in A and B";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

const char *verdict_token(compare_verdict v)
{
    switch (v) {
    case compare_verdict::better: return "better";
    case compare_verdict::worse: return "worse";
    case compare_verdict::no_change: return "no_change";
    case compare_verdict::too_few_runs: return "too_few_runs";
    case compare_verdict::not_comparable: return "not_comparable";
    case compare_verdict::invalid_a: return "invalid_in_a";
    case compare_verdict::invalid_b: return "invalid_in_b";
    case compare_verdict::invalid_both: return "invalid_in_both";
    }
    return "";
}

// Accepts ".5", "5." and "0.05"; refuses "-1", "1e-3", "nan" and "" (no digit). There is no range
// check here: "2" gives 2.0.
bool parse_fraction(const std::string &text, double &value)
{
    // Digits with at most one point and at least one digit: no sign, exponent, hex or words.
    size_t digits = 0, points = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.')
            ++points;
        else
            return false;
    }
    if (digits == 0 || points > 1 || text.size() > 32)
        return false;
    value = std::strtod(text.c_str(), nullptr);
    return std::isfinite(value);
}

comparison compare_results(const suite_results &a, const suite_results &b, const compare_options &options)
{
    comparison c;
    c.options = options;
    // Shown in the too-few-runs reason as the runs each side needs at this alpha.
    c.runs_needed = runs_needed(options.alpha);
    // A suspect run is counted only when it is also valid, and it is counted whether or not
    // use_suspect lets it into the claims.
    for (const program_run &run : a.runs)
        c.suspect_a += run.valid && !run.suspect.empty() ? 1 : 0;
    for (const program_run &run : b.runs)
        c.suspect_b += run.valid && !run.suspect.empty() ? 1 : 0;

    for (const context_item &item : board_items)
        add_difference(c, a, b, item.key, item.label, item.from);
    // Compiler and flags come from build_info lines of the form "<program>_compiler=..." and
    // "<program>_flags=...".
    for (const program_info &info : suite_programs) {
        const std::string program(info.name);
        add_difference(c, a, b, program + "_compiler", program + " compiler", source::build);
        add_difference(c, a, b, program + "_flags", program + " flags", source::build);
    }
    for (const setting &s : settings)
        add_difference(c, a, b, s.key, s.listed, source::context);

    for (const program_info &info : suite_programs) {
        const std::string program(info.name);
        // Every suite program gets a row, even one that ran in neither folder, where all counts
        // stay 0.
        program_comparison p{program, 0, 0, 0, 0, {}, {}, false};
        count_runs(a, program, p.runs_a, p.valid_a, p.fault_a);
        count_runs(b, program, p.runs_b, p.valid_b, p.fault_b);
        // B lost what A had: a run failed where every run of A was valid, or no run is left.
        p.regression = (p.valid_b < p.runs_b && p.runs_a > 0 && p.valid_a == p.runs_a) ||
                       (p.valid_b == 0 && p.valid_a > 0);
        if (p.regression)
            c.regressions.push_back(program + ": " + std::to_string(p.valid_b) + " of " +
                                    std::to_string(p.runs_b) + " runs valid in B (" + printable(p.fault_b) + ")");
        c.programs.push_back(p);
    }

    list_figures(c, a);
    list_figures(c, b);
    // Indices of the figures that reached the test and moved beyond the threshold; only they are
    // corrected together.
    std::vector<size_t> family;
    for (size_t i = 0; i < c.figures.size(); ++i) {
        figure_comparison &f = c.figures[i];
        const auto prog = std::find_if(c.programs.begin(), c.programs.end(),
                                       [&](const program_comparison &p) { return p.program == f.program; });
        std::string fault_a, fault_b;
        // Run counts and first faults come from the program's row, so every figure of one program
        // shares them.
        if (prog != c.programs.end()) {
            f.a.runs = prog->runs_a;
            f.a.valid_runs = prog->valid_a;
            f.b.runs = prog->runs_b;
            f.b.valid_runs = prog->valid_b;
            fault_a = prog->fault_a;
            fault_b = prog->fault_b;
        }
        f.a.values = valid_values(a, f.id, options.use_suspect);
        f.b.values = valid_values(b, f.id, options.use_suspect);
        f.a.median = f.a.values.empty() ? std::nan("") : median(f.a.values);
        f.b.median = f.b.values.empty() ? std::nan("") : median(f.b.values);

        // The checks go from coarse to fine: does the program run on both sides, are any of its
        // runs valid, does the figure have values, are the settings alike, are there enough
        // values. The first that fails gives the verdict.
        if (f.a.runs == 0 || f.b.runs == 0) {
            f.verdict = compare_verdict::not_comparable;
            f.reason = f.a.runs == 0 ? "only in B" : "only in A";
            continue;
        }
        if (f.a.valid_runs == 0 || f.b.valid_runs == 0) {
            if (f.a.valid_runs == 0 && f.b.valid_runs == 0) {
                f.verdict = compare_verdict::invalid_both;
                f.reason = "no valid run";
            } else {
                f.verdict = f.a.valid_runs == 0 ? compare_verdict::invalid_a : compare_verdict::invalid_b;
                f.reason = printable(f.a.valid_runs == 0 ? fault_a : fault_b);
            }
            continue;
        }
        // The program has valid runs on both sides but this figure has no usable value on one,
        // e.g. when its only valid runs are suspect and use_suspect is off.
        if (f.a.values.empty() || f.b.values.empty()) {
            f.verdict = compare_verdict::not_comparable;
            f.reason = f.a.values.empty() ? "only in B" : "only in A";
            continue;
        }
        const double change = relative_change(f.a.median, f.b.median);
        // The B/A column: 1 when the medians are equal (even both 0), NaN when only A's is 0.
        f.ratio = f.a.median == f.b.median ? 1.0 : f.a.median != 0.0 ? f.b.median / f.a.median : std::nan("");
        std::string unlike;
        // Only the settings of this figure's own program count, giving a reason such as "block
        // size 64 MiB vs 128 MiB".
        for (const setting &s : settings) {
            if (f.program != s.program)
                continue;
            std::string va, vb;
            const bool pa = item_value(a, s.key, source::context, va), pb = item_value(b, s.key, source::context, vb);
            if (pa != pb || va != vb)
                unlike += (unlike.empty() ? "" : "; ") + std::string(s.label) + " " +
                          printable(setting_text(s.key, va, pa)) + " vs " + printable(setting_text(s.key, vb, pb));
        }
        if (!unlike.empty()) {
            f.verdict = compare_verdict::not_comparable;
            f.reason = unlike;
            continue;
        }
        const size_t na = f.a.values.size(), nb = f.b.values.size();
        // smallest_p is the lowest p the test can reach with these sample sizes; when even that is
        // above alpha, no test is run.
        if (smallest_p(na, nb) > options.alpha) {
            f.verdict = compare_verdict::too_few_runs;
            f.reason = "n = " + std::to_string(na) + "/" + std::to_string(nb) + ", needs >= " +
                       std::to_string(c.runs_needed) + " a side";
            continue;
        }
        // Every figure that gets this far has a raw p, including those within the threshold.
        f.p = mann_whitney(f.a.values, f.b.values).p;
        f.verdict = compare_verdict::no_change;
        // A figure whose median moved no further than the threshold gets no claim whatever its
        // p-value, so only the others form the family that is corrected.
        if (std::fabs(change) <= options.threshold)
            f.reason = "within " + percent_text(options.threshold);
        else
            family.push_back(i);
    }

    // The family size is the count that the table header names.
    c.family = family.size();
    std::vector<double> raw;
    for (size_t i : family)
        raw.push_back(c.figures[i].p);
    // The adjusted p-values come back in the order of raw, so adjusted[k] belongs to family[k].
    const std::vector<double> adjusted = benjamini_hochberg(raw);
    for (size_t k = 0; k < family.size(); ++k) {
        figure_comparison &f = c.figures[family[k]];
        f.p_adjusted = adjusted[k];
        const double change = relative_change(f.a.median, f.b.median);
        // A figure in the family that is not significant after correction stays no_change, with
        // the adjusted p as its reason.
        if (f.p_adjusted > options.alpha) {
            f.reason = "p = " + p_text(f.p_adjusted) + " after correction, above " + p_text(options.alpha);
            continue;
        }
        // For example, a throughput with higher_is_better that rises 8 % is better; a time that
        // rises is worse. An infinite change is reported as "higher than 0" or "lower than 0".
        const bool up = change > 0.0;
        f.verdict = up == f.higher_is_better ? compare_verdict::better : compare_verdict::worse;
        f.reason = (std::isfinite(change) ? percent_text(std::fabs(change)) + (up ? " higher" : " lower")
                                          : std::string(up ? "higher" : "lower") + " than 0") +
                   ", p = " + p_text(f.p_adjusted);
    }
    // Worse figures follow the lost-run regressions, in table order; both kinds fail the gate.
    for (const figure_comparison &f : c.figures)
        if (f.verdict == compare_verdict::worse)
            c.regressions.push_back(f.id + " worse: " + f.reason);
    return c;
}

// Sections in order: the two folders and the test, suspect runs, differences, valid runs per
// program, the figure table, then the gate.
void write_comparison(FILE *out, const suite_results &a, const suite_results &b, const comparison &c)
{
    std::fprintf(out, "A: %s (%d run%s)\nB: %s (%d run%s)\n", printable(a.dir).c_str(), a.repeats,
                 a.repeats > 1 ? "s" : "", printable(b.dir).c_str(), b.repeats, b.repeats > 1 ? "s" : "");
    std::fprintf(out,
                 "Test: two-sided Mann-Whitney U on the valid runs; Benjamini-Hochberg across the %zu figure%s "
                 "that moved beyond %s; alpha %s\n\n",
                 c.family, c.family == 1 ? "" : "s", percent_text(c.options.threshold).c_str(),
                 p_text(c.options.alpha).c_str());
    // Runs whose conditions were not clean: named, and out of the claims unless asked for.
    if (c.suspect_a + c.suspect_b > 0)
        std::fprintf(out, "Suspect runs (the board was not quiet): %d in A, %d in B; %s\n\n",
                     static_cast<int>(c.suspect_a), static_cast<int>(c.suspect_b),
                     c.options.use_suspect ? "used for the claims (--suspect)"
                                           : "left out of the claims (--suspect uses them)");

    if (c.differences.empty()) {
        std::fprintf(out, "No difference in board, build, runner or settings.\n\n");
    } else {
        std::fprintf(out, "Differences:\n");
        for (const context_difference &d : c.differences) {
            // A setting as its reasons say it; anything else as recorded.
            const bool is_setting = std::find_if(std::begin(settings), std::end(settings), [&](const setting &s) {
                                        return d.key == s.key;
                                    }) != std::end(settings);
            auto shown = [&](const std::string &value, bool present) {
                return !present ? std::string("(not recorded)")
                                : printable(is_setting ? setting_text(d.key, value, true) : value);
            };
            std::fprintf(out, "  %-26s A: %s\n", d.label.c_str(), shown(d.a, d.present_a).c_str());
            std::fprintf(out, "  %-26s B: %s\n", "", shown(d.b, d.present_b).c_str());
        }
        std::fprintf(out, "\n");
    }

    std::fprintf(out, "Valid runs:\n");
    for (const program_comparison &p : c.programs) {
        std::fprintf(out, "  %-13s A %d of %d, B %d of %d", p.program.c_str(), p.valid_a, p.runs_a, p.valid_b,
                     p.runs_b);
        // B's first fault is shown in preference to A's, since a failure in B is what the gate
        // cares about.
        if (!p.fault_b.empty())
            std::fprintf(out, "; B %s", printable(p.fault_b).c_str());
        else if (!p.fault_a.empty())
            std::fprintf(out, "; A %s", printable(p.fault_a).c_str());
        std::fprintf(out, "%s\n", p.regression ? " (regression)" : "");
    }
    std::fprintf(out, "\n");

    // The header widths match the row format below, so columns line up.
    std::fprintf(out, "%-32s %14s %5s %14s %5s %7s %7s %7s  %s\n", "figure", "A median", "runs", "B median", "runs",
                 "B/A", "p", "p adj.", "verdict");
    for (const figure_comparison &f : c.figures) {
        const std::string ma = f.a.values.empty() ? "-" : decimal_text(f.a.median);
        const std::string mb = f.b.values.empty() ? "-" : decimal_text(f.b.median);
        // Values used against the program's runs, e.g. "4/5" when one run was invalid or suspect.
        const std::string na = std::to_string(f.a.values.size()) + "/" + std::to_string(f.a.runs);
        const std::string nb = std::to_string(f.b.values.size()) + "/" + std::to_string(f.b.runs);
        // Stays "-" when the ratio is NaN.
        char ratio[32] = "-";
        if (std::isfinite(f.ratio))
            std::snprintf(ratio, sizeof ratio, "%.3f", f.ratio);
        std::fprintf(out, "%-32s %14s %5s %14s %5s %7s %7s %7s  %s%s%s\n", f.id.c_str(), ma.c_str(), na.c_str(),
                     mb.c_str(), nb.c_str(), ratio, p_text(f.p).c_str(), p_text(f.p_adjusted).c_str(),
                     verdict_text(f.verdict), f.reason.empty() ? "" : ": ", f.reason.c_str());
    }

    std::fprintf(out, "\n");
    // The text gate and the JSON "gate" field both depend only on whether regressions is empty.
    if (c.regressions.empty()) {
        std::fprintf(out, "Gate: pass (no significant regression beyond %s, no run lost)\n",
                     percent_text(c.options.threshold).c_str());
        return;
    }
    std::fprintf(out, "Gate: FAIL (%zu regression%s)\n", c.regressions.size(), c.regressions.size() == 1 ? "" : "s");
    for (const std::string &r : c.regressions)
        std::fprintf(out, "  %s\n", r.c_str());
}

namespace {

// JSON has no NaN or infinity, so a value never computed becomes null.
nlohmann::json number_or_null(double v)
{
    return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr);
}

nlohmann::json side_json(const compare_side &s)
{
    // The raw values go out as they were compared, so a reader can repeat the test.
    return {{"values", s.values}, {"runs", s.runs}, {"valid_runs", s.valid_runs}, {"median", number_or_null(s.median)}};
}

}  // namespace

void write_comparison_json(FILE *out, const suite_results &a, const suite_results &b, const comparison &c,
                           const char *suite_version)
{
    using nlohmann::json;
    json doc;
    doc["schema"] = "boardbench-compare";
    doc["schema_version"] = compare_schema_version;
    doc["suite_report_version"] = suite_version;
    // results_folder is taken from folder here, while the text report prints dir.
    doc["a"] = {{"results_folder", a.folder}, {"repeats", a.repeats}};
    doc["b"] = {{"results_folder", b.folder}, {"repeats", b.repeats}};
    doc["test"] = "mann-whitney-u-two-sided";
    doc["correction"] = "benjamini-hochberg";
    doc["alpha"] = c.options.alpha;
    doc["threshold"] = c.options.threshold;
    // The number of figures corrected together, as in the text header.
    doc["family"] = c.family;
    doc["runs_needed"] = c.runs_needed;
    // Present only when some valid run is suspect, like the line of the text report.
    if (c.suspect_a + c.suspect_b > 0)
        doc["suspect_runs"] = {{"a", c.suspect_a}, {"b", c.suspect_b}, {"used", c.options.use_suspect}};

    // An item recorded on one side only gives null on the other, not an empty string.
    json differences = json::array();
    for (const context_difference &d : c.differences)
        differences.push_back({{"key", d.key}, {"label", d.label}, {"a", d.present_a ? json(d.a) : json(nullptr)},
                               {"b", d.present_b ? json(d.b) : json(nullptr)}});
    doc["differences"] = differences;

    json programs = json::array();
    // first_fault is an empty string when every run of that side was valid.
    for (const program_comparison &p : c.programs)
        programs.push_back({{"name", p.program},
                            {"a", {{"runs", p.runs_a}, {"valid_runs", p.valid_a}, {"first_fault", p.fault_a}}},
                            {"b", {{"runs", p.runs_b}, {"valid_runs", p.valid_b}, {"first_fault", p.fault_b}}},
                            {"regression", p.regression}});
    doc["programs"] = programs;

    json figures = json::array();
    for (const figure_comparison &f : c.figures)
        figures.push_back({{"name", f.id},
                           {"description", f.label},
                           {"program", f.program},
                           {"unit", f.unit},
                           {"higher_is_better", f.higher_is_better},
                           {"a", side_json(f.a)},
                           {"b", side_json(f.b)},
                           {"ratio", number_or_null(f.ratio)},
                           {"p", number_or_null(f.p)},
                           {"p_adjusted", number_or_null(f.p_adjusted)},
                           {"verdict", verdict_token(f.verdict)},
                           {"reason", f.reason}});
    doc["figures"] = figures;
    doc["regressions"] = c.regressions;
    // Mirrors the text report's gate line.
    doc["gate"] = c.regressions.empty() ? "pass" : "fail";
    // Board-supplied texts may hold bytes that are not UTF-8: replace them, never fail.
    const std::string text = doc.dump(2, ' ', false, json::error_handler_t::replace);
    // The document is pretty-printed with two-space indents and ends with a newline.
    std::fprintf(out, "%s\n", text.c_str());
}
