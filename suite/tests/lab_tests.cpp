// lab_tests.cpp - suite-lab's units: SHA-256, the change points and the newest run's verdict, and
// the archive on copies of the captured results folders (damaged, foreign and shared by processes).
#include <gtest/gtest.h>

#include <cmath>          // std::isnan, std::sqrt
#include <cstdlib>        // mkdtemp
#include <filesystem>     // copying fixture folders
#include <fstream>        // reading and writing files
#include <sqlite3.h>      // a foreign database, and tampering with an archive
#include <sstream>        // std::ostringstream
#include <string>
#include <sys/stat.h>     // mkfifo
#include <sys/wait.h>     // waitpid
#include <unistd.h>       // fork, _exit, truncate, symlink

#include "archive.h"
#include "changepoint.h"
#include "history.h"
#include "sha256.h"

namespace fs = std::filesystem;

namespace {

// The folder of captured results folders, run-n1 and run-n3 among them, that copy_run copies from;
// SUITE_FIXTURES has to be defined as a string when this file is compiled.
const std::string fixtures = SUITE_FIXTURES;

// Reads the whole file as raw bytes, so NUL bytes and SQLite pages come through unchanged; a path
// that cannot be opened gives an empty string rather than an error.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates or truncates the file and writes the bytes as given; the unnamed stream is flushed and
// closed at the end of the statement, so the file is complete before the next line reads it.
void spill(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A scratch folder, removed with everything in it at the end of the test.
struct scratch {
    // Set from mkdtemp, which creates the directory with mode 0700.
    std::string path;
    scratch()
    {
        // mkdtemp replaces the six X characters in place, so the pattern must be a writable
        // buffer; std::string::data() gives one since C++17.
        std::string pattern = (fs::temp_directory_path() / "lab-test-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    // Deletes the whole tree, including any archive file and copied results folders the test left
    // in it.
    ~scratch() { fs::remove_all(path); }
};

// A copy of a fixture results folder under a new name, with another date in its context.
std::string copy_run(const scratch &s, const std::string &run, const std::string &name, const std::string &date)
{
    // Only the date in context changes, which also changes the folder's content hash and so its
    // archive id, letting one fixture be stored many times as different runs.
    const std::string to = s.path + "/" + name;
    fs::copy(fixtures + "/" + run, to, fs::copy_options::recursive);
    std::string context = slurp(to + "/context");
    // Assumes context holds "date=": at + 5 skips the five characters of the key, and 20 is the
    // length of a date in the form YYYY-MM-DDTHH:MM:SSZ, which the new date overwrites.
    const size_t at = context.find("date=");
    context.replace(at + 5, 20, date);
    spill(to + "/context", context);
    return to;
}

// A series of n values around level with a relative spread, the same on every run of the test.
std::vector<double> noisy(size_t n, double level, double spread, uint32_t seed)
{
    std::vector<double> v;
    // The sequence depends only on seed, so every run of a test sees the same series and a failing
    // case can be rerun exactly.
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        double sum = 0.0;   // the sum of four uniforms: a bell-shaped noise
        for (int k = 0; k < 4; ++k) {
            // A linear congruential step; the arithmetic wraps modulo 2^32 because x is a 32-bit
            // unsigned value.
            x = x * 1664525u + 1013904223u;
            // The top 24 bits over 2^24 give a uniform value in [0, 1), shifted to [-0.5, 0.5);
            // four of them sum to [-2, 2), so with spread 0.02 every value lies within 4 % of
            // level.
            sum += static_cast<double>(x >> 8) / 16777216.0 - 0.5;
        }
        v.push_back(level * (1.0 + spread * sum));
    }
    return v;
}

}  // namespace

TEST(Sha256, FipsVectors)
{
    // The standard vectors: the empty text, "abc", texts of 56 and 112 bytes, and a million 'a'
    // characters, which pass through many blocks.
    struct { std::string text; const char *want; } const cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto &c : cases) {
        // Only the first 20 characters go into the trace, so the million-character case does not
        // flood a failure message.
        SCOPED_TRACE(c.text.substr(0, 20));
        EXPECT_EQ(c.want, sha256_hex(c.text));
    }
}

TEST(Sha256, PiecesGiveTheWholeDigest)
{
    // Every split of texts around the block and padding boundaries.
    for (const size_t size : {55u, 56u, 63u, 64u, 65u, 119u, 128u, 200u}) {
        // Characters from '!' onward repeat only every 90 bytes, so a piece fed at the wrong
        // offset would change the digest.
        std::string text;
        for (size_t i = 0; i < size; ++i)
            text += static_cast<char>('!' + i % 90);
        const std::string whole = sha256_hex(text);
        // 55 bytes still leave room for the 0x80 byte and the 8-byte length in one block, 56 do
        // not; cut runs from 0 to size, so an empty first piece and an empty second piece are both
        // fed.
        for (size_t cut = 0; cut <= size; ++cut) {
            sha256_state s;
            sha256_init(s);
            sha256_feed(s, std::string_view(text).substr(0, cut));
            sha256_feed(s, std::string_view(text).substr(cut));
            // ASSERT stops at the first mismatching cut instead of reporting hundreds of them.
            ASSERT_EQ(whole, hex_text(sha256_finish(s))) << "size " << size << " cut " << cut;
        }
    }
}

TEST(ChangePoints, EnergyStatistic)
{
    // Worked by hand from the mean distances between and within the parts.
    struct { std::vector<double> x; size_t tau, kappa; double want; } const cases[] = {
        {{0, 0, 1, 1}, 2, 4, 2.0},
        {{1, 2, 3, 4, 5, 6}, 3, 6, 5.0},
        {{1, 2, 3, 4, 5, 6}, 2, 4, 2.0},
        {{7, 7, 7, 7}, 2, 4, 0.0},
    };
    // The first tau values form one part and those up to kappa the other; for {1..6} at tau 3 the
    // mean distance between the parts is 3 and within each part 4/3 over its three pairs, so 2·3 −
    // 4/3 − 4/3 = 10/3, and times 3·3/6 that gives the expected 5.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "tau " << c.tau << " kappa " << c.kappa);
        EXPECT_NEAR(c.want, energy_q(c.x.data(), c.tau, c.kappa), 1e-12);
    }
}

