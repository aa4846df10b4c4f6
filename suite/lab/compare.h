// compare.h - two results folders side by side: what differs between them, every figure judged
// from the valid runs only with a significance test and a relative threshold, and the gate.
#pragma once
#include <cstdint>   // int32_t
#include <cstdio>    // FILE
#include <string>    // std::string
#include <vector>    // std::vector
#include "suite_results.h"

struct compare_options {
    double alpha = 0.05;       // level after Benjamini-Hochberg's correction
    double threshold = 0.05;   // relative change of the median below which nothing is claimed
    bool use_suspect = false;  // claims from suspect runs too (runs whose conditions were not clean)
};

enum class compare_verdict {
    better, worse, no_change, too_few_runs, not_comparable, invalid_a, invalid_b, invalid_both
};

// One side of a figure: the values of the program's valid runs.
struct compare_side {
    std::vector<double> values;
    int32_t runs = 0;         // runs of the program
    int32_t valid_runs = 0;   // of which valid
    double median;            // NaN without a value
};

struct figure_comparison {
    std::string id, label, unit, program;
    bool higher_is_better;
    compare_side a, b;
    double ratio;        // median of B / median of A; NaN where undefined
    double p;            // two-sided Mann-Whitney p-value; NaN where no test was made
    double p_adjusted;   // after the correction; NaN outside the corrected family
    compare_verdict verdict;
    std::string reason;
};

// A context item that differs between the folders (both values as recorded, "" when absent).
struct context_difference {
    std::string key, label, a, b;
    bool present_a, present_b;
};

// A program's runs on both sides; regression when B lost what A had.
struct program_comparison {
    std::string program;
    int32_t runs_a, valid_a, runs_b, valid_b;
    std::string fault_a, fault_b;   // the first invalid run's verdict, empty when none
    bool regression;
};

struct comparison {
    compare_options options;
    std::vector<context_difference> differences;
    std::vector<program_comparison> programs;
    std::vector<figure_comparison> figures;
    size_t family = 0;           // figures in the corrected family: medians moved beyond the threshold
    int32_t runs_needed = 0;     // runs per side the level can be reached with
    std::vector<std::string> regressions;   // one line each; empty: the gate passes
    int32_t suspect_a = 0, suspect_b = 0;   // valid runs left out of the claims as suspect
};

// A verdict as the table says it ("B worse"), and as one token ("worse") for JSON and markup.
const char *verdict_text(compare_verdict v);
const char *verdict_token(compare_verdict v);

// Compares folder b with folder a.
comparison compare_results(const suite_results &a, const suite_results &b, const compare_options &options);

// The readable table, and the JSON document with the same content.
void write_comparison(FILE *out, const suite_results &a, const suite_results &b, const comparison &c);
void write_comparison_json(FILE *out, const suite_results &a, const suite_results &b, const comparison &c,
                           const char *suite_version);

// Version of the comparison's JSON layout.
constexpr int compare_schema_version = 1;

// A level or threshold as given on the command line: a plain decimal fraction ("0.05", ".1", "1e-3"
// is refused). Returns false for anything else.
bool parse_fraction(const std::string &text, double &value);
