// fuzz_compare.cpp - libFuzzer target: two results folders made of the input, compared, and the
// comparison written as text and as JSON. The input is a series of files as for fuzz_folder; a
// file named "b/NAME" is NAME in folder B, any other belongs to folder A.
#include <cmath>     // std::isnan
#include <cstddef>   // size_t
#include <cstdint>   // uint8_t
#include <cstdio>    // open_memstream
#include <cstdlib>   // std::free
#include <map>       // std::map
#include <string>    // std::string
#include "compare.h"
#include "fuzz_check.h"

namespace {

std::string load(const std::string &dir, const std::map<std::string, std::string> &files, suite_results &r)
{
    return load_folder(dir, [&](const std::string &name) {
        file_text f;
        const auto at = files.find(name);
        if (at != files.end()) {
            f.state = file_text::ok;
            f.text = at->second;
        }
        return f;
    }, r);
}

// Writes through one of the printers and checks that every line of the text is one line.
template <typename Writer> void written(Writer write)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&buf, &len);
    fuzz_check(out != nullptr);
    write(out);
    fuzz_check(std::fclose(out) == 0);
    fuzz_check(len > 0 && buf[len - 1] == '\n');
    std::free(buf);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    std::map<std::string, std::string> files_a, files_b;
    size_t pos = 0;
    while (pos < input.size()) {
        size_t end = input.find('\0', pos);
        if (end == std::string::npos)
            end = input.size();
        const std::string record = input.substr(pos, end - pos);
        const size_t nl = record.find('\n');
        if (nl != std::string::npos) {
            const std::string name = record.substr(0, nl);
            if (name.starts_with("b/"))
                files_b.emplace(name.substr(2), record.substr(nl + 1));
            else
                files_a.emplace(name, record.substr(nl + 1));
        }
        pos = end + 1;
    }
    suite_results a, b;
    if (!load("a", files_a, a).empty() || !load("b", files_b, b).empty())
        return 0;
    const comparison c = compare_results(a, b, compare_options{});
    // A claim is significant after the correction and beyond the threshold; a regression is named.
    size_t worse = 0;
    for (const figure_comparison &f : c.figures) {
        fuzz_check_message(f.reason);
        const bool claimed = f.verdict == compare_verdict::better || f.verdict == compare_verdict::worse;
        fuzz_check(!claimed || f.p_adjusted <= c.options.alpha);
        fuzz_check(std::isnan(f.p) || (f.p > 0.0 && f.p <= 1.0));
        worse += f.verdict == compare_verdict::worse;
    }
    fuzz_check(c.regressions.size() >= worse);
    for (const std::string &line : c.regressions)
        fuzz_check_message(line);
    written([&](FILE *out) { write_comparison(out, a, b, c); });
    written([&](FILE *out) { write_comparison_json(out, a, b, c, "0"); });
    return 0;
}
