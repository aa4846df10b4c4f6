// read_status.cpp - the readers of the files run-suite leaves beside a report: the exit status,
// explained as a shell would, and the sensor readings before and after the run.
#include <cstdint>      // int32_t, int64_t, uint64_t
#include <map>          // std::map
#include <string>       // std::string
#include <utility>      // std::pair
#include <vector>       // std::vector
#include "programs.h"
#include "records.h"
#include "suite_text.h"

// Accepts only a text of two to four characters ending in a newline, whose body parse_unsigned
// reads as at most 255, the range of an exit status: "0\n" gives 0, while "256\n" or "12" without
// a newline fail. The returned text is empty on success; on failure status is left as it was.
std::string read_status(const std::string &text, int32_t &status)
{
    uint64_t value = 0;
    if (text.size() < 2 || text.back() != '\n' || text.size() > 4 ||
        !parse_unsigned(std::string_view(text).substr(0, text.size() - 1), value) || value > 255)
        return "not an exit status";
    // The cast loses nothing because value was checked to be at most 255 above.
    status = static_cast<int32_t>(value);
    return {};
}

namespace {

// Signal names of Linux, by number; 32 to 64 are the real-time signals.
const char *const signal_names[] = {
    "",     "HUP",  "INT",    "QUIT", "ILL",  "TRAP", "ABRT", "BUS",  "FPE",    "KILL", "USR1",
    "SEGV", "USR2", "PIPE",   "ALRM", "TERM", "STKFLT", "CHLD", "CONT", "STOP", "TSTP", "TTIN",
    "TTOU", "URG",  "XCPU",   "XFSZ", "VTALRM", "PROF", "WINCH", "IO",  "PWR",  "SYS",
};
// Statuses up to 128 + 64 are read as signals; only numbers below 32 have a name in signal_names,
// whose 32 entries run from 0 to 31.
constexpr int32_t last_signal = 64;

// Texts by which a loader, an emulator or a shell says that a program could not be started.
const char *const start_errors[] = {
    "Could not open '", "error while loading shared libraries", "not found", "Exec format error",
    "Permission denied", "cannot execute", "No such file or directory",
};

}  // namespace

// Follows the shell's convention: 126 and 127 for a program that could not run, 128 + n for death
// by signal n. For example, 139 gives n = 11 and "killed by signal 11 (SEGV)", and 160 gives n =
// 32 and "real-time". Status 132 (signal 4) is tested before the general signal branch, so it
// reads "illegal instruction" instead.
std::string explain_status(const std::string &program, int32_t status, const std::string &err)
{
    std::string text = "the program ended with status " + std::to_string(status);
    if (status == 126)
        text += ": could not execute";
    else if (status == 127)
        text += ": not found";
    else if (status == 128 + 4) {
        // What the processor must offer, for a program of the suite.
        const program_info *info = find_program(program);
        // When find_program returns null, only the generic text is given and no requirement is
        // named.
        text += ": illegal instruction";
        if (info != nullptr)
            text += ": this build needs " + std::string(info->needs);
    }
    else if (status > 128 && status - 128 <= last_signal) {
        const int32_t n = status - 128;
        // Here n lies between 1 and 64 because status is above 128, so any n below 32 indexes
        // within the table.
        const std::string name = n < 32 ? signal_names[n] : "real-time";
        text += ": killed by signal " + std::to_string(n) + " (" + name + ")";
    }
    // This runs for every status, 0 included. Only the first standard-error line containing any
    // start-error text is appended, and the scan stops there; "not found" matches as a substring
    // anywhere in a line.
    for (const std::string &line : split_lines(err)) {
        for (const char *e : start_errors)
            if (line.find(e) != std::string::npos)
                return text + "; its standard error says: " + excerpt(line);
    }
    return text;
}

