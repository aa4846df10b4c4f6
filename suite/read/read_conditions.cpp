// read_conditions.cpp - the reader of a run's conditions file: the board's processor time over the
// run by kind, the share the run's own processes took, swapping and new kernel log lines, each
// judged against the limits of a clean run.
#include <algorithm>    // std::min
#include <cstdint>      // uint64_t
#include <cstdio>       // std::snprintf
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <vector>       // std::vector
#include "records.h"
#include "suite_text.h"

namespace {

// The keys of the file, in the order run-suite writes them; each appears exactly once.
constexpr std::string_view number_keys[] = {
    "processors", "cpu_ticks", "busy_ticks", "sys_ticks", "iowait_ticks", "own_ticks", "own_sys_ticks",
    "own_cores", "swap_in", "swap_out",
};
constexpr size_t key_count = std::size(number_keys) + 1;   // and kernel_log

// The kinds of kernel log line run-suite looks for.
constexpr std::string_view log_kinds[] = {"oom", "thermal", "mce", "lockup"};

bool known_log_kind(std::string_view word)
{
    for (std::string_view k : log_kinds)
        if (word == k)
            return true;
    return false;
}

// "none", "unreadable", or known kinds joined by commas, each once.
bool valid_kernel_log(std::string_view value)
{
    if (value == "none" || value == "unreadable")
        return true;
    std::vector<std::string_view> seen;
    while (true) {
        const size_t comma = value.find(',');
        const std::string_view word = value.substr(0, comma);
        if (!known_log_kind(word))
            return false;
        for (std::string_view s : seen)
            if (s == word)
                return false;
        seen.push_back(word);
        if (comma == std::string_view::npos)
            return true;
        value.remove_prefix(comma + 1);
    }
}

// part as a percentage of whole; 0 for an empty whole.
double percent(uint64_t part, uint64_t whole)
{
    return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// a - b, or 0 when b is larger (the run's own time is taken after its window and may lead it).
uint64_t less_floor(uint64_t a, uint64_t b)
{
    return a > b ? a - b : 0;
}

std::string percent_text(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

}  // namespace

std::string read_conditions(const std::string &text, run_conditions &c)
{
    c = {};
    uint64_t values[std::size(number_keys)] = {};
    bool have[key_count] = {};
    if (text.empty() || text.back() != '\n')
        return "not a conditions file: it does not end with a newline";
    for (const std::string &line : split_lines(text)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            return "not a key=value line: " + excerpt(line);
        const std::string_view key = std::string_view(line).substr(0, eq);
        const std::string_view value = std::string_view(line).substr(eq + 1);
        size_t k = 0;
        while (k < std::size(number_keys) && number_keys[k] != key)
            ++k;
        if (k == std::size(number_keys) && key != "kernel_log")
            return "unknown key: " + excerpt(line);
        if (have[k])
            return "repeated key: " + excerpt(line);
        have[k] = true;
        if (k < std::size(number_keys)) {
            if (!parse_unsigned(value, values[k]))
                return "not a whole number: " + excerpt(line);
        } else {
            if (!valid_kernel_log(value))
                return "not a kernel log finding: " + excerpt(line);
            c.kernel_log = std::string(value);
        }
    }
    for (size_t k = 0; k < key_count; ++k)
        if (!have[k])
            return "missing key: " + std::string(k < std::size(number_keys) ? number_keys[k] : "kernel_log");
    c.processors = values[0];
    c.cpu_ticks = values[1];
    c.busy_ticks = values[2];
    c.sys_ticks = values[3];
    c.iowait_ticks = values[4];
    c.own_ticks = values[5];
    c.own_sys_ticks = values[6];
    c.own_cores = values[7];
    c.swap_in = values[8];
    c.swap_out = values[9];
    if (c.processors == 0)
        return "no processors";
    if (c.own_cores == 0 || c.own_cores > c.processors)
        return "the run's processors are not 1 to " + std::to_string(c.processors) + ": " + std::to_string(c.own_cores);
    // The kinds of time are parts of the whole: busy and iowait of all ticks, system of busy.
    if (c.busy_ticks > c.cpu_ticks || c.iowait_ticks > c.cpu_ticks - c.busy_ticks || c.sys_ticks > c.busy_ticks)
        return "the processor times do not add up (busy " + std::to_string(c.busy_ticks) + ", system " +
               std::to_string(c.sys_ticks) + ", iowait " + std::to_string(c.iowait_ticks) + " of " +
               std::to_string(c.cpu_ticks) + " ticks)";
    if (c.own_sys_ticks > c.own_ticks)
        return "the run's system time exceeds its whole time";
    // The run's own time counts at most its processors' share of the window: process times come from
    // the scheduler's clock, the board's from sampled ticks, and an emulator that loses ticks would
    // otherwise hide everything else behind the run.
    const uint64_t own_share = c.cpu_ticks / c.processors * c.own_cores;
    c.other_pct = percent(less_floor(c.busy_ticks, std::min(c.own_ticks, own_share)), c.cpu_ticks);
    c.sys_pct = percent(less_floor(c.sys_ticks, c.own_sys_ticks), c.cpu_ticks);
    c.iowait_pct = percent(c.iowait_ticks, c.cpu_ticks);
    return {};
}

std::vector<std::string> suspect_conditions(const run_conditions &c)
{
    std::vector<std::string> why;
    if (c.other_pct > other_cpu_limit_pct)
        why.push_back(percent_text(c.other_pct) + " % of the CPU used by other processes");
    if (c.sys_pct > sys_limit_pct)
        why.push_back(percent_text(c.sys_pct) + " % of the CPU in the kernel for others");
    if (c.iowait_pct > iowait_limit_pct)
        why.push_back(percent_text(c.iowait_pct) + " % of the CPU waiting for I/O");
    if (c.swap_in != 0 || c.swap_out != 0)
        why.push_back("swapping (" + std::to_string(c.swap_in) + " pages in, " + std::to_string(c.swap_out) +
                      " out)");
    if (c.kernel_log != "none" && c.kernel_log != "unreadable")
        why.push_back("kernel log: " + c.kernel_log);
    return why;
}
