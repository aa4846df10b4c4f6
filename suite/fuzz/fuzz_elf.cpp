// fuzz_elf.cpp - libFuzzer target: the inspection of a program file, and the needs text of what it
// accepts, on any bytes.
#include <cstddef>   // size_t
#include <cstdint>   // uint8_t
#include <cstdio>    // open_memstream, std::fclose
#include <cstdlib>   // std::free
#include <string>    // std::string
#include <string_view>   // std::string_view
#include "elf_inspect.h"
#include "fuzz_check.h"

namespace {

// A name printed as a key=value line: not empty, no control character.
void check_name(const std::string &name)
{
    fuzz_check(!name.empty());
    for (const char c : name)
        fuzz_check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const elf_info info = inspect_elf(bytes);
    if (info.kind != elf_kind::arm) {
        fuzz_check(!info.text.empty());
        fuzz_check_message(info.text);
        return 0;
    }
    // Accepted: a whole ELF header of a little-endian 32-bit ARM file, and what it needs in lines.
    fuzz_check(size >= 52 && info.text.empty() && info.elf_class == 1 && info.byte_order == 1 && info.machine == 40);
    fuzz_check(info.dynamic == !info.interpreter.empty());
    fuzz_check(info.dynamic || info.needed.empty());
    if (info.dynamic)
        check_name(info.interpreter);
    for (const std::string &lib : info.needed)
        check_name(lib);
    char *buf = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&buf, &len);
    fuzz_check(out != nullptr);
    write_needs(out, info);
    fuzz_check(std::fclose(out) == 0);
    const std::string text(buf, len);
    std::free(buf);
    fuzz_check(text.rfind("format=elf32-arm\n", 0) == 0 && text.back() == '\n');
    return 0;
}