TEST(ChangePoints, Series)
{
    // Takes the series by value and scales the points from index from up to but not including to,
    // so one noisy series becomes a step or a dip.
    auto step = [](std::vector<double> v, size_t from, size_t to, double factor) {
        for (size_t i = from; i < to; ++i)
            v[i] *= factor;
        return v;
    };
    // A step is expected at the index of its first changed point; a dip gives one point where it
    // starts and one where it ends.
    struct { const char *label; std::vector<double> series; std::vector<size_t> want; } const cases[] = {
        {"flat noisy series", noisy(30, 1000.0, 0.02, 1), {}},
        {"another flat noisy series", noisy(40, 50.0, 0.04, 7), {}},
        {"constant series", std::vector<double>(20, 3.0), {}},
        {"8 % step down at 12", step(noisy(25, 1000.0, 0.02, 2), 12, 25, 0.92), {12}},
        {"8 % step up at 6", step(noisy(20, 1000.0, 0.02, 3), 6, 20, 1.08), {6}},
        {"a dip from 10 to 20", step(noisy(30, 1000.0, 0.02, 4), 10, 20, 0.85), {10, 20}},
        {"a step in the fewest points that can show one", step(noisy(12, 1000.0, 0.01, 5), 6, 12, 0.7), {6}},
        {"too few points for any claim", step(noisy(11, 1000.0, 0.01, 6), 5, 11, 0.5), {}},
        {"a significant step smaller than claimed", step(noisy(40, 1000.0, 0.002, 8), 20, 40, 0.99), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<change_point> found = find_change_points(c.series);
        std::vector<size_t> at;
        for (const change_point &p : found) {
            at.push_back(p.index);
            // Every reported point must carry a p-value no larger than change_alpha.
            EXPECT_LE(p.p, change_alpha);
        }
        EXPECT_EQ(c.want, at);
    }
}

TEST(ChangePoints, SizeAndRepeatability)
{
    std::vector<double> v(24, 100.0);
    // The first 16 values sit at 100 and the last 8 at 92, each raised by 0, 0.1 or 0.2 in turn,
    // so the split falls at index 16.
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = (i < 16 ? 100.0 : 92.0) + static_cast<double>(i % 3) * 0.1;
    const std::vector<change_point> found = find_change_points(v);
    ASSERT_EQ(1u, found.size());
    // The first part has six values of 100 and five each of 100.1 and 100.2, median 100.1; the
    // second has two of 92 and three each of 92.1 and 92.2, median 92.1; the ratio is the later
    // median over the earlier.
    EXPECT_EQ(16u, found[0].index);
    EXPECT_NEAR(92.1 / 100.1, found[0].ratio, 1e-12);   // medians of 0.1-steps 0, 0.1, 0.2
    const std::vector<change_point> again = find_change_points(v);
    ASSERT_EQ(1u, again.size());
    // Exact equality: a second call on the same series must give the very same p-value.
    EXPECT_EQ(found[0].p, again[0].p);
    // A segment whose median is 0 has no ratio.
    std::vector<double> from_zero(16, 0.0);
    // Eight zeros then eight fives: the earlier median is 0, so the ratio is NaN instead of a
    // division by zero.
    for (size_t i = 8; i < 16; ++i)
        from_zero[i] = 5.0;
    const std::vector<change_point> z = find_change_points(from_zero);
    ASSERT_EQ(1u, z.size());
    EXPECT_TRUE(std::isnan(z[0].ratio));
}

TEST(ChangePoints, Median)
{
    struct { std::vector<double> values; double want; } const cases[] = {
        {{1}, 1}, {{3, 1, 2}, 2}, {{4, 1, 3, 2}, 2.5}, {{5, 5, 1, 9, 5, 2}, 5},
    };
    // Odd counts take the middle value after sorting, even counts the mean of the two middle ones:
    // {5, 5, 1, 9, 5, 2} sorts to 1, 2, 5, 5, 5, 9 and gives (5 + 5) / 2; all these results are
    // exact in double, so EXPECT_EQ holds.
    for (const auto &c : cases)
        EXPECT_EQ(c.want, median_of(c.values));
}

TEST(ChangePoints, NewestRun)
{
    std::vector<double> tight, wide;   // 100.00 .. 100.90 (MAD 0.25); 100 .. 118 (MAD 5)
    // Both series have 19 earlier values; their medians are 100.45 and 109.
    for (int i = 0; i < 19; ++i) {
        tight.push_back(100.0 + 0.05 * i);
        wide.push_back(100.0 + i);
    }
    const std::vector<double> short_tight(tight.begin(), tight.end() - 1);
    // As these cases expect, the floor is the larger of 5 % and three scaled MADs over the median:
    // for the tight series 3 · 1.4826 · 0.25 / 100.45 is about 1.1 %, so 5 % holds; for the wide
    // one 3 · 1.4826 · 5 / 109 is about 20.4 %.
    const double tight_floor = 0.05, wide_floor = 3.0 * 1.4826 * 5.0 / 109.0;
    struct { const char *label; std::vector<double> earlier; double newest; bool higher; newest_state want; double p, floor; } const cases[] = {
        {"worst of all, 5.4 % lower", tight, 95.0, true, newest_state::regression, 1.0 / 20, tight_floor},
        {"worst of all, only 1.4 % lower", tight, 99.0, true, newest_state::no_change, 1.0 / 20, tight_floor},
        {"worst of all, 4 % lower: under the floor", tight, 96.4, true, newest_state::no_change, 1.0 / 20, tight_floor},
        {"in the middle", tight, 100.42, true, newest_state::no_change, 10.0 / 20, tight_floor},
        {"equal to the worst earlier value", tight, 100.0, true, newest_state::no_change, 2.0 / 20, tight_floor},
        {"lower is better, 5.5 % higher", tight, 106.0, false, newest_state::regression, 1.0 / 20, tight_floor},
        {"lower is better, 5.4 % lower", tight, 95.0, false, newest_state::no_change, 20.0 / 20, tight_floor},
        {"13 % lower, within three times the noise", wide, 95.0, true, newest_state::no_change, 1.0 / 20, wide_floor},
        {"27 % lower, beyond the noise", wide, 80.0, true, newest_state::regression, 1.0 / 20, wide_floor},
        {"18 earlier values: too few", short_tight, 50.0, true, newest_state::too_few, 1.0 / 19, tight_floor},
        {"none earlier", {}, 50.0, true, newest_state::too_few, 1.0, tight_floor},
    };
    // p is the share of the 20 values, newest included, at or beyond the newest in the worse
    // direction: 100.42 has nine earlier values up to 100.40 below it, plus itself, 10/20; 100.0
    // ties the lowest, 2/20. Percentages are against the median: 96.4 is 4 % below 100.45, under
    // the floor. With 18 earlier values the smallest p would be 1/19, and the verdict is too_few.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const newest_verdict v = judge_newest(c.earlier, c.newest, c.higher);
        EXPECT_EQ(static_cast<int>(c.want), static_cast<int>(v.state));
        EXPECT_NEAR(c.p, v.p, 1e-12);
        EXPECT_NEAR(c.floor, v.floor, 1e-12);
    }
}

