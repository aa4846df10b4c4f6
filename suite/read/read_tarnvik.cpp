// read_tarnvik.cpp - the readers of tarnvik's two reports: the accuracy lines on standard output
// and the timing table with the rating on standard error.
#include <algorithm>    // std::min
#include <cstdio>       // std::snprintf
#include <string>       // std::string
#include <vector>       // std::vector
#include "records.h"
#include "suite_text.h"

namespace {

// Both readers require this as the first line of their report.
constexpr const char banner[] = "Rolled Double Precision Tarnvik";
// The third line of the standard-output report, after an empty second line.
constexpr const char accuracy_header[] =
    "     norm. resid      resid           machep         x[0]-1        x[n-1]-1";

// Uses "%g" for fault messages, so 2.5 prints as "2.5" and 1e-20 as "1e-20".
std::string format_double(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// The blank-separated words of a line.
std::vector<std::string> words(const std::string &line)
{
    std::vector<std::string> w;
    size_t pos = 0;
    while (pos < line.size()) {
        // Only blanks separate words; a tab stays inside a word.
        const size_t start = line.find_first_not_of(' ', pos);
        if (start == std::string::npos)
            break;
        // find returns npos for the last word, and min clamps it to the line's end.
        const size_t end = std::min(line.find(' ', start), line.size());
        w.push_back(line.substr(start, end - start));
        pos = end;
    }
    return w;
}

// Only these four spellings are caught. They are tested before parsing so that non-finite figures
// get their own fault rather than "malformed".
bool not_a_number(const std::string &word)
{
    return word == "nan" || word == "-nan" || word == "inf" || word == "-inf";
}

}  // namespace

// The report must be exactly four lines: banner, empty line, header, accuracy line, with a final
// newline. The checks run in order, so the first failing step names the fault: no banner, too few
// lines, a wrong second or third line, no figures, then extra lines or a last line cut short.
report_reading read_tarnvik_out(const std::string &program, const std::string &out)
{
    report_reading r;
    const std::vector<std::string> lines = split_lines(out);
    const bool have_banner = !lines.empty() && lines[0] == banner;
    const bool have_header = lines.size() >= 3 && lines[2] == accuracy_header;
    if (!have_banner) {
        r.fault = "not a tarnvik report (no banner, no accuracy lines)";
        return r;
    }
    if (lines.size() <= 2) {
        r.fault = "truncated report (no accuracy lines)";
        return r;
    }
    if (!lines[1].empty() || !have_header) {
        // Names the second line when it is not empty; otherwise the third, the header, is the one
        // that failed.
        r.fault = "malformed line: " + excerpt(lines[1].empty() ? lines[2] : lines[1]);
        return r;
    }
    if (lines.size() == 3) {
        r.fault = "truncated report (no accuracy figures)";
        return r;
    }
    if (lines.size() > 4 || out.back() != '\n') {
        r.fault = lines.size() > 4 ? "two reports in one file, or a line after the accuracy figures: " + excerpt(lines[4])
                                   : "truncated report (accuracy figures cut short)";
        return r;
    }
    // Normalised residual, residual, machine epsilon, x[0]-1, x[n-1]-1, as "%8.1f" and four "%16.8e".
    const std::string &line = lines[3];
    const std::vector<std::string> w = words(line);
    if (w.size() != 5) {
        r.fault = "malformed accuracy line: " + excerpt(line);
        return r;
    }
    for (const std::string &word : w)
        if (not_a_number(word)) {
            r.fault = "accuracy figures not finite: " + excerpt(line);
            return r;
        }
    double v[5];
    bool ok = parse_fixed(w[0], 1, v[0]);
    for (size_t i = 1; i < 5; ++i)
        ok = ok && parse_exponent(w[i], 8, v[i]);
    if (ok) {
        char text[160];
        // Reprinting the parsed values and comparing the whole line enforces the program's exact
        // widths. For example, 1.7 must appear as two blanks, then "     1.7" (8 wide), then six
        // blanks, then four 16-wide exponent fields with nothing between them.
        std::snprintf(text, sizeof text, "  %8.1f      %16.8e%16.8e%16.8e%16.8e", v[0], v[1], v[2], v[3], v[4]);
        ok = line == text;
    }
    if (!ok) {
        r.fault = "malformed accuracy line: " + excerpt(line);
        return r;
    }
    // Both residual samples are pushed before the range checks, so a faulted reading still carries
    // them.
    r.samples.push_back({program + "-norm-resid", "normalised residual", "", false, v[0]});
    r.samples.push_back({program + "-resid", "largest residual", "", false, v[1]});
    // The range fault takes precedence; the bound residual_bound is compared only when all three
    // figures are in range.
    if (v[0] < 0.0 || v[1] < 0.0 || v[2] <= 0.0)
        r.fault = "accuracy figures out of range (residuals below 0 or machine epsilon not above 0): " + excerpt(line);
    else if (v[0] > residual_bound)
        r.fault = "normalised residual " + format_double(v[0]) + " above the bound " + format_double(residual_bound);
    return r;
}

// Finds the single rating line and checks it exactly, then requires the whole shape: banner first,
// 15 lines, rating last, and a final newline.
report_reading read_tarnvik_err(const std::string &program, const std::string &err)
{
    report_reading r;
    const std::vector<std::string> lines = split_lines(err);
    const bool have_banner = !lines.empty() && lines[0] == banner;
    // The banner, an empty line, 13 lines of the table and the rating line last.
    constexpr size_t report_lines = 15;
    size_t rating_at = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].starts_with("Rolled Double  Precision "))
            continue;
        // A second rating line anywhere is a fault before any other check.
        if (rating_at != lines.size()) {
            r.fault = "two reports in one file (a second rating line)";
            return r;
        }
        rating_at = i;
    }
    if (rating_at == lines.size()) {
        r.fault = have_banner ? "truncated report (no rating line)" : "not a tarnvik report (no banner, no rating line)";
        return r;
    }
    const std::string &line = lines[rating_at];
    const std::string prefix = "Rolled Double  Precision ";
    const size_t end = line.find(" Kflops ; 10 Reps ");
    int32_t kflops = 0;
    // The suffix " Kflops ; 10 Reps " is 18 characters long, so this demands that it end the line.
    bool ok = end != std::string::npos && end + 18 == line.size();
    if (ok) {
        // For "Rolled Double  Precision  1234 Kflops ; 10 Reps " the field is " 1234", and its
        // digits give 1234; reprinting with "%5d" restores " 1234", so the line matches.
        const std::string field = line.substr(prefix.size(), end - prefix.size());
        const size_t digits = field.find_first_not_of(' ');
        ok = digits != std::string::npos && parse_int32(std::string_view(field).substr(digits), kflops);
        if (ok) {
            char text[80];
            std::snprintf(text, sizeof text, "Rolled Double  Precision %5d Kflops ; 10 Reps ", kflops);
            ok = line == text;
        }
    }
    if (!ok) {
        r.fault = "malformed rating line: " + excerpt(line);
        return r;
    }
    // The shape is checked only once the rating line itself has passed, so a malformed rating is
    // reported first.
    if (!have_banner || rating_at + 1 != report_lines || lines.size() != report_lines || err.back() != '\n') {
        r.fault = !have_banner ? "not a tarnvik report (no banner before the rating line)"
                               : "malformed report (" + std::to_string(lines.size()) + " lines, not " +
                                     std::to_string(report_lines) + " ending with the rating line)";
        return r;
    }
    // The sample is pushed before the plausibility checks. A rating of 2147483647, the largest
    // int32_t, is taken as saturated.
    r.samples.push_back({program + "-kflops", "rating", "Kflops", true, static_cast<double>(kflops)});
    if (kflops <= 0)
        r.fault = "implausible rating " + std::to_string(kflops) + " Kflops";
    else if (kflops >= 2147483647)
        r.fault = "rating saturated: the measured CPU time was 0";
    // The verdict is set even when a fault was recorded above.
    r.verdict = std::to_string(kflops) + " Kflops";
    return r;
}
