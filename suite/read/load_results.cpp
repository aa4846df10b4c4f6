// load_results.cpp - the results-folder loader: the context, every run's files, and the folder's
// problems as lines for standard error.
#include <cstdint>      // int32_t, uint64_t
#include <filesystem>   // std::filesystem::is_directory, canonical
#include <algorithm>    // std::find, std::min
#include <map>          // std::map
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <system_error> // std::error_code
#include <utility>      // std::move, std::pair
#include <vector>       // std::vector
#include "load_results.h"
#include "programs.h"
#include "suite_results.h"   // aggregate
#include "suite_text.h"

std::string context_value(const suite_results &results, const std::string &key)
{
    for (const auto &kv : results.context)
        if (kv.first == key)
            return kv.second;
    return {};
}

emulation emulation_of(const suite_results &results)
{
    emulation e;
    // The runner's program, without its folder and its options.
    const std::string runner = context_value(results, "runner");
    const std::string command = runner.substr(0, runner.find(' '));
    const std::string program = command.substr(command.rfind('/') + 1);
    const std::string board = context_value(results, "emulator");
    if (program.starts_with("qemu")) {
        // qemu's user mode on a host (run-suite then also names it as the emulator).
        e.emulated = true;
        e.emulator = excerpt(program);
        e.host = excerpt(context_value(results, "machine"));
    } else if (!board.empty() && board != "none") {
        // The board itself is emulated: its machine is the emulated one, not the host.
        e.emulated = true;
        e.emulator = excerpt(board);
    }
    return e;
}

namespace {

// A file of run-suite that holds exactly one line of text.
bool one_line(const std::string &text)
{
    if (text.size() < 2 || text.back() != '\n')
        return false;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7f)
            return false;   // a newline too: more than one line
    }
    return true;
}

// A veskrane run's reported time against the elapsed time run-suite measured on a clock that does
// not step: a step of the wall clock during the run makes its rate meaningless. A folder of an
// older run-suite has no elapsed time and nothing to compare with.
std::string check_clock(const std::string &out, const std::string &elapsed_text, bool have)
{
    if (!have)
        return {};
    double elapsed = 0.0;
    const std::string fault = read_elapsed(elapsed_text, elapsed);
    return fault.empty() ? clock_step(out, elapsed) : fault;
}

// The standard output of the programs of a group within one repetition: group -> the first text read.
using group_outputs = std::map<std::string_view, std::string>;

// The instances the context lists for each row of instances, as "ROW:INSTANCE", in order. An
// instance is a short word of lower-case letters and digits, each once; a list with another word is
// a fault of the context, and its row is not read.
std::vector<std::string> instances_of(suite_results &results)
{
    std::vector<std::string> all;
    for (const program_info &program : instanced_programs) {
        const std::string value = context_value(results, std::string(program.instances_key));
        std::vector<std::string> words;
        bool sound = true;
        size_t at = 0;
        while (sound && at < value.size()) {
            const size_t end = std::min(value.find(' ', at), value.size());
            const std::string word = value.substr(at, end - at);
            sound = !word.empty() && word.size() <= 16 && words.size() < 64 &&
                    std::find(words.begin(), words.end(), word) == words.end();
            for (const char c : word)
                sound = sound && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
            words.push_back(word);
            at = end + 1;
        }
        if (!sound || (!value.empty() && value.back() == ' ')) {
            results.problems.push_back({"context", std::string(program.instances_key) + " is not a list of instances: " +
                                                       excerpt(value), {}, {}, 0});
            continue;
        }
        for (const std::string &word : words)
            all.push_back(std::string(program.name) + ':' + word);
    }
    return all;
}

