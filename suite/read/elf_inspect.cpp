// elf_inspect.cpp - reads a program file's ELF headers, dynamic section and ARM build attributes.
#include "elf_inspect.h"

#include <cstddef>    // size_t
#include <iterator>   // std::size
#include <utility>    // std::move
#include "suite_text.h"   // excerpt

namespace {

constexpr uint16_t machine_arm = 40;
constexpr uint32_t pt_load = 1, pt_dynamic = 2, pt_interp = 3;
constexpr uint32_t sht_null = 0, sht_nobits = 8, sht_arm_attributes = 0x70000003u;
constexpr int32_t dt_null = 0, dt_needed = 1, dt_strtab = 5, dt_strsz = 10, dt_soname = 14;
constexpr size_t ehdr_size = 52, phdr_size = 32, shdr_size = 40, dyn_size = 8;
// The kernel reads no longer program interpreter name; a library is a file name.
constexpr size_t max_interpreter = 4096, max_library_name = 255;

// Whether [off, off + len) lies inside a content of size bytes, without overflow.
bool inside(size_t size, uint64_t off, uint64_t len)
{
    return off <= size && len <= size - off;
}

// Little-endian numbers at a checked position.
uint16_t le16(std::string_view b, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t le32(std::string_view b, size_t at)
{
    return static_cast<uint32_t>(le16(b, at)) | static_cast<uint32_t>(le16(b, at + 2)) << 16;
}
uint16_t be16(std::string_view b, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) << 8 | static_cast<uint8_t>(b[at + 1]));
}

bool has_control(std::string_view text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            return true;
    }
    return false;
}

const char *machine_name(uint16_t machine)
{
    struct { uint16_t id; const char *name; } const names[] = {
        {2, "SPARC"}, {3, "x86"}, {8, "MIPS"}, {20, "PowerPC"}, {21, "64-bit PowerPC"}, {22, "S/390"},
        {40, "ARM"}, {43, "SPARC V9"}, {62, "x86-64"}, {183, "AArch64"}, {243, "RISC-V"}, {258, "LoongArch"},
    };
    for (const auto &n : names)
        if (n.id == machine)
            return n.name;
    return nullptr;
}

elf_info fault(elf_info info, const std::string &text)
{
    info.kind = elf_kind::fault;
    info.text = text;
    return info;
}

elf_info damaged(elf_info info, const std::string &detail)
{
    return fault(std::move(info), "a damaged or truncated ELF file: " + detail);
}

// "#!" and the interpreter named on the first line.
std::string script_text(std::string_view b)
{
    std::string_view line = b.substr(2, b.find('\n') == std::string_view::npos ? b.size() : b.find('\n') - 2);
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return "a script, not a 32-bit ARM program";
    line = line.substr(start);
    line = line.substr(0, line.find_first_of(" \t"));
    return "a script for " + excerpt(line) + ", not a 32-bit ARM program";
}

// An unsigned LEB128 number of at most 32 bits at pos; false when cut short or too large.
bool uleb(std::string_view b, size_t &pos, uint32_t &value)
{
    value = 0;
    for (uint32_t shift = 0; shift < 35; shift += 7) {
        if (pos >= b.size())
            return false;
        const auto byte = static_cast<uint8_t>(b[pos++]);
        const uint32_t bits = byte & 0x7fu;
        if (shift == 28 && bits > 0x0fu)
            return false;
        value |= bits << shift;
        if ((byte & 0x80u) == 0)
            return true;
    }
    return false;
}

// Steps past a NUL-terminated text at pos; false when it has no end.
bool skip_ntbs(std::string_view b, size_t &pos)
{
    const size_t end = pos < b.size() ? b.find('\0', pos) : std::string_view::npos;
    if (end == std::string_view::npos)
        return false;
    pos = end + 1;
    return true;
}

