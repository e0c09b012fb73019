#pragma once
// The back-end's HTTP API without the transport: a request in, a reply out. The routes,
// bodies and error shape are the public protocol (see platform/backend/protocol.h);
// http_server.h carries them over HTTP.

#include "lib/metrics.h"
#include "lib/rate_limiter.h"
#include "lib/storage.h"
#include "lib/validation.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cagebreak::server {

struct ApiOptions {
    Limits limits;
    PlayerSchema schema = PlayerSchema::Profile;
    int64_t sessionTtlMs = 24LL * 3600 * 1000;
    // Key of the HMAC that turns custom identifiers into stored hashes. Every process
    // sharing a database must use the same key; changing it orphans existing accounts.
    std::string customIdKey;
    // The shared development identifier; the standalone server turns it off by default.
    bool allowDevAccount = true;
    // Admin keys accepted in X-Admin-Key (the admin routes and /metrics); none turns
    // those off, except /metrics on an admin listener.
    std::vector<std::string> adminKeys;
    bool rateLimits = true;
    RateLimit addressLimit{200, 400}; // every request from one client address
    RateLimit loginLimit{5, 20};      // sign-ins and admin attempts from one address
    RateLimit playerLimit{30, 90};    // requests under one player's session
    bool accessLog = true;
    // Milliseconds since the Unix epoch; tests substitute their own clock.
    std::function<int64_t()> clock;
};

struct ApiRequest {
    std::string_view method;
    std::string_view path; // without the query string
    std::string_view body;
    std::string_view authorization;
    std::string_view adminKey;
    bool hasAdminKey = false;
    std::string_view remoteAddr;
    // Came in on the admin listener: only health and metrics, metrics without a key.
    bool adminListener = false;
};

struct ApiReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
};

class Api {
public:
    Api(Storage& storage, ApiOptions options);
    ~Api();
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    ApiReply Handle(const ApiRequest& request);

    // A reply in the protocol's error shape.
    static ApiReply Error(int status, std::string_view code, std::string_view message);

    Metrics& metrics() { return metrics_; }
    const ApiOptions& options() const { return options_; }

private:
    struct Impl;
    Storage& storage_;
    ApiOptions options_;
    Metrics metrics_;
    std::unique_ptr<Impl> impl_;
};

// "2026-12-23T10:04:47.123Z"
std::string FormatUtcMillis(int64_t unixMillis);
// "2026-12-23T10:04:47Z" or with milliseconds, "...47.123Z"; nullopt for anything else.
std::optional<int64_t> ParseUtcMillis(std::string_view text);
int64_t SystemNowMillis();

} // namespace cagebreak::server
