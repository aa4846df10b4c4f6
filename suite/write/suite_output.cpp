// suite_output.cpp - the summary table, JSON, CSV and farm result lines.
#include "suite_output.h"

#include <cerrno>          // errno
#include <cmath>           // std::isfinite, std::fabs, std::floor, std::log10
#include <cstring>         // std::strerror
#include <nlohmann/json.hpp>
#include "load_results.h"  // emulation_of
#include "programs.h"      // suite_programs, instanced_programs
#include "suite_results.h" // all_valid

namespace {

// Scans the metrics in order and returns the first whose id matches exactly, or nullptr. The
// pointer points into r.metrics, so it is only good while that vector is left unchanged.
const metric *find_metric(const suite_results &r, const std::string &id)
{
    for (const metric &m : r.metrics)
        if (m.id == id)
            return &m;
    return nullptr;
}

// Runs of a program, and how many of them were valid.
void count_runs(const suite_results &r, const std::string &program, int &runs, int &valid, std::string &first_fault)
{
    // The outputs are reset first, so values the caller held before never carry over. first_fault
    // ends up holding the verdict of the earliest invalid run in r.runs order.
    runs = valid = 0;
    first_fault.clear();
    for (const program_run &run : r.runs) {
        if (run.program != program)
            continue;
        ++runs;
        if (run.valid)
            ++valid;
        else if (first_fault.empty())
            first_fault = run.verdict;
    }
}

// A program with no runs at all is not valid. For example, 3 runs with 2 valid gives false, and 0
// runs with 0 valid also gives false.
bool program_valid(const suite_results &r, const std::string &program)
{
    int runs = 0, valid = 0;
    std::string fault;
    count_runs(r, program, runs, valid, fault);
    return runs > 0 && runs == valid;
}

// The runs whose conditions were not clean, one line each with every reason; nothing when all were.
// They still count: the line says what to weigh them by.
void write_suspect_runs(FILE *out, const suite_results &r)
{
    // The heading is printed just once, before the first suspect run; a folder with no suspect
    // runs prints nothing here.
    bool first = true;
    for (const program_run &run : r.runs) {
        if (run.suspect.empty())
            continue;
        if (first)
            std::fprintf(out, "\nSuspect runs (the board was not quiet; their figures still count):\n");
        first = false;
        std::string reasons;
        for (const std::string &why : run.suspect)
            reasons += (reasons.empty() ? "" : "; ") + why;
        std::fprintf(out, "%s run %d: %s\n", run.program.c_str(), static_cast<int>(run.rep), reasons.c_str());
    }
}

// The rows of a folder: every program, then the rows of instances it holds runs of.
std::vector<program_info> folder_rows(const suite_results &r)
{
    // Every suite program gets a row even when it has no runs. An instanced program is added only
    // when at least one run names it, and the break keeps it from being added twice.
    std::vector<program_info> rows(suite_programs.begin(), suite_programs.end());
    for (const program_info &info : instanced_programs)
        for (const program_run &run : r.runs)
            if (run.program == info.name) {
                rows.push_back(info);
                break;
            }
    return rows;
}

}  // namespace

// Any non-finite value, infinity included, prints as "nan".
std::string decimal_text(double value)
{
    if (!std::isfinite(value))
        return "nan";
    char text[400];
    // Nine significant digits in fixed notation, then trailing zeros and a bare point dropped.
    const double magnitude = std::fabs(value);
    int decimals = 0;
    // The count of decimals keeps nine significant digits. For 1234.5, log10 gives 3.09, so the
    // exponent is 3 and decimals is 5, giving "1234.50000", which trims to "1234.5". From 1e9
    // upward, decimals would go negative and is clamped to 0.
    if (magnitude > 0.0) {
        const int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
        decimals = 8 - exponent;
        if (decimals < 0)
            decimals = 0;
        // The 340 cap bounds tiny magnitudes: "0." plus 340 digits fits the 400-byte buffer, as
        // does the widest double printed with no decimals (309 digits and a sign).
        if (decimals > 340)
            decimals = 340;
    }
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string s = text;
    // Zeros are trimmed only when a point is present, so an integer such as "100" keeps its zeros.
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.')
            s.pop_back();
    }
    // A value of -0.0 has magnitude 0, so it takes 0 decimals and printf gives "-0"; that text is
    // normalised here.
    if (s == "-0")
        s = "0";
    return s;
}

