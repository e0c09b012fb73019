#include "platform/core/clock.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace cagebreak {

namespace {
double BootSeconds() {
    timespec ts{};
#ifdef CLOCK_BOOTTIME
    clock_gettime(CLOCK_BOOTTIME, &ts);
#else
    clock_gettime(CLOCK_MONOTONIC, &ts);
#endif
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
// When the process was created, on the steady clock. /proc gives the start in clock ticks
// of the boot-time clock; its distance from now moves the steady clock's now back.
std::chrono::steady_clock::time_point ProcessStart() {
    auto now = std::chrono::steady_clock::now();
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name (field 2) may hold spaces and parentheses: fields count from the last ')'.
    size_t close = stat.rfind(')');
    long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (close == std::string::npos || ticksPerSecond <= 0) {
        return now;
    }
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    unsigned long long startTicks = 0;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 22) {
            startTicks = std::strtoull(field.c_str(), nullptr, 10);
        }
    }
    double age = BootSeconds() - static_cast<double>(startTicks) / static_cast<double>(ticksPerSecond);
    if (startTicks == 0 || age < 0) {
        return now;
    }
    return now - std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(age));
}

} // namespace

double SecondsSinceProcessStart() {
    static const std::chrono::steady_clock::time_point start = ProcessStart();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

SystemWallClock::SystemWallClock() : baseBoot_(BootSeconds()) {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    baseUtc_ = std::chrono::duration<double>(now).count();
}

double SystemWallClock::NowSeconds() const {
    return baseUtc_ + (BootSeconds() - baseBoot_);
}

} // namespace cagebreak
