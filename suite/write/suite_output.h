// suite_output.h - what suite-report writes from a results folder: summary, JSON, CSV and farm
// result lines.
#pragma once
#include <cstdio>     // FILE, open_memstream
#include <cstdlib>    // std::free
#include <string>     // std::string
#include <unistd.h>   // write, ssize_t, STDOUT_FILENO
#include "records.h"   // suite_results

// Version of the JSON layout; raised whenever a field changes meaning or disappears.
constexpr int json_schema_version = 2;

// A plain decimal text of a value (no exponent), at most nine significant digits.
std::string decimal_text(double value);

void write_summary(FILE *out, const suite_results &results);
void write_json(FILE *out, const suite_results &results, const char *suite_version);
void write_csv(FILE *out, const suite_results &results);
void write_lava(FILE *out, const suite_results &results);

// Writes a whole text to a file descriptor, going on after short writes. Returns an empty string,
// or "cannot write WHAT: reason" when a write fails. write_some stands for write(2); the tests
// hand in one that fails.
using write_function = ssize_t (*)(int fd, const void *data, size_t size);
std::string write_all(int fd, const std::string &text, const char *what, write_function write_some = ::write);

// The whole text a writer prints, made in memory first so that a failed write is noticed whole
// rather than half done. Returns an empty string, or why the text could not be made.
template <typename Writer> std::string text_of(Writer write, std::string &text)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&buf, &len);
    if (out == nullptr)
        return "out of memory";
    write(out);
    const bool ok = !std::ferror(out);
    const bool closed = std::fclose(out) == 0;
    if (ok && closed)
        text.assign(buf, len);
    std::free(buf);
    return ok && closed ? std::string() : "out of memory";
}

// The text a writer prints, written whole to standard output; a failed or short write is named in
// one line "TOOL: cannot write standard output: ..." on standard error. True when all was written.
template <typename Writer> bool emit_whole(const char *tool, Writer write)
{
    std::string text;
    std::string error = text_of(write, text);
    error = error.empty() ? write_all(STDOUT_FILENO, text, "standard output") : "cannot write standard output: " + error;
    if (!error.empty())
        std::fprintf(stderr, "%s: %s\n", tool, error.c_str());
    return error.empty();
}