// The attributes of a file-wide list (tag, value pairs). Tags 4, 5 and the odd ones from 32 on
// hold texts, Tag_compatibility (32) a number and a text, the others numbers.
bool read_attribute_list(std::string_view b, arm_attributes &a)
{
    size_t pos = 0;
    while (pos < b.size()) {
        uint32_t tag = 0;
        if (!uleb(b, pos, tag))
            return false;
        if (tag == 4 || tag == 5 || (tag >= 32 && tag % 2 == 1)) {
            if (!skip_ntbs(b, pos))
                return false;
            continue;
        }
        uint32_t value = 0;
        if (!uleb(b, pos, value))
            return false;
        if (tag == 32 && !skip_ntbs(b, pos))
            return false;
        switch (tag) {
        case 6: a.cpu_arch = value; a.cpu_arch_given = true; break;
        case 7: a.cpu_arch_profile = value; break;
        case 10: a.fp_arch = value; break;
        case 12: a.advanced_simd_arch = value; break;
        case 27: a.abi_hardfp_use = value; break;
        case 28: a.abi_vfp_args = value; break;
        case 44: a.div_use = value; break;
        default: break;
        }
    }
    return true;
}

// The ARM build attributes section: a version byte 'A', then subsections of a length, a vendor
// name and the vendor's data. The "aeabi" data holds sub-subsections of a tag, a length and
// attributes; the file-wide ones (tag 1) say what the whole program needs.
bool read_attributes(std::string_view s, arm_attributes &a)
{
    if (s.empty() || s[0] != 'A')
        return false;
    size_t pos = 1;
    while (pos < s.size()) {
        if (s.size() - pos < 4)
            return false;
        const uint32_t length = le32(s, pos);
        if (length < 4 || length > s.size() - pos)
            return false;
        const std::string_view sub = s.substr(pos + 4, length - 4);
        pos += length;
        const size_t nul = sub.find('\0');
        if (nul == std::string_view::npos)
            return false;
        if (sub.substr(0, nul) != "aeabi")
            continue;
        a.present = true;
        const std::string_view data = sub.substr(nul + 1);
        size_t at = 0;
        while (at < data.size()) {
            const size_t start = at;
            uint32_t tag = 0;
            if (!uleb(data, at, tag) || data.size() - at < 4)
                return false;
            const uint32_t size = le32(data, at);
            at += 4;
            if (size < at - start || size > data.size() - start)
                return false;
            const std::string_view body = data.substr(at, size - (at - start));
            at = start + size;
            if (tag == 1) {
                if (!read_attribute_list(body, a))
                    return false;
            } else if (tag != 2 && tag != 3) {   // section and symbol attributes add nothing a program needs
                return false;
            }
        }
    }
    return true;
}

struct segment {
    uint32_t vaddr, offset, filesz;
};

// The DT_NEEDED names of the dynamic section, through the string table that DT_STRTAB places in a
// loaded segment. An empty text when all is well, else the fault.
std::string read_needed(std::string_view b, std::string_view dyn, const std::vector<segment> &loads,
                        std::vector<std::string> &needed, bool &soname)
{
    std::vector<uint32_t> names;
    bool have_strtab = false, have_strsz = false;
    uint32_t strtab = 0, strsz = 0;
    for (size_t at = 0; dyn.size() - at >= dyn_size; at += dyn_size) {
        const auto tag = static_cast<int32_t>(le32(dyn, at));
        const uint32_t value = le32(dyn, at + 4);
        if (tag == dt_null)
            break;
        if (tag == dt_needed) {
            if (names.size() >= max_needed)
                return "more than " + std::to_string(max_needed) + " needed libraries";
            names.push_back(value);
        } else if (tag == dt_strtab) {
            have_strtab = true;
            strtab = value;
        } else if (tag == dt_strsz) {
            have_strsz = true;
            strsz = value;
        } else if (tag == dt_soname) {
            soname = true;
        }
    }
    if (names.empty())
        return "";
    if (!have_strtab)
        return "needed libraries without a string table";
    const segment *in = nullptr;
    for (const segment &l : loads)
        if (strtab >= l.vaddr && strtab - l.vaddr < l.filesz)
            in = &l;
    if (in == nullptr)
        return "the string table lies outside the loaded segments";
    const uint64_t off = static_cast<uint64_t>(in->offset) + (strtab - in->vaddr);
    uint64_t limit = static_cast<uint64_t>(in->offset) + in->filesz - off;
    if (have_strsz) {
        if (strsz > limit)
            return "the string table runs past its segment";
        limit = strsz;
    }
    const std::string_view table = b.substr(static_cast<size_t>(off), static_cast<size_t>(limit));
    for (const uint32_t name : names) {
        if (name >= table.size())
            return "a library name lies outside the string table";
        const size_t end = table.find('\0', name);
        if (end == std::string_view::npos)
            return "a library name has no end";
        const std::string_view text = table.substr(name, end - name);
        if (text.empty() || text.size() > max_library_name || has_control(text))
            return "a library name that is empty, too long or holds control characters";
        needed.emplace_back(text);
    }
    return "";
}

}  // namespace