// Loads one run of one program, noting every fault against the file it comes from.
void load_run(suite_results &results, const folder_reader &read, const program_info &info, int32_t rep,
              group_outputs &groups, const std::string &instance = {})
{
    const std::string program(info.name);
    // An instance reads as its program and names its files and figures after it.
    const std::string reader(instance.empty() ? info.name : info.reads_as);
    const std::string stem = instance.empty() ? program : reader + "-" + instance;
    const std::string base = stem + "-" + std::to_string(rep);
    program_run run{program, rep, true, {}, {}};
    run.instance = instance;
    auto fail = [&](const std::string &suffix, const std::string &message) {
        if (run.valid)
            run.verdict = message;
        run.valid = false;
        results.problems.push_back({base + suffix, message, stem, suffix, rep});
    };
    auto finish = [&] {
        if (run.valid && run.verdict.empty())
            run.verdict = "valid";
        if (!run.valid)
            run.accepted.clear();
        results.runs.push_back(run);
    };
    // A missing file is a fault of its own kind; a refused one names why.
    auto fetch = [&](const std::string &suffix, bool required, bool &have) {
        file_text f = read(base + suffix);
        have = f.state == file_text::ok;
        if (f.state == file_text::refused)
            fail(suffix, f.fault);
        else if (f.state == file_text::missing && required)
            fail(suffix, "missing");
        return std::move(f.text);
    };
    bool have = false;

    // run-suite found before the run that the program cannot start here: that is the verdict.
    const std::string notrun = fetch(".notrun", false, have);
    if (have) {
        fail(".notrun", one_line(notrun) && notrun.size() <= 1024 ? notrun.substr(0, notrun.size() - 1)
                                                                  : "not a one-line reason: " + excerpt(notrun));
        return finish();
    }
    if (!run.valid)
        return finish();

    // Stopped at its time limit: the report is cut short and the status is that of the stop.
    const std::string timeout = fetch(".timeout", false, have);
    if (!run.valid)
        return finish();
    if (have) {
        uint64_t limit = 0;
        if (one_line(timeout) && parse_unsigned(std::string_view(timeout).substr(0, timeout.size() - 1), limit))
            fail(".timeout", "timed out after " + std::to_string(limit) + " s");
        else
            fail(".timeout", "not a time limit in seconds: " + excerpt(timeout));
        bool have_status = false;
        const std::string status_text = fetch(".status", true, have_status);
        int32_t status = 0;
        if (have_status && !read_status(status_text, status).empty())
            fail(".status", "not an exit status");
        return finish();
    }

    // Stopped by run-suite for another cause (output past its cap, processes left behind).
    const std::string stopped = fetch(".stopped", false, have);
    if (have || !run.valid) {
        if (have)
            fail(".stopped", read_stopped(stopped));
        return finish();
    }

    bool have_out = false, have_err = false, have_status = false;
    const bool reads_err = reads_stream(info, run_stream::err);
    const std::string out = fetch(".stdout", true, have_out);
    const std::string err = fetch(".stderr", reads_err, have_err);

    if (have_out && (have_err || !reads_err)) {
        // Each reader's figures in table order; the faults in the order of the files.
        std::string out_fault, err_fault;
        for (const stream_reader &r : info.readers) {
            const bool from_out = r.stream == run_stream::out;
            report_reading reading = r.read(reader, from_out ? out : err, results.quick);
            for (sample &one : reading.samples)
                one.id = stem + one.id.substr(std::min(reader.size(), one.id.size()));
            run.samples.insert(run.samples.end(), reading.samples.begin(), reading.samples.end());
            if (!reading.verdict.empty())
                run.verdict = reading.verdict;
            if (!reading.accepted.empty())
                run.accepted = reading.accepted;
            std::string &fault = from_out ? out_fault : err_fault;
            if (fault.empty())
                fault = reading.fault;
        }
        if (!out_fault.empty())
            fail(".stdout", out_fault);
        if (!err_fault.empty())
            fail(".stderr", err_fault);
        // Builds of the same code compute the same values, so their outputs must agree byte for byte.
        if (!info.group.empty() && out_fault.empty()) {
            const auto [at, first] = groups.try_emplace(info.group, out);
            if (!first && at->second != out)
                fail(".stdout", std::string(info.group_fault));
        }
        // veskrane reports its own time: a wall-clock step during its run shows against run-suite's.
        if (reader == "veskrane") {
            const std::string elapsed = fetch(".elapsed", false, have);
            const std::string step = check_clock(out, elapsed, have);
            if (!step.empty())
                fail(".elapsed", step);
        }
    }
    const std::string status_text = fetch(".status", true, have_status);
    if (have_status) {
        int32_t status = 0;
        std::string fault = read_status(status_text, status);
        if (fault.empty() && status != 0)
            fault = explain_status(program, status, err);
        if (!fault.empty()) {
            const bool report_fault = !run.valid;
            fail(".status", fault);
            // A program that did not end well explains its report better than the report does.
            if (report_fault && status != 0)
                run.verdict = fault;
        }
    }
    const std::string sensors = fetch(".sensors", false, have);
    if (have) {
        std::string warning;
        const std::string fault = read_sensors(sensors, warning);
        if (!fault.empty())
            fail(".sensors", fault);
        else if (!warning.empty())
            run.warnings.push_back(warning);
    }
    // What the board did beside the run; a suspect run still counts, and says why.
    const std::string conditions = fetch(".conditions", false, have);
    if (have) {
        const std::string fault = read_conditions(conditions, run.conditions);
        if (!fault.empty()) {
            fail(".conditions", fault);
        } else {
            run.have_conditions = true;
            run.suspect = suspect_conditions(run.conditions);
        }
    }
    finish();
}

}  // namespace

