// load_results.h - the results-folder loader: a folder of run-suite into records, and its problems
// as lines for standard error.
#pragma once
#include <cstdint>       // int32_t
#include <functional>    // std::function
#include <string>        // std::string
#include <vector>        // std::vector
#include "records.h"     // suite_results
#include "suite_text.h"  // file_text

// The most repetitions a context file may name.
constexpr int32_t max_repeats = 10000;

// Reads one file of a folder by its name within the folder.
using folder_reader = std::function<file_text(const std::string &name)>;

// Loads a results folder. Returns an empty string on success (faults of the reports are then in
// results.problems), or a one-line message when the folder cannot be used at all.
std::string load_results(const std::string &dir, suite_results &results);

// The same with the files supplied by read (the fuzz targets hand them over from memory).
std::string load_folder(const std::string &dir, const folder_reader &read, suite_results &results);

// The folder's problems as lines for standard error: one per fault, and one with a count for a
// fault that several runs share. Each names its file within the folder as it was given.
std::vector<std::string> problem_lines(const suite_results &results);

// The context value of a key, or an empty string.
std::string context_value(const suite_results &results, const std::string &key);

// Whether the programs ran under an emulator, as the context says: a runner that is qemu (user mode,
// on the host named by the context's machine) or an emulator= key other than none (an emulated board).
struct emulation {
    bool emulated = false;
    std::string emulator;   // the emulator's name, e.g. qemu-arm; empty when not emulated
    std::string host;       // the machine it ran on where the context says; empty otherwise
};
emulation emulation_of(const suite_results &results);