TEST(Archive, BoardIdentity)
{
    // The second field of this uname line, bench-07, names the board when the context has no board
    // key.
    const std::string uname = "Linux bench-07 6.1.0 #1 SMP armv7l GNU/Linux";
    struct { const char *label; std::vector<std::pair<std::string, std::string>> context; const char *board, *emulator; } const cases[] = {
        {"board and emulator given", {{"board", "lab-a9-3"}, {"uname", uname}, {"emulator", "qemu-system-arm"}}, "lab-a9-3", "qemu-system-arm"},
        {"older folder on a board", {{"uname", uname}, {"runner", "direct"}}, "bench-07", "none"},
        {"older folder under qemu", {{"uname", uname}, {"runner", "qemu-arm -cpu cortex-a9 -L /x"}}, "bench-07", "qemu-arm"},
        {"runner by its path", {{"uname", uname}, {"runner", "/usr/bin/qemu-arm-static"}}, "bench-07", "qemu-arm-static"},
        {"nothing to go by", {{"repeats", "1"}}, "unknown", "none"},
    };
    // The board comes from the board key, else from uname, else "unknown"; the emulator from the
    // emulator key, else from runner, where "direct" gives none and a command gives its first word
    // without its directory.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        suite_results r;
        r.context = c.context;
        const board_identity id = identify_board(r);
        EXPECT_EQ(c.board, id.board);
        EXPECT_EQ(c.emulator, id.emulator);
    }
}