elf_info inspect_elf(std::string_view b)
{
    elf_info info;
    if (b.empty())
        return fault(std::move(info), "an empty file, not a program");
    if (b.size() >= 2 && b[0] == '#' && b[1] == '!') {
        info.kind = elf_kind::other;
        info.text = script_text(b);
        return info;
    }
    if (b.size() < 4 || b.substr(0, 4) != "\x7f" "ELF")
        return fault(std::move(info), "neither an ELF program nor a script");
    if (b.size() < 20)
        return damaged(std::move(info), "the ELF header is cut short");
    info.elf_class = static_cast<uint8_t>(b[4]);
    info.byte_order = static_cast<uint8_t>(b[5]);
    if (info.elf_class != 1 && info.elf_class != 2)
        return damaged(std::move(info), "unknown ELF class " + std::to_string(info.elf_class));
    if (info.byte_order != 1 && info.byte_order != 2)
        return damaged(std::move(info), "unknown byte order " + std::to_string(info.byte_order));
    if (b[6] != 1)
        return damaged(std::move(info), "unknown ELF version " + std::to_string(static_cast<uint8_t>(b[6])));
    info.machine = info.byte_order == 1 ? le16(b, 18) : be16(b, 18);

    if (info.elf_class != 1 || info.byte_order != 1 || info.machine != machine_arm) {
        const char *name = machine_name(info.machine);
        info.kind = elf_kind::other;
        info.text = std::string("a ") + (info.elf_class == 1 ? "32-bit " : "64-bit ") +
                    (info.byte_order == 2 ? "big-endian " : "") + "ELF file for " +
                    (name != nullptr ? name : "machine " + std::to_string(info.machine)) +
                    (info.machine == machine_arm && info.elf_class == 1 ? ", not a little-endian ARM program"
                                                                         : ", not a 32-bit ARM program");
        return info;
    }

    if (b.size() < ehdr_size)
        return damaged(std::move(info), "the ELF header is cut short");
    const uint16_t type = le16(b, 16);
    if (type == 1)
        return fault(std::move(info), "an ARM object file, not a program");
    if (type == 4)
        return fault(std::move(info), "an ARM core dump, not a program");
    if (type != 2 && type != 3)
        return damaged(std::move(info), "unknown ELF file type " + std::to_string(type));
    if (le32(b, 20) != 1)
        return damaged(std::move(info), "unknown ELF version " + std::to_string(le32(b, 20)));
    info.flags = le32(b, 36);

    const uint32_t phoff = le32(b, 28);
    const uint16_t phentsize = le16(b, 42), phnum = le16(b, 44);
    if (phnum == 0)
        return damaged(std::move(info), "no program headers");
    if (phentsize != phdr_size)
        return damaged(std::move(info), "program headers of " + std::to_string(phentsize) + " bytes, not 32");
    if (phnum > max_program_headers)
        return damaged(std::move(info), std::to_string(phnum) + " program headers, more than the kernel loads (" +
                                            std::to_string(max_program_headers) + ")");
    if (!inside(b.size(), phoff, static_cast<uint64_t>(phnum) * phdr_size))
        return damaged(std::move(info), "the program headers lie past the end of the file");

    std::vector<segment> loads;
    std::string_view dyn;
    bool have_dyn = false;
    for (uint32_t i = 0; i < phnum; ++i) {
        const size_t at = phoff + static_cast<size_t>(i) * phdr_size;
        const uint32_t p_type = le32(b, at), p_offset = le32(b, at + 4), p_vaddr = le32(b, at + 8),
                       p_filesz = le32(b, at + 16);
        if (p_type != pt_load && p_type != pt_dynamic && p_type != pt_interp)
            continue;
        if (!inside(b.size(), p_offset, p_filesz)) {
            const char *what = p_type == pt_load      ? "a loaded segment"
                               : p_type == pt_dynamic ? "the dynamic section"
                                                      : "the program interpreter's name";
            return damaged(std::move(info), std::string(what) + " lies past the end of the file");
        }
        const std::string_view content = b.substr(p_offset, p_filesz);
        if (p_type == pt_load) {
            loads.push_back({p_vaddr, p_offset, p_filesz});
        } else if (p_type == pt_dynamic) {
            if (have_dyn)
                return damaged(std::move(info), "two dynamic sections");
            have_dyn = true;
            dyn = content;
        } else {
            if (info.dynamic)
                return damaged(std::move(info), "two program interpreters");
            // The kernel takes the name only with its terminating NUL as the last byte.
            if (content.size() < 2 || content.size() > max_interpreter || content.back() != '\0')
                return damaged(std::move(info), "the program interpreter's name is not a terminated path");
            const std::string_view name = content.substr(0, content.find('\0'));
            if (name.empty() || has_control(name))
                return damaged(std::move(info), "the program interpreter's name is empty or holds control characters");
            info.dynamic = true;
            info.interpreter = name;
        }
    }
    if (have_dyn) {
        bool soname = false;
        const std::string error = read_needed(b, dyn, loads, info.needed, soname);
        if (!error.empty())
            return damaged(std::move(info), error);
        // Without an interpreter, a file that names itself or other libraries is a library
        // (a shared object) or, as an executable, damaged.
        if (!info.dynamic && type == 3 && (soname || !info.needed.empty()))
            return fault(std::move(info), "an ARM shared library, not a program");
        if (!info.dynamic && !info.needed.empty())
            return damaged(std::move(info), "needed libraries but no program interpreter to load them");
    }

    // Sections: none when stripped of their table; else all lie in the file, and the build
    // attributes, when present, are read.
    const uint32_t shoff = le32(b, 32);
    const uint16_t shentsize = le16(b, 46), shnum = le16(b, 48);
    if (shoff != 0) {
        if (shnum == 0 || shnum > max_sections)
            return damaged(std::move(info), "more sections than are read (" + std::to_string(max_sections) + ")");
        if (shentsize != shdr_size)
            return damaged(std::move(info), "section headers of " + std::to_string(shentsize) + " bytes, not 40");
        if (!inside(b.size(), shoff, static_cast<uint64_t>(shnum) * shdr_size))
            return damaged(std::move(info), "the section headers lie past the end of the file");
        bool seen = false;
        for (uint32_t i = 0; i < shnum; ++i) {
            const size_t at = shoff + static_cast<size_t>(i) * shdr_size;
            const uint32_t sh_type = le32(b, at + 4), sh_offset = le32(b, at + 16), sh_size = le32(b, at + 20);
            if (sh_type == sht_null || sh_type == sht_nobits)
                continue;
            if (!inside(b.size(), sh_offset, sh_size))
                return damaged(std::move(info), "a section lies past the end of the file");
            if (sh_type == sht_arm_attributes && !seen) {
                seen = true;
                if (!read_attributes(b.substr(sh_offset, sh_size), info.attributes))
                    return damaged(std::move(info), "the ARM build attributes cannot be read");
            }
        }
    }

    // The calling convention: the flags of the current ARM EABI (version 5) say it; older files
    // only through the attributes.
    if ((info.flags >> 24) == 5)
        info.hard_float = (info.flags & 0x400u) != 0;
    else
        info.hard_float = info.attributes.abi_vfp_args == 1;
    info.kind = elf_kind::arm;
    return info;
}

