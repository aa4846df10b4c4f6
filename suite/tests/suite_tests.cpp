// suite_tests.cpp - suite-report's readers, loader, statistics and writers, on reports captured from
// the real programs, on damaged copies of them and on a repeated run.
#include <gtest/gtest.h>

#include <algorithm>      // std::count, std::find
#include <cmath>          // std::isnan
#include <cstdio>         // FILE
#include <cerrno>         // errno, ENOSPC
#include <cstdlib>        // mkdtemp
#include <sys/stat.h>     // mkfifo
#include <filesystem>     // copying fixture folders
#include <fstream>        // reading and writing fixture files
#include <functional>     // std::function
#include <map>            // std::map
#include <nlohmann/json.hpp>
#include <regex>          // the farm's result-line grammar
#include <set>            // unique ids
#include <sstream>        // std::ostringstream
#include <string>

#include "capture.h"       // printed: what a writer writes to a FILE *
#include "plot.h"
#include "programs.h"
#include "suite_output.h"
#include "suite_results.h"

namespace fs = std::filesystem;

namespace {

// The folder of captured runs, run-n1 and run-n3, with their reports and run files; every fixture
// path below is built as fixtures + "/" + name, and the tests only read from it, damaging scratch
// copies instead.
const std::string fixtures = SUITE_FIXTURES;

// Reads the whole file in binary mode so that every byte, including control or non-UTF-8 bytes,
// reaches the readers unchanged; a file that cannot be opened gives an empty string rather than a
// test failure.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The ofstream is a temporary, so it is flushed and closed at the end of this statement; a test
// that spills a file and loads the folder on the next line sees the complete text. An existing
// file is truncated first.
void spill(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A captured report: run-n1 is a default run, run-n3 a quick run repeated three times.
std::string report(const std::string &name)
{
    return slurp(fixtures + "/" + name);
}

// The first n lines of a text.
std::string head(const std::string &text, int n)
{
    // pos moves just past each newline found; when fewer than n newlines exist, find returns npos
    // and the whole text comes back. For "a\nb\nc" and n = 2, pos goes 0 to 2 to 4 and the result
    // is "a\nb\n"; with n = 5 it is all of "a\nb\nc".
    size_t pos = 0;
    for (int i = 0; i < n && pos != std::string::npos; ++i) {
        pos = text.find('\n', pos);
        if (pos != std::string::npos)
            ++pos;
    }
    return pos == std::string::npos ? text : text.substr(0, pos);
}

// A text up to the end of the first line that holds marker.
std::string upto(const std::string &text, const std::string &marker)
{
    // A missing marker fails the current test through EXPECT_NE but still returns the whole text,
    // so the table of cases can be built and the remaining cases still run.
    const size_t at = text.find(marker);
    EXPECT_NE(std::string::npos, at) << marker;
    return at == std::string::npos ? text : text.substr(0, text.find('\n', at) + 1);
}

// A text whose first line starting with prefix is replaced by line (removed when line is empty).
std::string replace_line(const std::string &text, const std::string &prefix, const std::string &line)
{
    // Searching for "\n" + prefix matches only at the start of a line, so a prefix that also
    // occurs mid-line is passed over, and the text's first line can never match. at is the newline
    // before the line, kept by substr(0, at + 1); end is the line's own newline, dropped with the
    // line.
    const size_t at = text.find("\n" + prefix);
    EXPECT_NE(std::string::npos, at) << prefix;
    if (at == std::string::npos)
        return text;
    const size_t end = text.find('\n', at + 1);
    return text.substr(0, at + 1) + (line.empty() ? "" : line + "\n") + text.substr(end + 1);
}

std::string replace(std::string text, const std::string &from, const std::string &to)
{
    // Only the first occurrence is replaced; a from that is absent records a failure and leaves
    // the text as it was.
    const size_t pos = text.find(from);
    EXPECT_NE(std::string::npos, pos) << from;
    if (pos != std::string::npos)
        text.replace(pos, from.size(), to);
    return text;
}

// A scratch folder, removed with everything in it at the end of the test.
struct scratch {
    std::string path;
    scratch()
    {
        // mkdtemp replaces the trailing XXXXXX in place, which is why it gets pattern.data(), a
        // writable buffer; on success the returned pointer is that same buffer, and path takes a
        // copy of it.
        std::string pattern = (fs::temp_directory_path() / "suite-test-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    // remove_all deletes the folder and everything the test wrote into it, including the FIFOs,
    // symlinks and subfolders that the damage cases make.
    ~scratch() { fs::remove_all(path); }
};

// A copy of a fixture results folder in a scratch folder.
std::string copy_run(const scratch &s, const std::string &run)
{
    // The copy keeps the run's own name inside the scratch folder, so a loaded copy is named like
    // the fixture, for example <scratch>/run-n3.
    const std::string to = s.path + "/" + run;
    // The recursive copy brings every report and run file; tests then damage files in the copy and
    // the fixture folder stays as captured for the other tests.
    fs::copy(fixtures + "/" + run, to, fs::copy_options::recursive);
    return to;
}

// A fault as expected: none when want is empty, otherwise one that starts with want.
bool fault_is(const std::string &fault, const char *want)
{
    // rfind(want, 0) can only match at position 0, so it is a starts-with test: "malformed line: "
    // accepts "malformed line: Iterations/Sec ..." and rejects a fault that has those words later.
    // An empty want demands no fault at all.
    return *want == '\0' ? fault.empty() : fault.rfind(want, 0) == 0;
}

const sample *find(const std::vector<sample> &samples, const std::string &id)
{
    // Returns the first sample with the id, as a pointer into the vector, so it is usable only
    // while the reading lives; nullptr on no match, which callers check with ASSERT_NE before
    // dereferencing.
    for (const sample &s : samples)
        if (s.id == id)
            return &s;
    return nullptr;
}

}  // namespace

TEST(Readers, RealReportsAreValid)
{
    // false is quick_mode: the full default run must pass without the allowance that short runs
    // need.
    const report_reading v = read_veskrane(report("run-n1/veskrane-1.stdout"), false);
    EXPECT_EQ("", v.fault);
    ASSERT_NE(nullptr, find(v.samples, "veskrane-iterations-per-sec"));
    EXPECT_GT(find(v.samples, "veskrane-iterations-per-sec")->value, 0.0);

    const report_reading m = read_memrate(report("run-n1/memrate-1.stdout"));
    EXPECT_EQ("", m.fault);
    // 36 samples, written as six single figures plus three sweeps of ten steps; the set built
    // below then checks that no id repeats, since a duplicated id would leave the set smaller than
    // the sample list.
    EXPECT_EQ(6u + 3u * 10u, m.samples.size());
    std::set<std::string> ids;
    for (const sample &s : m.samples) {
        EXPECT_GT(s.value, 0.0) << s.id;
        EXPECT_EQ("KB/s", s.unit);
        ids.insert(s.id);
    }
    EXPECT_EQ(m.samples.size(), ids.size());
    EXPECT_NE(nullptr, find(m.samples, "memrate-t7-copy-skip4"));
    EXPECT_NE(nullptr, find(m.samples, "memrate-t9-write-skip2048"));

    // Both builds go through the same readers with the program name as the id prefix; the accuracy
    // figures come from standard output and the rating from standard error, so each stream is read
    // and checked on its own.
    for (const std::string program : {"tarnvik-soft", "tarnvik-vfp"}) {
        SCOPED_TRACE(program);
        const report_reading o = read_tarnvik_out(program, report("run-n1/" + program + "-1.stdout"));
        const report_reading e = read_tarnvik_err(program, report("run-n1/" + program + "-1.stderr"));
        EXPECT_EQ("", o.fault);
        EXPECT_EQ("", e.fault);
        ASSERT_NE(nullptr, find(o.samples, program + "-norm-resid"));
        // Both builds print the same normalised residual, 1.7, in the captured reports; the
        // loader's check that the two builds agree depends on this.
        EXPECT_DOUBLE_EQ(1.7, find(o.samples, program + "-norm-resid")->value);
        ASSERT_NE(nullptr, find(e.samples, program + "-kflops"));
        EXPECT_GT(find(e.samples, program + "-kflops")->value, 0.0);
    }
}

// The verdict of veskrane's report, as the harness takes it.
TEST(Readers, VeskraneVerdicts)
{
    const std::string full = report("run-n1/veskrane-1.stdout");
    const std::string quick = report("run-n3/veskrane-1.stdout");
    const std::string verdict = "Correct operation validated. See readme.txt for run and reporting rules.";
    // Each row gives a report text, the mode it is read in and the expected start of the fault.
    // The same quick report fails in normal mode because the run was shorter than 10 seconds, but
    // is accepted in quick mode unless a signature mismatch line is spliced in. Damage is made
    // with replace and replace_line on captured texts, so every other line stays real.
    struct {
        const char *label;
        std::string text;
        bool quick_mode;
        const char *fault;   // expected start of the fault; "" for valid
    } const cases[] = {
        {"full run", full, false, ""},
        {"short run, normal mode", quick, false, "Errors detected (run shorter than 10 seconds"},
        {"short run, quick mode", quick, true, ""},
        {"short run with a mismatch, quick mode",
         replace(quick, "[2]crcmatrix     : 0x1fd7", "[2]ERROR! matrix crc 0x1234 - should be 0x1fd7\n[2]crcmatrix     : 0x1234"),
         true, "signature mismatch: [2]ERROR! matrix crc"},
        {"unknown seeds", replace(full, verdict,
                                  "Cannot validate operation for these seed values, please compare with results on a "
                                  "known platform."),
         false, "seed values not recognised"},
        {"child failure with a correct verdict", "ERROR in child shmat!\n" + full, false,
         "a context failed to deliver its results: ERROR in child shmat!"},
        {"wait failure", replace(full, verdict, "ERROR waiting for child.\nerrno=No such child 42\n" + verdict), false,
         "a context failed to deliver its results: ERROR waiting for child."},
        {"truncated before the verdict", head(full, 12), false, "truncated report (no verdict line)"},
        {"truncated after two lines", head(full, 2), false, "truncated report (size, time"},
        {"empty", "", false, "not a veskrane report"},
        {"memrate's report", report("run-n1/memrate-1.stdout"), false, "not a veskrane report"},
        {"no measured time, quick mode",
         replace_line(replace_line(quick, "Total time (secs): ", "Total time (secs): 0.000000"), "Iterations/Sec   : ", ""),
         true, "no iterations per second (measured time 0)"},
        {"garbled rate", replace_line(full, "Iterations/Sec   : ", "Iterations/Sec   : x"), false, "malformed line: "},
        // Numbers only in the forms veskrane prints: "%f" with six decimals, "%lu" digits.
        {"rate nan", replace_line(full, "Iterations/Sec   : ", "Iterations/Sec   : nan"), false, "malformed line: "},
        {"rate inf", replace_line(full, "Iterations/Sec   : ", "Iterations/Sec   : inf"), false, "malformed line: "},
        {"rate -5", replace_line(full, "Iterations/Sec   : ", "Iterations/Sec   : -5.000000"), false, "malformed line: "},
        {"rate +1e3", replace_line(full, "Iterations/Sec   : ", "Iterations/Sec   : +1e3"), false, "malformed line: "},
        {"rate 0x10", replace_line(full, "Iterations/Sec   : ", "Iterations/Sec   : 0x10"), false, "malformed line: "},
        {"rate with a blank before it", replace_line(full, "Iterations/Sec   : ", "Iterations/Sec   :  6474.682520"),
         false, "malformed line: "},
        {"rate with five decimals", replace_line(full, "Iterations/Sec   : ", "Iterations/Sec   : 6474.68252"), false,
         "malformed line: "},
        {"rate 0", replace_line(full, "Iterations/Sec   : ", "Iterations/Sec   : 0.000000"), false,
         "implausible rate: iterations per second not above 0"},
        {"time without its decimals", replace_line(full, "Total time (secs): ", "Total time (secs): 67"), false,
         "malformed line: "},
        {"iterations with a sign", replace_line(full, "Iterations       : ", "Iterations       : +800"), false,
         "malformed line: "},
        {"iterations with a leading zero", replace_line(full, "Iterations       : ", "Iterations       : 0800"), false,
         "malformed line: "},
        {"a long bad line is quoted short",
         replace_line(full, "Total ticks      : ", "Total ticks      : " + std::string(5000, '9') + "x"), false,
         "malformed line: Total ticks      : 9999"},
        {"no ticks line", replace_line(full, "Total ticks      : ", ""), false, "truncated report (size, time"},
        {"two reports in one file", full + full, false, "two reports in one file"},
        {"two reports, quick mode", quick + quick, true, "two reports in one file"},
        {"segments held by another run",
         "veskrane: another veskrane run holds the result segments (keys 4321 to 4324); not run: run one veskrane at a "
         "time\n",
         true, "another veskrane run held the result segments: not run"},
    };
    // Beside the prefix, every fault must stay under 200 characters; the case that writes 5000
    // nines into the ticks line shows that a bad line is quoted short, not whole.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string fault = read_veskrane(c.text, c.quick_mode).fault;
        EXPECT_TRUE(fault_is(fault, c.fault)) << fault;
        EXPECT_LT(fault.size(), 200u);
    }
    // Quick mode says what it accepted.
    EXPECT_EQ("quick mode: run shorter than 10 seconds, signatures correct", read_veskrane(quick, true).accepted);
    EXPECT_EQ("", read_veskrane(full, true).accepted);
}

TEST(Readers, MemrateFaults)
{
    const std::string good = report("run-n1/memrate-1.stdout");
    // before1 is the report through the test 1 header line; line1 is what follows it up to the end
    // of the first "Read/Write   0:" line, so the cases below can swap test 1's result line as one
    // piece.
    const std::string before1 = upto(good, "(1) Memory read/write test");
    const std::string line1 = upto(good, "Read/Write   0:").substr(before1.size());   // test 1's result line
    // Each case is a whole stdout text and the fault it must start with. The truncations cut at
    // the end of a marker line: after the "skip   64 bytes" line test 7 holds 5 of its 10 lines,
    // and after the set-up test 1 has none. The result-line cases keep the program's field widths
    // exactly, so only the one changed field is at fault.
    struct {
        const char *label;
        std::string text;
        const char *fault;
    } const cases[] = {
        {"usage line", "Please enter: [command] [memory size]\n", "memrate printed its usage line"},
        {"allocation failure", " Error :: malloc failed\n", "memrate could not allocate its block"},
        {"truncated inside test 7", upto(good, "skip   64 bytes"), "truncated report: test 7 has 5 of 10"},
        {"truncated after the set-up", upto(good, "Memory read/write test"), "truncated report: test 1 has 0 of 1"},
        {"rate not computed", replace(good, line1, "Read/Write   0: 10 times,  1048576 bytes,    0 msec =>      - KB/sec\n"),
         "test 1: no rate (0 ms measured"},
        {"wrapped rate", replace(good, line1, "Read/Write   0: 10 times,  1048576 bytes,   12 msec => -4194304 KB/sec\n"),
         "test 1: implausible rate -4194304"},
        {"garbled line", replace(good, line1, "Read/Write   0: ten times\n"), "malformed line in test 1"},
        {"tarnvik's report", report("run-n1/tarnvik-soft-1.stdout"), "not a memrate report"},
        {"empty", "", "not a memrate report"},
        // Exactly the widths and forms of the program's formats.
        {"rate with a sign", replace(good, line1, "Read/Write   0: 10 times,  1048576 bytes,   12 msec =>  +4194 KB/sec\n"),
         "malformed line in test 1"},
        {"rate 0", replace(good, line1, "Read/Write   0: 10 times,  1048576 bytes,   12 msec =>      0 KB/sec\n"),
         "test 1: implausible rate 0"},
        {"field out of its width",
         replace(good, line1, "Read/Write   0: 10 times, 1048576 bytes,   12 msec => 874000 KB/sec\n"),
         "malformed line in test 1"},
        {"leading zero", replace(good, line1, "Read/Write   0: 10 times,  1048576 bytes,   12 msec => 087400 KB/sec\n"),
         "malformed line in test 1"},
        {"rate beyond 32 bits",
         replace(good, line1, "Read/Write   0: 10 times,  1048576 bytes,   12 msec => 99999999999 KB/sec\n"),
         "malformed line in test 1"},
        {"70 lines in one stride test",
         replace(good, "(8) Memory read test",
                 [] {
                     // The immediately invoked lambda builds 70 well-formed stride lines and puts
                     // them before the test 8 header, more lines than test 7 holds, so the reader
                     // must report an unexpected line in test 7.
                     std::string lines;
                     for (int i = 0; i < 70; ++i)
                         lines += "Read/Write   1048576 bytes, skip    4 bytes    9 msec => 1137777 KB/sec\n";
                     return lines + "\n(8) Memory read test";
                 }()),
         "test 7: unexpected line"},
        {"two reports in one file", good + good, "two reports in one file"},
        {"unknown line before the tests", "Memory read/write test\nhello\n", "malformed set-up line: hello"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string fault = read_memrate(c.text).fault;
        EXPECT_TRUE(fault_is(fault, c.fault)) << fault;
    }
}

TEST(Readers, TarnvikFaults)
{
    const std::string out = report("run-n1/tarnvik-vfp-1.stdout");
    const std::string err = report("run-n1/tarnvik-vfp-1.stderr");
    // rating is standard error from the last rating line to its end, and figures is standard
    // output from the last "       1.7 " to its end, so replace can swap those tails whole.
    const std::string rating = err.substr(err.rfind("Rolled Double  Precision"));
    const std::string figures = out.substr(out.rfind("       1.7 "));
    struct {
        const char *label;
        // Faults of range and of form are kept apart: a nan or zero machine epsilon and a negative
        // residual fail as not finite or out of range, while a sign, an extra decimal, a shifted
        // field or an exponent without its sign fail as malformed, since the figures must keep the
        // program's widths.
        std::string out, err;
        const char *out_fault, *err_fault;
    } const cases[] = {
        {"residual above the bound", replace(out, "       1.7 ", "    1234.5 "), err, "normalised residual 1234.5 above", ""},
        {"residual not finite", replace(out, figures, "       nan              nan             nan  nan  nan\n"), err,
         "accuracy figures not finite", ""},
        {"no accuracy figures", head(out, 3), err, "truncated report (no accuracy figures)", ""},
        {"banner only", head(out, 2), err, "truncated report (no accuracy lines)", ""},
        {"saturated rating", out, replace(err, rating, "Rolled Double  Precision 2147483647 Kflops ; 10 Reps \n"), "",
         "rating saturated"},
        {"negative rating", out, replace(err, rating, "Rolled Double  Precision   -12 Kflops ; 10 Reps \n"), "",
         "implausible rating -12 Kflops"},
        {"no rating line", out, head(err, 10), "", "truncated report (no rating line)"},
        {"memrate's report", report("run-n1/memrate-1.stdout"), report("run-n1/memrate-1.stdout"), "not a tarnvik report",
         "not a tarnvik report"},
        {"machine epsilon nan", replace(out, " 2.22044605e-16", "             nan"), err, "accuracy figures not finite", ""},
        {"machine epsilon 0", replace(out, " 2.22044605e-16", " 0.00000000e+00"), err, "accuracy figures out of range", ""},
        {"negative residual", replace(out, "       1.7 ", "      -1.7 "), err, "accuracy figures out of range", ""},
        {"residual with a sign", replace(out, "       1.7 ", "      +1.7 "), err, "malformed accuracy line", ""},
        {"residual with two decimals", replace(out, "       1.7 ", "      1.70 "), err, "malformed accuracy line", ""},
        {"figure out of its width", replace(out, "  7.41628980e-14", " 7.41628980e-14 "), err, "malformed accuracy line",
         ""},
        {"figure without its exponent sign", replace(out, "7.41628980e-14", "7.41628980e014"), err,
         "malformed accuracy line", ""},
        {"two reports in one file", out + out, err + err, "two reports in one file", "two reports in one file"},
        {"rating with a sign", out, replace(err, rating, "Rolled Double  Precision +145004 Kflops ; 10 Reps \n"), "",
         "malformed rating line"},
        {"rating 0", out, replace(err, rating, "Rolled Double  Precision     0 Kflops ; 10 Reps \n"), "",
         "implausible rating 0 Kflops"},
        {"line after the rating", out, err + "Segmentation fault\n", "", "malformed report (16 lines"},
        {"rating without the banner", out, rating, "", "not a tarnvik report (no banner before"},
    };
    // Both streams are checked in every case, and an expected "" on one side asserts that the
    // untouched stream still reads cleanly, so a fault in stdout is never charged to stderr or the
    // other way round.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string fo = read_tarnvik_out("tarnvik-vfp", c.out).fault;
        const std::string fe = read_tarnvik_err("tarnvik-vfp", c.err).fault;
        EXPECT_TRUE(fault_is(fo, c.out_fault)) << fo;
        EXPECT_TRUE(fault_is(fe, c.err_fault)) << fe;
    }
}

TEST(Text, NumberForms)
{
    // Each text against the forms that accept it: unsigned, int32, "%.6f", "%.8e".
    struct {
        const char *text;
        bool as_unsigned, as_int32, as_fixed6, as_exponent8;
    } const cases[] = {
        {"0", true, true, false, false},
        {"6474", true, true, false, false},
        {"-12", false, true, false, false},
        {"-0", false, false, false, false},
        {"007", false, false, false, false},
        {" 1", false, false, false, false},
        {"+1", false, false, false, false},
        {"0x10", false, false, false, false},
        {"2147483648", true, false, false, false},
        {"-2147483648", false, true, false, false},
        {"99999999999999999999", false, false, false, false},
        {"67.957000", false, false, true, false},
        {"-0.500000", false, false, true, false},
        {"67.95700", false, false, false, false},
        {"1.", false, false, false, false},
        {".500000", false, false, false, false},
        {"inf", false, false, false, false},
        {"nan", false, false, false, false},
        {"1e3", false, false, false, false},
        {"7.41628980e-14", false, false, false, true},
        {"-1.49880108e+100", false, false, false, true},
        {"7.41628980e-1", false, false, false, false},
        {"7.41628980E-14", false, false, false, false},
        {"74.1628980e-14", false, false, false, false},
        {"1.00000000e+999", false, false, false, false},   // not finite
    };
    // Each parser must accept exactly the marked forms: unsigned takes plain digits with no sign
    // or leading zero, including 2147483648 but not a 20-digit value; int32 adds a minus sign and
    // stops at the 32-bit range, yet rejects "-0"; the fixed form needs exactly six decimals; the
    // exponent form needs one leading digit, eight decimals, a lowercase e, a signed exponent of
    // two or more digits and a finite value.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        uint64_t u = 0;
        int32_t i = 0;
        double d = 0.0;
        EXPECT_EQ(c.as_unsigned, parse_unsigned(c.text, u));
        EXPECT_EQ(c.as_int32, parse_int32(c.text, i));
        EXPECT_EQ(c.as_fixed6, parse_fixed(c.text, 6, d));
        EXPECT_EQ(c.as_exponent8, parse_exponent(c.text, 8, d));
    }
    // The lowest int32 must also come back as INT32_MIN, not only be accepted; it is the one value
    // whose magnitude, 2147483648, lies beyond the positive range.
    int32_t i = 0;
    ASSERT_TRUE(parse_int32("-2147483648", i));
    EXPECT_EQ(INT32_MIN, i);
}

TEST(Text, Excerpt)
{
    // A text of up to 80 characters passes unchanged; a longer one is cut to its first 80 followed
    // by "...", and control bytes such as the bell and the escape become '?', so a quoted report
    // line carries no terminal escapes into the output.
    EXPECT_EQ("short line", excerpt("short line"));
    EXPECT_EQ(std::string(80, 'x') + "...", excerpt(std::string(1000000, 'x')));
    EXPECT_EQ("bell? escape?[2J", excerpt("bell\a escape\x1b[2J"));
}

TEST(RunFiles, StatusForms)
{
    // A status file holds the decimal status, 0 to 255, with no sign, blank or leading zero,
    // followed by exactly one newline; a missing newline, a second line or a value of 256 or more
    // all give the same fault.
    struct { const char *text; int32_t status; } const cases[] = {
        {"0\n", 0}, {"139\n", 139}, {"255\n", 255},
        {"256\n", -1}, {"99999999999999999999\n", -1}, {"0\nSegmentation fault\n", -1}, {"0", -1},
        {"", -1}, {"\n", -1}, {" 0\n", -1}, {"00\n", -1}, {"-1\n", -1}, {"+1\n", -1}, {"0\n\n", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // status starts at -1 and is compared only for texts that must read, so a reader that
        // writes it on failure is not held to any value.
        int32_t status = -1;
        const std::string fault = read_status(c.text, status);
        EXPECT_EQ(c.status < 0 ? "not an exit status" : "", fault);
        if (c.status >= 0) {
            EXPECT_EQ(c.status, status);
        }
    }
}

TEST(RunFiles, StatusExplained)
{
    const std::string loader = "qemu-arm: Could not open '/lib/ld-linux.so.3': No such file or directory\n";
    // Statuses above 128 are read as 128 plus a signal number: 139 is signal 11, 137 is 9, 141 is
    // 13 and 192 is 64, shown as real-time, while 128 and 193 get no signal text. 126 and 127 get
    // their shell meanings, 132 names the needs of the program's row, and standard error adds one
    // line, in the 255 case the loader's line and not the banner before it.
    struct {
        const char *program;
        int32_t status;
        std::string err;
        const char *want;
    } const cases[] = {
        {"veskrane", 1, "", "the program ended with status 1"},
        {"veskrane", 126, "", "the program ended with status 126: could not execute"},
        {"memrate", 127, "sh: 1: memrate: not found\n",
         "the program ended with status 127: not found; its standard error says: sh: 1: memrate: not found"},
        {"veskrane", 132, "", "the program ended with status 132: illegal instruction: this build needs an ARMv7-A "
                              "processor with VFPv3 and NEON"},
        {"memrate", 132, "", "the program ended with status 132: illegal instruction: this build needs an ARMv7-A "
                             "processor with VFPv3 and NEON"},
        {"tarnvik-vfp", 132, "", "the program ended with status 132: illegal instruction: this build needs an ARMv7-A "
                                 "processor with VFPv3"},
        {"tarnvik-soft", 132, "", "the program ended with status 132: illegal instruction: this build needs an "
                                  "ARMv7-A processor"},
        {"veskrane", 139, "", "the program ended with status 139: killed by signal 11 (SEGV)"},
        {"veskrane", 137, "", "the program ended with status 137: killed by signal 9 (KILL)"},
        {"veskrane", 141, "", "the program ended with status 141: killed by signal 13 (PIPE)"},
        {"veskrane", 129, "", "the program ended with status 129: killed by signal 1 (HUP)"},
        {"veskrane", 192, "", "the program ended with status 192: killed by signal 64 (real-time)"},
        {"veskrane", 128, "", "the program ended with status 128"},
        {"veskrane", 193, "", "the program ended with status 193"},
        {"tarnvik-soft", 255, "Rolled Double Precision Tarnvik\n" + loader,
         "the program ended with status 255; its standard error says: qemu-arm: Could not open '/lib/ld-linux.so.3': No "
         "such file or directory"},
        {"tarnvik-vfp", 127,
         "tarnvik-vfp: error while loading shared libraries: libm.so.6: cannot open shared object file: No such file or "
         "directory\n",
         "the program ended with status 127: not found; its standard error says: tarnvik-vfp: error while loading shared "
         "libraries: libm.so.6: cannot open shared..."},
        {"veskrane", 126, "sh: 1: ./veskrane: Exec format error\n",
         "the program ended with status 126: could not execute; its standard error says: sh: 1: ./veskrane: Exec "
         "format error"},
    };
    // The vfp case at 127 shows the quoted line cut by excerpt: its first 80 characters end at
    // "cannot open shared", followed by "...".
    for (const auto &c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(c.want, explain_status(c.program, c.status, c.err));
    }
}

TEST(RunFiles, Sensors)
{
    // Readings are key=value lines named before_ or after_ with cpuN_khz or thermal_zoneN_mC. Only
    // a frequency that fell between the two readings gives a warning, never a fault; a rise, or an
    // after reading with no before, is silent. A temperature may be negative, a frequency may not,
    // and a last line with no newline counts as truncated.
    struct {
        const char *label, *text, *fault, *warning;
    } const cases[] = {
        {"steady", "before_cpu0_khz=1000000\nafter_cpu0_khz=1000000\nbefore_thermal_zone0_mC=-4500\n"
                   "after_thermal_zone0_mC=51000\n", "", ""},
        {"empty", "", "", ""},
        {"frequency dropped on the second CPU",
         "before_cpu0_khz=1000000\nbefore_cpu1_khz=1000000\nafter_cpu0_khz=1000000\nafter_cpu1_khz=800000\n", "",
         "possibly throttled: cpu1 1000000 -> 800000 kHz during the run"},
        {"frequency rose", "before_cpu0_khz=400000\nafter_cpu0_khz=1000000\n", "", ""},
        {"after without before", "after_cpu2_khz=5\n", "", ""},
        {"negative frequency", "before_cpu0_khz=-1\n", "not a frequency in kHz: before_cpu0_khz=-1", ""},
        {"temperature not a number", "after_thermal_zone1_mC=hot\n", "not a temperature in millidegrees", ""},
        {"unknown key", "before_gpu0_khz=1\n", "not a sensor reading: before_gpu0_khz=1", ""},
        {"no index", "before_cpu_khz=1\n", "not a sensor reading", ""},
        {"given twice", "before_cpu0_khz=1\nbefore_cpu0_khz=2\n", "a reading given twice", ""},
        {"cut short", "before_cpu0_khz=1000000\nafter_cpu0_khz=10", "truncated sensor readings", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        std::string warning;
        const std::string fault = read_sensors(c.text, warning);
        EXPECT_TRUE(fault_is(fault, c.fault)) << fault;
        EXPECT_EQ(c.warning, warning);
    }
}

// The conditions of a run: the strict file form, the shares computed from the ticks, and which
// conditions make a run suspect.
TEST(RunFiles, Conditions)
{
    // A clean run of one program on a 4-processor board: 400 ticks in all, its own 100 of them.
    const std::string clean = "processors=4\ncpu_ticks=400\nbusy_ticks=104\nsys_ticks=6\niowait_ticks=0\n"
                              "own_ticks=100\nown_sys_ticks=5\nown_cores=1\nswap_in=0\nswap_out=0\nkernel_log=none\n";
    // The shares are ticks out of cpu_ticks. Others' share is busy less the run's own: 193 - 100 =
    // 93 of 400 is 23.25 %, shown as 23. The run's own time counts at most its processors' share,
    // 400 / 4 per core, so own 300 on one core leaves (304 - 100) / 400 = 51 %, but on four cores
    // 1 %. Kernel time for others is sys less own_sys: (40 - 5) / 400 rounds to 9 %.
    struct {
        const char *label;
        // The "at the limit" row puts others at 120 - 100 = 20 of 400 ticks, 5 %, and still
        // expects no suspect; own_ticks above busy_ticks, 110 against 104, expects none either.
        std::string text;
        const char *fault;
        std::vector<std::string> suspect;
    } const cases[] = {
        {"clean", clean, "", {}},
        {"a busy loop beside it", replace(clean, "busy_ticks=104", "busy_ticks=193"), "",
         {"23 % of the CPU used by other processes"}},
        {"at the limit is still clean", replace(clean, "busy_ticks=104", "busy_ticks=120"), "", {}},
        {"the run's own time ahead of the window", replace(clean, "own_ticks=100", "own_ticks=110"), "", {}},
        {"own time past its processors' share (lost ticks)",
         replace(replace(clean, "busy_ticks=104", "busy_ticks=304"), "own_ticks=100", "own_ticks=300"), "",
         {"51 % of the CPU used by other processes"}},
        {"a run on every processor", replace(replace(replace(clean, "busy_ticks=104", "busy_ticks=304"),
                                                     "own_ticks=100", "own_ticks=300"), "own_cores=1", "own_cores=4"),
         "", {}},
        {"interrupts and kernel threads", replace(replace(clean, "busy_ticks=104", "busy_ticks=140"),
                                                  "sys_ticks=6", "sys_ticks=40"), "",
         {"10 % of the CPU used by other processes", "9 % of the CPU in the kernel for others"}},
        {"waiting for a disk", replace(clean, "iowait_ticks=0", "iowait_ticks=60"), "",
         {"15 % of the CPU waiting for I/O"}},
        {"swapping", replace(clean, "swap_out=0", "swap_out=12"), "", {"swapping (0 pages in, 12 out)"}},
        {"kernel log", replace(clean, "kernel_log=none", "kernel_log=oom,thermal"), "",
         {"kernel log: oom,thermal"}},
        {"kernel log unreadable", replace(clean, "kernel_log=none", "kernel_log=unreadable"), "", {}},
        {"a run too short for a tick", "processors=1\ncpu_ticks=0\nbusy_ticks=0\nsys_ticks=0\niowait_ticks=0\n"
                                       "own_ticks=0\nown_sys_ticks=0\nown_cores=1\nswap_in=0\nswap_out=0\nkernel_log=none\n",
         "", {}},
        {"missing key", replace(clean, "swap_in=0\n", ""), "missing key: swap_in", {}},
        {"missing kernel log", replace(clean, "kernel_log=none\n", ""), "missing key: kernel_log", {}},
        {"repeated key", clean + "swap_in=0\n", "repeated key: swap_in=0", {}},
        {"unknown key", clean + "steal_ticks=3\n", "unknown key: steal_ticks=3", {}},
        {"not key=value", clean + "hello\n", "not a key=value line: hello", {}},
        {"leading zero", replace(clean, "cpu_ticks=400", "cpu_ticks=0400"), "not a whole number: cpu_ticks=0400", {}},
        {"negative", replace(clean, "swap_in=0", "swap_in=-1"), "not a whole number: swap_in=-1", {}},
        {"past 64 bits", replace(clean, "cpu_ticks=400", "cpu_ticks=18446744073709551616"),
         "not a whole number", {}},
        {"busy beyond all", replace(clean, "cpu_ticks=400", "cpu_ticks=100"), "the processor times do not add up", {}},
        {"iowait beyond idle", replace(clean, "iowait_ticks=0", "iowait_ticks=297"),
         "the processor times do not add up", {}},
        {"system beyond busy", replace(clean, "sys_ticks=6", "sys_ticks=105"), "the processor times do not add up", {}},
        {"own system beyond own", replace(clean, "own_sys_ticks=5", "own_sys_ticks=102"),
         "the run's system time exceeds its whole time", {}},
        {"no processors", replace(clean, "processors=4", "processors=0"), "no processors", {}},
        {"no processor of its own", replace(clean, "own_cores=1", "own_cores=0"), "the run's processors are not 1 to 4", {}},
        {"more processors than the board", replace(clean, "own_cores=1", "own_cores=5"),
         "the run's processors are not 1 to 4", {}},
        {"unknown log kind", replace(clean, "kernel_log=none", "kernel_log=oom,panic"), "not a kernel log finding", {}},
        {"log kind twice", replace(clean, "kernel_log=none", "kernel_log=oom,oom"), "not a kernel log finding", {}},
        {"empty log kind", replace(clean, "kernel_log=none", "kernel_log=oom,"), "not a kernel log finding", {}},
        {"cut short", clean.substr(0, clean.size() - 1), "not a conditions file", {}},
        {"empty", "", "not a conditions file", {}},
    };
    // The consistency rules behind the faults: busy may not exceed cpu_ticks, iowait may not
    // exceed the idle ticks (400 - 104 = 296, so 297 fails), sys may not exceed busy, own_sys may
    // not exceed own, and own_cores must lie between 1 and processors. suspect_conditions is asked
    // only when the file reads without fault.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        run_conditions got;
        const std::string fault = read_conditions(c.text, got);
        EXPECT_TRUE(fault_is(fault, c.fault)) << fault;
        if (fault.empty()) {
            EXPECT_EQ(c.suspect, suspect_conditions(got));
        }
    }
    // The shares against values worked out by hand: 90 of 400 ticks busy beyond the run's own.
    run_conditions got;
    // 190 - 100 = 90 of 400 ticks is 22.5 %; sys_pct is the kernel time beyond the run's own, (6 -
    // 5) / 400 = 0.25 %, and no iowait gives 0.
    ASSERT_EQ("", read_conditions(replace(clean, "busy_ticks=104", "busy_ticks=190"), got));
    EXPECT_DOUBLE_EQ(22.5, got.other_pct);
    EXPECT_DOUBLE_EQ(0.25, got.sys_pct);
    EXPECT_DOUBLE_EQ(0.0, got.iowait_pct);
}

// The elapsed time on a clock that does not step, and what it shows of a step of the wall clock in
// veskrane's reported total time.
TEST(RunFiles, ElapsedAndClockSteps)
{
    // The step is the reported total less the elapsed time, rounded to whole seconds: 3613.862 -
    // 14.03 gives +3600 and 6 - 14 gives -8. 0.45 s above the elapsed time passes and 0.51 s is
    // flagged, while a report 3.15 s shorter than the elapsed time passes as start-up. The elapsed
    // file must be one line holding a number with exactly two decimals.
    struct {
        const char *label, *elapsed, *total;
        std::string fault;
    } const cases[] = {
        {"agree", "40.07\n", "40.054000", ""},
        {"reported within the clocks' resolution above", "40.00\n", "40.450000", ""},
        {"start-up allowance", "12.00\n", "8.850000", ""},
        {"stepped forward", "14.03\n", "3613.862000",
         "the wall clock moved by +3600 s during the run (the report gives 3613.862 s, the run took 14.03 s)"},
        {"stepped back", "14.00\n", "6.000000",
         "the wall clock moved by -8 s during the run (the report gives 6.000 s, the run took 14.00 s)"},
        {"just above", "40.00\n", "40.510000",
         "the wall clock moved by +1 s during the run (the report gives 40.510 s, the run took 40.00 s)"},
        {"no total time line", "1.00\n", "", ""},
        {"not two decimals", "14.1\n", "14.000000", "not an elapsed time in seconds: 14.1?"},
        {"negative", "-1.00\n", "14.000000", "not an elapsed time in seconds: -1.00?"},
        {"two lines", "1.00\n2.00\n", "14.000000", "not an elapsed time in seconds: 1.00?2.00?"},
        {"empty", "", "14.000000", "not an elapsed time in seconds: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        double elapsed = 0.0;
        std::string fault = read_elapsed(c.elapsed, elapsed);
        // The total-time line is built only when the case gives one; the leading "Veskrane Size"
        // line makes the text a veskrane report, and a report without the total line gives no
        // step.
        const std::string report = *c.total ? std::string("Total time (secs): ") + c.total + "\n" : "";
        // clock_step runs only when the elapsed time read cleanly, so each case expects exactly
        // one fault, from whichever stage failed first.
        if (fault.empty())
            fault = clock_step("Veskrane Size    : 666\n" + report, elapsed);
        EXPECT_EQ(c.fault, fault);
    }
}

TEST(Statistics, Describe)
{
    // The median of an even count is the mean of the middle two, 2.5 for 1, 2, 3, 4. cv is the
    // sample standard deviation, dividing by n - 1, over 2.5, which is both mean and median here:
    // the squares 2.25, 0.25, 0.25, 2.25 sum to 5, over 3. With {3, 1, 2} the deviation is 1 and
    // cv 0.5; one value or equal values give cv 0.
    struct {
        std::vector<double> values;
        double median, min, max, cv;
    } const cases[] = {
        {{5.0}, 5.0, 5.0, 5.0, 0.0},
        {{3.0, 1.0, 2.0}, 2.0, 1.0, 3.0, 0.5},
        {{4.0, 1.0, 3.0, 2.0}, 2.5, 1.0, 4.0, std::sqrt(5.0 / 3.0) / 2.5},
        {{7.0, 7.0}, 7.0, 7.0, 7.0, 0.0},
    };
    for (const auto &c : cases) {
        // The four cases have sizes 1, 3, 4 and 2, so the size alone names the failing case.
        SCOPED_TRACE(c.values.size());
        double median, min, max, cv;
        describe(c.values, median, min, max, cv);
        EXPECT_DOUBLE_EQ(c.median, median);
        EXPECT_DOUBLE_EQ(c.min, min);
        EXPECT_DOUBLE_EQ(c.max, max);
        EXPECT_NEAR(c.cv, cv, 1e-12);
    }
}

TEST(Output, DecimalText)
{
    // Every value is written in plain decimal with no exponent and no trailing zeros:
    // 7.41628980e-14 becomes 0.000000000000074162898, and whole numbers past 32 bits keep every
    // digit. NaN is written "nan".
    struct { double value; const char *want; } const cases[] = {
        {0.0, "0"}, {1.7, "1.7"}, {731428.0, "731428"}, {540.540541, "540.540541"},
        {7.41628980e-14, "0.000000000000074162898"}, {-1.5e-14, "-0.000000000000015"},
        {2147483647.0, "2147483647"}, {123456789012.0, "123456789012"}, {std::nan(""), "nan"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(c.want, decimal_text(c.value));
    }
}

TEST(Folder, RealRunsLoadWithoutProblems)
{
    // Both captured folders must load without a single problem; each problem becomes its own
    // failure naming its file. Four programs each give one run per repetition, and every metric
    // holds one value per repetition.
    for (const char *run : {"run-n1", "run-n3"}) {
        SCOPED_TRACE(run);
        suite_results r;
        ASSERT_EQ("", load_results(fixtures + "/" + run, r));
        for (const problem &p : r.problems)
            ADD_FAILURE() << p.file << ": " << p.message;
        EXPECT_EQ(4 * r.repeats, static_cast<int32_t>(r.runs.size()));
        EXPECT_FALSE(context_value(r, "date").empty());
        EXPECT_FALSE(context_value(r, "uname").empty());
        for (const metric &m : r.metrics)
            EXPECT_EQ(static_cast<size_t>(r.repeats), m.values.size()) << m.id;
    }
}

// The program table and the readers agree: on both fixture folders, each program's figures are the
// table's single figures and its sweeps, and every figure that a summary row, a sweep or the table
// names is there. A figure renamed in a reader fails here.
TEST(Programs, TableNamesTheFiguresTheReadersGive)
{
    for (const char *run : {"run-n1", "run-n3"}) {
        SCOPED_TRACE(run);
        suite_results r;
        ASSERT_EQ("", load_results(fixtures + "/" + run, r));
        for (const program_info &program : suite_programs) {
            SCOPED_TRACE(program.name);
            // given collects the ids the loader produced for this program; named holds the table's
            // single figures; per_sweep counts given ids under each sweep prefix. Every given id
            // must be named or swept, every named id and summary row must be given, and each sweep
            // must have exactly ten ids.
            std::set<std::string> given, named;
            std::map<std::string, int> per_sweep;
            for (const metric &m : r.metrics) {
                if (m.program != program.name)
                    continue;
                given.insert(m.id);
                for (const figure_sweep &w : program.sweeps)
                    if (m.id.starts_with(w.prefix))
                        ++per_sweep[std::string(w.prefix)];
            }
            for (const std::string_view id : program.figures)
                named.insert(std::string(id));
            for (const std::string &id : given)
                if (!named.contains(id)) {
                    bool swept = false;
                    for (const figure_sweep &w : program.sweeps)
                        swept = swept || id.starts_with(w.prefix);
                    EXPECT_TRUE(swept) << id << " is in no row of the table";
                }
            for (const std::string &id : named)
                EXPECT_TRUE(given.contains(id)) << id << " is named by the table but no reader gives it";
            for (const headline_row &h : program.headlines)
                EXPECT_TRUE(given.contains(std::string(h.id))) << h.id << " of a summary row is not given";
            for (const figure_sweep &w : program.sweeps)
                EXPECT_EQ(10, per_sweep[std::string(w.prefix)]) << w.prefix << " is not a sweep of ten steps";
        }
    }
}

// The text that says what a build needs names exactly the processor features of its row, and a
// program outside the table is not given another's needs.
TEST(Programs, NeedsTextMatchesTheFeatures)
{
    // Each feature tag a row may list, with the words its needs text must then hold. The count
    // named must equal the number of features, so a feature missing from this list fails the test
    // rather than going unchecked.
    struct { std::string_view feature, words; } const names[] = {{"vfpv3", "VFPv3"}, {"neon", "NEON"}};
    for (const program_info &program : suite_programs) {
        SCOPED_TRACE(program.name);
        EXPECT_TRUE(program.needs.starts_with("an ARMv7-A processor"));
        size_t named = 0;
        for (const auto &n : names) {
            const bool listed = std::find(program.features.begin(), program.features.end(), n.feature) !=
                                program.features.end();
            EXPECT_EQ(listed, program.needs.find(n.words) != std::string_view::npos) << n.feature;
            named += listed ? 1 : 0;
        }
        EXPECT_EQ(program.features.size(), named) << "a feature without its words";
        // find_program must return the table's own entry, compared by address; "tarnvik" alone is
        // not in the table, where the two builds have their own names, and a program outside the
        // table gets the bare illegal-instruction text with no needs.
        EXPECT_EQ(&program, find_program(program.name));
    }
    EXPECT_EQ(nullptr, find_program("tarnvik"));
    EXPECT_EQ("the program ended with status 132: illegal instruction", explain_status("other", 132, ""));
}

// Damaged copies of a real folder: each fault is named against its file and counted as invalid.
TEST(Folder, DamagedCopies)
{
    // Each row names one file of a run-n3 copy and a function that damages it in place. The folder
    // as a whole must still load, with exactly one problem, charged to that file, whose message
    // starts with the row's message, and the folder must then no longer count as valid.
    struct {
        const char *label;
        const char *file;                          // relative to the folder
        void (*damage)(const std::string &path);   // applied to that file
        const char *message;
    } const cases[] = {
        {"missing output", "memrate-2.stdout", [](const std::string &p) { fs::remove(p); }, "missing"},
        {"truncated output", "memrate-2.stdout", [](const std::string &p) { spill(p, head(slurp(p), 20)); },
         "truncated report: test "},
        {"foreign output", "tarnvik-soft-1.stderr", [](const std::string &p) { spill(p, "Segmentation fault\n"); },
         "not a tarnvik report"},
        {"failed program", "veskrane-3.status", [](const std::string &p) { spill(p, "139\n"); },
         "the program ended with status 139: killed by signal 11 (SEGV)"},
        {"rate nan", "veskrane-2.stdout",
         [](const std::string &p) { spill(p, replace_line(slurp(p), "Iterations/Sec   : ", "Iterations/Sec   : nan")); },
         "malformed line: Iterations/Sec   : nan"},
        {"machine epsilon nan", "tarnvik-soft-1.stdout",
         [](const std::string &p) { spill(p, replace(slurp(p), " 2.22044605e-16", "             nan")); },
         "accuracy figures not finite"},
        {"status with a second line", "memrate-1.status",
         [](const std::string &p) { spill(p, "0\nSegmentation fault\n"); }, "not an exit status"},
        {"status out of range", "memrate-1.status", [](const std::string &p) { spill(p, "99999999999999999999\n"); },
         "not an exit status"},
        {"two veskrane reports in one file", "veskrane-1.stdout",
         [](const std::string &p) { spill(p, slurp(p) + slurp(p)); }, "two reports in one file"},
        {"a FIFO as a report", "memrate-3.stdout",
         [](const std::string &p) {
             fs::remove(p);
             // A FIFO stands where the report was; opening one for reading waits for a writer, so
             // the loader has to find that the file is not regular before it reads.
             ASSERT_EQ(0, mkfifo(p.c_str(), 0644));
         },
         "not a regular file: not read"},
        {"a device as a report", "veskrane-3.stdout",
         [](const std::string &p) {
             fs::remove(p);
             // A link to /dev/zero would read without end; the loader must refuse it as not a
             // regular file.
             fs::create_symlink("/dev/zero", p);
         },
         "not a regular file: not read"},
        {"a report above the size limit", "tarnvik-vfp-2.stderr",
         [](const std::string &p) { fs::resize_file(p, static_cast<uintmax_t>(report_size_limit) + 1); },
         "larger than 4 MiB, more than any program of the suite prints: not read"},
        {"a folder as a report", "memrate-2.stdout",
         [](const std::string &p) {
             fs::remove(p);
             // A folder in the report's place is refused in the same way.
             fs::create_directory(p);
         },
         "not a regular file: not read"},
        {"segments held by another run", "veskrane-2.stdout",
         [](const std::string &p) {
             // The one line veskrane prints when its segments are in use; the reader reports it as
             // not run, not as a malformed report.
             spill(p, "veskrane: another veskrane run holds the result segments (keys 4321 to 4324); not run: run one "
                      "veskrane at a time\n");
         },
         "another veskrane run held the result segments: not run"},
        {"sensors not in their form", "memrate-1.sensors", [](const std::string &p) { spill(p, "cpu0=fast\n"); },
         "not a sensor reading: cpu0=fast"},
        {"accuracy differs between builds", "tarnvik-vfp-1.stdout",
         [](const std::string &p) { spill(p, replace(slurp(p), "e-14", "e-13")); },
         "accuracy figures differ from those of the other tarnvik build"},
    };
    // Every case starts from a fresh scratch copy, so one damaged file gives one problem; the size
    // case grows its file one byte past report_size_limit, and the builds case changes only the
    // vfp stdout, so the disagreement is charged to that file.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        scratch s;
        const std::string dir = copy_run(s, "run-n3");
        c.damage(dir + "/" + c.file);
        suite_results r;
        ASSERT_EQ("", load_results(dir, r));
        ASSERT_EQ(1u, r.problems.size());
        EXPECT_EQ(c.file, r.problems[0].file);
        EXPECT_EQ(0u, r.problems[0].message.rfind(c.message, 0)) << r.problems[0].message;
        EXPECT_FALSE(all_valid(r));
    }
}

// The files run-suite leaves beside the reports: the run's verdict, and every problem it gives.
TEST(Folder, RunFiles)
{
    const std::string notrun = "cannot start: the program interpreter /lib/ld-linux.so.3 is missing; an armel C library "
                               "is needed (Debian-family systems: dpkg --add-architecture armel && apt-get install "
                               "libc6:armel)";
    const std::string loader = "qemu-arm: Could not open '/lib/ld-linux.so.3': No such file or directory";
    // Each row damages a run-n3 copy through one function, then names the run whose verdict it
    // checks and the exact problems, as "file: message" in load order. Rows with [&] read notrun
    // and loader. The timed-out rows show the timeout file becoming the verdict, its problem
    // listed before the status file's, and a status of 143 beside a .timeout or .stopped file
    // giving no problem of its own.
    struct {
        const char *label;
        std::function<void(const std::string &dir)> damage;
        const char *program;
        int32_t rep;
        std::string verdict;                 // the run's verdict
        std::vector<std::string> problems;   // file: message, the folder's path left out
    } const cases[] = {
        {"not run",
         [&](const std::string &d) {
             for (const char *suffix : {".stdout", ".stderr", ".status"})
                 fs::remove(d + "/tarnvik-soft-1" + suffix);
             spill(d + "/tarnvik-soft-1.notrun", notrun + "\n");
         },
         "tarnvik-soft", 1, notrun, {"tarnvik-soft-1.notrun: " + notrun}},
        {"not run, two lines", [](const std::string &d) { spill(d + "/memrate-1.notrun", "cannot start\nsecond line\n"); },
         "memrate", 1, "not a one-line reason: cannot start?second line?",
         {"memrate-1.notrun: not a one-line reason: cannot start?second line?"}},
        {"timed out",
         [](const std::string &d) {
             spill(d + "/veskrane-2.stdout", "2K performance run parameters for veskrane.\n");
             spill(d + "/veskrane-2.status", "143\n");
             spill(d + "/veskrane-2.timeout", "600\n");
         },
         "veskrane", 2, "timed out after 600 s", {"veskrane-2.timeout: timed out after 600 s"}},
        {"timed out, status damaged",
         [](const std::string &d) {
             spill(d + "/veskrane-2.status", "1x\n");
             spill(d + "/veskrane-2.timeout", "600\n");
         },
         "veskrane", 2, "timed out after 600 s",
         {"veskrane-2.timeout: timed out after 600 s", "veskrane-2.status: not an exit status"}},
        {"time limit not a number", [](const std::string &d) { spill(d + "/memrate-3.timeout", "ten minutes\n"); },
         "memrate", 3, "not a time limit in seconds: ten minutes?",
         {"memrate-3.timeout: not a time limit in seconds: ten minutes?"}},
        {"loader missing: the status and the loader's line are the verdict",
         [&](const std::string &d) {
             spill(d + "/tarnvik-vfp-2.stdout", "");
             spill(d + "/tarnvik-vfp-2.stderr", loader + "\n");
             spill(d + "/tarnvik-vfp-2.status", "255\n");
         },
         "tarnvik-vfp", 2, "the program ended with status 255; its standard error says: " + loader,
         {"tarnvik-vfp-2.stdout: not a tarnvik report (no banner, no accuracy lines)",
          "tarnvik-vfp-2.stderr: not a tarnvik report (no banner, no rating line)",
          "tarnvik-vfp-2.status: the program ended with status 255; its standard error says: " + loader}},
        {"illegal instruction",
         [](const std::string &d) {
             spill(d + "/veskrane-1.stdout", "");
             spill(d + "/veskrane-1.status", "132\n");
         },
         "veskrane", 1,
         "the program ended with status 132: illegal instruction: this build needs an ARMv7-A processor with VFPv3 and NEON",
         {"veskrane-1.stdout: not a veskrane report (no \"Veskrane Size\" line)",
          "veskrane-1.status: the program ended with status 132: illegal instruction: this build needs an ARMv7-A "
          "processor with VFPv3 and NEON"}},
        {"wall clock stepped during the run",
         [](const std::string &d) { spill(d + "/veskrane-3.elapsed", "4.10\n"); },
         "veskrane", 3,
         "the wall clock moved by -4 s during the run (the report gives 0.090 s, the run took 4.10 s)",
         {"veskrane-3.elapsed: the wall clock moved by -4 s during the run (the report gives 0.090 s, the run took "
          "4.10 s)"}},
        {"elapsed time that agrees", [](const std::string &d) { spill(d + "/veskrane-1.elapsed", "0.12\n"); },
         "veskrane", 1, "Errors detected", {}},
        {"stopped by run-suite",
         [](const std::string &d) {
             spill(d + "/memrate-2.status", "143\n");
             spill(d + "/memrate-2.stopped", "printed more than 16 MiB on its standard output\n");
         },
         "memrate", 2, "printed more than 16 MiB on its standard output",
         {"memrate-2.stopped: printed more than 16 MiB on its standard output"}},
        {"stopped, reason damaged", [](const std::string &d) { spill(d + "/tarnvik-soft-1.stopped", "x"); },
         "tarnvik-soft", 1, "stopped by run-suite (no reason given)",
         {"tarnvik-soft-1.stopped: stopped by run-suite (no reason given)"}},
        {"throttled, still valid",
         [](const std::string &d) { spill(d + "/memrate-2.sensors", "before_cpu0_khz=1000000\nafter_cpu0_khz=600000\n"); },
         "memrate", 2, "valid", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        scratch s;
        const std::string dir = copy_run(s, "run-n3");
        c.damage(dir);
        suite_results r;
        ASSERT_EQ("", load_results(dir, r));
        std::vector<std::string> problems;
        for (const problem &p : r.problems)
            problems.push_back(p.file + ": " + p.message);
        EXPECT_EQ(c.problems, problems);
        EXPECT_EQ(c.problems.empty(), all_valid(r));
        // The copy of run-n3 holds 12 runs, four programs by three repetitions, whatever was
        // damaged; the row's run must have its verdict and is valid exactly when the row expects
        // no problems. The "elapsed time that agrees" row keeps the quick report's own verdict,
        // "Errors detected", on a valid run.
        ASSERT_EQ(12u, r.runs.size());
        for (const program_run &run : r.runs) {
            if (run.program != c.program || run.rep != c.rep)
                continue;
            EXPECT_EQ(c.verdict, run.verdict);
            EXPECT_EQ(c.problems.empty(), run.valid);
        }
    }
}

// A folder whose suite ended early fails as a whole, whatever its runs gave; the mark names the cause.
TEST(Folder, UnfinishedSuite)
{
    // The mark is a file named incomplete in the folder; its text is the reason, and an empty file
    // gives "stopped by run-suite (no reason given)". problem_lines prefixes the folder's path,
    // and this one line is the folder's whole list of problems, whatever the runs gave.
    struct {
        const char *label, *mark, *want;
    } const cases[] = {
        {"interrupted", "interrupted\n", "incomplete: the suite did not finish: interrupted"},
        {"mark without a reason", "", "incomplete: the suite did not finish: stopped by run-suite (no reason given)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        scratch s;
        const std::string dir = copy_run(s, "run-n1");
        spill(dir + "/incomplete", c.mark);
        suite_results r;
        ASSERT_EQ("", load_results(dir, r));
        EXPECT_EQ(std::vector<std::string>{dir + "/" + c.want}, problem_lines(r));
        EXPECT_FALSE(all_valid(r));
    }
}

// A context naming far more runs than the folder holds: one line per kind of fault, with a count.
TEST(Folder, ManyMissingRunsGiveOneLineEach)
{
    scratch s;
    const std::string dir = copy_run(s, "run-n1");
    // repeats=10000 makes the loader expect 10000 runs of each program where the copy holds one.
    spill(dir + "/context", replace(slurp(dir + "/context"), "repeats=1\n", "repeats=10000\n"));
    fs::remove(dir + "/memrate-1.status");
    spill(dir + "/memrate-3.status", "0\n");   // a stray file: run 3 then misses only its report
    suite_results r;
    ASSERT_EQ("", load_results(dir, r));
    // The missing memrate statuses are R = 1, 2 and 4 to 10000, 9999 runs, of which five are
    // listed and 9994 counted; every other file misses the contiguous range 2 to 10000, 9999 runs,
    // given as a range. memrate's stdout misses run 3 too, so its range has no gap.
    const std::vector<std::string> want = {
        dir + "/memrate-R.status: missing (9999 runs, R = 1, 2, 4, 5, 6 and 9994 more)",
        dir + "/veskrane-R.stdout: missing (9999 runs, R = 2 to 10000)",
        dir + "/veskrane-R.status: missing (9999 runs, R = 2 to 10000)",
        dir + "/memrate-R.stdout: missing (9999 runs, R = 2 to 10000)",
        dir + "/tarnvik-soft-R.stdout: missing (9999 runs, R = 2 to 10000)",
        dir + "/tarnvik-soft-R.stderr: missing (9999 runs, R = 2 to 10000)",
        dir + "/tarnvik-soft-R.status: missing (9999 runs, R = 2 to 10000)",
        dir + "/tarnvik-vfp-R.stdout: missing (9999 runs, R = 2 to 10000)",
        dir + "/tarnvik-vfp-R.stderr: missing (9999 runs, R = 2 to 10000)",
        dir + "/tarnvik-vfp-R.status: missing (9999 runs, R = 2 to 10000)",
    };
    EXPECT_EQ(want, problem_lines(r));
}

TEST(Folder, Unusable)
{
    scratch s;
    fs::create_directory(s.path + "/empty");
    fs::create_directory(s.path + "/foreign");
    spill(s.path + "/foreign/context", "this is not a context\n");
    fs::create_directory(s.path + "/norepeats");
    spill(s.path + "/norepeats/context", "date=today\nrepeats=0\n");
    // load_results returns a fault only when the folder as a whole cannot be read: it does not
    // exist, has no context file, has a context line that is not key=value, or gives repeats of 0.
    // Each message names the path it is about.
    struct { std::string dir, message; } const cases[] = {
        {s.path + "/absent", s.path + "/absent: no such results folder"},
        {s.path + "/empty", s.path + "/empty: no results here (no context file)"},
        {s.path + "/foreign", s.path + "/foreign/context: not a suite context file (line without key=value)"},
        {s.path + "/norepeats", s.path + "/norepeats/context: no valid repeats= entry"},
    };
    for (const auto &c : cases) {
        suite_results r;
        EXPECT_EQ(c.message, load_results(c.dir, r));
    }
}

// The JSON read back with the JSON library, field by field against the loaded folder.
TEST(Output, JsonReadsBack)
{
    for (const char *run : {"run-n1", "run-n3"}) {
        SCOPED_TRACE(run);
        suite_results r;
        ASSERT_EQ("", load_results(fixtures + "/" + run, r));
        // With no callback and exceptions off, parse returns a discarded value for text that is
        // not JSON, which the next assertion checks instead of letting the test throw.
        const nlohmann::json doc =
            nlohmann::json::parse(printed([&](FILE *out) { write_json(out, r, "9.8.7"); }), nullptr, false);
        ASSERT_FALSE(doc.is_discarded());
        EXPECT_EQ("boardbench-results", doc["schema"]);
        EXPECT_EQ(json_schema_version, doc["schema_version"]);
        EXPECT_EQ("9.8.7", doc["suite_report_version"]);
        EXPECT_EQ(context_value(r, "date"), doc["context"]["date"]);
        EXPECT_EQ(context_value(r, "uname"), doc["context"]["uname"]);
        EXPECT_EQ(r.cpuinfo, doc["context"]["cpuinfo"]);
        EXPECT_EQ(r.repeats, doc["repeats"]);
        EXPECT_EQ(true, doc["valid"]);
        // Programs come in table order, index 3 being tarnvik-vfp, and with every run valid its
        // valid_runs equals the repetitions.
        ASSERT_EQ(4u, doc["programs"].size());
        EXPECT_EQ("tarnvik-vfp", doc["programs"][3]["name"]);
        EXPECT_EQ(r.repeats, doc["programs"][3]["valid_runs"]);
        ASSERT_EQ(r.metrics.size(), doc["metrics"].size());
        for (size_t i = 0; i < r.metrics.size(); ++i) {
            const metric &m = r.metrics[i];
            const nlohmann::json &e = doc["metrics"][i];
            SCOPED_TRACE(m.id);
            EXPECT_EQ(m.id, e["name"]);
            EXPECT_EQ(m.unit, e["unit"]);
            EXPECT_EQ(m.higher_is_better, e["higher_is_better"]);
            EXPECT_DOUBLE_EQ(m.median, e["value"].get<double>());
            EXPECT_EQ(r.repeats, e["runs"]);
            EXPECT_EQ(r.repeats, e["valid_runs"]);
            // The spread fields, median, values, min, max and cv, are written only when there is
            // more than one repetition, so run-n1 must lack them and run-n3 must have them.
            EXPECT_EQ(r.repeats > 1, e.contains("median"));
            if (r.repeats > 1) {
                EXPECT_EQ(m.values, e["values"].get<std::vector<double>>());
                EXPECT_DOUBLE_EQ(m.min, e["min"].get<double>());
                EXPECT_DOUBLE_EQ(m.max, e["max"].get<double>());
                EXPECT_DOUBLE_EQ(m.cv, e["cv"].get<double>());
            }
        }
    }
}

// A non-finite figure and bytes that are not UTF-8 still give a document the library reads.
TEST(Output, JsonOfDamagedRun)
{
    scratch s;
    const std::string dir = copy_run(s, "run-n1");
    const std::string out = dir + "/tarnvik-soft-1.stdout";
    // JSON has no NaN, so a nan residual must come out as null and the document must still parse.
    spill(out, replace(slurp(out), "       1.7 ", "       nan "));
    // Bytes that are not UTF-8 in cpuinfo would make the JSON library reject the document if
    // written raw; the loop of assertions below needs it parsed.
    spill(dir + "/cpuinfo.txt", "model name\t: \xff\xfe\n");
    suite_results r;
    ASSERT_EQ("", load_results(dir, r));
    const nlohmann::json doc = nlohmann::json::parse(printed([&](FILE *o) { write_json(o, r, "1"); }), nullptr, false);
    ASSERT_FALSE(doc.is_discarded());
    EXPECT_EQ(false, doc["valid"]);
    // The problem names the file by its full path in the copy.
    EXPECT_EQ(out, doc["problems"][0]["file"]);
    for (const nlohmann::json &e : doc["metrics"]) {
        if (e["name"] == "tarnvik-soft-norm-resid") {
            EXPECT_TRUE(e["value"].is_null());
        }
    }
}

namespace {

// Every occurrence of from in text replaced by to.
std::string replace_all(std::string text, const std::string &from, const std::string &to)
{
    // After each replacement the search resumes past the text just put in, at + to.size(), so a to
    // that contains from is not replaced again: replacing "a" with "aa" in "ab" gives "aab" and
    // stops. An empty from replaces nothing.
    for (size_t at = text.find(from); !from.empty() && at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

// Each output of each fixture folder, whole, against its expected text. The folder's path is the one
// field that varies and reads "@FOLDER@" in the expected texts. SUITE_UPDATE_GOLDEN=1 rewrites the
// expected texts from the outputs instead, for a change of output made on purpose.
TEST(Output, GoldenTexts)
{
    // Only the variable's presence is tested, so any value, even empty or "0", selects update
    // mode.
    const bool update = std::getenv("SUITE_UPDATE_GOLDEN") != nullptr;
    struct {
        const char *kind;
        std::function<void(FILE *, const suite_results &)> write;
    } const outputs[] = {
        {"summary", write_summary},
        {"json", [](FILE *out, const suite_results &r) { write_json(out, r, "9.8.7"); }},
        {"csv", write_csv},
        {"lava", write_lava},
    };
    for (const char *run : {"run-n1", "run-n3"}) {
        suite_results r;
        ASSERT_EQ("", load_results(fixtures + "/" + run, r));
        for (const auto &o : outputs) {
            const std::string name = std::string(run) + "." + o.kind;
            SCOPED_TRACE(name);
            // The folder's path is replaced in both forms the results hold, r.folder and then
            // r.dir, so the expected texts hold no path of the machine that wrote them and compare
            // equal from any checkout.
            const std::string text = replace_all(replace_all(printed([&](FILE *out) { o.write(out, r); }), r.folder,
                                                             "@FOLDER@"),
                                                 r.dir, "@FOLDER@");
            const std::string path = std::string(SUITE_GOLDEN) + "/" + name;
            if (update)
                spill(path, text);
            else
                EXPECT_EQ(slurp(path), text);
        }
    }
    // After a rewrite the test ends as skipped, so an update run is never taken for a passing
    // comparison.
    if (update)
        GTEST_SKIP() << "expected texts rewritten";
}

// Farm result lines: one-token ids and units, decimal measurements, unique ids, the same ids on
// every run of the same programs.
TEST(Output, LavaLines)
{
    // A line is an id of letters, digits, '_', '.' or '-', then pass or fail, then optionally a
    // measurement with an optional minus sign and decimals, itself optionally followed by one unit
    // token without blanks; regex_match needs the whole line to match.
    const std::regex grammar(R"(([A-Za-z0-9_.-]+) (pass|fail)( -?[0-9]+(\.[0-9]+)?( [^ ]+)?)?)");
    std::vector<std::set<std::string>> id_sets;
    for (const char *run : {"run-n1", "run-n3"}) {
        SCOPED_TRACE(run);
        suite_results r;
        ASSERT_EQ("", load_results(fixtures + "/" + run, r));
        std::istringstream lines(printed([&](FILE *out) { write_lava(out, r); }));
        std::set<std::string> ids;
        std::string line;
        size_t count = 0;
        while (std::getline(lines, line)) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, grammar)) << line;
            EXPECT_EQ("pass", m[2]) << line;
            ids.insert(m[1]);
            ++count;
        }
        // A repeated id would leave the set smaller than the line count. There is one validity
        // line per program, four, plus one per metric, and both folders must give the same ids, so
        // the number of repetitions never changes a name.
        EXPECT_EQ(count, ids.size()) << "ids repeat";
        EXPECT_EQ(4u + r.metrics.size(), count);
        id_sets.push_back(ids);
    }
    EXPECT_EQ(id_sets[0], id_sets[1]);
}

TEST(Output, LavaFailsTheInvalidProgram)
{
    scratch s;
    const std::string dir = copy_run(s, "run-n1");
    // Keeping 30 lines truncates memrate's only report: its validity line fails while the others
    // pass, and a figure whose only run was invalid is a fail line with no measurement.
    spill(dir + "/memrate-1.stdout", head(slurp(dir + "/memrate-1.stdout"), 30));
    suite_results r;
    ASSERT_EQ("", load_results(dir, r));
    const std::string lines = printed([&](FILE *out) { write_lava(out, r); });
    EXPECT_NE(std::string::npos, lines.find("memrate-valid fail\n"));
    EXPECT_NE(std::string::npos, lines.find("veskrane-valid pass\n"));
    EXPECT_NE(std::string::npos, lines.find("memrate-t1-copy fail\n"));   // its only run was invalid: no value
}

TEST(Output, Csv)
{
    suite_results r;
    ASSERT_EQ("", load_results(fixtures + "/run-n3", r));
    std::istringstream lines(printed([&](FILE *out) { write_csv(out, r); }));
    std::string line;
    // The header has eleven columns, so every row has ten commas even when fields are empty; rows
    // follow r.metrics in order, each starting with its id and program.
    std::getline(lines, line);
    EXPECT_EQ("name,program,unit,higher_is_better,value,runs,median,min,max,cv,valid_runs", line);
    size_t rows = 0;
    while (std::getline(lines, line)) {
        EXPECT_EQ(10, std::count(line.begin(), line.end(), ',')) << line;
        EXPECT_EQ(0u, line.find(r.metrics[rows].id + "," + r.metrics[rows].program + ","));
        ++rows;
    }
    EXPECT_EQ(r.metrics.size(), rows);
}

TEST(Output, Summary)
{
    suite_results r;
    ASSERT_EQ("", load_results(fixtures + "/run-n3", r));
    const std::string text = printed([&](FILE *out) { write_summary(out, r); });
    for (const char *want : {"3 runs of each program", "median", "cv %", "iterations/s", "copy KB/s", "memcpy KB/s",
                             "read KB/s", "write KB/s", "Kflops", "normalised residual", "valid (3 of 3 runs)",
                             "Verdict: PASS"})
        EXPECT_NE(std::string::npos, text.find(want)) << want;
}

// A run that did not end well measured nothing: its figures stay out of every output, and a figure
// with no valid run has no value. The expected medians are worked out here from the reports.
TEST(Output, OnlyValidRunsCount)
{
    scratch s;
    const std::string dir = copy_run(s, "run-n3");
    // Run 2 of veskrane killed by SIGSEGV, its report showing a rate far above the others.
    spill(dir + "/veskrane-2.status", "139\n");
    spill(dir + "/veskrane-2.stdout",
          replace_line(slurp(dir + "/veskrane-2.stdout"), "Iterations/Sec   : ", "Iterations/Sec   : 999999.000000"));
    // memrate killed in every run: no valid run at all.
    for (const char *rep : {"1", "2", "3"})
        spill(dir + "/memrate-" + rep + ".status", "139\n");
    // Reads a run's rate back from its report: 19 is the length of "Iterations/Sec   : ", and the
    // figure runs to the end of its line.
    auto rate = [&](const char *rep) {
        const std::string text = slurp(dir + "/veskrane-" + rep + ".stdout");
        const size_t at = text.find("Iterations/Sec   : ") + 19;
        return std::stod(text.substr(at, text.find('\n', at) - at));
    };
    // With run 2 invalid only runs 1 and 3 count, and the median of two values is their mean, so
    // run 2's 999999 must not move it.
    const double median = (rate("1") + rate("3")) / 2.0;
    suite_results r;
    ASSERT_EQ("", load_results(dir, r));
    const std::string summary = printed([&](FILE *out) { write_summary(out, r); });
    char row[200];
    // The row as the summary lays it out: program, then the label left-aligned in 24 columns, then
    // the value right-aligned in 14.
    std::snprintf(row, sizeof row, "veskrane      %-24s %14s", "iterations/s", decimal_text(median).c_str());
    EXPECT_NE(std::string::npos, summary.find(row)) << summary;
    EXPECT_NE(std::string::npos, summary.find("memrate       copy KB/s (test 2)                    -\n")) << summary;

    const std::string lava = printed([&](FILE *out) { write_lava(out, r); });
    EXPECT_NE(std::string::npos, lava.find("veskrane-iterations-per-sec fail " + decimal_text(median) + " iter/s\n"));
    // memrate has no valid run, so its line carries no measurement at all.
    EXPECT_NE(std::string::npos, lava.find("\nmemrate-t1-copy fail\n")) << lava;

    const std::string csv = printed([&](FILE *out) { write_csv(out, r); });
    // The csv row keeps runs at 3 and valid_runs at 0, with every numeric field empty.
    EXPECT_NE(std::string::npos, csv.find("\nmemrate-t1-copy,memrate,KB/s,1,,3,,,,,0\n")) << csv;
    EXPECT_NE(std::string::npos, csv.find("\nveskrane-iterations-per-sec,veskrane,iter/s,1," + decimal_text(median) +
                                          ",3,"))
        << csv;

    const nlohmann::json doc = nlohmann::json::parse(printed([&](FILE *out) { write_json(out, r, "1"); }));
    for (const nlohmann::json &e : doc["metrics"]) {
        if (e["name"] == "veskrane-iterations-per-sec") {
            EXPECT_EQ(3, e["runs"]);
            EXPECT_EQ(2, e["valid_runs"]);
            // values holds only the valid runs, in repetition order.
            EXPECT_EQ(nlohmann::json::array({rate("1"), rate("3")}), e["values"]);
            EXPECT_DOUBLE_EQ(median, e["value"].get<double>());
        } else if (e["name"] == "memrate-t1-copy") {
            EXPECT_EQ(0, e["valid_runs"]);
            EXPECT_TRUE(e["value"].is_null());
        }
    }
}

// Figures measured under an emulator say so: one line under the summary's header, and two JSON
// fields a program can test.
TEST(Output, EmulatedRunsSaySo)
{
    struct {
        const char *label;
        std::vector<std::pair<std::string, std::string>> context;
        const char *line;       // the summary's line; "" for none
        const char *emulator;   // the JSON's emulator; "" for null
    } const cases[] = {
        {"user-mode runner", {{"runner", "qemu-arm -cpu cortex-a9 -L /usr/arm-linux-gnueabi"}, {"machine", "x86_64"}},
         "Emulated: figures measured under qemu-arm on x86_64, not on a board\n", "qemu-arm"},
        {"user-mode runner, as run-suite names it", {{"runner", "qemu-arm -cpu cortex-a9"}, {"machine", "x86_64"},
                                                      {"emulator", "qemu-arm"}},
         "Emulated: figures measured under qemu-arm on x86_64, not on a board\n", "qemu-arm"},
        {"runner by its path, no machine", {{"runner", "/usr/bin/qemu-arm-static"}},
         "Emulated: figures measured under qemu-arm-static, not on a board\n", "qemu-arm-static"},
        {"emulated board", {{"runner", ""}, {"emulator", "qemu-system-arm"}, {"machine", "armv7l"}},
         "Emulated: figures measured under qemu-system-arm, not on a board\n", "qemu-system-arm"},
        {"a board", {{"runner", ""}, {"emulator", "none"}, {"machine", "armv7l"}}, "", ""},
        {"no key at all", {}, "", ""},
        {"a runner that is no emulator", {{"runner", "taskset 1"}, {"machine", "armv7l"}}, "", ""},
        {"runner named qemu on a board said to be none", {{"runner", "qemu-arm"}, {"emulator", "none"}},
         "Emulated: figures measured under qemu-arm, not on a board\n", "qemu-arm"},
        {"control characters", {{"emulator", "qemu\x1b[2J"}},
         "Emulated: figures measured under qemu?[2J, not on a board\n", "qemu?[2J"},
    };
    // The cases need no folder: r is filled by hand with a folder name, one repetition and the
    // case's context. They show a runner's path reduced to its last component, a runner of taskset
    // giving no emulation, a qemu runner counting over emulator=none, and control characters shown
    // as '?'.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        suite_results r;
        r.dir = "f";
        r.repeats = 1;
        r.context = c.context;
        const std::string summary = printed([&](FILE *out) { write_summary(out, r); });
        // The summary's opening is cut at the first "program " found after position 20, plus its
        // eight characters, which takes the header and the emulation line if any.
        EXPECT_EQ(std::string("Suite results: f\n1 run of each program\n") + c.line + "\nprogram ",
                  summary.substr(0, summary.find("program ", 20) + 8));
        const nlohmann::json doc = nlohmann::json::parse(printed([&](FILE *out) { write_json(out, r, "1"); }));
        EXPECT_EQ(*c.emulator != '\0', doc["emulated"]);
        EXPECT_EQ(*c.emulator ? nlohmann::json(c.emulator) : nlohmann::json(nullptr), doc["emulator"]);
    }
}

// Quick mode names what it accepted, and a dropped frequency is a warning beside a valid result.
TEST(Output, AcceptanceAndWarnings)
{
    scratch s;
    const std::string dir = copy_run(s, "run-n3");
    // A frequency drop in memrate's run 2 is only a warning, so the folder stays all valid.
    spill(dir + "/memrate-2.sensors", "before_cpu0_khz=1000000\nafter_cpu0_khz=600000\n");
    suite_results r;
    ASSERT_EQ("", load_results(dir, r));
    ASSERT_TRUE(all_valid(r));
    const std::string text = printed([&](FILE *out) { write_summary(out, r); });
    EXPECT_NE(std::string::npos,
              text.find("veskrane      valid (3 of 3 runs; quick mode: run shorter than 10 seconds, signatures correct)\n"))
        << text;
    EXPECT_NE(std::string::npos, text.find("memrate       valid (3 of 3 runs); warning, run 2: possibly throttled: cpu0 "
                                           "1000000 -> 600000 kHz during the run\n"))
        << text;
    const nlohmann::json doc = nlohmann::json::parse(printed([&](FILE *out) { write_json(out, r, "1"); }));
    // Programs are in table order, veskrane first and memrate second, and run_details by
    // repetition, so [1][1] is memrate's run 2.
    const nlohmann::json &vesk = doc["programs"][0]["run_details"][0];
    EXPECT_EQ(true, vesk["valid"]);
    EXPECT_EQ("Errors detected", vesk["verdict"]);
    EXPECT_EQ("quick mode: run shorter than 10 seconds, signatures correct", vesk["accepted"]);
    EXPECT_EQ(nlohmann::json::array({"possibly throttled: cpu0 1000000 -> 600000 kHz during the run"}),
              doc["programs"][1]["run_details"][1]["warnings"]);
    // A run without an allowance has no accepted key at all, not an empty one.
    EXPECT_FALSE(doc["programs"][1]["run_details"][0].contains("accepted"));
}

namespace {

// A copy of run-n3 with rows of instances made from its own runs: veskrane with one context (the
// run of the same repetition) and all contexts (the next repetition's run), memrate on two
// processors (this repetition's run and the next one's), and a sweep of two block sizes.
std::string instanced_copy(const scratch &s)
{
    const std::string dir = copy_run(s, "run-n3");
    // The appended keys name the instances: one and all for veskrane, cpu0 and cpu1 for memrate,
    // and the sweep s1m and s8m; each instance's files are named program-instance-rep.
    spill(dir + "/context", slurp(dir + "/context") + "veskrane_cpus=one all\nmemrate_cpus=cpu0 cpu1\n"
                                                      "memrate_sweep=s1m s8m\n");
    for (int rep = 1; rep <= 3; ++rep) {
        // next rotates the repetitions, 1 to 2, 2 to 3 and 3 to 1, so all and cpu1 hold figures
        // different from their partners' in the same repetition, and a sum or ratio taken across
        // the wrong repetitions shows in the values.
        const std::string r = std::to_string(rep), next = std::to_string(rep % 3 + 1);
        for (const char *suffix : {".stdout", ".stderr", ".status"}) {
            fs::copy_file(dir + "/veskrane-" + r + suffix, dir + "/veskrane-one-" + r + suffix);
            fs::copy_file(dir + "/veskrane-" + next + suffix, dir + "/veskrane-all-" + r + suffix);
            fs::copy_file(dir + "/memrate-" + r + suffix, dir + "/memrate-cpu0-" + r + suffix);
            fs::copy_file(dir + "/memrate-" + next + suffix, dir + "/memrate-cpu1-" + r + suffix);
            fs::copy_file(dir + "/memrate-" + r + suffix, dir + "/memrate-s1m-" + r + suffix);
            fs::copy_file(dir + "/memrate-" + next + suffix, dir + "/memrate-s8m-" + r + suffix);
        }
    }
    return dir;
}

// The values of a figure, in repetition order.
std::vector<double> values_of(const suite_results &r, const std::string &id)
{
    // The last metric with the id wins; an id with no metric gives an empty vector, which the
    // tests use to show a row was not read.
    const metric *m = nullptr;
    for (const metric &x : r.metrics)
        if (x.id == id)
            m = &x;
    return m == nullptr ? std::vector<double>{} : m->values;
}

}  // namespace

// The rows of instances: each instance read as its program under its own ids, the scaling and the
// all-core sums worked out per repetition, and an aggregate only where every run it comes from is
// valid.
TEST(Folder, RowsOfInstances)
{
    scratch s;
    const std::string dir = instanced_copy(s);
    suite_results r;
    ASSERT_EQ("", load_results(dir, r));
    ASSERT_TRUE(problem_lines(r).empty()) << problem_lines(r).front();
    const std::vector<double> vesk = values_of(r, "veskrane-iterations-per-sec");
    const std::vector<double> copy = values_of(r, "memrate-t3-memcpy");
    ASSERT_EQ(3u, vesk.size());
    ASSERT_EQ(3u, copy.size());
    std::vector<double> scaling, all_copy;
    // Expected figures for repetition i: the all-context run is the copy of repetition i+1 and the
    // one-context run that of i, so scaling is vesk[i+1] / vesk[i]; memrate's all-core sum adds
    // cpu0's repetition i and cpu1's repetition i+1, indices wrapping with % 3.
    for (size_t i = 0; i < 3; ++i) {
        scaling.push_back(vesk[(i + 1) % 3] / vesk[i]);
        all_copy.push_back(copy[i] + copy[(i + 1) % 3]);
    }
    EXPECT_EQ(scaling, values_of(r, "veskrane-scaling"));
    EXPECT_EQ(all_copy, values_of(r, "memrate-all-t3-memcpy"));
    EXPECT_EQ(copy, values_of(r, "memrate-cpu0-t3-memcpy"));
    EXPECT_EQ(copy, values_of(r, "memrate-s1m-t3-memcpy"));
    EXPECT_EQ(3u, values_of(r, "memrate-s8m-t9-write-skip2048").size());
    // cpu1's figures and the all-core sums each come from three runs.
    for (const metric &m : r.metrics)
        if (m.id == "memrate-cpu1-t5-read" || m.id == "memrate-all-t5-read") {
            EXPECT_EQ(3, m.runs) << m.id;
        }
    const std::string text = printed([&](FILE *out) { write_summary(out, r); });
    // Each row of instances has two instances over three repetitions, hence 6 of 6 runs.
    EXPECT_NE(std::string::npos, text.find("\nveskrane-cpus valid (6 of 6 runs; ")) << text;
    EXPECT_NE(std::string::npos, text.find("\nmemrate-cpus  valid (6 of 6 runs)\n")) << text;
    EXPECT_NE(std::string::npos, text.find("\nmemrate-sweep valid (6 of 6 runs)\n")) << text;
    EXPECT_NE(std::string::npos, text.find("\nveskrane-cpus scaling all / one")) << text;

    // One processor's run of repetition 2 damaged: that repetition has no all-core figures, the
    // other processor's figures stand.
    spill(dir + "/memrate-cpu1-2.stdout", "nothing\n");
    ASSERT_EQ("", load_results(dir, r));
    // Repetition 2's sum is dropped, leaving the first and third; cpu0's own figures are
    // unchanged, and the damaged run makes the folder invalid.
    EXPECT_EQ((std::vector<double>{all_copy[0], all_copy[2]}), values_of(r, "memrate-all-t3-memcpy"));
    EXPECT_EQ(copy, values_of(r, "memrate-cpu0-t3-memcpy"));
    EXPECT_FALSE(all_valid(r));

    // A list of instances that is no list is a fault of the context, and its row is not read.
    for (const char *bad : {"cpu0  cpu1", "cpu0 cpu0", "Cpu0", "cpu0 ", "../x"}) {
        SCOPED_TRACE(bad);
        spill(dir + "/context", replace(slurp(dir + "/context"), "memrate_cpus=cpu0 cpu1", std::string("memrate_cpus=") + bad));
        ASSERT_EQ("", load_results(dir, r));
        const std::vector<std::string> lines = problem_lines(r);
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(),
                                         dir + "/context: memrate_cpus is not a list of instances: " + bad));
        EXPECT_TRUE(values_of(r, "memrate-cpu0-t3-memcpy").empty());
        spill(dir + "/context", replace(slurp(dir + "/context"), std::string("memrate_cpus=") + bad, "memrate_cpus=cpu0 cpu1"));
    }
}

// A run whose conditions were not clean is named in the summary and flagged in the JSON, and
// still counts; a damaged conditions file makes its run invalid.
TEST(Output, SuspectRuns)
{
    scratch s;
    const std::string dir = copy_run(s, "run-n3");
    // own_ticks is 101 here, so memrate's run 2 has others at 193 - 101 = 92 of 400 ticks, 23.25
    // %, printed as 23, and its thermal kernel log adds a second reason.
    const std::string clean = "processors=4\ncpu_ticks=400\nbusy_ticks=104\nsys_ticks=6\niowait_ticks=0\n"
                              "own_ticks=101\nown_sys_ticks=5\nown_cores=1\nswap_in=0\nswap_out=0\nkernel_log=none\n";
    spill(dir + "/veskrane-1.conditions", clean);
    spill(dir + "/memrate-2.conditions", replace(replace(clean, "busy_ticks=104", "busy_ticks=193"),
                                                 "kernel_log=none", "kernel_log=thermal"));
    suite_results r;
    ASSERT_EQ("", load_results(dir, r));
    // Suspect runs still count, so the folder stays valid and the verdict passes.
    ASSERT_TRUE(all_valid(r));
    const std::string text = printed([&](FILE *out) { write_summary(out, r); });
    EXPECT_NE(std::string::npos,
              text.find("\nSuspect runs (the board was not quiet; their figures still count):\n"
                        "memrate run 2: 23 % of the CPU used by other processes; kernel log: thermal\n\nVerdict: PASS\n"))
        << text;
    const nlohmann::json doc = nlohmann::json::parse(printed([&](FILE *out) { write_json(out, r, "1"); }));
    const nlohmann::json &vesk = doc["programs"][0]["run_details"][0];
    EXPECT_EQ(false, vesk["suspect"]);
    EXPECT_EQ(101, vesk["conditions"]["own_ticks"]);
    const nlohmann::json &mem = doc["programs"][1]["run_details"][1];
    EXPECT_EQ(true, mem["suspect"]);
    EXPECT_DOUBLE_EQ(23.25, mem["conditions"]["other_cpu_pct"].get<double>());
    EXPECT_EQ(nlohmann::json::array({"23 % of the CPU used by other processes", "kernel log: thermal"}),
              mem["suspect_reasons"]);
    // A run with no conditions file has no conditions key in its details.
    EXPECT_FALSE(doc["programs"][1]["run_details"][0].contains("conditions"));

    // A conditions file with a single key fails on the first missing one, cpu_ticks, and makes its
    // run invalid.
    spill(dir + "/memrate-3.conditions", "processors=4\n");
    ASSERT_EQ("", load_results(dir, r));
    EXPECT_FALSE(all_valid(r));
    const std::vector<std::string> lines = problem_lines(r);
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), dir + "/memrate-3.conditions: missing key: cpu_ticks"));
}

