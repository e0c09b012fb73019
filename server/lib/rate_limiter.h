#pragma once
// Token buckets keyed by client address or player. State lives in this process only: with
// several server processes behind a balancer each enforces its own share, so the limits
// apply per process by design (the database is never touched for them).

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace cagebreak::server {

struct RateLimit {
    double perSecond = 0; // 0 turns the limit off
    double burst = 0;
};

class RateLimiter {
public:
    explicit RateLimiter(RateLimit limit, size_t maxEntries = 100000) : limit_(limit), maxEntries_(maxEntries) {}

    // Takes one token for `key` at time `nowMs`; false when the bucket is empty.
    bool Allow(const std::string& key, int64_t nowMs);

private:
    struct Bucket {
        double tokens;
        int64_t lastMs;
    };
    void Prune(int64_t nowMs);

    RateLimit limit_;
    size_t maxEntries_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};

} // namespace cagebreak::server