void write_summary(FILE *out, const suite_results &r)
{
    // With more than one run, the table shows median, min, max and cv; with one run it shows only
    // a single value column.
    const bool repeated = r.repeats > 1;
    // The widths are cast because the `*` width in printf takes an int.
    const int pw = static_cast<int>(summary_program_width), fw = static_cast<int>(summary_figure_width);
    std::fprintf(out, "Suite results: %s\n", r.dir.c_str());
    std::fprintf(out, "%d run%s of each program%s\n", r.repeats, repeated ? "s" : "",
                 r.quick ? " (quick: short veskrane runs accepted)" : "");
    const emulation e = emulation_of(r);
    if (e.emulated)
        std::fprintf(out, "Emulated: figures measured under %s%s%s, not on a board\n", e.emulator.c_str(),
                     e.host.empty() ? "" : " on ", e.host.c_str());
    std::fprintf(out, "\n");
    if (repeated)
        std::fprintf(out, "%-*s %-*s %14s %14s %14s %7s\n", pw, "program", fw, "figure", "median", "min", "max", "cv %");
    else
        std::fprintf(out, "%-*s %-*s %14s\n", pw, "program", fw, "figure", "value");

    for (const program_info &program : folder_rows(r)) {
        const std::string name(program.name);
        for (const headline_row &w : program.headlines) {
            const std::string label = std::string(w.label) + (w.test.empty() ? "" : " (" + std::string(w.test) + ")");
            const metric *m = find_metric(r, std::string(w.id));
            // A missing metric, or one with no valid values, prints "-" in the first value column
            // only, even in the repeated layout.
            if (m == nullptr || m->values.empty()) {
                std::fprintf(out, "%-*s %-*s %14s\n", pw, name.c_str(), fw, label.c_str(), "-");
                continue;
            }
            if (repeated)
                std::fprintf(out, "%-*s %-*s %14s %14s %14s %7.2f\n", pw, name.c_str(), fw, label.c_str(),
                             decimal_text(m->median).c_str(), decimal_text(m->min).c_str(),
                             decimal_text(m->max).c_str(), m->cv * 100.0);
            else
                std::fprintf(out, "%-*s %-*s %14s\n", pw, name.c_str(), fw, label.c_str(),
                             decimal_text(m->median).c_str());
        }
    }

    std::fprintf(out, "\n");
    // This is a second pass over the same rows, giving each program's verdict line under the
    // table.
    for (const program_info &info : folder_rows(r)) {
        const std::string name(info.name);
        const char *program = name.c_str();
        int runs = 0, valid = 0;
        std::string fault;
        count_runs(r, program, runs, valid, fault);
        // What quick mode accepted, and the first warning, beside the program's verdict.
        int accepted = 0, warned = 0;
        std::string acceptance, warning;
        for (const program_run &run : r.runs) {
            if (run.program != program)
                continue;
            // Only valid runs count as accepted. The post-increment tests keep the text of the
            // first accepted run and the first warning, while still counting every one.
            if (run.valid && !run.accepted.empty() && accepted++ == 0)
                acceptance = run.accepted;
            if (!run.warnings.empty() && warned++ == 0)
                warning = "run " + std::to_string(run.rep) + ": " + run.warnings.front();
        }
        // With 3 valid runs and 2 accepted, this reads "; 2 of them <text>". When every valid run
        // was accepted, the count is left out.
        if (accepted > 0)
            acceptance = "; " + (accepted == valid ? "" : std::to_string(accepted) + " of them ") + acceptance;
        // With 3 warned runs, " (and 2 more runs)" is added; with 2, the plural "s" is dropped.
        if (warned > 1)
            warning += " (and " + std::to_string(warned - 1) + " more run" + (warned > 2 ? "s" : "") + ")";
        if (!warning.empty())
            warning = "; warning, " + warning;
        if (runs == valid)
            std::fprintf(out, "%-*s valid (%d of %d runs%s)%s\n", pw, program, valid, runs, acceptance.c_str(),
                         warning.c_str());
        else
            std::fprintf(out, "%-*s INVALID (%d of %d runs valid): %s%s\n", pw, program, valid, runs, fault.c_str(),
                         warning.c_str());
    }
    write_suspect_runs(out, r);
    // The overall verdict comes from all_valid, not from the per-program lines above.
    std::fprintf(out, "\nVerdict: %s\n", all_valid(r) ? "PASS" : "FAIL");
}

