// stats.cpp - the statistics of repeated runs (median, spread, ranks, the Mann-Whitney U test,
// Holm's and Benjamini-Hochberg's corrections) and the aggregation of a folder's runs per figure.
#include <algorithm>    // std::sort, std::stable_sort, std::find_if, std::count_if, std::min, std::max
#include <cmath>        // std::isfinite, std::sqrt, std::fabs, std::erfc, std::nan
#include <cstdint>      // int32_t, uint32_t, uint64_t
#include <vector>       // std::vector
#include "stats.h"
#include "suite_results.h"

namespace {

// Twice the midranks: whole numbers, so that the exact distribution is counted without rounding.
std::vector<uint32_t> doubled_ranks(const std::vector<double> &values)
{
    const size_t n = values.size();
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return values[x] < values[y]; });
    std::vector<uint32_t> ranks(n);
    for (size_t i = 0; i < n;) {
        size_t j = i;
        while (j + 1 < n && values[order[j + 1]] == values[order[i]])
            ++j;
        // Positions i..j (0-based) share the rank ((i + 1) + (j + 1)) / 2.
        const auto twice = static_cast<uint32_t>(i + j + 2);
        for (size_t k = i; k <= j; ++k)
            ranks[order[k]] = twice;
        i = j + 1;
    }
    return ranks;
}

// The sizes of the groups of tied values.
std::vector<size_t> tie_groups(const std::vector<double> &values)
{
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    std::vector<size_t> groups;
    for (size_t i = 0; i < v.size();) {
        size_t j = i;
        while (j < v.size() && v[j] == v[i])
            ++j;
        groups.push_back(j - i);
        i = j;
    }
    return groups;
}

}  // namespace

double median(const std::vector<double> &values)
{
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

void describe(const std::vector<double> &values, double &median_value, double &min, double &max, double &cv)
{
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    median_value = median(v);
    min = v.front();
    max = v.back();
    cv = 0.0;
    if (n < 2)
        return;
    double mean = 0.0;
    for (double x : v)
        mean += x;
    mean /= static_cast<double>(n);
    double ss = 0.0;
    for (double x : v)
        ss += (x - mean) * (x - mean);
    const double sd = std::sqrt(ss / static_cast<double>(n - 1));
    cv = mean != 0.0 ? sd / std::fabs(mean) : 0.0;
}

std::vector<double> midranks(const std::vector<double> &values)
{
    std::vector<double> ranks;
    for (uint32_t twice : doubled_ranks(values))
        ranks.push_back(twice / 2.0);
    return ranks;
}

u_test mann_whitney(const std::vector<double> &a, const std::vector<double> &b)
{
    const size_t na = a.size(), nb = b.size(), n = na + nb;
    std::vector<double> pooled = a;
    pooled.insert(pooled.end(), b.begin(), b.end());
    const std::vector<uint32_t> ranks = doubled_ranks(pooled);
    uint64_t observed = 0;   // twice the rank sum of a
    for (size_t i = 0; i < na; ++i)
        observed += ranks[i];
    u_test t{};
    t.u = static_cast<double>(observed) / 2.0 - static_cast<double>(na * (na + 1)) / 2.0;

    if (n <= u_exact_limit) {
        // ways[k][s]: the number of ways to pick k of the pooled values whose doubled ranks sum to s.
        // The largest count, C(60, 30), is far below 2^64.
        const size_t top = n * (n + 1);
        std::vector<uint64_t> ways((na + 1) * (top + 1), 0);
        auto at = [&](size_t k, size_t s) -> uint64_t & { return ways[k * (top + 1) + s]; };
        at(0, 0) = 1;
        for (size_t i = 0; i < n; ++i) {
            const size_t r = ranks[i];
            for (size_t k = std::min(i + 1, na); k >= 1; --k)
                for (size_t s = top; s >= r; --s)
                    at(k, s) += at(k - 1, s - r);
        }
        // The doubled rank sum of a has the mean na (n + 1) under the null hypothesis.
        const uint64_t mean = static_cast<uint64_t>(na) * (n + 1);
        const uint64_t distance = observed > mean ? observed - mean : mean - observed;
        uint64_t extreme = 0, all = 0;
        for (size_t s = 0; s <= top; ++s) {
            const uint64_t d = s > mean ? s - mean : mean - s;
            all += at(na, s);
            if (d >= distance)
                extreme += at(na, s);
        }
        t.p = static_cast<double>(extreme) / static_cast<double>(all);
        t.exact = true;
        return t;
    }

    const double dna = static_cast<double>(na), dnb = static_cast<double>(nb), dn = static_cast<double>(n);
    double ties = 0.0;
    for (size_t g : tie_groups(pooled)) {
        const double t3 = static_cast<double>(g);
        ties += t3 * t3 * t3 - t3;
    }
    const double variance = dna * dnb / 12.0 * ((dn + 1.0) - ties / (dn * (dn - 1.0)));
    t.exact = false;
    if (!(variance > 0.0)) {
        t.p = 1.0;   // every value tied: nothing tells the samples apart
        return t;
    }
    const double z = (std::fabs(t.u - dna * dnb / 2.0) - 0.5) / std::sqrt(variance);
    t.p = std::min(1.0, std::erfc(z / std::sqrt(2.0)));
    return t;
}

double smallest_p(size_t na, size_t nb)
{
    if (na == 0 || nb == 0)
        return 1.0;
    double ways = 1.0;   // C(na + nb, na), built up as a product of exact ratios
    for (size_t i = 1; i <= na; ++i)
        ways = ways * static_cast<double>(nb + i) / static_cast<double>(i);
    return std::min(1.0, 2.0 / ways);
}

int32_t runs_needed(double alpha)
{
    int32_t k = 1;
    while (k < max_repeats && smallest_p(static_cast<size_t>(k), static_cast<size_t>(k)) > alpha)
        ++k;
    return k;
}

namespace {

// The indices of the p-values from the smallest up; equal values keep their order.
std::vector<size_t> ascending(const std::vector<double> &p)
{
    std::vector<size_t> order(p.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return p[x] < p[y]; });
    return order;
}

}  // namespace