TEST(Archive, ContextDate)
{
    struct { const char *text; bool want; } const cases[] = {
        {"2026-12-10T15:00:06Z", true}, {"2026-12-10T15:00:06", false}, {"2026-12-10 15:00:06Z", false},
        {"2026-1-10T15:00:06Z", false}, {"", false}, {"2026-12-10T15:00:06Z ", false},
    };
    // Only the exact form YYYY-MM-DDTHH:MM:SSZ passes: a missing Z, a space for T, a one-digit
    // month, an empty text and a trailing space all fail.
    for (const auto &c : cases)
        EXPECT_EQ(c.want, context_date(c.text)) << c.text;
}

TEST(Archive, ContentHash)
{
    const std::vector<folder_file> files = {{"a", "1"}, {"b", "22"}};
    const std::string hash = folder_hash(files);
    EXPECT_EQ(hash, folder_hash({{"b", "22"}, {"a", "1"}}));   // the order of listing
    // The name, the size and the bytes of every file count, and where one ends and the next begins.
    EXPECT_NE(hash, folder_hash({{"a", "1"}, {"b", "23"}}));
    EXPECT_NE(hash, folder_hash({{"a", "1"}, {"c", "22"}}));
    // Moving a byte from one file to the other keeps the names and the total but changes both
    // sizes in the hashed text.
    EXPECT_NE(hash, folder_hash({{"a", "12"}, {"b", "2"}}));
    // An empty file still adds its name and a size of 0.
    EXPECT_NE(hash, folder_hash({{"a", "1"}, {"b", "22"}, {"c", ""}}));
    // Per file, in name order: name, NUL, size in decimal, NUL, bytes; here that makes 11 bytes,
    // and the explicit length keeps the NULs that a C string would stop at.
    EXPECT_EQ(sha256_hex(std::string("a\0" "1\0" "1" "b\0" "2\0" "22", 11)), hash);
}

TEST(Archive, AddListExport)
{
    scratch s;
    const std::string db = s.path + "/lab.db";
    // Two copies dated a day apart, so the list order is known and the ids differ.
    const std::string one = copy_run(s, "run-n1", "one", "2026-12-01T02:00:00Z");
    const std::string three = copy_run(s, "run-n3", "three", "2026-12-02T02:00:00Z");
    archive a;
    ASSERT_EQ("", archive_open(db, archive_mode::write, a));
    const add_result first = archive_add(a, one);
    ASSERT_EQ(add_outcome::added, first.outcome) << first.message;
    std::vector<folder_file> files;
    ASSERT_EQ("", read_folder(one, files));
    // The id is the first archive_id_digits hex digits of the hash over the folder's files.
    EXPECT_EQ(folder_hash(files).substr(0, archive_id_digits), first.id);   // an id from the content
    const add_result second = archive_add(a, three);
    ASSERT_EQ(add_outcome::added, second.outcome) << second.message;
    // Adding the same content again reports already with the same id and stores nothing new, as
    // the count of two runs below shows.
    const add_result again = archive_add(a, one);
    EXPECT_EQ(add_outcome::already, again.outcome);
    EXPECT_EQ(first.id, again.id);

    std::vector<stored_run> runs;
    ASSERT_EQ("", archive_list(a, runs));
    ASSERT_EQ(2u, runs.size());
    // Runs are listed oldest first; board, version, verdict and emulator come from the fixture's
    // context.
    EXPECT_EQ(first.id, runs[0].id);
    EXPECT_EQ("board", runs[0].board);
    EXPECT_EQ("2026-12-01T02:00:00Z", runs[0].date);
    EXPECT_EQ("0.1.0", runs[0].suite_version);
    EXPECT_EQ("valid", runs[0].verdict);
    EXPECT_EQ("qemu-arm", runs[0].emulator);

    // One value per repetition; the history makes one point per run from them.
    std::vector<stored_value> values;
    ASSERT_EQ("", archive_values(a, "board", "veskrane-iterations-per-sec", values));
    // Four values: one repetition from run-n1 and three from run-n3, the older run's first.
    ASSERT_EQ(4u, values.size());
    EXPECT_EQ(first.id, values[0].run);
    EXPECT_EQ(3, values[3].rep);

    // read_folder gives both listings in the same order, so comparing by index checks every name
    // and every byte of the export.
    for (const auto &[id, source] : {std::pair{first.id, one}, std::pair{second.id, three}}) {
        const std::string out = s.path + "/export-" + id;
        ASSERT_EQ("", archive_export(a, id, out));
        std::vector<folder_file> want, got;
        ASSERT_EQ("", read_folder(source, want));
        ASSERT_EQ("", read_folder(out, got));
        ASSERT_EQ(want.size(), got.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(want[i].name, got[i].name);
            EXPECT_TRUE(want[i].bytes == got[i].bytes) << want[i].name;
        }
    }
    archive_close(a);
}

