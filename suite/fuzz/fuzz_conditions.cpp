// fuzz_conditions.cpp - libFuzzer target: the reader of a run's conditions file, and the reasons it
// gives for a suspect run, on any text.
#include <cmath>     // std::isfinite
#include <cstddef>   // size_t
#include <cstdint>   // uint8_t
#include <string>    // std::string
#include "fuzz_check.h"
#include "records.h"

namespace {

bool share(double pct)
{
    return std::isfinite(pct) && pct >= 0.0 && pct <= 100.0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    run_conditions c;
    const std::string fault = read_conditions(text, c);
    fuzz_check_message(fault);
    if (!fault.empty())
        return 0;
    // A file read as sound has its parts within their whole, and shares of at most all the time.
    fuzz_check(c.processors > 0 && c.busy_ticks <= c.cpu_ticks && c.sys_ticks <= c.busy_ticks);
    fuzz_check(share(c.other_pct) && share(c.sys_pct) && share(c.iowait_pct));
    for (const std::string &why : suspect_conditions(c))
        fuzz_check_message(why);
    return 0;
}