// The JSON of one folder is the same whichever folder suite-report was started in.
TEST(Output, JsonIndependentOfTheStartFolder)
{
    scratch s;
    const std::string dir = copy_run(s, "run-n1");
    // A failing status gives the JSON a problem, so the file path written in it is compared as
    // well.
    spill(dir + "/memrate-1.status", "1\n");
    const fs::path start = fs::current_path();
    // Changes the working folder, loads the folder by the name given and returns to start before
    // returning; EXPECT does not leave the lambda, so the working folder is restored even when the
    // load fails.
    auto json_from = [&](const fs::path &cwd, const std::string &name) {
        fs::current_path(cwd);
        suite_results r;
        EXPECT_EQ("", load_results(name, r));
        const std::string text = printed([&](FILE *out) { write_json(out, r, "1"); });
        fs::current_path(start);
        return text;
    };
    // The same folder named three ways, absolute, relative to its parent and "." from inside it,
    // must give identical JSON, the folder written as its canonical path.
    const std::string absolute = json_from(start, dir);
    EXPECT_EQ(absolute, json_from(s.path, "run-n1"));
    EXPECT_EQ(absolute, json_from(s.path + "/run-n1", "."));
    const nlohmann::json doc = nlohmann::json::parse(absolute);
    EXPECT_EQ(fs::canonical(dir).string(), doc["results_folder"]);
    EXPECT_EQ(fs::canonical(dir).string() + "/memrate-1.status", doc["problems"][0]["file"]);
}

