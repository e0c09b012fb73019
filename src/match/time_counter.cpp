#include "match/time_counter.h"

namespace cagebreak {

void TimeCounter::Start() {
    epochStart = world().wallClock().NowSeconds();
    started_ = true;
}

float TimeCounter::GetTime() const {
    if (!started_) {
        return 0;
    }
    // Differences in double; only the result becomes a float.
    return static_cast<float>(world().wallClock().NowSeconds() - epochStart);
}

} // namespace cagebreak
