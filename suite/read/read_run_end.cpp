// read_run_end.cpp - the readers of how a run and a folder ended: the elapsed time run-suite took on
// a clock that does not step, checked against the time veskrane reports, run-suite's reason for
// stopping a run, and the mark of a folder whose suite did not finish.
#include <cstdio>       // std::snprintf
#include <string>       // std::string
#include <string_view>  // std::string_view
#include "records.h"
#include "suite_text.h"

namespace {

// How far veskrane's total time may lie above the elapsed time (the resolution of both clocks), and
// below it (a fixed start-up allowance and a share of the run for a loaded machine or an emulator).
constexpr double clock_ahead_tolerance = 0.5;
constexpr double clock_behind_tolerance = 2.0;
constexpr double clock_behind_share = 0.1;

std::string seconds_text(const char *format, double value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::string read_elapsed(const std::string &text, double &seconds)
{
    if (text.size() < 2 || text.size() > 24 || text.back() != '\n' ||
        !parse_fixed(std::string_view(text).substr(0, text.size() - 1), 2, seconds) || seconds < 0.0)
        return "not an elapsed time in seconds: " + excerpt(text);
    return {};
}

std::string clock_step(const std::string &veskrane_out, double elapsed)
{
    constexpr std::string_view label = "Total time (secs): ";
    double reported = 0.0;
    bool have = false;
    for (const std::string &line : split_lines(veskrane_out)) {
        if (!line.starts_with(label))
            continue;
        if (have || !parse_fixed(std::string_view(line).substr(label.size()), 6, reported))
            return {};   // the report reader names a repeated or malformed line
        have = true;
    }
    if (!have)
        return {};
    // The report's time lies within the elapsed time: at most the two clocks' resolution above it,
    // and below it by the program's start and end, which grow with a slow or loaded machine.
    const double moved = reported - elapsed;
    if (moved <= clock_ahead_tolerance && -moved <= clock_behind_tolerance + clock_behind_share * elapsed)
        return {};
    if (reported > 1e9 || elapsed > 1e9)
        return "the wall clock moved during the run (the report gives " + excerpt(std::to_string(reported)) + " s)";
    return "the wall clock moved by " + seconds_text("%+.0f", moved) + " s during the run (the report gives " +
           seconds_text("%.3f", reported) + " s, the run took " + seconds_text("%.2f", elapsed) + " s)";
}

std::string read_stopped(const std::string &text)
{
    if (text.size() < 2 || text.size() > 1024 || text.back() != '\n')
        return "stopped by run-suite (no reason given)";
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7f)
            return "stopped by run-suite (no reason given)";
    }
    return text.substr(0, text.size() - 1);
}
