/*
 * All counters sit in fixed arrays whose sizes follow from the Route enum and the two tables in
 * Metrics, so recording allocates nothing and a new route, status or bound resizes them by itself.
 */
#pragma once
// Request counters and latency histograms per route, rendered in Prometheus text format.
// Lock-free on the request path.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace cagebreak::server {

enum class Route {
    Login,
    DisplayName,
    Profile,
    GetData,
    PatchData,
    TitleData,
    Time,
    AdminTitleData,
    Health,
    Metrics,
    Unknown,
    // Must stay last, because it sizes the per-route arrays.
    Count
};

const char* RouteName(Route r);

class Metrics {
public:
    void Record(Route route, int status, double millis);
    void CountRateLimited() { rateLimited_.fetch_add(1, std::memory_order_relaxed); }
    void CountStorageError() { storageErrors_.fetch_add(1, std::memory_order_relaxed); }
    std::string Render() const;

private:
    // The final 0 is the catch-all slot and must stay last.
    static constexpr std::array<int, 13> kStatuses = {200, 400, 401, 403, 404, 405, 409, 413, 429, 500, 503, 507, 0};
    // Must ascend: Record takes the first bound that fits.
    static constexpr std::array<double, 11> kBucketsMs = {0.25, 0.5, 1, 2, 5, 10, 25, 50, 100, 250, 1000};
    static constexpr size_t kRoutes = static_cast<size_t>(Route::Count);

    std::array<std::array<std::atomic<uint64_t>, kStatuses.size()>, kRoutes> counts_{};
    // One slot more than the bounds, for slower requests.
    std::array<std::array<std::atomic<uint64_t>, kBucketsMs.size() + 1>, kRoutes> buckets_{};
    std::array<std::atomic<uint64_t>, kRoutes> sumMicros_{};
    std::atomic<uint64_t> rateLimited_{0};
    std::atomic<uint64_t> storageErrors_{0};
};

} // namespace cagebreak::server