namespace {

// Stand-ins for write(2): one that fails after a first short write, one that writes a byte at a time.
// Their state is set afresh by each test that uses them, so the test holds in any order and repeated.
bool first_write = true;
// The first call reports half the bytes written and the next fails with ENOSPC, so write_all must
// carry on after the short write and then report the failure with the system's text for ENOSPC.
ssize_t full_after_some(int, const void *, size_t size)
{
    if (first_write) {
        first_write = false;
        return static_cast<ssize_t>(size / 2);
    }
    errno = ENOSPC;
    return -1;
}

std::string trickled;
// Takes only the first byte of each call and reports 1, so trickled equals the text only if
// write_all advances by what each call returns and repeats until every byte is written.
ssize_t one_byte_at_a_time(int, const void *data, size_t)
{
    trickled += *static_cast<const char *>(data);
    return 1;
}

}  // namespace

TEST(Output, WritesAreChecked)
{
    // Reset here so the test holds in any order and when repeated.
    first_write = true;
    trickled.clear();
    EXPECT_EQ("cannot write standard output: No space left on device",
              write_all(1, std::string(1000, 'x'), "standard output", full_after_some));
    EXPECT_EQ("", write_all(1, "a short text\n", "standard output", one_byte_at_a_time));
    EXPECT_EQ("a short text\n", trickled);
}

