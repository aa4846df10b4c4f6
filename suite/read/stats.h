// stats.h - the statistics of repeated runs: median and spread, ranks with ties, the two-sided
// Mann-Whitney U test and the corrections for many figures at once (Holm, Benjamini-Hochberg).
#pragma once
#include <cstddef>   // size_t
#include <cstdint>   // int32_t
#include <vector>    // std::vector

// Median of a non-empty list: the middle value, or the mean of the two middle values.
double median(const std::vector<double> &values);

// Median, minimum, maximum and coefficient of variation of a non-empty list.
void describe(const std::vector<double> &values, double &median, double &min, double &max, double &cv);

// The 1-based ranks of the values, tied values sharing the mean of the ranks they span.
std::vector<double> midranks(const std::vector<double> &values);

// The exact null distribution is used while both samples together hold at most this many values;
// beyond it the normal approximation with tie and continuity correction.
constexpr size_t u_exact_limit = 60;

// A two-sided Mann-Whitney U test of sample a against sample b.
struct u_test {
    double u;       // U of sample a: the number of pairs (x of a, y of b) with x > y, ties counting a half
    double p;       // two-sided p-value
    bool exact;     // true: from the exact permutation distribution of U given the ties
};

// Both samples non-empty. Exact: the share of the ways of splitting the pooled ranks into samples
// of these sizes whose rank sum lies at least as far from its mean as the observed one.
u_test mann_whitney(const std::vector<double> &a, const std::vector<double> &b);

// The smallest two-sided p-value samples of these sizes can give (none tied): 2 / C(na + nb, na),
// at most 1.
double smallest_p(size_t na, size_t nb);

// The least number of runs per side, both sides equal, whose smallest p-value is at most alpha
// (0 < alpha < 1).
int32_t runs_needed(double alpha);

// Holm's step-down adjustment: each p-value multiplied by the number of hypotheses not yet
// rejected before it, kept monotone and at most 1. Returns the adjusted values in input order.
std::vector<double> holm(const std::vector<double> &p);

// Benjamini-Hochberg's step-up adjustment: the i-th smallest of m p-values multiplied by m / i,
// then the smallest of those from it upwards, at most 1. Returns the adjusted values in input order.
std::vector<double> benjamini_hochberg(const std::vector<double> &p);