TEST(Archive, ExportRefusesWhatExists)
{
    scratch s;
    const std::string db = s.path + "/lab.db";
    const std::string one = copy_run(s, "run-n1", "one", "2026-12-01T02:00:00Z");
    archive a;
    ASSERT_EQ("", archive_open(db, archive_mode::write, a));
    const add_result r = archive_add(a, one);
    ASSERT_EQ(add_outcome::added, r.outcome);
    // A link whose target does not yet exist: export counts the link itself as existing and must
    // not create the target through it, which the check after the loop confirms.
    ASSERT_EQ(0, symlink((s.path + "/elsewhere").c_str(), (s.path + "/link").c_str()));
    struct { const char *label; std::string outdir; const char *want; } const cases[] = {
        {"an existing folder", one, "exists already"},
        {"a link to a folder yet to be", s.path + "/link", "exists already"},
        {"a folder that cannot be made", s.path + "/none/out", "cannot be made"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_NE(std::string::npos, archive_export(a, r.id, c.outdir).find(c.want));
    }
    EXPECT_FALSE(fs::exists(s.path + "/elsewhere"));
    // An id matching no stored run is refused and creates no folder.
    EXPECT_NE(std::string::npos, archive_export(a, "000000000000", s.path + "/out").find("no stored run"));
    EXPECT_FALSE(fs::exists(s.path + "/out"));

    // Bytes changed in the archive are found before anything is written.
    sqlite3 *raw = nullptr;
    // A second connection changes the stored bytes of the context file while a stays open.
    ASSERT_EQ(SQLITE_OK, sqlite3_open(db.c_str(), &raw));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(raw, "UPDATE files SET data = X'00' WHERE name = 'context'", nullptr, nullptr, nullptr));
    sqlite3_close(raw);
    // The content is checked against the stored hash before the output folder is made, so nothing
    // appears.
    EXPECT_NE(std::string::npos, archive_export(a, r.id, s.path + "/out").find("do not match its content hash"));
    EXPECT_FALSE(fs::exists(s.path + "/out"));
    archive_close(a);
}

