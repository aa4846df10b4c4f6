// changepoint.h - change points of a series (E-divisive with means: the energy statistic with
// alpha = 1, a permutation test with a fixed seed, a minimum segment size) and the verdict on a
// series' newest value against the segment before it.
#pragma once
#include <cstddef>   // size_t
#include <cstdint>   // int32_t, uint64_t
#include <vector>    // std::vector

// The fewest points of a segment, and the fewest of a series that is examined at all: below twelve
// points no split is rare enough among the permutations to reach change_alpha.
constexpr size_t change_min_segment = 4;
constexpr size_t change_min_points = 12;
// The permutation test of a candidate: this many permutations, a change when p <= change_alpha.
// A lab examines thousands of series each night, so a chance finding must be rare in each.
constexpr int32_t change_permutations = 999;
constexpr double change_alpha = 0.005;
// A change smaller than this (relative, of the segment medians) is not claimed.
constexpr double change_min_relative = 0.03;
// The permutations start from this seed for every series, so a series gives the same answer
// whatever else is examined with it.
constexpr uint64_t change_seed = 0x5eed5eed2026ull;

// The newest value against the segment before it: significant when p <= newest_alpha, a
// regression when also worse than the noise floor: newest_min_relative, or newest_noise_factor
// times the segment's own relative spread where that is larger. One run is noisier than a
// segment's median and a board has dozens of figures, so the floor is higher than for a change
// point. The rank test can reach that p only with newest_min_points values before it.
constexpr double newest_alpha = 0.05;
constexpr double newest_min_relative = 0.05;
constexpr size_t newest_min_points = 19;
constexpr double newest_noise_factor = 3.0;

struct change_point {
    size_t index;    // the first point of the new segment
    double p;        // the permutation p-value
    double ratio;    // median of the segment from index / median of the segment before it; NaN
                     // where the one before has a median of 0
};

// Q of the energy statistic between x[0, tau) and x[tau, kappa) (alpha = 1): the scaled
// difference of the mean distance between the parts and the mean distances within each part.
// Both parts need two points or more.
double energy_q(const double *x, size_t tau, size_t kappa);

// The change points of a series in order, none for fewer than change_min_points values.
std::vector<change_point> find_change_points(const std::vector<double> &values);

// The median of a non-empty list.
double median_of(std::vector<double> values);

enum class newest_state { too_few, no_change, regression };

struct newest_verdict {
    newest_state state;
    double baseline;   // median of the earlier values
    double change;     // newest / baseline - 1; 0 when the baseline is 0
    double p;          // one-sided: the share of earlier values at least as bad (with the newest)
    double floor;      // the relative change that counts: the larger of newest_min_relative and
                       // newest_noise_factor times 1.4826 MAD / |median| of the earlier values
};

// The newest value against the earlier values of its segment, in the direction of worse.
newest_verdict judge_newest(const std::vector<double> &earlier, double newest, bool higher_is_better);
