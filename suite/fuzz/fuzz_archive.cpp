// fuzz_archive.cpp - libFuzzer target: a results folder made of the input (as for fuzz_folder)
// taken through suite-lab's archive: added, listed, its history written and exported again byte
// for byte; then the archive with one byte changed is read again, where every fault must be one
// line and nothing may be written outside the export folder.
#include <cstddef>      // size_t
#include <cstdint>      // uint8_t, uint64_t
#include <cstdio>       // open_memstream
#include <cstdlib>      // mkdtemp, free, atexit
#include <filesystem>   // scratch folders
#include <fstream>      // the folder's files
#include <iterator>     // std::istreambuf_iterator
#include <map>          // std::map
#include <string>       // std::string
#include <system_error> // std::error_code
#include <unistd.h>     // access
#include "archive.h"
#include "fuzz_check.h"
#include "history.h"

namespace fs = std::filesystem;

namespace {

void remove_scratch();

// One scratch folder for the whole run of the target, removed when it ends. Its name is never
// destroyed, so that it is still there for the removal at exit. In memory where the system has a
// shared-memory file system: every addition syncs the archive, which a disk makes slow.
const std::string &scratch()
{
    static const std::string *const path = [] {
        std::error_code error;
        const fs::path base = fs::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0
                                  ? fs::path("/dev/shm")
                                  : fs::temp_directory_path();
        auto *pattern = new std::string((base / "fuzz-archive-XXXXXX").string());
        fuzz_check(mkdtemp(pattern->data()) != nullptr);
        std::atexit(remove_scratch);
        return pattern;
    }();
    return *path;
}

void remove_scratch()
{
    std::error_code ignored;
    fs::remove_all(scratch(), ignored);
}

// The archive's history and list as text and JSON, each line of a fault checked.
void read_back(archive &a, std::vector<stored_run> &runs)
{
    std::vector<stored_value> values;
    std::string message = archive_list(a, runs);
    fuzz_check_message(message);
    if (!message.empty())
        return;
    message = archive_values(a, "", "", values);
    fuzz_check_message(message);
    if (!message.empty())
        return;
    const lab_history h = make_history(runs, values, "");
    for (const bool json : {false, true}) {
        char *buf = nullptr;
        size_t len = 0;
        FILE *out = open_memstream(&buf, &len);
        fuzz_check(out != nullptr);
        json ? write_history_json(out, h) : write_history_text(out, h);
        std::fclose(out);
        std::free(buf);
    }
}

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    std::map<std::string, std::string> files;
    size_t pos = 0;
    while (pos < input.size()) {
        size_t end = input.find('\0', pos);
        if (end == std::string::npos)
            end = input.size();
        const std::string record = input.substr(pos, end - pos);
        const size_t nl = record.find('\n');
        const std::string name = record.substr(0, nl);
        // Only names a folder can hold.
        if (nl != std::string::npos && !name.empty() && name != "." && name != ".." && name.size() < 200 &&
            name.find('/') == std::string::npos)
            files.emplace(name, record.substr(nl + 1));
        pos = end + 1;
    }
    const std::string dir = scratch() + "/r", db = scratch() + "/lab.db", out = scratch() + "/out";
    for (const std::string &old : {dir, db, out})
        fs::remove_all(old);
    fs::create_directory(dir);
    for (const auto &[name, text] : files)
        std::ofstream(dir + "/" + name, std::ios::binary) << text;

    archive a;
    fuzz_check(archive_open(db, archive_mode::write, a).empty());
    const add_result added = archive_add(a, dir);
    fuzz_check(added.outcome == add_outcome::added || added.outcome == add_outcome::refused);
    fuzz_check_message(added.message);
    std::vector<stored_run> runs;
    read_back(a, runs);
    fuzz_check(runs.size() == (added.outcome == add_outcome::added ? 1u : 0u));
    if (added.outcome == add_outcome::added) {
        fuzz_check(archive_export(a, added.id, out).empty());
        std::vector<folder_file> back;
        fuzz_check(read_folder(out, back).empty() && back.size() == files.size());
        for (const folder_file &f : back) {
            const auto at = files.find(f.name);
            fuzz_check(at != files.end() && at->second == f.bytes);
        }
        fs::remove_all(out);
    }
    archive_close(a);

    // The same archive with one byte changed, where the input says.
    std::string bytes = slurp(db);
    if (bytes.empty())
        return 0;
    uint64_t where = 1469598103934665603ull;
    for (const char c : input)
        where = (where ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    bytes[static_cast<size_t>(where % bytes.size())] ^= static_cast<char>(1 + (where >> 32) % 255);
    std::ofstream(db, std::ios::binary | std::ios::trunc) << bytes;
    const std::string message = archive_open(db, archive_mode::read, a);
    fuzz_check_message(message);
    if (!message.empty())
        return 0;
    read_back(a, runs);
    for (const stored_run &r : runs) {
        fuzz_check_message(archive_export(a, r.id, out));
        fs::remove_all(out);
    }
    archive_close(a);
    // Nothing but the folder, the archive and what SQLite keeps beside it.
    for (const auto &entry : fs::directory_iterator(scratch())) {
        const std::string name = entry.path().filename().string();
        fuzz_check(name == "r" || name.starts_with("lab.db"));
    }
    return 0;
}
