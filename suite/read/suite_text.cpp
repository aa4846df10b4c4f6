// suite_text.cpp - lines, strict number forms, excerpts and the guarded reading of results files.
#include "suite_text.h"

#include <cerrno>       // errno
#include <charconv>     // std::from_chars
#include <cmath>        // std::isfinite
#include <cstdio>       // std::snprintf
#include <cstring>      // std::strerror
#include <fcntl.h>      // open, O_NONBLOCK
#include <sys/stat.h>   // stat, fstat
#include <unistd.h>     // read, close
#include <utility>      // std::move

// Splits at each '\n' only, so a '\r' before it stays in the line: "a\n\nb" gives "a", "", "b",
// while "a\n" gives just "a" and an empty text gives no lines.
std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        // Past the last newline, start reaches text.size() and the loop ends without adding an
        // empty last line.
        start = end + 1;
    }
    return lines;
}

// A 100-byte line becomes its first 80 bytes followed by "...", 83 bytes in all; a line of 80
// bytes or fewer comes back whole with no mark.
std::string excerpt(std::string_view line)
{
    const bool cut = line.size() > excerpt_chars;
    std::string text(cut ? line.substr(0, excerpt_chars) : line);
    for (char &c : text) {
        // The cast keeps bytes from 0x80 up from comparing as negative, so only 0x00 to 0x1f and
        // DEL are replaced and high bytes pass unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            c = '?';
    }
    return cut ? text + "..." : text;
}

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The length of a run of digits at the start of text that has no superfluous leading zero; 0 when
// there is none.
size_t digit_run(std::string_view text)
{
    // "007" has a run of 3 but a superfluous leading zero, so 0 is returned; "0" alone gives 1,
    // and "12a" gives 2, leaving the caller to decide what may follow.
    size_t n = 0;
    while (n < text.size() && is_digit(text[n]))
        ++n;
    if (n > 1 && text[0] == '0')
        return 0;
    return n;
}

bool all_digits(std::string_view text, size_t count)
{
    if (text.size() != count)
        return false;
    for (char c : text)
        if (!is_digit(c))
            return false;
    return true;
}

bool to_double(std::string_view text, double &value)
{
    // from_chars accepts no leading '+' or space and stops at the first character it cannot use,
    // so the end check rejects anything trailing; a value out of range comes back as an error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

}  // namespace

bool parse_unsigned(std::string_view text, uint64_t &value)
{
    // Requiring the digit run to cover the whole text rejects a sign, spaces and leading zeros
    // before from_chars sees it; from_chars then fails on anything past 18446744073709551615.
    const size_t n = digit_run(text);
    if (n == 0 || n != text.size())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool parse_int32(std::string_view text, int32_t &value)
{
    const bool negative = !text.empty() && text[0] == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    uint64_t magnitude = 0;
    if (!parse_unsigned(digits, magnitude) || (negative && magnitude == 0))
        return false;
    // "-2147483648" gives a magnitude of 2147483648, allowed only on the negative side; the
    // negation goes through int64_t so it cannot overflow.
    if (magnitude > (negative ? 2147483648u : 2147483647u))
        return false;
    value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
    return true;
}

bool parse_fixed(std::string_view text, int32_t decimals, double &value)
{
    std::string_view rest = text;
    if (!rest.empty() && rest[0] == '-')
        rest.remove_prefix(1);
    const size_t n = digit_run(rest);
    if (n == 0 || n >= rest.size() || rest[n] != '.' ||
        !all_digits(rest.substr(n + 1), static_cast<size_t>(decimals)))
        return false;
    // The checks only shape the text; the whole text, sign included, is then converted, so "-1.50"
    // with 2 decimals gives -1.5.
    return to_double(text, value);
}

bool parse_exponent(std::string_view text, int32_t decimals, double &value)
{
    std::string_view rest = text;
    if (!rest.empty() && rest[0] == '-')
        rest.remove_prefix(1);
    const size_t mantissa = 2 + static_cast<size_t>(decimals);   // "d." and the decimals
    // With 2 decimals the shortest form "1.50e+03" has 8 characters, the 4 of the mantissa plus
    // 'e', a sign and two digits, so exponent[1] below is always in range.
    if (rest.size() < mantissa + 4 || !is_digit(rest[0]) || rest[1] != '.' ||
        !all_digits(rest.substr(2, static_cast<size_t>(decimals)), static_cast<size_t>(decimals)))
        return false;
    const std::string_view exponent = rest.substr(mantissa);
    if (exponent[0] != 'e' || (exponent[1] != '+' && exponent[1] != '-'))
        return false;
    const std::string_view digits = exponent.substr(2);
    if (!all_digits(digits, digits.size()) || digits.size() < 2 || digits.size() > 3)
        return false;
    return to_double(text, value);
}

file_text read_results_file(const std::string &path)
{
    return read_bounded_file(path, report_size_limit, "more than any program of the suite prints");
}

file_text read_bounded_file(const std::string &path, int64_t limit, const char *why_limit)
{
    file_text f;
    // Looked at before opening: opening a FIFO would block, opening a device may act on it.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        // An absent file keeps the default state missing with no fault, so a caller can tell it
        // from a refused one.
        if (errno == ENOENT)
            return f;
        f.state = file_text::refused;
        f.fault = std::string("cannot be read: ") + std::strerror(errno);
        return f;
    }
    // Every later early return is therefore a refusal; only a complete read sets ok.
    f.state = file_text::refused;
    if (!S_ISREG(st.st_mode)) {
        f.fault = "not a regular file: not read";
        return f;
    }
    char too_big[160];
    std::snprintf(too_big, sizeof too_big, "larger than %d MiB, %s: not read",
                  static_cast<int>(limit / (1024 * 1024)), why_limit);
    // A file of exactly limit bytes passes; one byte more is refused.
    if (st.st_size > limit) {
        f.fault = too_big;
        return f;
    }
    // O_NONBLOCK keeps open from waiting if the path became a FIFO after stat, O_NOCTTY keeps a
    // terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor from child
    // processes.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        f.fault = std::string("cannot be read: ") + std::strerror(errno);
        return f;
    }
    // The file may have been replaced or may grow between the look and the read: checked again on
    // what was opened, and read no further than one byte past the limit.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        f.fault = "not a regular file: not read";
        return f;
    }
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The message takes errno before close, which could change it.
            f.fault = std::string("cannot be read: ") + std::strerror(errno);
            close(fd);
            return f;
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<size_t>(n));
        // Checking after each append stops as soon as the collected text passes the limit, however
        // far the file has grown.
        if (static_cast<int64_t>(text.size()) > limit) {
            close(fd);
            f.fault = too_big;
            return f;
        }
    }
    close(fd);
    f.state = file_text::ok;
    f.text = std::move(text);
    return f;
}
