// clock_step_shim.cpp - a preloaded clock_gettime for the suite's tests: every CLOCK_REALTIME
// reading after a process's first is moved by CLOCK_STEP_S seconds, as when the wall clock is
// stepped (NTP after boot, a resume) while a program measures itself with it.
#include <dlfcn.h>   // dlsym, RTLD_NEXT
#include <cstdint>   // int64_t
#include <cstdlib>   // std::getenv, std::strtoll
#include <ctime>     // clock_gettime, clockid_t, timespec

extern "C" int clock_gettime(clockid_t id, timespec *ts)
{
    using clock_fn = int (*)(clockid_t, timespec *);
    static const clock_fn real = reinterpret_cast<clock_fn>(dlsym(RTLD_NEXT, "clock_gettime"));
    static bool first_done = false;
    if (real == nullptr)
        return -1;
    const int rc = real(id, ts);
    if (rc != 0 || id != CLOCK_REALTIME)
        return rc;
    if (!first_done) {
        first_done = true;
        return rc;
    }
    const char *step = std::getenv("CLOCK_STEP_S");
    if (step != nullptr)
        ts->tv_sec = static_cast<time_t>(static_cast<int64_t>(ts->tv_sec) + std::strtoll(step, nullptr, 10));
    return rc;
}