TEST(Plot, Script)
{
    suite_results r;
    ASSERT_EQ("", load_results(fixtures + "/run-n3", r));
    // The terminal follows the file's extension, the x axis is logarithmic in base 2, and each
    // sweep's data block starts at stride 4 and reaches 2048; results with no metrics give an
    // empty script.
    const std::string script = stride_plot_script(r, "out.svg");
    EXPECT_EQ(0u, script.find("set terminal svg"));
    EXPECT_NE(std::string::npos, script.find("set output 'out.svg'"));
    EXPECT_NE(std::string::npos, script.find("set logscale x 2"));
    for (const char *sweep : {"$copy << EOD\n4 ", "$read << EOD\n4 ", "$write << EOD\n4 ", "\n2048 "})
        EXPECT_NE(std::string::npos, script.find(sweep)) << sweep;
    EXPECT_EQ(0u, stride_plot_script(r, "out.png").find("set terminal png"));
    EXPECT_EQ("", stride_plot_script(suite_results{}, "out.svg"));
}

// A folder with a block-size sweep gets a second panel of rate against block size, one line per
// test, the points in the sweep's order; gnuplot draws both panels into a whole file.
TEST(Plot, BlockSizeSweep)
{
    scratch s;
    suite_results r;
    ASSERT_EQ("", load_results(instanced_copy(s), r));
    const std::string script = stride_plot_script(r, "out.svg");
    // With both sweeps the page is 800 by 1000 and split into two panels, the script ending with
    // unset multiplot.
    EXPECT_EQ(0u, script.find("set terminal svg size 800,1000\n")) << script;
    EXPECT_NE(std::string::npos, script.find("set multiplot layout 2,1\n"));
    EXPECT_TRUE(script.ends_with("unset multiplot\n"));
    auto median = [&](const std::string &id) {
        for (const metric &m : r.metrics)
            if (m.id == id)
                return decimal_text(m.median);
        return std::string("none");
    };
    for (const char *test : {"copy", "memcpy", "read", "write"}) {
        SCOPED_TRACE(test);
        // tail picks the figure for copy, memcpy, read or write; the block panel's data for each
        // test is block size 1 then 8, each with the median of that figure in the s1m or s8m
        // instance.
        const std::string tail = std::string(test) == "copy" ? "-t2-copy" : std::string(test) == "memcpy" ? "-t3-memcpy"
                                 : std::string(test) == "read" ? "-t5-read" : "-t6-write";
        const std::string block = std::string("$block_") + test + " << EOD\n1 " + median("memrate-s1m" + tail) + "\n8 " +
                                  median("memrate-s8m" + tail) + "\nEOD\n";
        EXPECT_NE(std::string::npos, script.find(block)) << script;
    }
    // Only the block-size sweep: one panel.
    suite_results only;
    // Keeping only ids that start with "memrate-s", the s1m and s8m rows here, gives one panel at
    // 800 by 500 and no multiplot.
    only.metrics = {r.metrics.begin(), r.metrics.end()};
    std::erase_if(only.metrics, [](const metric &m) { return !m.id.starts_with("memrate-s"); });
    const std::string single = stride_plot_script(only, "out.svg");
    EXPECT_EQ(0u, single.find("set terminal svg size 800,500\n")) << single;
    EXPECT_EQ(std::string::npos, single.find("multiplot"));
    EXPECT_NE(std::string::npos, single.find("$block_write << EOD\n1 "));
    // The drawing needs gnuplot on the path; command -v looks for it without running it, and the
    // test is skipped when it is absent.
    if (std::system("command -v gnuplot >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gnuplot is not installed";
    ASSERT_EQ("", plot_strides(r, s.path + "/both.svg"));
    const std::string svg = slurp(s.path + "/both.svg");
    // Both panels' titles must appear in the drawn file.
    EXPECT_NE(std::string::npos, svg.find("block-size sweep"));
    EXPECT_NE(std::string::npos, svg.find("strided sweeps"));
}

TEST(Plot, DrawsThroughGnuplotWithoutReplacing)
{
    if (std::system("command -v gnuplot >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gnuplot is not installed";
    suite_results r;
    ASSERT_EQ("", load_results(fixtures + "/run-n3", r));
    scratch s;
    const std::string svg = s.path + "/strides.svg";
    ASSERT_EQ("", plot_strides(r, svg));
    EXPECT_NE(std::string::npos, slurp(svg).find("<svg"));
    // A second draw to the same path must fail and leave the file, and an extension other than
    // .svg or .png is refused.
    EXPECT_EQ(svg + ": exists already; not replaced", plot_strides(r, svg));
    EXPECT_EQ(s.path + "/strides.pdf: the plot file must end in .svg or .png", plot_strides(r, s.path + "/strides.pdf"));
}