TEST(Archive, DamagedFolderLeavesTheArchiveUntouched)
{
    scratch s;
    const std::string db = s.path + "/lab.db";
    archive a;
    ASSERT_EQ("", archive_open(db, archive_mode::write, a));
    ASSERT_EQ(add_outcome::added, archive_add(a, copy_run(s, "run-n1", "good", "2026-12-01T02:00:00Z")).outcome);
    archive_close(a);
    // The archive's bytes after one good run, closed so that all of it is on disk.
    const std::string before = slurp(db);

    struct { const char *label; std::function<void(const std::string &)> damage; const char *want; } const cases[] = {
        {"no context", [](const std::string &d) { fs::remove(d + "/context"); }, "no context file"},
        {"a context without a date",
         [](const std::string &d) { spill(d + "/context", "suite_version=0.1.0\nrepeats=1\n"); }, "no date="},
        {"a link inside", [](const std::string &d) { fs::create_symlink("context", d + "/extra"); }, "symbolic link"},
        {"a folder inside", [](const std::string &d) { fs::create_directory(d + "/sub"); }, "not a regular file"},
        {"a FIFO inside", [](const std::string &d) { mkfifo((d + "/fifo").c_str(), 0600); }, "not a regular file"},
        {"a file over the size limit",
         [](const std::string &d) {
             spill(d + "/big", "");
             // Extends the empty file with zeros to one byte beyond the limit without writing
             // them.
             fs::resize_file(d + "/big", static_cast<uintmax_t>(report_size_limit) + 1);
         },
         "larger than"},
        {"a context that is not one", [](const std::string &d) { spill(d + "/context", "junk\n"); }, "not a suite context"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets a fresh copy, dated apart from the good run so its content and id differ;
        // a FIFO inside would block any reader that opened it while no writer is present.
        const std::string dir = copy_run(s, "run-n1", "bad" + std::to_string(++n), "2026-12-05T02:00:00Z");
        c.damage(dir);
        ASSERT_EQ("", archive_open(db, archive_mode::write, a));
        const add_result r = archive_add(a, dir);
        archive_close(a);
        EXPECT_EQ(add_outcome::refused, r.outcome);
        EXPECT_NE(std::string::npos, r.message.find(c.want)) << r.message;
        EXPECT_EQ(std::string::npos, r.message.find('\n'));
        // The refusal must leave the archive file byte-for-byte as it was, message on one line.
        EXPECT_TRUE(before == slurp(db));
    }
}

TEST(Archive, InvalidRunsAreStoredMarked)
{
    scratch s;
    const std::string dir = copy_run(s, "run-n3", "failed", "2026-12-01T02:00:00Z");
    // A "1" in the status of repetition 2 marks that repetition as failed.
    spill(dir + "/veskrane-2.status", "1\n");
    archive a;
    ASSERT_EQ("", archive_open(s.path + "/lab.db", archive_mode::write, a));
    const add_result r = archive_add(a, dir);
    ASSERT_EQ(add_outcome::added, r.outcome) << r.message;
    std::vector<stored_run> runs;
    ASSERT_EQ("", archive_list(a, runs));
    ASSERT_EQ(1u, runs.size());
    // The run is still stored, marked invalid, and only its valid repetitions give values; the
    // empty board name still returns this run's values.
    EXPECT_EQ("invalid", runs[0].verdict);
    std::vector<stored_value> values;
    ASSERT_EQ("", archive_values(a, "", "veskrane-iterations-per-sec", values));
    ASSERT_EQ(2u, values.size());   // the valid repetitions only
    EXPECT_EQ(1, values[0].rep);
    EXPECT_EQ(3, values[1].rep);
    archive_close(a);
}

// A run whose conditions were not clean is stored, and left out of the values the history judges
// unless they are asked for.
TEST(Archive, SuspectRunsAreLeftOutOfTheHistory)
{
    scratch s;
    const std::string dir = copy_run(s, "run-n3", "busy", "2026-12-01T02:00:00Z");
    const std::string clean = "processors=4\ncpu_ticks=400\nbusy_ticks=104\nsys_ticks=6\niowait_ticks=0\n"
                              "own_ticks=100\nown_sys_ticks=5\nown_cores=1\nswap_in=0\nswap_out=0\nkernel_log=none\n";
    // Other processes took busy 104 minus own 100, 4 of 400 ticks; repetition 2 differs only in
    // busy_ticks 193, so others took 93 ticks, which makes it suspect.
    spill(dir + "/veskrane-1.conditions", clean);
    spill(dir + "/veskrane-2.conditions", "processors=4\ncpu_ticks=400\nbusy_ticks=193\nsys_ticks=6\niowait_ticks=0\n"
                                          "own_ticks=100\nown_sys_ticks=5\nown_cores=1\nswap_in=0\nswap_out=0\n"
                                          "kernel_log=none\n");
    archive a;
    ASSERT_EQ("", archive_open(s.path + "/lab.db", archive_mode::write, a));
    const add_result r = archive_add(a, dir);
    ASSERT_EQ(add_outcome::added, r.outcome) << r.message;
    // Without the flag repetition 2 is left out; with it all three come back in order.
    struct { bool with_suspect; std::vector<int32_t> reps; } const cases[] = {{false, {1, 3}}, {true, {1, 2, 3}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.with_suspect);
        std::vector<stored_value> values;
        ASSERT_EQ("", archive_values(a, "", "veskrane-iterations-per-sec", values, c.with_suspect));
        std::vector<int32_t> reps;
        for (const stored_value &v : values)
            reps.push_back(v.rep);
        EXPECT_EQ(c.reps, reps);
    }
    archive_close(a);
}

TEST(Archive, ForeignAndDamagedFiles)
{
    scratch s;
    // Errors are ignored: each file only has to exist in its odd state.
    auto make_sqlite = [&](const std::string &path, const char *sql) {
        sqlite3 *raw = nullptr;
        sqlite3_open(path.c_str(), &raw);
        sqlite3_exec(raw, sql, nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    };
    spill(s.path + "/text", std::string(4096, 'x'));
    spill(s.path + "/empty", "");
    make_sqlite(s.path + "/foreign", "CREATE TABLE t (x INTEGER)");
    // An application_id of 7 marks the file as another program's database.
    make_sqlite(s.path + "/other-app", "PRAGMA application_id = 7");
    {
        archive a;
        ASSERT_EQ("", archive_open(s.path + "/newer", archive_mode::write, a));
        archive_close(a);
        // Raises user_version to 2 in a genuine archive, which it then reports as a newer format.
        make_sqlite(s.path + "/newer", "PRAGMA user_version = 2");
    }
    {
        // A schema damaged so that SQLite's message quotes it across lines.
        archive a;
        ASSERT_EQ("", archive_open(s.path + "/schema", archive_mode::write, a));
        archive_close(a);
        // writable_schema lets the stored CREATE statement of program_runs take a newline inside a
        // quoted name, so SQLite's error text spans lines, while the archive's message must stay
        // on one.
        make_sqlite(s.path + "/schema", "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = "
                                        "'CREATE TABLE program_runs (run TEXT, \"x' || char(10) || 'y)' WHERE name = 'program_runs'");
    }
    fs::create_directory(s.path + "/folder");
    fs::create_symlink("foreign", s.path + "/link");
    struct { const char *file; archive_mode mode; const char *want; } const cases[] = {
        {"text", archive_mode::read, "not an SQLite database"},
        {"text", archive_mode::write, "not an SQLite database"},
        {"empty", archive_mode::read, "an empty database"},
        {"foreign", archive_mode::read, "not an archive of suite-lab"},
        {"foreign", archive_mode::write, "not an archive of suite-lab"},
        {"other-app", archive_mode::write, "not an archive of suite-lab"},
        {"newer", archive_mode::read, "archive format 2 is newer"},
        {"newer", archive_mode::write, "archive format 2 is newer"},
        {"schema", archive_mode::read, "damaged archive: malformed database schema (program_runs)"},
        {"folder", archive_mode::write, "not a regular file"},
        {"link", archive_mode::read, "symbolic link"},
        {"missing", archive_mode::read, "no archive here"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // Only regular files are read before and after, to check that a failed open, in either
        // mode, leaves them unchanged.
        const std::string before = fs::is_regular_file(s.path + "/" + c.file) ? slurp(s.path + "/" + c.file) : "";
        archive a;
        const std::string message = archive_open(s.path + "/" + c.file, c.mode, a);
        EXPECT_NE(std::string::npos, message.find(c.want)) << message;
        EXPECT_EQ(std::string::npos, message.find('\n')) << message;
        // A failed open leaves no connection in a.db.
        EXPECT_EQ(nullptr, a.db);
        if (fs::is_regular_file(s.path + "/" + c.file)) {
            EXPECT_TRUE(before == slurp(s.path + "/" + c.file));
        }
    }
    // Opening a missing path to read must not create it.
    EXPECT_FALSE(fs::exists(s.path + "/missing"));

    // An archive cut short: whatever is read of it fails with a line, never an empty answer.
    const std::string cut = s.path + "/cut";
    {
        archive a;
        ASSERT_EQ("", archive_open(cut, archive_mode::write, a));
        ASSERT_EQ(add_outcome::added, archive_add(a, copy_run(s, "run-n3", "three", "2026-12-02T02:00:00Z")).outcome);
        archive_close(a);
    }
    // Cut to 12288 bytes: the header can still read, so the damage may show only at open, list or
    // values; each step runs only if the one before returned no message, and the last message must
    // name a damaged archive.
    fs::resize_file(cut, 3 * 4096);
    archive a;
    std::string message = archive_open(cut, archive_mode::read, a);
    if (message.empty()) {
        std::vector<stored_run> runs;
        std::vector<stored_value> values;
        message = archive_list(a, runs);
        if (message.empty())
            message = archive_values(a, "", "", values);
        archive_close(a);
    }
    EXPECT_NE(std::string::npos, message.find("damaged archive")) << message;
}

TEST(Archive, ProcessesAddingAtOnce)
{
    scratch s;
    const std::string db = s.path + "/lab.db";
    constexpr int writers = 4, each = 3;
    std::vector<std::string> dirs;
    // Twelve copies of run-n1 on consecutive days, with a leading zero for the first nine so each
    // date keeps its 20-character form; each copy has its own id.
    for (int i = 0; i < writers * each; ++i)
        dirs.push_back(copy_run(s, "run-n1", "night" + std::to_string(i),
                                "2026-11-" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1) + "T02:00:00Z"));
    // Every writer also adds the first folder: it is stored once.
    std::fflush(nullptr);
    // The fflush(nullptr) above empties stdio buffers before forking, so no child writes the
    // parent's pending output again.
    std::vector<pid_t> pids;
    for (int w = 0; w < writers; ++w) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // Child exit code: 0 on success, 10 if the archive would not open, 20 + i if its i-th add
        // failed, 30 if the shared add failed; a writer may see added or already for a folder
        // another writer also adds.
        if (pid == 0) {
            archive a;
            int status = archive_open(db, archive_mode::write, a).empty() ? 0 : 10;
            for (int i = 0; i < each && status == 0; ++i) {
                const add_outcome o = archive_add(a, dirs[static_cast<size_t>(w * each + i)]).outcome;
                status = o == add_outcome::added || o == add_outcome::already ? 0 : 20 + i;
            }
            const add_outcome shared = status == 0 ? archive_add(a, dirs[0]).outcome : add_outcome::failed;
            if (status == 0 && shared != add_outcome::added && shared != add_outcome::already)
                status = 30;
            archive_close(a);
            // _exit leaves the copied process without running exit handlers or flushing the stdio
            // buffers it shares with the parent.
            _exit(status);
        }
        pids.push_back(pid);
    }
    for (const pid_t pid : pids) {
        int status = -1;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
    }
    archive a;
    ASSERT_EQ("", archive_open(db, archive_mode::read, a));
    std::vector<stored_run> runs;
    ASSERT_EQ("", archive_list(a, runs));
    // Exactly twelve: each folder stored once, dirs[0] no more than once though every writer added
    // it.
    EXPECT_EQ(static_cast<size_t>(writers * each), runs.size());
    archive_close(a);
}

TEST(History, NewestRunOfEachBoard)
{
    // Board a: 20 nights, the newest 10 % slower; board b: its newest run has no valid value.
    std::vector<stored_run> runs;
    std::vector<stored_value> values;
    // Twenty values within 2 % of 1000; a's last is replaced by 900, about 10 % below.
    const std::vector<double> a = noisy(20, 1000.0, 0.01, 9);
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string date = "2026-11-" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1) + "T02:00:00Z";
        const std::string id = "a" + std::to_string(100 + i);
        runs.push_back({id, "a", date, "0.1.0", "valid", "none"});
        values.push_back({"a", "veskrane", "score", "score", "", true, date, id, 1, i + 1 == a.size() ? 900.0 : a[i]});
        // b's newest run is invalid and gets no value; its earlier runs all score 900.
        runs.push_back({"b" + std::to_string(100 + i), "b", date, "0.1.0", i + 1 == a.size() ? "invalid" : "valid", "none"});
        if (i + 1 < a.size())
            values.push_back({"b", "veskrane", "score", "score", "", true, date, "b" + std::to_string(100 + i), 1, 900.0});
    }
    // Runs in date order, ties broken by id; the stable sort groups values by board and keeps
    // their date order within each.
    std::sort(runs.begin(), runs.end(), [](const stored_run &x, const stored_run &y) { return x.date < y.date || (x.date == y.date && x.id < y.id); });
    std::stable_sort(values.begin(), values.end(), [](const stored_value &x, const stored_value &y) { return x.board < y.board; });
    // An empty board name takes every board.
    const lab_history h = make_history(runs, values, "");
    ASSERT_EQ(2u, h.boards.size());
    EXPECT_TRUE(h.regression);
    EXPECT_TRUE(h.boards[0].regression);
    ASSERT_EQ(1u, h.boards[0].figures.size());
    // a's newest is judged against its 19 earlier values, enough for a p of 1/20.
    EXPECT_EQ(19u, h.boards[0].figures[0].earlier);
    EXPECT_FALSE(h.boards[1].regression);
    EXPECT_EQ("b119", h.boards[1].newest.id);
    // b's newest run, b119, has no value and so is judged no_value, not a regression.
    EXPECT_EQ(static_cast<int>(newest_judgement::no_value), static_cast<int>(h.boards[1].figures[0].judgement));
    // With only b kept, a's regression no longer counts.
    const lab_history only_b = make_history(runs, values, "b");
    ASSERT_EQ(1u, only_b.boards.size());
    EXPECT_FALSE(only_b.regression);
}