std::string arch_name(const arm_attributes &a)
{
    static const char *const names[] = {
        "pre-v4", "v4", "v4t", "v5t", "v5te", "v5tej", "v6", "v6kz", "v6t2", "v6k", "v7", "v6-m",
        "v6s-m", "v7e-m", "v8", "v8-r", "v8-m.base", "v8-m.main", "v8.1-a", "v8.2-a", "v8.3-a",
        "v8.1-m.main", "v9",
    };
    if (!a.present || !a.cpu_arch_given || a.cpu_arch >= std::size(names))
        return "unknown";
    std::string name = names[a.cpu_arch];
    if (a.cpu_arch == 10 || a.cpu_arch == 14 || a.cpu_arch == 22) {   // the profile names the rest
        if (a.cpu_arch_profile == 'A')
            name += "-a";
        else if (a.cpu_arch_profile == 'R')
            name += "-r";
        else if (a.cpu_arch_profile == 'M')
            name += "-m";
    }
    return name;
}

std::string fpu_name(const arm_attributes &a)
{
    static const char *const names[] = {
        "none", "vfpv1", "vfpv2", "vfpv3", "vfpv3-d16", "vfpv4", "vfpv4-d16", "fp-armv8", "fp-armv8-d16",
    };
    if (!a.present || a.fp_arch >= std::size(names))
        return "unknown";
    std::string name = names[a.fp_arch];
    if (a.fp_arch != 0 && a.abi_hardfp_use == 1)
        name += "-sp";   // single precision only
    return name;
}