namespace {

// JSON has no NaN or infinity, so such values become null.
nlohmann::json number_or_null(double v)
{
    return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr);
}

}  // namespace

void write_json(FILE *out, const suite_results &r, const char *suite_version)
{
    using nlohmann::json;
    json doc;
    doc["schema"] = "boardbench-results";
    doc["schema_version"] = json_schema_version;
    doc["suite_report_version"] = suite_version;
    doc["results_folder"] = r.folder;
    // context starts as an empty object, so it is written as {} even with no entries. cpuinfo and
    // build_info are set after the loop and override any context keys of the same name.
    json context = json::object();
    for (const auto &kv : r.context)
        context[kv.first] = kv.second;
    context["cpuinfo"] = r.cpuinfo;
    context["build_info"] = r.build_info;
    doc["context"] = context;
    doc["repeats"] = r.repeats;
    doc["quick"] = r.quick;
    doc["valid"] = all_valid(r);
    const emulation emulated = emulation_of(r);
    doc["emulated"] = emulated.emulated;
    // The emulator is null when not emulated; the host shown in the summary is not written to
    // JSON.
    doc["emulator"] = emulated.emulated ? json(emulated.emulator) : json(nullptr);

    json programs = json::array();
    for (const program_info &info : folder_rows(r)) {
        const std::string program(info.name);
        int runs = 0, valid = 0;
        std::string fault;
        count_runs(r, program, runs, valid, fault);
        // Verdicts and details follow the order of r.runs.
        json verdicts = json::array(), details = json::array();
        for (const program_run &run : r.runs) {
            if (run.program != program)
                continue;
            verdicts.push_back(run.verdict);
            json d = {{"run", run.rep}, {"valid", run.valid}, {"verdict", run.verdict}};
            if (!run.instance.empty())
                d["instance"] = run.instance;
            if (!run.accepted.empty())
                d["accepted"] = run.accepted;
            // Warnings are always written, even when empty. Conditions and the suspect fields
            // appear only for runs that have conditions.
            d["warnings"] = run.warnings;
            if (run.have_conditions) {
                const run_conditions &c = run.conditions;
                d["conditions"] = {{"processors", c.processors}, {"cpu_ticks", c.cpu_ticks},
                                   {"busy_ticks", c.busy_ticks}, {"sys_ticks", c.sys_ticks},
                                   {"iowait_ticks", c.iowait_ticks}, {"own_ticks", c.own_ticks},
                                   {"own_sys_ticks", c.own_sys_ticks}, {"own_cores", c.own_cores}, {"swap_in", c.swap_in},
                                   {"swap_out", c.swap_out}, {"kernel_log", c.kernel_log},
                                   {"other_cpu_pct", c.other_pct}, {"sys_pct", c.sys_pct},
                                   {"iowait_pct", c.iowait_pct}};
                d["suspect"] = !run.suspect.empty();
                d["suspect_reasons"] = run.suspect;
            }
            details.push_back(d);
        }
        // "valid" needs at least one run, the same rule that program_valid applies.
        programs.push_back({{"name", program}, {"runs", runs}, {"valid_runs", valid}, {"valid", runs > 0 && runs == valid},
                            {"verdicts", verdicts}, {"run_details", details}});
    }
    doc["programs"] = programs;

    json problems = json::array();
    for (const problem &p : r.problems) {
        // Named within the canonical folder, so that the document is the same from wherever it was made.
        problems.push_back({{"file", r.folder + "/" + p.file}, {"message", p.message}});
    }
    doc["problems"] = problems;

    json metrics = json::array();
    for (const metric &m : r.metrics) {
        json e = {{"name", m.id}, {"description", m.label}, {"program", m.program}, {"unit", m.unit},
                  {"higher_is_better", m.higher_is_better}, {"value", number_or_null(m.median)},
                  {"runs", m.runs}, {"valid_runs", m.values.size()}};
        // "value" always holds the median; the per-run values and spread are added only when there
        // is more than one run.
        if (r.repeats > 1) {
            json values = json::array();
            for (double v : m.values)
                values.push_back(v);
            e["values"] = values;
            e["median"] = number_or_null(m.median);
            e["min"] = number_or_null(m.min);
            e["max"] = number_or_null(m.max);
            e["cv"] = number_or_null(m.cv);
        }
        metrics.push_back(e);
    }
    doc["metrics"] = metrics;
    // Context texts come from the board and may hold bytes that are not UTF-8: replace them, never fail.
    const std::string text = doc.dump(2, ' ', false, json::error_handler_t::replace);
    std::fprintf(out, "%s\n", text.c_str());
}

