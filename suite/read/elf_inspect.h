// elf_inspect.h - what a program file needs to start: its ELF headers, program interpreter,
// libraries and the processor its ARM build attributes name.
#pragma once
#include <cstdint>       // uint8_t, uint16_t, uint32_t
#include <cstdio>        // FILE
#include <string>        // std::string
#include <string_view>   // std::string_view
#include <vector>        // std::vector

// The largest program file inspected: the static programs of the suite are about 1 MiB and a few
// MiB with debugging information; 16 MiB leaves room for that and keeps the read small for a board.
constexpr int64_t program_size_limit = 16 * 1024 * 1024;

// The bounds on counts read from a file: the kernel loads no program with more program headers
// than fit in 4 KiB; the others are far above what a linker writes for a small program.
constexpr uint32_t max_program_headers = 128;
constexpr uint32_t max_sections = 4096;
constexpr uint32_t max_needed = 256;

// What inspecting a file found.
enum class elf_kind : uint8_t {
    arm,     // a 32-bit little-endian ARM program, read in full
    other,   // something else the kernel may run (a script, a program for another machine)
    fault,   // cannot be inspected: not a program, damaged or truncated
};

// What the build attributes say; a tag that is absent keeps its value 0, as the attributes define.
struct arm_attributes {
    bool present = false;           // an "aeabi" section was found
    uint32_t cpu_arch = 0;          // Tag_CPU_arch: 10 is v7, 14 v8, ...
    bool cpu_arch_given = false;
    uint32_t cpu_arch_profile = 0;  // Tag_CPU_arch_profile: 'A', 'R', 'M', 'S' or 0
    uint32_t fp_arch = 0;           // Tag_FP_arch: 3 VFPv3, 4 VFPv3-D16, 5 VFPv4, ...
    uint32_t advanced_simd_arch = 0;   // Tag_Advanced_SIMD_arch: 1 NEON, 2 NEON with FMA, ...
    uint32_t abi_hardfp_use = 0;    // Tag_ABI_HardFP_use: 1 single precision only
    uint32_t abi_vfp_args = 0;      // Tag_ABI_VFP_args: 1 arguments in VFP registers
    uint32_t div_use = 0;           // Tag_DIV_use: 2 integer division instructions used
};

struct elf_info {
    elf_kind kind = elf_kind::fault;
    std::string text;               // other: what the file is; fault: why it cannot be inspected
    uint8_t elf_class = 0;          // 1 32-bit, 2 64-bit
    uint8_t byte_order = 0;         // 1 little-endian, 2 big-endian
    uint16_t machine = 0;           // e_machine: 40 is ARM
    uint32_t flags = 0;             // e_flags
    bool dynamic = false;           // has a program interpreter
    std::string interpreter;
    std::vector<std::string> needed;   // the DT_NEEDED names, in order
    bool hard_float = false;        // the calling convention passes floating point in VFP registers
    arm_attributes attributes;
};

// Inspects a file's whole content. Every offset and size is checked against the content; counts
// are bounded; nothing is read outside it.
elf_info inspect_elf(std::string_view bytes);

// The names the inspection gives, as `suite-report needs` prints them.
std::string arch_name(const arm_attributes &a);       // "v7-a", "v5te", "unknown"
std::string fpu_name(const arm_attributes &a);        // "none", "vfpv3", "vfpv3-d16", "unknown", ...
std::string simd_name(const arm_attributes &a);       // "none", "neon", "unknown", ...
std::string cpu_features(const arm_attributes &a);    // "vfpv3 vfpd32 neon", "" when none
std::string needs_text(const arm_attributes &a);      // "an ARMv7-A processor with VFPv3 (32 ...) and NEON"

// The key=value lines of an ARM program (kind arm).
void write_needs(FILE *out, const elf_info &info);
