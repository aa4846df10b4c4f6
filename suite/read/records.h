// records.h - what the readers make of a results folder: one run's figures and verdict, the folder's
// problems, the figures over repeated runs, the whole folder; and the readers themselves.
#pragma once
#include <cstdint>      // int32_t, uint64_t
#include <string>       // std::string
#include <utility>      // std::pair
#include <vector>       // std::vector

// The normalised residual a sound double-precision build may print; the problem prints 1.7 on
// every correct build, a broken floating-point unit gives orders of magnitude more.
constexpr double residual_bound = 10.0;

// One measured figure of one run.
struct sample {
    std::string id;          // stable single-token name, the same on every machine and build
    std::string label;       // short human description
    std::string unit;        // single token, empty for a pure number
    bool higher_is_better;
    double value;
};

// What one reader made of one report: its figures, and the first fault (empty when valid).
struct report_reading {
    std::vector<sample> samples;
    std::string fault;
    std::string verdict;     // the program's own verdict text where it has one
    std::string accepted;    // why a result with a reported error still counts, where one does
};

// A fault of the folder, named by the file it concerns.
struct problem {
    std::string file;        // the file's name within the folder
    std::string message;
    std::string program;     // the stem of the run's files (PROGRAM or PROGRAM-INSTANCE); empty for the folder's
    std::string suffix;      // the kind of run file: ".stdout", ".status", ...
    int32_t rep = 0;         // the repetition of the run, 0 for a file of the folder itself
};

// What run-suite saw around one run (NAME-R.conditions): the board's processor ticks over the run
// (all processors together) by kind, the run's own (the suite's children: the program's process
// tree), pages swapped, and the kinds of new kernel log lines ("none", "unreadable", or some of oom,
// thermal, mce, lockup joined by commas). The shares are of all processors' time.
struct run_conditions {
    uint64_t processors = 0, cpu_ticks = 0, busy_ticks = 0, sys_ticks = 0, iowait_ticks = 0;
    uint64_t own_ticks = 0, own_sys_ticks = 0, swap_in = 0, swap_out = 0;
    uint64_t own_cores = 0;    // the most processors the run's own processes can keep busy
    std::string kernel_log;
    double other_pct = 0.0;    // busy time that is not the run's own (at most its processors' share)
    double sys_pct = 0.0;      // system time that is not the run's own
    double iowait_pct = 0.0;
};

// The limits of a clean run, in percent of all processors' time: past one the run is suspect.
constexpr double other_cpu_limit_pct = 5.0;
constexpr double sys_limit_pct = 5.0;
constexpr double iowait_limit_pct = 5.0;

// One run of one program.
struct program_run {
    std::string program;
    int32_t rep;             // 1-based repetition
    bool valid;
    std::string verdict;
    std::vector<sample> samples;
    std::string accepted = {};               // see report_reading
    std::vector<std::string> warnings = {};  // e.g. a frequency that dropped during the run
    bool have_conditions = false;            // run-suite recorded the run's conditions
    run_conditions conditions = {};
    std::vector<std::string> suspect = {};   // why its conditions were not clean; the run still counts
    std::string instance = {};               // its instance within a row of instances, e.g. "cpu0"
};

// One figure over all repetitions. Only valid runs count: an invalid run's figure is no measurement.
struct metric {
    std::string id, label, unit, program;
    bool higher_is_better;
    std::vector<double> values;   // one per valid run that produced the figure: its count is the valid runs
    double median, min, max, cv;  // of values; cv: sample standard deviation / mean; 0 for one value
    int32_t runs = 0;             // the runs of its program, valid or not
    std::string instance = {};    // the instance of the runs that give it, within a row of instances
};

// A whole results folder.
struct suite_results {
    std::string dir;         // as given, for messages
    std::string folder;      // the absolute, canonical path, for what is published
    std::vector<std::pair<std::string, std::string>> context;   // the context file, in order
    std::string cpuinfo;
    std::string build_info;
    int32_t repeats = 0;
    bool quick = false;
    std::vector<program_run> runs;
    std::vector<problem> problems;
    std::vector<metric> metrics;
};

// Readers of one report each; pure functions of the text.
report_reading read_veskrane(const std::string &out, bool quick);
report_reading read_memrate(const std::string &out);
report_reading read_tarnvik_out(const std::string &program, const std::string &out);
report_reading read_tarnvik_err(const std::string &program, const std::string &err);

// The exit status file: one line of decimal digits, 0 to 255. Returns an empty string and sets
// status, or the fault.
std::string read_status(const std::string &text, int32_t &status);

// A non-zero exit status explained as a shell would, with the first loader or exec error line of
// the program's standard error where there is one.
std::string explain_status(const std::string &program, int32_t status, const std::string &err);

// The sensors file of a run (frequencies and temperatures before and after it). Returns an empty
// string, with warning set to the throttling warning or empty, or the fault.
std::string read_sensors(const std::string &text, std::string &warning);

// How a run and a folder ended (read_run_end.cpp): the elapsed-time file of a run (seconds on a
// clock that does not step, two decimals), a wall-clock step it shows in veskrane's report (empty
// when none), run-suite's one-line reason for stopping a run, and the mark of an unfinished suite.
std::string read_elapsed(const std::string &text, double &seconds);
std::string clock_step(const std::string &veskrane_out, double elapsed);
std::string read_stopped(const std::string &text);

// Reads a conditions file strictly (every key once, whole numbers, parts within their whole).
// Returns an empty string, or the fault.
std::string read_conditions(const std::string &text, run_conditions &conditions);

// Why a run with these conditions is suspect, one reason each; empty for a clean run.
std::vector<std::string> suspect_conditions(const run_conditions &conditions);