void write_csv(FILE *out, const suite_results &r)
{
    // valid_runs comes last, so that a reader taking the columns by position keeps working.
    std::fprintf(out, "name,program,unit,higher_is_better,value,runs,median,min,max,cv,valid_runs\n");
    // A metric with no values leaves its number fields empty, but its runs and valid_runs are
    // still written. The median fills both the value and median columns. Unlike the summary, cv
    // stays a fraction here.
    for (const metric &m : r.metrics) {
        const bool have = !m.values.empty();
        // Each decimal_text temporary lives until the end of the full expression, so its c_str
        // pointer stays good for the whole fprintf call.
        std::fprintf(out, "%s,%s,%s,%d,%s,%d,%s,%s,%s,%s,%zu\n", m.id.c_str(), m.program.c_str(), m.unit.c_str(),
                     m.higher_is_better ? 1 : 0, have ? decimal_text(m.median).c_str() : "", m.runs,
                     have ? decimal_text(m.median).c_str() : "", have ? decimal_text(m.min).c_str() : "",
                     have ? decimal_text(m.max).c_str() : "", have ? decimal_text(m.cv).c_str() : "",
                     m.values.size());
    }
}

void write_lava(FILE *out, const suite_results &r)
{
    // One verdict per program, then every figure: the median of its runs, passing when every run of
    // its program was valid.
    for (const program_info &info : folder_rows(r)) {
        const std::string program(info.name);
        std::fprintf(out, "%s-valid %s\n", program.c_str(), program_valid(r, program) ? "pass" : "fail");
    }
    for (const metric &m : r.metrics) {
        // A figure passes only when every run of its program was valid and it has at least one
        // value.
        const bool pass = program_valid(r, m.program) && !m.values.empty();
        std::fprintf(out, "%s %s", m.id.c_str(), pass ? "pass" : "fail");
        // With no values, the line ends after the verdict: no number and no unit.
        if (!m.values.empty()) {
            std::fprintf(out, " %s", decimal_text(m.median).c_str());
            if (!m.unit.empty())
                std::fprintf(out, " %s", m.unit.c_str());
        }
        std::fprintf(out, "\n");
    }
}

// Keeps calling write_some until every byte of text is out. Because write_some is passed in, the
// function can be driven by ::write or by any function with the same shape.
std::string write_all(int fd, const std::string &text, const char *what, write_function write_some)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write_some(fd, text.data() + done, text.size() - done);
        // A call interrupted by a signal is retried from the same offset.
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 is treated as an error, since otherwise the loop would spin forever
        // without progress. errno is read only when n is negative.
        if (n <= 0)
            return std::string("cannot write ") + what + ": " + (n < 0 ? std::strerror(errno) : "nothing written");
        done += static_cast<size_t>(n);   // a short write goes on with the rest
    }
    return {};
}
