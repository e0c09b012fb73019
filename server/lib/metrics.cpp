/*
 * Counts finished requests and prints the totals as Prometheus text. Record finds a status slot
 * and a latency bucket for one request and adds to shared atomic counters; Render reads the same
 * counters, possibly while others are recording, so its output is not a snapshot of a single
 * moment. Buckets are stored separately and summed up only in Render, which keeps Record down to
 * three additions.
 */
#include "lib/metrics.h"

#include <sstream>

namespace cagebreak::server {

const char* RouteName(Route r) {
    switch (r) {
    case Route::Login:
        return "login";
    case Route::DisplayName:
        return "display_name";
    case Route::Profile:
        return "profile";
    case Route::GetData:
        return "get_data";
    case Route::PatchData:
        return "patch_data";
    case Route::TitleData:
        return "title_data";
    case Route::Time:
        return "time";
    case Route::AdminTitleData:
        return "admin_title_data";
    case Route::Health:
        return "health";
    case Route::Metrics:
        return "metrics";
    // Count is only the number of routes; listing it here keeps the switch complete without a
    // default.
    case Route::Unknown:
    case Route::Count:
        break;
    }
    return "unknown";
}

// The route indexes the arrays directly, so Route::Count must not be passed.
void Metrics::Record(Route route, int status, double millis) {
    size_t r = static_cast<size_t>(route);
    // Starts at the last slot, the catch-all: a status missing from the table, such as 302, stays
    // there and is printed as "other".
    size_t s = kStatuses.size() - 1;
    for (size_t i = 0; i + 1 < kStatuses.size(); ++i) {
        if (kStatuses[i] == status) {
            s = i;
            break;
        }
    }
    counts_[r][s].fetch_add(1, std::memory_order_relaxed);
    // Bounds are inclusive: 5 ms gives index 4, and so does 3 ms. 1500 ms exceeds every bound and
    // keeps index 11, the extra slot.
    size_t b = kBucketsMs.size();
    for (size_t i = 0; i < kBucketsMs.size(); ++i) {
        if (millis <= kBucketsMs[i]) {
            b = i;
            break;
        }
    }
    buckets_[r][b].fetch_add(1, std::memory_order_relaxed);
    // Whole microseconds allow an integer atomic; 0.25 ms adds 250.
    sumMicros_[r].fetch_add(static_cast<uint64_t>(millis * 1000.0), std::memory_order_relaxed);
}

std::string Metrics::Render() const {
    std::ostringstream out;
    out << "# HELP cagebreak_http_requests_total HTTP requests by route and status.\n"
        << "# TYPE cagebreak_http_requests_total counter\n";
    for (size_t r = 0; r < kRoutes; ++r) {
        for (size_t s = 0; s < kStatuses.size(); ++s) {
            uint64_t n = counts_[r][s].load(std::memory_order_relaxed);
            if (n == 0) {
                continue;
            }
            out << "cagebreak_http_requests_total{route=\"" << RouteName(static_cast<Route>(r)) << "\",status=\"";
            if (kStatuses[s] == 0) {
                out << "other";
            } else {
                out << kStatuses[s];
            }
            out << "\"} " << n << "\n";
        }
    }
    out << "# HELP cagebreak_http_request_duration_seconds Time from routing to reply.\n"
        << "# TYPE cagebreak_http_request_duration_seconds histogram\n";
    for (size_t r = 0; r < kRoutes; ++r) {
        uint64_t total = 0;
        for (const auto& b : buckets_[r]) {
            total += b.load(std::memory_order_relaxed);
        }
        if (total == 0) {
            continue;
        }
        const char* name = RouteName(static_cast<Route>(r));
        uint64_t cumulative = 0;
        for (size_t i = 0; i < kBucketsMs.size(); ++i) {
            // Prometheus buckets are cumulative: each includes the faster ones. Bounds are printed
            // in seconds, so 250 ms becomes le="0.25".
            cumulative += buckets_[r][i].load(std::memory_order_relaxed);
            out << "cagebreak_http_request_duration_seconds_bucket{route=\"" << name << "\",le=\""
                << kBucketsMs[i] / 1000.0 << "\"} " << cumulative << "\n";
        }
        out << "cagebreak_http_request_duration_seconds_bucket{route=\"" << name << "\",le=\"+Inf\"} " << total << "\n";
        out << "cagebreak_http_request_duration_seconds_sum{route=\"" << name << "\"} "
            << static_cast<double>(sumMicros_[r].load(std::memory_order_relaxed)) / 1e6 << "\n";
        out << "cagebreak_http_request_duration_seconds_count{route=\"" << name << "\"} " << total << "\n";
    }
    out << "# HELP cagebreak_rate_limited_total Requests refused by a rate limit.\n"
        << "# TYPE cagebreak_rate_limited_total counter\n"
        << "cagebreak_rate_limited_total " << rateLimited_.load() << "\n"
        << "# HELP cagebreak_storage_errors_total Requests failed by the database.\n"
        << "# TYPE cagebreak_storage_errors_total counter\n"
        << "cagebreak_storage_errors_total " << storageErrors_.load() << "\n";
    return out.str();
}

} // namespace cagebreak::server
