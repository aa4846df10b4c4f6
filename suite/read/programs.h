// programs.h - the programs of a suite run, one row each: the files read and by which reader, the
// figures, the summary's headline rows, the sweeps, and what the processor must offer.
#pragma once
#include <cstddef>       // size_t
#include <span>          // std::span
#include <string>        // std::string
#include <string_view>   // std::string_view
#include "records.h"     // report_reading

// The output file of a run that a reader reads.
enum class run_stream { out, err };   // PROGRAM-R.stdout, PROGRAM-R.stderr

// A reader of one output file of a run: a pure function of the text.
using stream_read = report_reading (*)(const std::string &program, const std::string &text, bool quick);

struct stream_reader {
    run_stream stream;
    stream_read read;
};

// The summary's columns of the program's name and of a row's text.
constexpr size_t summary_program_width = 13;
constexpr size_t summary_figure_width = 24;

// A row of the summary: one figure, its label there, and the test of the program it comes from
// (empty for a program that makes one measurement); the summary shows "LABEL (TEST)".
struct headline_row {
    std::string_view id;
    std::string_view label;
    std::string_view test;
};

// Figures of one sweep: their ids are the prefix followed by the swept value.
struct figure_sweep {
    std::string_view prefix;
    std::string_view title;
};

struct program_info {
    std::string_view name;
    // The readers, in the order of the figures they give. A fault is noted against the file it
    // concerns; the run's verdict is the last one a reader gives.
    std::span<const stream_reader> readers;
    // Programs of one group print the same standard output (builds of the same code); empty for none.
    std::string_view group;
    std::string_view group_fault;             // the fault when they do not
    std::span<const std::string_view> figures;    // ids of the single figures
    std::span<const figure_sweep> sweeps;         // id prefixes of the sweeps
    std::span<const headline_row> headlines;
    // What its build needs: processor features beyond ARMv7-A (as /proc/cpuinfo names them), the
    // program interpreter (empty for a static program), and the same said for a person.
    std::span<const std::string_view> features;
    std::string_view loader;
    std::string_view needs;
    // A row of runs a folder holds only when run-suite was asked for them: several instances of
    // another program (reads_as), listed by the context key instances_key (e.g. "cpu0 cpu1").
    // An instance's run files are READS_AS-INSTANCE-R.*, its figure ids READS_AS-INSTANCE-... in
    // place of READS_AS-...
    std::string_view reads_as = {};
    std::string_view instances_key = {};
};

// The programs of a suite run, in run order.
extern const std::span<const program_info> suite_programs;

// The rows of instances, in run order: one core and all cores, the block-size sweep.
extern const std::span<const program_info> instanced_programs;

// The row of a program, or nullptr.
const program_info *find_program(std::string_view name);

// True when the stream is read by one of the program's readers.
bool reads_stream(const program_info &program, run_stream stream);
