// compare_tests.cpp - the statistics of repeated runs against independently computed values, and
// the comparison of two folders: like for like, valid runs only, significance, the correction and
// the gate.
#include <gtest/gtest.h>

#include <cmath>     // std::isnan
#include <fstream>   // the golden files
#include <sstream>   // std::ostringstream
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "capture.h"   // printed: what a writer writes to a FILE *
#include "compare.h"
#include "stats.h"

namespace {

// The folder of the golden outputs used by WholeOutputs; SUITE_GOLDEN must be defined as a string
// when this file is compiled.
const std::string golden = SUITE_GOLDEN;

// Reads a whole file byte for byte; a file that cannot be opened yields an empty string, so a
// missing golden file shows as a failed comparison.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Stats, Median)
{
    // For "even", the sorted 1 2 3 4 give (2 + 3) / 2 = 2.5; for "ties", 2 2 2 7 give (2 + 2) / 2
    // = 2.
    struct {
        const char *label;
        std::vector<double> values;
        double want;
    } const cases[] = {
        {"one", {4.5}, 4.5},
        {"odd, unsorted", {9, 1, 5}, 5},
        {"even: mean of the middle two", {4, 1, 3, 2}, 2.5},
        {"ties", {2, 2, 7, 2}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_DOUBLE_EQ(c.want, median(c.values));
    }
}

TEST(Stats, Midranks)
{
    // In "two groups" the two 1s fill positions 1 and 2 and share 1.5, the three 3s fill 3 to 5
    // and share 4, and 9 takes 6.
    struct {
        const char *label;
        std::vector<double> values, want;
    } const cases[] = {
        {"distinct", {30, 10, 20}, {3, 1, 2}},
        {"a pair", {5, 5, 1}, {2.5, 2.5, 1}},
        {"all tied", {2, 2, 2, 2}, {2.5, 2.5, 2.5, 2.5}},
        {"two groups", {1, 3, 3, 3, 1, 9}, {1.5, 4, 4, 4, 1.5, 6}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.want, midranks(c.values));
    }
}

// Reference p-values: without ties from scipy 1.10 stats.mannwhitneyu(a, b, alternative='two-sided',
// method='exact'); with ties by enumerating in Python every way of drawing len(a) of the pooled
// midranks (scipy.stats.rankdata, itertools.combinations) and counting the rank sums at least as far
// from their mean as the observed one; beyond 60 values scipy's method='asymptotic' with
// use_continuity=True, which corrects the variance for ties.
TEST(Stats, MannWhitney)
{
    // Values are i * mul % mod plus an offset: with mul and mod coprime and n below mod, one call
    // gives distinct values, and the offsets .25 and .75 keep the two samples from tying, so those
    // cases have no ties.
    auto series = [](size_t n, size_t mul, size_t mod, double offset) {
        std::vector<double> v;
        for (size_t i = 0; i < n; ++i)
            v.push_back(static_cast<double>(i * mul % mod) + offset);
        return v;
    };
    // Repeats 0 to mod - 1 shifted by plus, giving many ties within and across the samples.
    auto cycle = [](size_t n, size_t mod, size_t plus) {
        std::vector<double> v;
        for (size_t i = 0; i < n; ++i)
            v.push_back(static_cast<double>(i % mod + plus));
        return v;
    };
    // The exact flag follows the pooled size: 45 and 22 values stay within u_exact_limit, 75 and
    // 70 go past it. "five below five" has U = 0 and p = 2 / C(10, 5) = 2 / 252; "each side
    // constant" gives the same, its ties lying within each side only.
    struct {
        const char *label;
        std::vector<double> a, b;
        double u, p;
        bool exact;
    } const cases[] = {
        {"five below five", {1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, 0, 0.0079365079365079361, true},
        {"interleaved", {1, 3, 5, 7, 9}, {2, 4, 6, 8, 10}, 10, 0.69047619047619047, true},
        {"three against four", {10.5, 3.2, 7.7}, {1.1, 2.2, 8.8, 9.9}, 8, 0.62857142857142856, true},
        {"three below three", {1, 2, 3}, {4, 5, 6}, 0, 0.1, true},
        {"one against one", {2}, {1}, 1, 1.0, true},
        {"seven against six", {4.1, 5.2, 6.3, 7.4, 8.5, 9.6, 1.0}, {2.0, 3.0, 10.0, 11.0, 12.0, 0.5}, 19,
         0.83566433566433562, true},
        {"twenty against twenty-five", series(20, 37, 101, 0.25), series(25, 53, 97, 0.75), 281, 0.48979470657808638,
         true},
        {"ties across the samples", {1, 2, 2, 3, 3}, {3, 4, 4, 5, 6}, 1, 0.023809523809523808, true},
        {"all tied", {1, 1, 1, 1}, {1, 1, 1, 1}, 8, 1.0, true},
        {"ties, uneven sizes", {1, 2, 2, 2}, {2, 2, 3, 3, 3}, 3, 0.11904761904761904, true},
        {"each side constant", {1.7, 1.7, 1.7, 1.7, 1.7}, {1.8, 1.8, 1.8, 1.8, 1.8}, 0, 0.0079365079365079361, true},
        {"twelve against ten, ties", cycle(12, 4, 0), cycle(10, 5, 1), 27, 0.027880787942707447, true},
        {"thirty-five against forty", series(35, 37, 101, 0.25), series(40, 53, 97, 0.75), 757, 0.54849057686623004,
         false},
        {"forty against thirty, ties", cycle(40, 7, 0), cycle(30, 9, 0), 498, 0.22463330558716998, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const u_test t = mann_whitney(c.a, c.b);
        EXPECT_DOUBLE_EQ(c.u, t.u);
        // The tolerance is relative, 1e-12 of the expected p, so small and large p-values are held
        // to the same digits.
        EXPECT_NEAR(c.p, t.p, c.p * 1e-12);
        EXPECT_EQ(c.exact, t.exact);
    }
}

// Published two-sided critical values of U at the 0.05 level: U at the critical value is
// significant, one more is not. Samples are built with exactly U pairs of a above b.
TEST(Stats, CriticalValues)
{
    // Each value of a lies above min(u, nb) of b's values 10, 20, ...: 10 * above + 5 falls
    // between two multiples of 10, and the hundredths keep a's values apart. For 4 against 5 with
    // U = 1, a is 15, 5.01, 5.02, 5.03.
    auto with_u = [](size_t na, size_t nb, size_t u, std::vector<double> &a, std::vector<double> &b) {
        a.clear();
        b.clear();
        for (size_t j = 1; j <= nb; ++j)
            b.push_back(10.0 * static_cast<double>(j));
        for (size_t i = 0; i < na; ++i) {
            const size_t above = std::min(u, nb);
            u -= above;
            a.push_back(10.0 * static_cast<double>(above) + 5.0 + static_cast<double>(i) / 100.0);   // no ties
        }
    };
    // For 4 against 4, U = 0 is one arrangement per tail, p = 2 / 70 = 0.029; U = 1 adds one more
    // per tail, p = 4 / 70 = 0.057, no longer significant.
    struct {
        size_t na, nb, critical;
    } const cases[] = {{4, 4, 0}, {4, 5, 1}, {5, 5, 2},  {5, 8, 6},  {6, 6, 5},
                       {6, 10, 11}, {7, 7, 8}, {8, 8, 13}, {10, 10, 23}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.na) + " against " + std::to_string(c.nb));
        std::vector<double> a, b;
        with_u(c.na, c.nb, c.critical, a, b);
        EXPECT_LE(mann_whitney(a, b).p, 0.05);
        with_u(c.na, c.nb, c.critical + 1, a, b);
        EXPECT_GT(mann_whitney(a, b).p, 0.05);
    }
}

TEST(Stats, SmallestPAndRunsNeeded)
{
    // 2 against 10 gives 2 / C(12, 2) = 2 / 66; 1 against 1 gives 2 / 2 = 1; an empty side returns
    // 1 without counting.
    struct {
        size_t na, nb;
        double want;
    } const smallest[] = {{1, 1, 1.0},       {3, 3, 0.1},        {4, 4, 2.0 / 70},
                          {5, 5, 2.0 / 252}, {2, 10, 2.0 / 66}, {0, 4, 1.0}};
    for (const auto &c : smallest) {
        SCOPED_TRACE(std::to_string(c.na) + "/" + std::to_string(c.nb));
        EXPECT_NEAR(c.want, smallest_p(c.na, c.nb), 1e-15);
    }
    // 2 / C(2k, k): k = 3 gives 0.1, 4 gives 0.029, 5 gives 0.0079, 6 gives 0.0022, 7 gives 0.00058.
    struct {
        double alpha;
        int32_t want;
    } const needed[] = {{0.5, 2}, {0.1, 3}, {0.05, 4}, {0.01, 5}, {0.005, 6}, {0.001, 7}};
    // For alpha 0.5, one run a side gives p = 1 and two give 2 / 6 = 0.33, so 2 is returned.
    for (const auto &c : needed) {
        SCOPED_TRACE(c.alpha);
        EXPECT_EQ(c.want, runs_needed(c.alpha));
    }
}

// Worked by hand. Holm: sorted p times the hypotheses left, kept rising, capped at 1.
// Benjamini-Hochberg: the i-th smallest of m times m / i, the least of those from it upwards.
TEST(Stats, Corrections)
{
    // Tracing "four": the sorted 0.005, 0.01, 0.03, 0.04 give Holm 0.02, 0.03, 0.06, then
    // max(0.04, 0.06) = 0.06, and Benjamini-Hochberg from the top 0.04, 0.04, 0.02, 0.02, each
    // then placed back in input order.
    struct {
        const char *label;
        std::vector<double> p, holm, bh;
    } const cases[] = {
        {"none", {}, {}, {}},
        {"one", {0.03}, {0.03}, {0.03}},
        {"four", {0.01, 0.04, 0.03, 0.005}, {0.03, 0.06, 0.06, 0.02}, {0.02, 0.04, 0.04, 0.02}},
        {"capped", {0.5, 0.4}, {0.8, 0.8}, {0.5, 0.5}},
        {"ties", {0.02, 0.02, 0.9}, {0.06, 0.06, 0.9}, {0.03, 0.03, 0.9}},
        {"all alike", {0.04, 0.04, 0.04, 0.04}, {0.16, 0.16, 0.16, 0.16}, {0.04, 0.04, 0.04, 0.04}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<double> holm_got = holm(c.p), bh_got = benjamini_hochberg(c.p);
        ASSERT_EQ(c.holm.size(), holm_got.size());
        ASSERT_EQ(c.bh.size(), bh_got.size());
        for (size_t i = 0; i < c.p.size(); ++i) {
            // The tolerance absorbs the rounding of products such as 3 * 0.01, which is not
            // exactly 0.03 in binary.
            EXPECT_NEAR(c.holm[i], holm_got[i], 1e-15) << i;
            EXPECT_NEAR(c.bh[i], bh_got[i], 1e-15) << i;
        }
    }
}

TEST(Stats, ParseFraction)
{
    // parse_fraction is held to plain decimals: a bare ".1" and the whole numbers 0 and 1 pass,
    // while a sign, an exponent, hexadecimal, "nan", a second point, a leading space or a trailing
    // "%" fail.
    struct {
        const char *text;
        bool ok;
        double want;
    } const cases[] = {
        {"0.05", true, 0.05}, {".1", true, 0.1}, {"1", true, 1}, {"0", true, 0},     {"", false, 0},
        {".", false, 0},      {"-0.1", false, 0}, {"1e-3", false, 0}, {"0x1", false, 0}, {"nan", false, 0},
        {"0.0.1", false, 0},  {" 0.1", false, 0}, {"0.1%", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Starting at -1 makes an accepted text that left value unwritten fail the check below.
        double value = -1;
        EXPECT_EQ(c.ok, parse_fraction(c.text, value));
        if (c.ok) {
            EXPECT_DOUBLE_EQ(c.want, value);
        }
    }
}

// A folder in memory: per program, one value per run of its one figure (NaN: the run failed).
struct figure_runs {
    const char *program;
    std::vector<double> values;
};

// Any name other than the first three falls to tarnvik-soft's figure.
const char *figure_of(const std::string &program)
{
    if (program == "veskrane")
        return "veskrane-iterations-per-sec";
    if (program == "memrate")
        return "memrate-t5-read";
    if (program == "tarnvik-vfp")
        return "tarnvik-vfp-norm-resid";
    return "tarnvik-soft-kflops";
}

suite_results folder(const char *dir, const std::vector<figure_runs> &programs,
                     const std::vector<std::pair<std::string, std::string>> &context = {{"memrate_mib", "8"}})
{
    // Builds a folder without files or aggregate: each value becomes one run numbered from 1, a
    // NaN becomes an invalid run with a crash verdict and no sample, and only tarnvik-vfp's figure
    // counts lower as better. repeats ends as the last program's run count; the default
    // memrate_mib of 8 on both sides keeps memrate comparable.
    suite_results r;
    r.dir = dir;
    r.folder = std::string("/results/") + dir;
    r.context = context;
    for (const figure_runs &f : programs) {
        r.repeats = static_cast<int32_t>(f.values.size());
        for (size_t i = 0; i < f.values.size(); ++i) {
            const bool failed = std::isnan(f.values[i]);
            const std::string program = f.program;
            // The remaining fields keep their defaults: no warnings, no conditions, nothing
            // suspect, no instance.
            program_run run{program, static_cast<int32_t>(i + 1), !failed, failed ? "killed by SIGSEGV" : "valid", {}};
            if (!failed)
                run.samples.push_back({figure_of(program), "", "", program != "tarnvik-vfp", f.values[i]});
            r.runs.push_back(run);
        }
    }
    return r;
}

// A missing figure records a non-fatal failure and returns a default figure, so the caller's
// checks fail on its defaults rather than crash.
const figure_comparison &figure(const comparison &c, const std::string &id)
{
    for (const figure_comparison &f : c.figures)
        if (f.id == id)
            return f;
    ADD_FAILURE() << "no figure " << id;
    static const figure_comparison none{};
    return none;
}

// Marks a failed run in the value lists given to folder.
const double nan = std::nan("");

// One figure per case: the verdict and the reason from the medians, the runs and the test.
TEST(Compare, Verdicts)
{
    using v = compare_verdict;
    // Medians 100 and 90 give "10.0 % lower", five against five fully apart give p = 2 / 252 =
    // 0.0079, and three a side reach only 0.1, hence "needs >= 4". With a failed run B keeps 90,
    // 91, 90.5, 89.5, median 90.25, so 9.75 % shows as 9.8 % and p = 2 / C(9, 4) = 0.0159; four
    // against six gives 2 / 210 = 0.0095.
    struct {
        const char *label;
        std::vector<double> a, b;
        compare_verdict want;
        const char *reason;
    } const cases[] = {
        {"one run a side claims nothing", {100}, {50}, v::too_few_runs, "n = 1/1, needs >= 4 a side"},
        {"three a side cannot reach 0.05", {100, 101, 102}, {50, 51, 52}, v::too_few_runs,
         "n = 3/3, needs >= 4 a side"},
        {"the same runs", {100, 101, 102, 103, 104}, {100, 101, 102, 103, 104}, v::no_change, "within 5.0 %"},
        {"a clear 10 % drop", {100, 101, 99, 100.5, 99.5}, {90, 91, 89, 90.5, 89.5}, v::worse,
         "10.0 % lower, p = 0.0079"},
        {"a clear 10 % gain", {100, 101, 99, 100.5, 99.5}, {110, 111, 109, 110.5, 109.5}, v::better,
         "10.0 % higher, p = 0.0079"},
        {"significant but within the threshold", {100, 101, 99, 100.5, 99.5}, {98, 99, 97, 98.5, 97.5}, v::no_change,
         "within 5.0 %"},
        {"a large move in noise", {100, 60, 140, 80, 120}, {70, 150, 50, 90, 130}, v::no_change,
         "p = 1 after correction, above 0.05"},
        {"four against six, separated", {10, 11, 12, 13}, {20, 21, 22, 23, 24, 25}, v::better, "p = 0.0095"},
        {"a failed run is left out", {100, 101, 99, 100.5, 99.5}, {90, 91, nan, 90.5, 89.5}, v::worse,
         "9.8 % lower, p = 0.0159"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const comparison cmp =
            compare_results(folder("a", {{"veskrane", c.a}}), folder("b", {{"veskrane", c.b}}), compare_options{});
        const figure_comparison &f = figure(cmp, "veskrane-iterations-per-sec");
        EXPECT_EQ(c.want, f.verdict) << f.reason;
        // The reason is matched as a substring, so only its telling part is pinned.
        EXPECT_NE(std::string::npos, f.reason.find(c.reason)) << f.reason;
        // In these one-figure folders only a worse verdict adds a regression.
        EXPECT_EQ(c.want == v::worse, !cmp.regressions.empty());
    }
}

// Lower is better for a residual: a lower residual in B is better, a higher one worse.
TEST(Compare, Direction)
{
    // B's 1.6 against A's 1.8 is lower and so better; the other way round 0.2 / 1.6 = 12.5 %
    // higher is worse and named in the regressions.
    const std::vector<double> low = {1.6, 1.6, 1.6, 1.6, 1.6}, high = {1.8, 1.8, 1.8, 1.8, 1.8};
    const comparison better =
        compare_results(folder("a", {{"tarnvik-vfp", high}}), folder("b", {{"tarnvik-vfp", low}}), {});
    EXPECT_EQ(compare_verdict::better, figure(better, "tarnvik-vfp-norm-resid").verdict);
    EXPECT_TRUE(better.regressions.empty());
    const comparison worse =
        compare_results(folder("a", {{"tarnvik-vfp", low}}), folder("b", {{"tarnvik-vfp", high}}), {});
    EXPECT_EQ(compare_verdict::worse, figure(worse, "tarnvik-vfp-norm-resid").verdict);
    EXPECT_EQ(std::vector<std::string>{"tarnvik-vfp-norm-resid worse: 12.5 % higher, p = 0.0079"}, worse.regressions);
}

// The correction across the figures that moved beyond the threshold: three moved, two by a clear
// 10 % (p = 2/252 each, adjusted 3/2 of that) and one in noise; the figure within the threshold
// stays out of the family.
TEST(Compare, CorrectionAcrossFigures)
{
    const std::vector<double> base = {100, 101, 99, 100.5, 99.5}, drop = {90, 91, 89, 90.5, 89.5};
    const std::vector<double> noise_a = {100, 60, 140, 80, 120}, noise_b = {70, 150, 50, 90, 130};
    const comparison c = compare_results(
        folder("a", {{"veskrane", base}, {"memrate", base}, {"tarnvik-soft", noise_a}, {"tarnvik-vfp", base}}),
        folder("b", {{"veskrane", drop}, {"memrate", drop}, {"tarnvik-soft", noise_b}, {"tarnvik-vfp", base}}), {});
    // tarnvik-vfp has the same values on both sides, stays within the threshold and so is outside
    // the family of 3, its p_adjusted NaN.
    EXPECT_EQ(3u, c.family);
    for (const char *id : {"veskrane-iterations-per-sec", "memrate-t5-read"}) {
        SCOPED_TRACE(id);
        // The two equal p-values of 2 / 252 take ranks 1 and 2 of 3: rank 2 gives 3 / 2 * 2 / 252
        // = 3 / 252, and rank 1's 3 * 2 / 252 is lowered to that by the step-up minimum; Holm's
        // step-down would give 6 / 252.
        EXPECT_NEAR(3.0 / 252, figure(c, id).p_adjusted, 1e-15);
        EXPECT_EQ(compare_verdict::worse, figure(c, id).verdict);
    }
    EXPECT_EQ(2u, c.regressions.size());
    EXPECT_EQ(compare_verdict::no_change, figure(c, "tarnvik-soft-kflops").verdict);
    EXPECT_TRUE(std::isnan(figure(c, "tarnvik-vfp-norm-resid").p_adjusted));
    // At a level below the adjusted p-values nothing is claimed, though each raw p-value is below it.
    compare_options strict;
    // The adjusted 3 / 252 = 0.0119 exceeds 0.01 though the raw 0.0079 does not, which the reason
    // below pins.
    strict.alpha = 0.01;
    const comparison s = compare_results(
        folder("a", {{"veskrane", base}, {"memrate", base}, {"tarnvik-soft", noise_a}}),
        folder("b", {{"veskrane", drop}, {"memrate", drop}, {"tarnvik-soft", noise_b}}), strict);
    EXPECT_EQ(compare_verdict::no_change, figure(s, "memrate-t5-read").verdict);
    EXPECT_EQ("p = 0.0119 after correction, above 0.01", figure(s, "memrate-t5-read").reason);
    EXPECT_TRUE(s.regressions.empty());
}

// Settings that change what is measured make a program's figures not comparable, and only its own.
TEST(Compare, LikeForLike)
{
    const std::vector<double> base = {100, 101, 99, 100.5, 99.5}, drop = {90, 91, 89, 90.5, 89.5};
    using ctx = std::vector<std::pair<std::string, std::string>>;
    // Each setting makes only its own program not comparable: memrate_mib memrate, veskrane_args
    // and quick veskrane. An empty veskrane_args reads as "defaults", an absent memrate_mib as
    // "not recorded", and two differing settings are joined by "; ".
    struct {
        const char *label;
        ctx a, b;
        const char *unlike_program, *reason;
    } const cases[] = {
        {"block size", {{"memrate_mib", "1"}}, {{"memrate_mib", "32"}}, "memrate", "block size 1 MiB vs 32 MiB"},
        {"block size not recorded", {}, {{"memrate_mib", "32"}}, "memrate", "block size not recorded vs 32 MiB"},
        {"veskrane arguments", {{"veskrane_args", ""}}, {{"veskrane_args", "0 0 0x66 200"}}, "veskrane",
         "veskrane arguments defaults vs 0 0 0x66 200"},
        {"quick mode", {{"quick", "0"}}, {{"quick", "1"}}, "veskrane", "quick mode off vs on"},
        {"two settings", {{"quick", "0"}, {"veskrane_args", "0 0 0x66 100"}},
         {{"quick", "1"}, {"veskrane_args", "0 0 0x66 200"}},
         "veskrane", "veskrane arguments 0 0 0x66 100 vs 0 0 0x66 200; quick mode off vs on"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const comparison cmp = compare_results(folder("a", {{"veskrane", base}, {"memrate", base}}, c.a),
                                               folder("b", {{"veskrane", drop}, {"memrate", drop}}, c.b), {});
        for (const figure_comparison &f : cmp.figures) {
            SCOPED_TRACE(f.id);
            if (f.program == c.unlike_program) {
                EXPECT_EQ(compare_verdict::not_comparable, f.verdict);
                EXPECT_EQ(c.reason, f.reason);
            } else {
                // The other program keeps its clear 10 % drop, the single regression counted
                // below.
                EXPECT_EQ(compare_verdict::worse, f.verdict);
            }
        }
        // The unlike figure is never judged, so it is no regression either.
        EXPECT_EQ(1u, cmp.regressions.size());
    }
}

// Only valid runs count: a program with no valid run on a side is invalid there, never "same"; B
// losing what A had fails the gate, a failure B shares with A does not.
TEST(Compare, ValidRunsAndGate)
{
    using v = compare_verdict;
    const std::vector<double> base = {100, 101, 99, 100.5, 99.5}, failed(5, nan);
    const std::vector<double> one_failed = {100, nan, 99, 100.5, 99.5};
    // programs[1] below is memrate, the second program each folder is built with. In "one run lost
    // in B" the four remaining values match A's, so the verdict stays no change, yet B having
    // fewer valid runs than A still fails the gate, and the line names the first failed run.
    struct {
        const char *label;
        std::vector<double> a, b;
        compare_verdict want;
        bool regression;
        const char *line;
    } const cases[] = {
        {"invalid in B", base, failed, v::invalid_b, true,
         "memrate: 0 of 5 runs valid in B (run 1: killed by SIGSEGV)"},
        {"invalid in A", failed, base, v::invalid_a, false, ""},
        {"invalid in both", failed, failed, v::invalid_both, false, ""},
        {"one run lost in B", base, one_failed, v::no_change, true,
         "memrate: 4 of 5 runs valid in B (run 2: killed by SIGSEGV)"},
        {"the same run lost on both sides", one_failed, one_failed, v::no_change, false, ""},
        {"a run lost in A only", one_failed, base, v::no_change, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const comparison cmp = compare_results(folder("a", {{"veskrane", base}, {"memrate", c.a}}),
                                               folder("b", {{"veskrane", base}, {"memrate", c.b}}), {});
        // A program that failed everywhere left no figure at all: its runs say it.
        if (c.want == v::invalid_both) {
            // With no valid run on either side memrate left no figure, so only veskrane's remains.
            EXPECT_EQ(1u, cmp.figures.size());
            EXPECT_EQ(0, cmp.programs[1].valid_a + cmp.programs[1].valid_b);
        } else {
            const figure_comparison &f = figure(cmp, "memrate-t5-read");
            EXPECT_EQ(c.want, f.verdict) << f.reason;
        }
        EXPECT_EQ(c.regression, cmp.programs[1].regression);
        if (c.regression) {
            EXPECT_EQ(std::vector<std::string>{c.line}, cmp.regressions);
        } else {
            // The streamed message, and with it front(), is evaluated only when the assertion
            // fails, that is when regressions is not empty.
            EXPECT_TRUE(cmp.regressions.empty()) << cmp.regressions.front();
        }
        // veskrane is the same on both sides in every case, so its verdict must stay untouched by
        // memrate's state.
        EXPECT_EQ(compare_verdict::no_change, figure(cmp, "veskrane-iterations-per-sec").verdict);
    }
    // A program or a figure that one side lacks is listed, not judged.
    const comparison only =
        compare_results(folder("a", {{"veskrane", base}}), folder("b", {{"veskrane", base}, {"memrate", base}}), {});
    EXPECT_EQ(compare_verdict::not_comparable, figure(only, "memrate-t5-read").verdict);
    EXPECT_EQ("only in B", figure(only, "memrate-t5-read").reason);
    // Only B's first run carries the extra figure, so it exists in B alone.
    suite_results b = folder("b", {{"veskrane", base}});
    b.runs[0].samples.push_back({"veskrane-extra", "", "", true, 1});
    const comparison extra = compare_results(folder("a", {{"veskrane", base}}), b, {});
    EXPECT_EQ(compare_verdict::not_comparable, figure(extra, "veskrane-extra").verdict);
    EXPECT_EQ("only in B", figure(extra, "veskrane-extra").reason);
    EXPECT_TRUE(extra.regressions.empty());
}

// Suspect runs (the board was not quiet) are named and left out of the claims, unless asked for.
TEST(Compare, SuspectRuns)
{
    const std::vector<double> base = {100, 101, 99, 100.5, 99.5}, slower = {80, 81, 79, 80.5, 79.5};
    const suite_results a = folder("a", {{"memrate", base}});
    suite_results b = folder("b", {{"memrate", slower}});
    // Three of B's five runs are suspect; left out, they leave B two values, below the four
    // needed, so the verdict is too few runs, while with use_suspect all five count and the 20 %
    // drop is worse.
    for (size_t i = 0; i < 3; ++i)
        b.runs[i].suspect = {"23 % of the CPU used by other processes"};
    const comparison left_out = compare_results(a, b, {});
    EXPECT_EQ(2u, figure(left_out, "memrate-t5-read").b.values.size());
    EXPECT_EQ(compare_verdict::too_few_runs, figure(left_out, "memrate-t5-read").verdict);
    EXPECT_EQ(0, left_out.suspect_a);
    EXPECT_EQ(3, left_out.suspect_b);
    compare_options use;
    use.use_suspect = true;
    const comparison used = compare_results(a, b, use);
    EXPECT_EQ(5u, figure(used, "memrate-t5-read").b.values.size());
    EXPECT_EQ(compare_verdict::worse, figure(used, "memrate-t5-read").verdict);
    for (const comparison *c : {&left_out, &used}) {
        const std::string text = printed([&](FILE *out) { write_comparison(out, a, b, *c); });
        // The end of the summary line tells which of the two choices was made.
        const std::string want = c == &used ? "used for the claims (--suspect)" : "left out of the claims (--suspect uses them)";
        EXPECT_NE(std::string::npos,
                  text.find("\nSuspect runs (the board was not quiet): 0 in A, 3 in B; " + want + "\n")) << text;
    }
}

// What differs about the board and the build is listed once, from the context, the processor list
// and the build information; it changes no verdict.
TEST(Compare, Differences)
{
    const std::vector<double> base = {100, 101, 99, 100.5, 99.5};
    // Both sides share memrate_mib, cpu1's governor and the build's version and compiler, so none
    // of these is listed.
    suite_results a = folder("a", {{"veskrane", base}}, {{"kernel", "6.1.0"}, {"cpu0_governor", "performance"},
                                                          {"cpu1_governor", "performance"}, {"memrate_mib", "8"}});
    suite_results b = folder("b", {{"veskrane", base}}, {{"kernel", "6.6.1"}, {"cpu0_governor", "ondemand"},
                                                          {"cpu1_governor", "performance"}, {"memrate_mib", "8"},
                                                          {"board", "bench\x1b[2Jlab"}});
    // A's processor name comes from a "model name" line and B's from a "Processor" line; both end
    // in one processor difference.
    a.cpuinfo = "processor\t: 0\nmodel name\t: ARMv7 Processor rev 0 (v7l)\nBogoMIPS\t: 2.00\n";
    b.cpuinfo = "Processor\t: ARMv7 Processor rev 10 (v7l)\n";
    a.build_info = "suite_version=0.1.0\nveskrane_compiler=g++ GNU 12.2.0\nveskrane_flags=-O3 -marm\n";
    b.build_info = "suite_version=0.1.0\nveskrane_compiler=g++ GNU 12.2.0\nveskrane_flags=-O2 -marm\n";
    const comparison c = compare_results(a, b, {});
    struct {
        const char *key, *a, *b;
        bool present_a;
    } const want[] = {
        {"board", "", "bench\x1b[2Jlab", false},
        {"processor", "ARMv7 Processor rev 0 (v7l)", "ARMv7 Processor rev 10 (v7l)", true},
        {"kernel", "6.1.0", "6.6.1", true},
        {"governors", "performance", "ondemand performance", true},
        {"veskrane_flags", "-O3 -marm", "-O2 -marm", true},
    };
    // Five differences in this order: board, processor, kernel, governors, then the differing
    // build flag; board is absent in A, so its value there is empty and present_a false.
    ASSERT_EQ(std::size(want), c.differences.size());
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(want[i].key);
        EXPECT_EQ(want[i].key, c.differences[i].key);
        EXPECT_EQ(want[i].a, c.differences[i].a);
        EXPECT_EQ(want[i].b, c.differences[i].b);
        EXPECT_EQ(want[i].present_a, c.differences[i].present_a);
    }
    EXPECT_EQ(compare_verdict::no_change, figure(c, "veskrane-iterations-per-sec").verdict);
    // A board-supplied control byte never reaches the terminal.
    const std::string text = printed([&](FILE *out) { write_comparison(out, a, b, c); });
    // The escape byte in B's board name prints as '?', and no raw 0x1b appears anywhere in the
    // text.
    EXPECT_NE(std::string::npos, text.find(" B: bench?[2Jlab\n")) << text;
    EXPECT_EQ(std::string::npos, text.find('\x1b'));
}

// The whole text and the whole JSON document of a comparison with regressions.
TEST(Compare, WholeOutputs)
{
    // One of each kind: veskrane's clear drop, memrate losing its second run in B, tarnvik-vfp
    // unchanged at 1.7, and a differing processor.
    const std::vector<double> base = {100, 101, 99, 100.5, 99.5}, drop = {90, 91, 89, 90.5, 89.5};
    const std::vector<double> resid(5, 1.7), lost = {100, nan, 99, 100.5, 99.5};
    suite_results a = folder("a", {{"veskrane", base}, {"memrate", base}, {"tarnvik-vfp", resid}});
    suite_results b = folder("b", {{"veskrane", drop}, {"memrate", lost}, {"tarnvik-vfp", resid}});
    a.cpuinfo = "model name\t: ARMv7 Processor rev 0 (v7l)\n";
    b.cpuinfo = "model name\t: ARMv7 Processor rev 1 (v7l)\n";
    const comparison c = compare_results(a, b, {});
    const std::string text = printed([&](FILE *out) { write_comparison(out, a, b, c); });
    const std::string json = printed([&](FILE *out) { write_comparison_json(out, a, b, c, "9.9"); });
    // Any change to either writer's wording or layout makes these comparisons fail until the
    // golden files match it.
    EXPECT_EQ(slurp(golden + "/compare-memory.txt"), text);
    EXPECT_EQ(slurp(golden + "/compare-memory.json"), json);
}

}  // namespace
