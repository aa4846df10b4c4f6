// programs.cpp - the table of the suite's programs.
#include <string>         // std::string
#include <string_view>    // std::string_view
#include "programs.h"

namespace {

// The readers in the one form of the table.
report_reading veskrane_out(const std::string &, const std::string &text, bool quick)
{
    return read_veskrane(text, quick);
}

report_reading memrate_out(const std::string &, const std::string &text, bool)
{
    return read_memrate(text);
}

report_reading tarnvik_out(const std::string &program, const std::string &text, bool)
{
    return read_tarnvik_out(program, text);
}

report_reading tarnvik_err(const std::string &program, const std::string &text, bool)
{
    return read_tarnvik_err(program, text);
}

constexpr stream_reader veskrane_readers[] = {{run_stream::out, veskrane_out}};
constexpr std::string_view veskrane_figures[] = {"veskrane-iterations-per-sec"};
constexpr headline_row veskrane_headlines[] = {{"veskrane-iterations-per-sec", "iterations/s", ""}};

constexpr stream_reader memrate_readers[] = {{run_stream::out, memrate_out}};
constexpr std::string_view memrate_figures[] = {
    "memrate-t1-copy", "memrate-t2-copy", "memrate-t3-memcpy", "memrate-t4-memcpy-oneway",
    "memrate-t5-read", "memrate-t6-write",
};
constexpr figure_sweep memrate_sweeps[] = {
    {"memrate-t7-copy-skip", "copy"}, {"memrate-t8-read-skip", "read"}, {"memrate-t9-write-skip", "write"},
};
// Figures of the memory system: test 1 also pays the first touch of every destination page, so the
// copy is that of test 2, the same copy on touched pages; tests 3, 5 and 6 run after both.
constexpr headline_row memrate_headlines[] = {
    {"memrate-t2-copy", "copy KB/s", "test 2"},
    {"memrate-t3-memcpy", "memcpy KB/s", "test 3"},
    {"memrate-t5-read", "read KB/s", "test 5"},
    {"memrate-t6-write", "write KB/s", "test 6"},
};

// The rating is on standard error and comes first; the accuracy lines are on standard output.
constexpr stream_reader tarnvik_readers[] = {{run_stream::err, tarnvik_err}, {run_stream::out, tarnvik_out}};
constexpr std::string_view tarnvik_soft_figures[] = {"tarnvik-soft-kflops", "tarnvik-soft-norm-resid",
                                                     "tarnvik-soft-resid"};
constexpr headline_row tarnvik_soft_headlines[] = {
    {"tarnvik-soft-kflops", "Kflops", ""},
    {"tarnvik-soft-norm-resid", "normalised residual", ""},
};
constexpr std::string_view tarnvik_vfp_figures[] = {"tarnvik-vfp-kflops", "tarnvik-vfp-norm-resid",
                                                    "tarnvik-vfp-resid"};
constexpr headline_row tarnvik_vfp_headlines[] = {
    {"tarnvik-vfp-kflops", "Kflops", ""},
    {"tarnvik-vfp-norm-resid", "normalised residual", ""},
};

constexpr std::string_view neon_build[] = {"vfpv3", "neon"};
constexpr std::string_view vfp_build[] = {"vfpv3"};
constexpr std::string_view tarnvik_fault = "accuracy figures differ from those of the other tarnvik build";
// The armel C library's interpreter: the tarnvik builds link the C library dynamically.
constexpr std::string_view armel_loader = "/lib/ld-linux.so.3";

constexpr program_info rows[] = {
    {"veskrane", veskrane_readers, "", "", veskrane_figures, {}, veskrane_headlines, neon_build, "",
     "an ARMv7-A processor with VFPv3 and NEON"},
    {"memrate", memrate_readers, "", "", memrate_figures, memrate_sweeps, memrate_headlines, neon_build, "",
     "an ARMv7-A processor with VFPv3 and NEON"},
    {"tarnvik-soft", tarnvik_readers, "tarnvik", tarnvik_fault, tarnvik_soft_figures, {}, tarnvik_soft_headlines, {},
     armel_loader, "an ARMv7-A processor"},
    {"tarnvik-vfp", tarnvik_readers, "tarnvik", tarnvik_fault, tarnvik_vfp_figures, {}, tarnvik_vfp_headlines,
     vfp_build, armel_loader, "an ARMv7-A processor with VFPv3"},
};

// The one-context and all-context veskrane runs, and their ratio.
constexpr headline_row veskrane_cores_headlines[] = {
    {"veskrane-one-iterations-per-sec", "iterations/s", "one"},
    {"veskrane-all-iterations-per-sec", "iterations/s", "all"},
    {"veskrane-scaling", "scaling all / one", ""},
};
// One memrate per processor at once: the sum of the cores' rates.
constexpr headline_row memrate_cores_headlines[] = {
    {"memrate-all-t3-memcpy", "memcpy KB/s", "all cores"},
    {"memrate-all-t5-read", "read KB/s", "all cores"},
    {"memrate-all-t6-write", "write KB/s", "all cores"},
};

constexpr program_info instanced_rows[] = {
    {"veskrane-cpus", veskrane_readers, "", "", {}, {}, veskrane_cores_headlines, neon_build, "",
     "an ARMv7-A processor with VFPv3 and NEON", "veskrane", "veskrane_cpus"},
    {"memrate-cpus", memrate_readers, "", "", {}, {}, memrate_cores_headlines, neon_build, "",
     "an ARMv7-A processor with VFPv3 and NEON", "memrate", "memrate_cpus"},
    {"memrate-sweep", memrate_readers, "", "", {}, {}, {}, neon_build, "",
     "an ARMv7-A processor with VFPv3 and NEON", "memrate", "memrate_sweep"},
};

// True when every summary row's text, its test included, fits the summary's figure column.
constexpr bool headlines_fit(std::span<const program_info> programs)
{
    for (const program_info &p : programs) {
        if (p.name.size() > summary_program_width)
            return false;
        for (const headline_row &h : p.headlines)
            if (h.label.size() + (h.test.empty() ? 0 : h.test.size() + 3) > summary_figure_width)
                return false;
    }
    return true;
}
static_assert(headlines_fit(rows), "a summary row is wider than its column");
static_assert(headlines_fit(instanced_rows), "a summary row is wider than its column");

}  // namespace

constinit const std::span<const program_info> suite_programs{rows};
constinit const std::span<const program_info> instanced_programs{instanced_rows};

const program_info *find_program(std::string_view name)
{
    for (const program_info &p : rows)
        if (p.name == name)
            return &p;
    for (const program_info &p : instanced_rows)
        if (p.name == name)
            return &p;
    return nullptr;
}

bool reads_stream(const program_info &program, run_stream stream)
{
    for (const stream_reader &r : program.readers)
        if (r.stream == stream)
            return true;
    return false;
}