std::string load_folder(const std::string &dir, const folder_reader &read, suite_results &results)
{
    results = suite_results{};
    results.dir = dir;
    results.folder = dir;
    const file_text context = read("context");
    if (context.state == file_text::missing)
        return dir + ": no results here (no context file)";
    if (context.state == file_text::refused)
        return dir + "/context: " + context.fault;
    if (!context.text.empty() && context.text.back() != '\n')
        return dir + "/context: not a suite context file (cut short: no newline at the end)";
    for (const std::string &line : split_lines(context.text)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0)
            return dir + "/context: not a suite context file (line without key=value)";
        const std::string key = line.substr(0, eq);
        for (const auto &kv : results.context)
            if (kv.first == key)
                return dir + "/context: not a suite context file (" + excerpt(key) + " given twice)";
        results.context.emplace_back(key, line.substr(eq + 1));
    }
    uint64_t n = 0;
    if (!parse_unsigned(context_value(results, "repeats"), n) || n < 1 || n > static_cast<uint64_t>(max_repeats))
        return dir + "/context: no valid repeats= entry";
    results.repeats = static_cast<int32_t>(n);
    results.quick = context_value(results, "quick") == "1";
    const std::pair<const char *, std::string *> extras[] = {{"cpuinfo.txt", &results.cpuinfo},
                                                             {"build-info.txt", &results.build_info}};
    for (const auto &[name, text] : extras) {
        const file_text f = read(name);
        if (f.state == file_text::refused)
            results.problems.push_back({name, f.fault, {}, {}, 0});
        *text = f.text;
    }

    // run-suite leaves this mark when it ends before the folder is complete.
    const file_text incomplete = read("incomplete");
    if (incomplete.state != file_text::missing)
        results.problems.push_back({"incomplete",
                                    incomplete.state == file_text::ok ? "the suite did not finish: " + read_stopped(incomplete.text)
                                                                      : incomplete.fault,
                                    {}, {}, 0});

    const std::vector<std::string> instances = instances_of(results);
    for (int32_t rep = 1; rep <= results.repeats; ++rep) {
        group_outputs groups;
        for (const program_info &program : suite_programs)
            load_run(results, read, program, rep, groups);
        for (const program_info &program : instanced_programs)
            for (const std::string &instance : instances)
                if (instance.starts_with(std::string(program.name) + ':'))
                    load_run(results, read, program, rep, groups, instance.substr(program.name.size() + 1));
    }
    add_instance_figures(results);
    aggregate(results);
    return {};
}

std::string load_results(const std::string &dir, suite_results &results)
{
    results = suite_results{};
    results.dir = dir;
    std::error_code error;
    if (!std::filesystem::is_directory(dir, error))
        return dir + ": no such results folder";
    const std::string message =
        load_folder(dir, [&](const std::string &name) { return read_results_file(dir + "/" + name); }, results);
    // What is published names the folder the same way from wherever suite-report was started.
    const std::filesystem::path canonical = std::filesystem::canonical(dir, error);
    results.folder = error ? dir : canonical.string();
    return message;
}

std::vector<std::string> problem_lines(const suite_results &results)
{
    struct group {
        const problem *first;
        std::vector<int32_t> reps;
    };
    std::vector<group> groups;
    std::map<std::string, size_t> index;   // program, kind of file and message -> group
    for (const problem &p : results.problems) {
        if (p.rep <= 0) {
            groups.push_back({&p, {p.rep}});
            continue;
        }
        const std::string key = p.program + '\0' + p.suffix + '\0' + p.message;
        const auto [at, fresh] = index.try_emplace(key, groups.size());
        if (fresh)
            groups.push_back({&p, {p.rep}});
        else
            groups[at->second].reps.push_back(p.rep);
    }
    std::vector<std::string> lines;
    for (const group &g : groups) {
        const problem &p = *g.first;
        if (g.reps.size() == 1) {
            lines.push_back(results.dir + "/" + p.file + ": " + p.message);
            continue;
        }
        // One line for a fault that several runs share, with the runs it concerns.
        std::string runs;
        const size_t n = g.reps.size();
        if (static_cast<size_t>(g.reps.back() - g.reps.front()) + 1 == n) {
            runs = std::to_string(g.reps.front()) + " to " + std::to_string(g.reps.back());
        } else {
            for (size_t i = 0; i < n && i < 5; ++i)
                runs += (i ? ", " : "") + std::to_string(g.reps[i]);
            if (n > 5)
                runs += " and " + std::to_string(n - 5) + " more";
        }
        lines.push_back(results.dir + "/" + p.program + "-R" + p.suffix + ": " + p.message + " (" +
                        std::to_string(n) + " runs, R = " + runs + ")");
    }
    return lines;
}
