#include "platform/core/clock.h"

#include <chrono>
#include <ctime>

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
} // namespace

SystemWallClock::SystemWallClock() : baseBoot_(BootSeconds()) {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    baseUtc_ = std::chrono::duration<double>(now).count();
}

double SystemWallClock::NowSeconds() const {
    return baseUtc_ + (BootSeconds() - baseBoot_);
}

} // namespace cagebreak
