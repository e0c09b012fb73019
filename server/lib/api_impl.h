#pragma once
// Inside the Api: the route table, the request context its handlers work on, and the
// state every request shares. Private to api.cpp (the request's way through the checks
// common to all routes) and api_routes.cpp (the table and one handler per route).

#include "lib/api.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstddef>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace cagebreak::server {

inline constexpr size_t kTicketBytes = 32; // 256 bits
inline constexpr std::string_view kStorageFullMessage = "storage full";

ApiReply Json(int status, const nlohmann::json& body);

// One request as a handler sees it: what the checks before the handler found.
struct RequestContext {
    RequestContext(const ApiRequest& r, int64_t nowMs, std::string_view pathParam)
        : request(r), address(r.remoteAddr), now(nowMs), param(pathParam) {}

    const ApiRequest& request;
    std::string address; // the client's, for the rate limits and the access log
    int64_t now = 0;
    std::string_view param;  // the player or title id in the path
    nlohmann::json body;     // the parsed object, for a route that takes one
    SessionInfo session;     // for a route that needs a session
    std::string sessionMark; // the session's mark in the player's history
};

// Who may call a route; checked before its body is read.
enum class Access {
    Open,
    Operator,  // an admin key, except on the admin listener
    SignIn,    // anyone, within the address's sign-in rate
    Session,   // a valid session ticket
    OwnPlayer, // a valid session ticket of the player in the path
    Admin,     // an admin key; the title in the path must be a valid identifier
};

// A step's refusal of the request; none lets it go on.
using Refusal = std::optional<ApiReply>;

struct Api::Impl {
    Impl(Storage& storage, const ApiOptions& options, Metrics& metrics);

    using Handler = ApiReply (Impl::*)(RequestContext&);
    struct RouteRow {
        Route route;
        std::string_view method;
        std::string_view path;   // the whole path, or the part before the id
        std::string_view suffix; // the part after the id; empty: the path holds none
        Access access;
        bool takesBody;          // a JSON object, parsed into the context
        size_t Limits::*maxBody; // the largest body the route accepts
        Handler handle;
    };
    // In matching order: of two routes on one path, a wrong method counts under the first.
    static std::span<const RouteRow> Routes();

    struct Matched {
        const RouteRow* row = nullptr; // none: no route has this path
        bool methodOk = false;
        std::string_view param;
    };
    static Matched Match(std::string_view method, std::string_view path);

    // The checks every request goes through, then the route's handler.
    ApiReply Dispatch(RequestContext& ctx, const Matched& m);

    // Steps shared by several routes.
    Refusal Throttle(RateLimiter& limiter, const std::string& key, int64_t now, std::string_view message);
    Refusal CheckAccess(RequestContext& ctx, Access access);
    Refusal CheckSession(RequestContext& ctx);
    Refusal AdmitAdmin(RequestContext& ctx, std::string_view offMessage);
    Refusal ParseBody(RequestContext& ctx);

    // One handler per route.
    ApiReply HandleHealth(RequestContext& ctx);
    ApiReply HandleMetrics(RequestContext& ctx);
    ApiReply HandleTime(RequestContext& ctx);
    ApiReply HandleLogin(RequestContext& ctx);
    ApiReply HandleDisplayName(RequestContext& ctx);
    ApiReply HandleProfile(RequestContext& ctx);
    ApiReply HandleGetData(RequestContext& ctx);
    ApiReply HandlePatchData(RequestContext& ctx);
    ApiReply HandleTitleData(RequestContext& ctx);
    ApiReply HandleAdminTitleData(RequestContext& ctx);

    Storage& storage;
    const ApiOptions& options;
    Metrics& metrics;

    RateLimiter address;
    RateLimiter login;
    RateLimiter player;

    // Sessions cannot be revoked before they expire, so a checked session can be kept
    // here until its expiry without ever answering differently from the database.
    std::shared_mutex cacheMutex;
    std::unordered_map<std::string, SessionInfo> sessions;
    std::atomic<uint64_t> logins{0};
};

} // namespace cagebreak::server