std::vector<double> holm(const std::vector<double> &p)
{
    const size_t m = p.size();
    const std::vector<size_t> order = ascending(p);
    std::vector<double> adjusted(m);
    double running = 0.0;
    for (size_t i = 0; i < m; ++i) {
        const double scaled = std::min(1.0, static_cast<double>(m - i) * p[order[i]]);
        running = std::max(running, scaled);
        adjusted[order[i]] = running;
    }
    return adjusted;
}

std::vector<double> benjamini_hochberg(const std::vector<double> &p)
{
    const size_t m = p.size();
    const std::vector<size_t> order = ascending(p);
    std::vector<double> adjusted(m);
    double running = 1.0;
    for (size_t i = m; i-- > 0;) {
        const double scaled = static_cast<double>(m) / static_cast<double>(i + 1) * p[order[i]];
        running = std::min(running, scaled);
        adjusted[order[i]] = running;
    }
    return adjusted;
}

void aggregate(suite_results &results)
{
    results.metrics.clear();
    for (const program_run &run : results.runs) {
        for (const sample &s : run.samples) {
            auto m = std::find_if(results.metrics.begin(), results.metrics.end(),
                                  [&](const metric &x) { return x.id == s.id; });
            if (m == results.metrics.end()) {
                results.metrics.push_back({s.id, s.label, s.unit, run.program, s.higher_is_better, {}, 0, 0, 0, 0});
                m = results.metrics.end() - 1;
                m->instance = run.instance;
            }
            // Only a valid run measured anything; non-finite figures are faults of their run already.
            if (run.valid && std::isfinite(s.value))
                m->values.push_back(s.value);
        }
    }
    for (metric &m : results.metrics) {
        m.runs = static_cast<int32_t>(std::count_if(results.runs.begin(), results.runs.end(),
                                                    [&](const program_run &run) {
                                                        return run.program == m.program && run.instance == m.instance;
                                                    }));
        if (m.values.empty())
            m.median = m.min = m.max = m.cv = std::nan("");
        else
            describe(m.values, m.median, m.min, m.max, m.cv);
    }
}

bool all_valid(const suite_results &results)
{
    return results.problems.empty();
}
