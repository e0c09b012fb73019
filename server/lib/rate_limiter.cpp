#include "lib/rate_limiter.h"

#include <algorithm>

namespace cagebreak::server {

bool RateLimiter::Allow(const std::string& key, int64_t nowMs) {
    if (limit_.perSecond <= 0) {
        return true;
    }
    std::lock_guard lock(mutex_);
    auto it = buckets_.find(key);
    if (it == buckets_.end()) {
        if (buckets_.size() >= maxEntries_) {
            Prune(nowMs);
        }
        it = buckets_.emplace(key, Bucket{limit_.burst, nowMs}).first;
    }
    Bucket& b = it->second;
    double elapsed = static_cast<double>(std::max<int64_t>(0, nowMs - b.lastMs)) / 1000.0;
    b.tokens = std::min(limit_.burst, b.tokens + elapsed * limit_.perSecond);
    b.lastMs = nowMs;
    if (b.tokens < 1.0) {
        return false;
    }
    b.tokens -= 1.0;
    return true;
}

void RateLimiter::Prune(int64_t nowMs) {
    // A bucket that has refilled completely carries no state worth keeping.
    double refillMs = limit_.burst / limit_.perSecond * 1000.0;
    for (auto it = buckets_.begin(); it != buckets_.end();) {
        if (static_cast<double>(nowMs - it->second.lastMs) >= refillMs) {
            it = buckets_.erase(it);
        } else {
            ++it;
        }
    }
    if (buckets_.size() >= maxEntries_) {
        buckets_.clear(); // under a flood of distinct keys, forget rather than grow
    }
}

} // namespace cagebreak::server