std::string simd_name(const arm_attributes &a)
{
    static const char *const names[] = {"none", "neon", "neon-fma", "neon-armv8", "neon-armv8.1"};
    if (!a.present || a.advanced_simd_arch >= std::size(names))
        return "unknown";
    return names[a.advanced_simd_arch];
}

// The words of the Features line of a 32-bit ARM kernel's /proc/cpuinfo. A core with 32 double
// registers lists vfpd32, one with 16 does not; a build that uses only 16 runs on both.
std::string cpu_features(const arm_attributes &a)
{
    if (!a.present)
        return "";
    std::string words;
    const bool d32 = a.abi_hardfp_use != 1 && (a.fp_arch == 3 || a.fp_arch == 5 || a.fp_arch == 7);
    switch (a.fp_arch) {
    case 1: case 2: words = "vfp"; break;
    case 3: case 4: words = "vfpv3"; break;
    case 5: case 6: case 7: case 8: words = "vfpv4"; break;
    default: break;
    }
    if (d32)
        words += " vfpd32";
    if (a.advanced_simd_arch != 0)
        words += words.empty() ? "neon" : " neon";
    if (a.div_use == 2)
        words += words.empty() ? "idiva idivt" : " idiva idivt";
    return words;
}

std::string needs_text(const arm_attributes &a)
{
    if (!a.present)
        return "an ARM processor (the file names no build attributes)";
    const std::string arch = arch_name(a);
    std::string text = "an ARM processor";
    if (arch != "unknown") {
        std::string shown = arch.substr(1);
        for (char &c : shown)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        text = "an ARMv" + shown + " processor";
    }
    std::vector<std::string> parts;
    const std::string regs = a.abi_hardfp_use == 1 ? " (single precision)"
                             : (a.fp_arch % 2 == 1 ? " (32 double registers)" : " (16 double registers)");
    switch (a.fp_arch) {
    case 1: parts.push_back("VFPv1"); break;
    case 2: parts.push_back("VFPv2"); break;
    case 3: case 4: parts.push_back("VFPv3" + regs); break;
    case 5: case 6: parts.push_back("VFPv4" + regs); break;
    case 7: case 8: parts.push_back("ARMv8 floating point" + regs); break;
    default: break;
    }
    switch (a.advanced_simd_arch) {
    case 1: parts.push_back("NEON"); break;
    case 2: parts.push_back("NEON with fused multiply-add"); break;
    case 3: parts.push_back("ARMv8 Advanced SIMD"); break;
    case 4: parts.push_back("ARMv8.1 Advanced SIMD"); break;
    default: break;
    }
    if (a.div_use == 2)
        parts.push_back("integer division");
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? " with " : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return text;
}

void write_needs(FILE *out, const elf_info &info)
{
    std::fprintf(out, "format=elf32-arm\nlinking=%s\n", info.dynamic ? "dynamic" : "static");
    if (info.dynamic)
        std::fprintf(out, "interpreter=%s\n", info.interpreter.c_str());
    for (const std::string &lib : info.needed)
        std::fprintf(out, "needed=%s\n", lib.c_str());
    std::fprintf(out, "float_abi=%s\narch=%s\nfpu=%s\nsimd=%s\ncpu_features=%s\nneeds=%s\n",
                 info.hard_float ? "hard" : "soft", arch_name(info.attributes).c_str(),
                 fpu_name(info.attributes).c_str(), simd_name(info.attributes).c_str(),
                 cpu_features(info.attributes).c_str(), needs_text(info.attributes).c_str());
}