namespace {

// "before_cpu3_khz": when (before or after), kind ("cpu" or "thermal_zone") and index.
struct sensor_key {
    bool before;
    std::string kind;
    uint64_t index;
};

// Splits a key such as "before_cpu3_khz" into before = true, kind "cpu" and index 3, or
// "after_thermal_zone0_mC" into before = false, kind "thermal_zone" and index 0. Any other prefix,
// or a kind paired with the other unit, is rejected.
bool parse_key(const std::string &key, sensor_key &k)
{
    std::string_view rest = key;
    if (rest.starts_with("before_")) {
        k.before = true;
        rest.remove_prefix(7);
    } else if (rest.starts_with("after_")) {
        k.before = false;
        rest.remove_prefix(6);
    } else {
        return false;
    }
    std::string_view unit;
    if (rest.starts_with("cpu") && rest.ends_with("_khz")) {
        k.kind = "cpu";
        unit = "_khz";
    } else if (rest.starts_with("thermal_zone") && rest.ends_with("_mC")) {
        k.kind = "thermal_zone";
        unit = "_mC";
    } else {
        return false;
    }
    // This keeps the length passed to substr from wrapping below zero when the kind and unit
    // together are longer than what remains of the key.
    if (rest.size() < k.kind.size() + unit.size())
        return false;
    const std::string_view index = rest.substr(k.kind.size(), rest.size() - k.kind.size() - unit.size());
    // The index is limited to six characters and must also be accepted by parse_unsigned.
    return index.size() <= 6 && parse_unsigned(index, k.index);
}

}  // namespace

// Returns the fault of the first bad line, or empty. A drop in frequency only sets warning, so it
// never turns the readings into a fault. An empty text passes with no readings.
std::string read_sensors(const std::string &text, std::string &warning)
{
    warning.clear();
    if (!text.empty() && text.back() != '\n')
        return "truncated sensor readings (no newline at the end)";
    // Duplicates are detected by the key text before '=', not by the parsed index.
    std::map<std::string, bool> seen;
    std::map<uint64_t, int64_t> cpu_before;
    std::vector<std::pair<uint64_t, int64_t>> cpu_after;   // in file order
    for (const std::string &line : split_lines(text)) {
        const size_t eq = line.find('=');
        sensor_key k{};
        if (eq == std::string::npos || !parse_key(line.substr(0, eq), k))
            return "not a sensor reading: " + excerpt(line);
        const std::string_view value = std::string_view(line).substr(eq + 1);
        int64_t v = 0;
        if (k.kind == "cpu") {
            uint64_t khz = 0;
            // A frequency above 1000000000 kHz is rejected; temperatures only have to fit
            // parse_int32.
            if (!parse_unsigned(value, khz) || khz > 1000000000u)
                return "not a frequency in kHz: " + excerpt(line);
            v = static_cast<int64_t>(khz);
        } else {
            int32_t mc = 0;
            if (!parse_int32(value, mc))
                return "not a temperature in millidegrees: " + excerpt(line);
            v = mc;
        }
        // The key is marked only after its value has parsed, so a line that is both repeated and
        // malformed is reported as malformed.
        bool &given = seen[line.substr(0, eq)];
        if (given)
            return "a reading given twice: " + excerpt(line);
        given = true;
        // Only cpu readings are kept for comparison; thermal readings are checked for form and
        // repeats and then dropped.
        if (k.kind == "cpu" && k.before)
            cpu_before[k.index] = v;
        else if (k.kind == "cpu")
            cpu_after.emplace_back(k.index, v);
    }
    // Walks the after-readings in file order and reports only the first cpu whose frequency fell.
    // For example, cpu2 at 1800000 before and 1200000 after gives "possibly throttled: cpu2
    // 1800000 -> 1200000 kHz during the run". A cpu with no before reading is skipped.
    for (const auto &[cpu, after] : cpu_after) {
        const auto before = cpu_before.find(cpu);
        if (before != cpu_before.end() && after < before->second) {
            warning = "possibly throttled: cpu" + std::to_string(cpu) + " " + std::to_string(before->second) + " -> " +
                      std::to_string(after) + " kHz during the run";
            break;
        }
    }
    return {};
}
