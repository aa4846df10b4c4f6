// elf_tests.cpp - the inspection of program files, over small programs the build makes with the
// cross compilers and the host's, the suite's own programs, and damaged copies of them.
#include <gtest/gtest.h>

#include <cstdint>     // uint32_t
#include <cstdio>      // open_memstream, std::fclose
#include <cstdlib>     // std::free
#include <string>      // std::string
#include <sys/stat.h>  // stat
#include "elf_inspect.h"
#include "suite_text.h"

namespace {

// Directory where the build places the made programs; each fixture name below is joined to it with
// a slash.
const std::string fixtures = ELF_FIXTURES;

bool exists(const std::string &path)
{
    struct stat st {};
    // Any stat failure counts as absent, whatever its cause, so an unreadable path is treated like
    // a fixture the build never made.
    return stat(path.c_str(), &st) == 0;
}

std::string content(const std::string &path)
{
    // Reads at most program_size_limit bytes; a read that is not ok fails the current test through
    // EXPECT, yet the text is still returned so the caller goes on.
    const file_text f = read_bounded_file(path, program_size_limit, "too large for a test");
    EXPECT_EQ(file_text::ok, f.state) << path << ": " << f.fault;
    return f.text;
}

std::string joined(const std::vector<std::string> &words)
{
    std::string text;
    // Words are separated by single spaces, with none before the first: {"libm.so.6", "libc.so.6"}
    // gives "libm.so.6 libc.so.6", and an empty list gives "", which matches the empty needed
    // field of static programs.
    for (const std::string &w : words)
        text += (text.empty() ? "" : " ") + w;
    return text;
}

// Little-endian fields of a fixture copy, to damage it in one place.
uint32_t get32(const std::string &b, size_t at)
{
    // Bytes are assembled lowest first, so 34 00 00 00 reads as 52; std::string::at throws
    // std::out_of_range rather than reading past the copy.
    return static_cast<uint32_t>(static_cast<uint8_t>(b.at(at))) |
           static_cast<uint32_t>(static_cast<uint8_t>(b.at(at + 1))) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(b.at(at + 2))) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b.at(at + 3))) << 24;
}
void put32(std::string &b, size_t at, uint32_t v)
{
    // Writes v lowest byte first, the inverse of get32, so a damaged field reads back as the value
    // put.
    for (size_t i = 0; i < 4; ++i)
        b.at(at + i) = static_cast<char>(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(std::string &b, size_t at, uint32_t v)
{
    // Only the low 16 bits of v are stored; the 16-bit ELF header fields such as e_type and
    // e_phnum are damaged with this.
    b.at(at) = static_cast<char>(static_cast<uint8_t>(v));
    b.at(at + 1) = static_cast<char>(static_cast<uint8_t>(v >> 8));
}

// The file offset of the first program header of a type, or of the first section of a type.
size_t segment_at(const std::string &b, uint32_t type)
{
    // Offset 28 is e_phoff in the 32-bit ELF header, and each program header is 32 bytes, with
    // p_type at +0, p_offset at +4 and p_filesz at +16.
    const uint32_t phoff = get32(b, 28);
    // The 32-bit read at 44 also takes e_shentsize in its upper half; the mask keeps e_phnum
    // alone.
    for (uint32_t i = 0; i < (get32(b, 44) & 0xffffu); ++i)
        if (get32(b, phoff + i * 32) == type)
            return get32(b, phoff + i * 32 + 4);
    // Returning 0 after the failure makes later offsets point into the ELF header instead of
    // aborting the test.
    ADD_FAILURE() << "no program header of type " << type;
    return 0;
}
size_t segment_size(const std::string &b, uint32_t type)
{
    const uint32_t phoff = get32(b, 28);
    for (uint32_t i = 0; i < (get32(b, 44) & 0xffffu); ++i)
        if (get32(b, phoff + i * 32) == type)
            return get32(b, phoff + i * 32 + 16);
    // Unlike segment_at, a missing segment gives 0 without a failure.
    return 0;
}
size_t section_at(const std::string &b, uint32_t type)
{
    // Offset 32 is e_shoff; section headers are 40 bytes, with sh_type at +4 and sh_offset at +16,
    // and the mask on the read at 48 keeps e_shnum.
    const uint32_t shoff = get32(b, 32);
    for (uint32_t i = 0; i < (get32(b, 48) & 0xffffu); ++i)
        if (get32(b, shoff + i * 40 + 4) == type)
            return get32(b, shoff + i * 40 + 16);
    ADD_FAILURE() << "no section of type " << type;
    return 0;
}

// A made fixture; false (and a failure when its compiler was found) when it is absent.
bool fixture(const std::string &name, bool made, std::string &bytes)
{
    const std::string path = fixtures + "/" + name;
    if (!exists(path)) {
        // An absent fixture fails only when made says its compiler was found; otherwise the caller
        // just skips that case.
        EXPECT_FALSE(made) << path << " should have been made by the build";
        return false;
    }
    bytes = content(path);
    return true;
}

// Every text field is compared exactly; interpreter and needed are empty for static programs, and
// needed holds the library names joined by spaces.
struct want_program {
    const char *name;
    bool made;
    const char *linking, *interpreter, *needed, *float_abi, *arch, *fpu, *simd, *features;
};

void expect_program(const want_program &w, const elf_info &info)
{
    // ASSERT leaves this function on a wrong kind, so the other fields are not checked against a
    // file that was never read as ARM.
    ASSERT_EQ(elf_kind::arm, info.kind) << info.text;
    EXPECT_STREQ(w.linking, info.dynamic ? "dynamic" : "static");
    EXPECT_EQ(w.interpreter, info.interpreter);
    EXPECT_EQ(w.needed, joined(info.needed));
    EXPECT_STREQ(w.float_abi, info.hard_float ? "hard" : "soft");
    EXPECT_EQ(w.arch, arch_name(info.attributes));
    EXPECT_EQ(w.fpu, fpu_name(info.attributes));
    EXPECT_EQ(w.simd, simd_name(info.attributes));
    EXPECT_EQ(w.features, cpu_features(info.attributes));
}

}  // namespace

// Each way of building gives what its compiler flags ask for.
TEST(elf, MadePrograms)
{
    // These flags say whether the build found each cross compiler, and so whether a missing
    // fixture counts as a failure.
    const bool armel = ELF_ARMEL, armhf = ELF_ARMHF;
    const want_program cases[] = {
        {"arm-static-neon", armel, "static", "", "", "soft", "v7-a", "vfpv3", "neon", "vfpv3 vfpd32 neon"},
        // The toolchain's own defaults: ARMv5TE without a floating-point unit.
        {"arm-dynamic", armel, "dynamic", "/lib/ld-linux.so.3", "libm.so.6 libc.so.6", "soft", "v5te", "none", "none", ""},
        {"arm-vfpv3-d16", armel, "dynamic", "/lib/ld-linux.so.3", "libm.so.6 libc.so.6", "soft", "v7-a", "vfpv3-d16",
         "none", "vfpv3"},
        {"arm-neon", armel, "dynamic", "/lib/ld-linux.so.3", "libm.so.6 libc.so.6", "soft", "v7-a", "vfpv3", "neon",
         "vfpv3 vfpd32 neon"},
        {"arm-neon-vfpv4", armel, "dynamic", "/lib/ld-linux.so.3", "libm.so.6 libc.so.6", "soft", "v7-a", "vfpv4",
         "neon-fma", "vfpv4 vfpd32 neon idiva idivt"},
        {"arm-soft", armel, "dynamic", "/lib/ld-linux.so.3", "libm.so.6 libc.so.6", "soft", "v7-a", "none", "none", ""},
        {"arm-hard-bare", armel, "static", "", "", "hard", "v7-a", "vfpv3-d16", "none", "vfpv3"},
        {"armhf-dynamic", armhf, "dynamic", "/lib/ld-linux-armhf.so.3", "libm.so.6 libc.so.6", "hard", "v7-a",
         "vfpv3-d16", "none", "vfpv3"},
    };
    for (const auto &c : cases) {
        // The fixture name appears in each failure message, since all cases share one test.
        SCOPED_TRACE(c.name);
        std::string bytes;
        if (fixture(c.name, c.made, bytes))
            expect_program(c, inspect_elf(bytes));
    }
}

// The suite's ARM programs as their builds make them; on another host, the host's programs are
// left to the kernel.
TEST(elf, SuitePrograms)
{
    const std::string veskrane = ELF_VESKRANE;
    // Without ARM programs the suite's program is built for the host, so it only has to be
    // recognised as a foreign file, not checked field by field.
    if (!ELF_ARM_PROGRAMS) {
        // Skips only when not even the host program was built; GTEST_SKIP returns from the test.
        if (veskrane.empty())
            GTEST_SKIP() << "no programs in this build";
        const elf_info info = inspect_elf(content(veskrane));
        EXPECT_EQ(elf_kind::other, info.kind) << info.text;
        return;
    }
    const want_program cases[] = {
        {ELF_VESKRANE, true, "static", "", "", "soft", "v7-a", "vfpv3", "neon", "vfpv3 vfpd32 neon"},
        {ELF_TARNVIK_SOFT, true, "dynamic", "/lib/ld-linux.so.3", "libm.so.6 libc.so.6", "soft", "v7-a", "none",
         "none", ""},
        {ELF_TARNVIK_VFP, true, "dynamic", "/lib/ld-linux.so.3", "libm.so.6 libc.so.6", "soft", "v7-a", "vfpv3",
         "none", "vfpv3 vfpd32"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Here the case name is a full path from the build, not a fixture name, and a missing file
        // fails through content.
        expect_program(c, inspect_elf(content(c.name)));
    }
}

// The whole key=value text of a dynamic program.
TEST(elf, NeedsText)
{
    std::string bytes;
    if (!fixture("arm-neon", ELF_ARMEL, bytes))
        GTEST_SKIP() << "no ARM cross compiler";
    char *buf = nullptr;
    size_t len = 0;
    // The stream grows buf as it is written; buf and len are only updated on flush or close, so
    // fclose must come before the string is copied.
    FILE *out = open_memstream(&buf, &len);
    ASSERT_NE(nullptr, out);
    write_needs(out, inspect_elf(bytes));
    ASSERT_EQ(0, std::fclose(out));
    const std::string text(buf, len);
    // The stream's buffer belongs to the caller after fclose and is released once its text has
    // been copied.
    std::free(buf);
    // Each needed library gets its own line in order, and the needs line sums up the arch, fpu and
    // simd words above it.
    EXPECT_EQ("format=elf32-arm\n"
              "linking=dynamic\n"
              "interpreter=/lib/ld-linux.so.3\n"
              "needed=libm.so.6\n"
              "needed=libc.so.6\n"
              "float_abi=soft\n"
              "arch=v7-a\n"
              "fpu=vfpv3\n"
              "simd=neon\n"
              "cpu_features=vfpv3 vfpd32 neon\n"
              "needs=an ARMv7-A processor with VFPv3 (32 double registers) and NEON\n",
              text);
}

// What the texts say for the attributes the made programs do not cover.
TEST(elf, NeedsWords)
{
    struct {
        const char *label;
        // The attribute values are given by position; the case with all members zeroed shows the
        // text for a file with no build attributes.
        arm_attributes a;
        const char *fpu, *features, *needs;
    } const cases[] = {
        {"no attributes", {}, "unknown", "", "an ARM processor (the file names no build attributes)"},
        {"single precision", {true, 10, true, 'A', 4, 0, 1, 0, 0}, "vfpv3-d16-sp", "vfpv3",
         "an ARMv7-A processor with VFPv3 (single precision)"},
        {"VFPv2 only", {true, 6, true, 0, 2, 0, 0, 0, 0}, "vfpv2", "vfp", "an ARMv6 processor with VFPv2"},
        {"ARMv8 with division", {true, 14, true, 'A', 7, 3, 0, 0, 2}, "fp-armv8", "vfpv4 vfpd32 neon idiva idivt",
         "an ARMv8-A processor with ARMv8 floating point (32 double registers), ARMv8 Advanced SIMD and integer division"},
        {"a tag beyond the known ones", {true, 99, true, 'A', 99, 0, 0, 0, 0}, "unknown", "", "an ARM processor"},
    };
    // Each case checks the fpu word, the feature list and the needs sentence together, so a value
    // that no table knows, such as 99, must give unknown and an empty feature list.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.fpu, fpu_name(c.a));
        EXPECT_EQ(c.features, cpu_features(c.a));
        EXPECT_EQ(c.needs, needs_text(c.a));
    }
}

// Files that are not ARM programs: what the kernel may run is named, the rest refused.
TEST(elf, OtherFiles)
{
    struct {
        std::string bytes;
        elf_kind kind;
        const char *text;
    } const cases[] = {
        {"#!/bin/sh\necho\n", elf_kind::other, "a script for /bin/sh, not a 32-bit ARM program"},
        {"#! /usr/bin/env python3\n", elf_kind::other, "a script for /usr/bin/env, not a 32-bit ARM program"},
        {"#!\n", elf_kind::other, "a script, not a 32-bit ARM program"},
        {"#!/bin/\x1b[2J\n", elf_kind::other, "a script for /bin/?[2J, not a 32-bit ARM program"},
        {"", elf_kind::fault, "an empty file, not a program"},
        {"MZ\x90", elf_kind::fault, "neither an ELF program nor a script"},
        {"echo hello\n", elf_kind::fault, "neither an ELF program nor a script"},
        {std::string("\x7f" "ELF\x01\x01\x01", 7), elf_kind::fault, "a damaged or truncated ELF file: the ELF header is cut short"},
        {std::string("\x7f" "ELF\x03\x01\x01", 7) + std::string(20, '\0'), elf_kind::fault,
         "a damaged or truncated ELF file: unknown ELF class 3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        const elf_info info = inspect_elf(c.bytes);
        EXPECT_EQ(c.kind, info.kind);
        EXPECT_EQ(c.text, info.text);
    }
}

// Programs of another class, machine or byte order are named and left to the kernel.
TEST(elf, OtherMachines)
{
    std::string host;
    if (fixture("host-dynamic", ELF_HOST, host)) {
        const elf_info info = inspect_elf(host);
        EXPECT_EQ(elf_kind::other, info.kind);
        // A result of 0 means the text starts with this prefix; the host's word size picks which
        // prefix is expected.
        EXPECT_EQ(0u, info.text.find(info.elf_class == 2 ? "a 64-bit ELF file for " : "a 32-bit ELF file for "))
            << info.text;
        EXPECT_NE(std::string::npos, info.text.find(", not a 32-bit ARM program")) << info.text;
    }
    std::string arm;
    if (!fixture("arm-dynamic", ELF_ARMEL, arm))
        return;
    // The same header in big-endian order.
    std::string big = arm;
    // Setting e_ident[5] to 2 marks the data as big-endian, and swapping bytes 18 and 19 keeps
    // e_machine reading as ARM in that order, so only the byte order is wrong.
    big[5] = 2;
    std::swap(big[18], big[19]);
    elf_info info = inspect_elf(big);
    EXPECT_EQ(elf_kind::other, info.kind);
    EXPECT_EQ("a 32-bit big-endian ELF file for ARM, not a little-endian ARM program", info.text);
    std::string wide = arm;
    // Setting e_ident[4] to 2 claims a 64-bit class while every other byte stays 32-bit.
    wide[4] = 2;
    info = inspect_elf(wide);
    EXPECT_EQ(elf_kind::other, info.kind);
    EXPECT_EQ("a 64-bit ELF file for ARM, not a 32-bit ARM program", info.text);
}

// A shared library is no program, though it is an ARM file with a dynamic section.
TEST(elf, SharedLibrary)
{
    std::string bytes;
    if (!fixture("arm-shared.so", ELF_ARMEL, bytes))
        GTEST_SKIP() << "no ARM cross compiler";
    const elf_info info = inspect_elf(bytes);
    // A shared library counts as a fault, not as other: it is refused, not left to the kernel.
    EXPECT_EQ(elf_kind::fault, info.kind);
    EXPECT_EQ("an ARM shared library, not a program", info.text);
}

// Every cut copy of a program is refused: its section headers come last.
TEST(elf, TruncatedCopies)
{
    for (const char *name : {"arm-hard-bare", "arm-dynamic"}) {
        SCOPED_TRACE(name);
        std::string bytes;
        if (!fixture(name, ELF_ARMEL, bytes))
            continue;
        // Every prefix, from the empty file up to one byte short, must be refused; each one lacks
        // at least the last section header.
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            const elf_info info = inspect_elf(std::string_view(bytes).substr(0, cut));
            // ASSERT ends the test at the first wrong cut, so a bad reader produces one failure
            // instead of thousands.
            ASSERT_EQ(elf_kind::fault, info.kind) << "cut at " << cut;
            // The text must stay on one line, as it is written into a line-per-key output.
            ASSERT_EQ(std::string::npos, info.text.find('\n'));
        }
    }
}

// One damaged field each; the text names what is wrong.
TEST(elf, DamagedFields)
{
    std::string arm;
    if (!fixture("arm-dynamic", ELF_ARMEL, arm))
        GTEST_SKIP() << "no ARM cross compiler";
    // Type 3 is the interpreter segment; its last byte is the terminating NUL of the path, which
    // the interpreter case below overwrites.
    const size_t interp_end = segment_at(arm, 3) + segment_size(arm, 3) - 1;
    const size_t dynamic = segment_at(arm, 2);
    // Section type 0x70000003 holds the ARM build attributes; its first byte is the format
    // version, read as 'A', and the first subsection length follows it.
    const size_t attributes = section_at(arm, 0x70000003u);
    size_t first_needed = dynamic;
    // Dynamic entries are 8 bytes, a tag and then a value; tag 1 marks a needed library, whose
    // value at +4 is an offset into the string table.
    while (get32(arm, first_needed) != 1)
        first_needed += 8;
    struct {
        const char *label;
        size_t at;
        uint32_t value;
        int bytes;
        // bytes picks the width written at at: 4 through put32, 2 through put16, 1 as a single
        // byte.
        const char *text;
    } const cases[] = {
        {"object file", 16, 1, 2, "an ARM object file, not a program"},
        {"unknown type", 16, 9, 2, "a damaged or truncated ELF file: unknown ELF file type 9"},
        {"no program headers", 44, 0, 2, "a damaged or truncated ELF file: no program headers"},
        {"program header size", 42, 20, 2, "a damaged or truncated ELF file: program headers of 20 bytes, not 32"},
        {"too many program headers", 44, 129, 2,
         "a damaged or truncated ELF file: 129 program headers, more than the kernel loads (128)"},
        {"program headers past the end", 28, 0xfffffff0u, 4,
         "a damaged or truncated ELF file: the program headers lie past the end of the file"},
        {"section header size", 46, 64, 2, "a damaged or truncated ELF file: section headers of 64 bytes, not 40"},
        {"section headers past the end", 32, 0xffffff00u, 4,
         "a damaged or truncated ELF file: the section headers lie past the end of the file"},
        {"interpreter without its end", interp_end, 'x', 1,
         "a damaged or truncated ELF file: the program interpreter's name is not a terminated path"},
        {"library name outside the table", first_needed + 4, 0x7fffffffu, 4,
         "a damaged or truncated ELF file: a library name lies outside the string table"},
        {"attributes of another version", attributes, 'B', 1,
         "a damaged or truncated ELF file: the ARM build attributes cannot be read"},
        {"attributes subsection too long", attributes + 1, 0xfffffff0u, 4,
         "a damaged or truncated ELF file: the ARM build attributes cannot be read"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Each case damages a fresh copy, so exactly one field differs from the good program.
        std::string copy = arm;
        if (c.bytes == 4)
            put32(copy, c.at, c.value);
        else if (c.bytes == 2)
            put16(copy, c.at, c.value);
        else
            copy.at(c.at) = static_cast<char>(c.value);
        const elf_info info = inspect_elf(copy);
        EXPECT_EQ(elf_kind::fault, info.kind);
        EXPECT_EQ(c.text, info.text);
    }
}

// The command's reader refuses what is no regular file (the size limit is tried end to end).
TEST(elf, FileLimits)
{
    // A path that does not exist is reported as missing, not refused.
    EXPECT_EQ(file_text::missing, read_bounded_file(fixtures + "/none", program_size_limit, "x").state);
    const file_text dir = read_bounded_file(fixtures, program_size_limit, "x");
    // A directory exists but is not a regular file, so it is refused with its own fault text.
    EXPECT_EQ(file_text::refused, dir.state);
    EXPECT_EQ("not a regular file: not read", dir.fault);
}
