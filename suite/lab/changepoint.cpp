// changepoint.cpp - E-divisive with means over one series, and the rank test of a newest value.
#include <algorithm>   // std::max, std::sort, std::swap
#include <cmath>       // std::fabs, std::floor, std::nan
#include <cstddef>     // std::ptrdiff_t
#include "changepoint.h"
#include "stats.h"       // median

double median_of(std::vector<double> values)
{
    return median(values);   // the one median of the suite's statistics
}

double energy_q(const double *x, size_t tau, size_t kappa)
{
    const size_t nx = tau, ny = kappa - tau;
    double between = 0.0, within_x = 0.0, within_y = 0.0;
    for (size_t i = 0; i < kappa; ++i)
        for (size_t j = i + 1; j < kappa; ++j) {
            const double d = std::fabs(x[i] - x[j]);
            if (j < tau)
                within_x += d;
            else if (i >= tau)
                within_y += d;
            else
                between += d;
        }
    const double mx = static_cast<double>(nx), my = static_cast<double>(ny);
    const double e = 2.0 * between / (mx * my) - within_x / (mx * (mx - 1.0) / 2.0) - within_y / (my * (my - 1.0) / 2.0);
    return mx * my / (mx + my) * e;
}

namespace {

struct candidate {
    double q = -1.0;
    size_t tau = 0, kappa = 0;   // within the segment
};

// The best split of one segment y[0, n): every tau and kappa with parts of change_min_segment
// points or more, in O(n^2) from the running sums of each point's distances to those before it.
candidate best_split(const double *y, size_t n, std::vector<double> &sums)
{
    candidate best;
    const size_t m = change_min_segment;
    if (n < 2 * m)
        return best;
    // sums[j * (n + 1) + t]: the distances of point j to points 0 .. t-1.
    sums.assign(n * (n + 1), 0.0);
    for (size_t j = 0; j < n; ++j)
        for (size_t t = 0; t < n; ++t)
            sums[j * (n + 1) + t + 1] = sums[j * (n + 1) + t] + std::fabs(y[t] - y[j]);
    auto before = [&](size_t j, size_t t) { return sums[j * (n + 1) + t]; };
    double within_x = 0.0;
    for (size_t tau = 2; tau <= n - m; ++tau) {
        within_x += before(tau - 1, tau - 1);
        if (tau < m)
            continue;
        double between = 0.0, within_y = 0.0;
        for (size_t kappa = tau + 1; kappa <= n; ++kappa) {
            const size_t j = kappa - 1;
            between += before(j, tau);
            within_y += before(j, j) - before(j, tau);
            if (kappa - tau < m)
                continue;
            const double mx = static_cast<double>(tau), my = static_cast<double>(kappa - tau);
            const double e = 2.0 * between / (mx * my) - within_x / (mx * (mx - 1.0) / 2.0) -
                             within_y / (my * (my - 1.0) / 2.0);
            const double q = mx * my / (mx + my) * e;
            if (q > best.q)
                best = {q, tau, kappa};
        }
    }
    return best;
}

// splitmix64: a small generator whose sequence is the same on every machine.
uint64_t next_random(uint64_t &state)
{
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// A uniform index below n, without the bias of a plain remainder.
size_t random_below(uint64_t &state, size_t n)
{
    const uint64_t bound = static_cast<uint64_t>(n);
    const uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    uint64_t r = 0;
    do
        r = next_random(state);
    while (r >= limit);
    return static_cast<size_t>(r % bound);
}

void shuffle(double *y, size_t n, uint64_t &state)
{
    for (size_t i = n; i > 1; --i) {
        const size_t k = random_below(state, i);
        std::swap(y[i - 1], y[k]);
    }
}

// Whether two segment medians differ by change_min_relative or more; from a median of 0 any
// other value does.
bool relevant(double before, double after)
{
    if (before == 0.0)
        return after != 0.0;
    return std::fabs(after / before - 1.0) >= change_min_relative;
}

double ratio_of(double before, double after)
{
    return before == 0.0 ? std::nan("") : after / before;
}

}  // namespace

std::vector<change_point> find_change_points(const std::vector<double> &values)
{
    std::vector<change_point> found;
    const size_t n = values.size();
    if (n < change_min_points)
        return found;
    std::vector<size_t> bounds = {0, n};   // the segments lie between consecutive bounds
    std::vector<double> sums, shuffled;
    uint64_t state = change_seed;
    for (;;) {
        // The strongest split over all segments.
        candidate best;
        size_t best_segment = 0;
        for (size_t s = 0; s + 1 < bounds.size(); ++s) {
            const candidate c = best_split(values.data() + bounds[s], bounds[s + 1] - bounds[s], sums);
            if (c.q > best.q) {
                best = c;
                best_segment = s;
            }
        }
        if (best.q < 0.0)
            break;
        // How often the segments, each shuffled in itself, give a split as strong. The test stops
        // as soon as the candidate can no longer be significant.
        const int32_t allowed = static_cast<int32_t>(std::floor(change_alpha * (change_permutations + 1) + 1e-9)) - 1;
        int32_t as_strong = 0;
        for (int32_t r = 0; r < change_permutations && as_strong <= allowed; ++r) {
            shuffled = values;
            double strongest = -1.0;
            for (size_t s = 0; s + 1 < bounds.size(); ++s) {
                double *y = shuffled.data() + bounds[s];
                const size_t len = bounds[s + 1] - bounds[s];
                shuffle(y, len, state);
                const candidate c = best_split(y, len, sums);
                strongest = std::max(strongest, c.q);
            }
            if (strongest >= best.q)
                ++as_strong;
        }
        if (as_strong > allowed)
            break;
        const double p = static_cast<double>(as_strong + 1) / static_cast<double>(change_permutations + 1);
        const size_t start = bounds[best_segment];
        const size_t at = start + best.tau;
        const auto part = [&](size_t from, size_t to) {
            return median_of(std::vector<double>(values.begin() + static_cast<std::ptrdiff_t>(from),
                                                 values.begin() + static_cast<std::ptrdiff_t>(to)));
        };
        if (!relevant(part(start, at), part(at, start + best.kappa)))
            break;
        found.push_back({at, p, 0.0});
        bounds.insert(bounds.begin() + static_cast<std::ptrdiff_t>(best_segment + 1), at);
    }
    std::sort(found.begin(), found.end(), [](const change_point &a, const change_point &b) { return a.index < b.index; });
    // The size of each change between the final segments on either side of it.
    for (size_t i = 0; i < found.size(); ++i) {
        const size_t from = i == 0 ? 0 : found[i - 1].index;
        const size_t to = i + 1 == found.size() ? n : found[i + 1].index;
        const auto first = values.begin();
        const double before = median_of(std::vector<double>(first + static_cast<std::ptrdiff_t>(from),
                                                            first + static_cast<std::ptrdiff_t>(found[i].index)));
        const double after = median_of(std::vector<double>(first + static_cast<std::ptrdiff_t>(found[i].index),
                                                           first + static_cast<std::ptrdiff_t>(to)));
        found[i].ratio = ratio_of(before, after);
    }
    return found;
}

newest_verdict judge_newest(const std::vector<double> &earlier, double newest, bool higher_is_better)
{
    newest_verdict v{newest_state::too_few, 0.0, 0.0, 1.0, newest_min_relative};
    if (earlier.empty())
        return v;
    v.baseline = median_of(earlier);
    v.change = v.baseline == 0.0 ? 0.0 : newest / v.baseline - 1.0;
    // The spread as a standard deviation would be for normal noise, from the median absolute
    // deviation, which one wild night does not move.
    std::vector<double> deviations;
    for (const double e : earlier)
        deviations.push_back(std::fabs(e - v.baseline));
    if (v.baseline != 0.0)
        v.floor = std::max(newest_min_relative,
                           newest_noise_factor * 1.4826 * median_of(deviations) / std::fabs(v.baseline));
    size_t as_bad = 0;
    for (const double e : earlier)
        if (higher_is_better ? e <= newest : e >= newest)
            ++as_bad;
    v.p = static_cast<double>(as_bad + 1) / static_cast<double>(earlier.size() + 1);
    if (earlier.size() < newest_min_points) {
        v.state = newest_state::too_few;
        return v;
    }
    const double worse = higher_is_better ? -v.change : v.change;
    if (v.p <= newest_alpha && worse >= v.floor && v.baseline != 0.0)
        v.state = newest_state::regression;
    else
        v.state = newest_state::no_change;
    return v;
}
