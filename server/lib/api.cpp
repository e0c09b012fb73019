/*
 * Takes one API request from route match to finished reply and turns failures on the way into
 * error replies. Handle reads the clock once, matches the path and passes a RequestContext to
 * Dispatch, which runs the throttle, size, access and body steps in order; a step that returns a
 * Refusal ends the request there. The handler runs last and relies on what those steps left in the
 * context. Requests share the rate limiters, the metrics and a session cache behind a mutex.
 * Helpers that write and read UTC timestamps are here too.
 */
#include "lib/api.h"

#include "lib/api_impl.h"
#include "lib/crypto.h"
#include "platform/backend/protocol.h"
#include "platform/core/log.h"
#include "platform/core/numbers.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

namespace cagebreak::server {
namespace code = protocol::code;
using nlohmann::json;

namespace {

// The session's mark in the player's history: enough of the ticket hash to tell sessions
// apart and find one, never the ticket.
constexpr size_t kSessionMarkChars = 16;
// Out of space: a status of its own, so clients do not retry it as a passing fault.
constexpr int kStorageFullStatus = 507;
constexpr std::string_view kStorageFullCode = "storage_full";
constexpr size_t kSessionCacheMax = 200000;

// Lower case only, and true for an empty text, so the caller has to check the length itself.
bool IsHex(std::string_view s) {
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}
bool EndsWith(std::string_view s, std::string_view suffix) {
    // The size test must come first: without it the subtraction would wrap around for a text
    // shorter than the suffix.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

} // namespace

// Texts from clients are valid UTF-8 (the parser checks), but never let one break a reply.
ApiReply Json(int status, const json& body) {
    return ApiReply{status, body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json"};
}

std::string FormatUtcMillis(int64_t unixMillis) {
    std::time_t seconds = static_cast<std::time_t>(unixMillis / 1000);
    int millis = static_cast<int>(unixMillis % 1000);
    // Division truncates towards zero, so a time before 1970 leaves a negative remainder. For -1
    // that is second 0 and -1 ms, turned here into second -1 and 999 ms: 1969-12-31T23:59:59.999Z.
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return buf;
}

std::optional<int64_t> ParseUtcMillis(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS[.mmm]Z
    auto digits = [&](size_t at, size_t n) -> std::optional<int> {
        // A text too short for the field gives nullopt here instead of a read past its end.
        if (at + n > text.size()) {
            return std::nullopt;
        }
        int v = 0;
        for (size_t i = at; i < at + n; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return std::nullopt;
            }
            v = v * 10 + (text[i] - '0');
        }
        return v;
    };
    auto sep = [&](size_t at, char c) { return at < text.size() && text[at] == c; };
    auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2), hour = digits(11, 2), minute = digits(14, 2),
         second = digits(17, 2);
    if (!year || !month || !day || !hour || !minute || !second || !sep(4, '-') || !sep(7, '-') || !sep(10, 'T') ||
        !sep(13, ':') || !sep(16, ':')) {
        return std::nullopt;
    }
    int millis = 0;
    size_t end = 19;
    // A fraction must have exactly three digits: "47.1Z" is too short for them, and "47.1234Z" has
    // a 4 where the Z must stand.
    if (sep(19, '.')) {
        auto ms = digits(20, 3);
        if (!ms) {
            return std::nullopt;
        }
        millis = *ms;
        end = 23;
    }
    if (!sep(end, 'Z') || end + 1 != text.size()) {
        return std::nullopt;
    }
    // Checked before timegm, which would carry hour 25 into the next day instead of failing. Day
    // 31 passes for each month here; the comparison after the conversion catches the short months.
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = *year - 1900;
    tm.tm_mon = *month - 1;
    tm.tm_mday = *day;
    tm.tm_hour = *hour;
    tm.tm_min = *minute;
    tm.tm_sec = *second;
    std::time_t seconds = timegm(&tm);
    // timegm carries an impossible date (February 30) into the next month: refuse it.
    std::tm back{};
    gmtime_r(&seconds, &back);
    if (back.tm_mday != *day || back.tm_mon != *month - 1) {
        return std::nullopt;
    }
    // Widened before the multiplication. The milliseconds are added for times before 1970 as well,
    // which matches FormatUtcMillis: second -1 plus 999 ms gives -1 again.
    return int64_t(seconds) * 1000 + millis;
}

int64_t SystemNowMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

ApiReply Api::Error(int status, std::string_view code, std::string_view message) {
    return Json(status, json{{"error", std::string(message)}, {"code", std::string(code)}});
}

// Keeps references to the Api's own options and metrics, so it must not outlive the Api that owns
// it.
Api::Impl::Impl(Storage& s, const ApiOptions& o, Metrics& m)
    : storage(s), options(o), metrics(m), address(o.addressLimit), login(o.loginLimit), player(o.playerLimit) {}

// Members are built in the order the class declares them, so options_ and metrics_ must stay
// declared before impl_, which binds to them. The Impl gets options_, not the parameter, which has
// been moved from by then.
Api::Api(Storage& storage, ApiOptions options)
    : storage_(storage), options_(std::move(options)), impl_(std::make_unique<Impl>(storage_, options_, metrics_)) {
    // Handle calls the clock unconditionally, and calling an empty std::function throws. Impl
    // refers to options_ itself, so it sees this default too.
    if (!options_.clock) {
        options_.clock = SystemNowMillis;
    }
}

// Defined here because unique_ptr needs the complete Impl to delete it, and api.h only declares
// it.
Api::~Api() = default;

// Goes through the table until both path and method fit. If just the path fits, the first such row
// is kept with methodOk false, which Dispatch answers with 405; an empty row means 404. The param
// is a view into the path and lives no longer than the request's text.
Api::Impl::Matched Api::Impl::Match(std::string_view method, std::string_view path) {
    Matched m;
    for (const RouteRow& r : Routes()) {
        std::string_view param;
        if (r.suffix.empty()) {
            if (path != r.path) {
                continue;
            }
        } else {
            // The id is one whole, non-empty path segment between the two parts.
            if (path.size() <= r.path.size() + r.suffix.size() || !StartsWith(path, r.path) ||
                !EndsWith(path, r.suffix)) {
                continue;
            }
            param = path.substr(r.path.size(), path.size() - r.path.size() - r.suffix.size());
            if (param.find('/') != std::string_view::npos) {
                continue;
            }
        }
        // A path match with the wrong method does not end the search: PATCH on a player's data
        // passes the GET row first and is found further down.
        if (method == r.method) {
            return Matched{&r, true, param};
        }
        if (!m.row) {
            m = Matched{&r, false, param};
        }
    }
    return m;
}

Refusal Api::Impl::Throttle(RateLimiter& limiter, const std::string& key, int64_t now, std::string_view message) {
    // With rate limits off, the limiter is not even asked, so nothing is counted against the key.
    if (!options.rateLimits || limiter.Allow(key, now)) {
        return std::nullopt;
    }
    metrics.CountRateLimited();
    return Error(429, code::kRateLimited, message);
}

// Checks the ticket's form, then looks up its hash in the cache and after that in storage. On
// success it leaves the session and its mark in the context, and the request counts against that
// player's rate.
Refusal Api::Impl::CheckSession(RequestContext& ctx) {
    std::string_view auth = ctx.request.authorization;
    constexpr std::string_view kBearer = "Bearer ";
    if (auth.size() <= kBearer.size() || auth.substr(0, kBearer.size()) != kBearer) {
        return Error(401, code::kUnauthorized, "A session ticket is required: Authorization: Bearer <ticket>");
    }
    std::string_view ticket = auth.substr(kBearer.size());
    // Two hex characters per byte make 64. A ticket of another shape is refused without hashing or
    // a database lookup.
    if (ticket.size() != kTicketBytes * 2 || !IsHex(ticket)) {
        return Error(401, code::kUnauthorized, "The session ticket is not valid");
    }
    std::string hash = ToHex(Sha256(ticket));
    ctx.sessionMark = hash.substr(0, kSessionMarkChars);
    std::optional<SessionInfo> session;
    {
        // Readers share the lock and copy the session out. It is released before storage is asked,
        // so a slow lookup does not hold up other requests.
        std::shared_lock lock(cacheMutex);
        auto it = sessions.find(hash);
        if (it != sessions.end()) {
            session = it->second;
        }
    }
    if (!session) {
        session = storage.FindSession(hash);
        if (!session) {
            return Error(401, code::kUnauthorized, "The session ticket is not valid");
        }
        // Two requests may miss on the same ticket at once; emplace then keeps the entry that came
        // first. A full cache is emptied whole, which costs no session: the next request with each
        // ticket loads it from storage again.
        std::unique_lock lock(cacheMutex);
        if (sessions.size() >= kSessionCacheMax) {
            sessions.clear();
        }
        sessions.emplace(hash, *session);
    }
    // Applies to cached and freshly loaded sessions alike, since cache entries are not removed
    // when they expire. A session is already over at the exact millisecond of its expiry.
    if (session->expiresAtMs <= ctx.now) {
        return Error(401, code::kSessionExpired, "The session has expired; sign in again");
    }
    ctx.session = *session;
    return Throttle(player, std::to_string(session->playerId), ctx.now, "Too many requests for this player; slow down");
}

// Checks X-Admin-Key against the configured keys.
Refusal Api::Impl::AdmitAdmin(RequestContext& ctx, std::string_view offMessage) {
    if (options.adminKeys.empty()) {
        return Error(404, code::kAdminDisabled, offMessage);
    }
    // Comes before the key is looked at, so wrong and missing keys use up the allowance too. It is
    // the same allowance that sign-ins from this address draw on.
    if (auto limited = Throttle(login, ctx.address, ctx.now, "Too many admin attempts from this address; slow down")) {
        return limited;
    }
    if (!ctx.request.hasAdminKey) {
        return Error(401, code::kUnauthorized, "An admin key is required in X-Admin-Key");
    }
    bool match = false;
    // No early exit on a match: each configured key is compared, so the time taken does not tell
    // which one fitted.
    for (const auto& key : options.adminKeys) {
        match |= ConstantTimeEquals(key, ctx.request.adminKey);
    }
    if (!match) {
        return Error(403, code::kForbidden, "The admin key is not valid");
    }
    return std::nullopt;
}

Refusal Api::Impl::CheckAccess(RequestContext& ctx, Access access) {
    switch (access) {
    case Access::Open:
        return std::nullopt;
    case Access::Operator:
        // The counters tell how the service is used: for operators only.
        if (ctx.request.adminListener) {
            return std::nullopt;
        }
        return AdmitAdmin(ctx, "Metrics need an admin key, and none is configured");
    case Access::SignIn:
        return Throttle(login, ctx.address, ctx.now, "Too many sign-in attempts from this address; slow down");
    case Access::Session:
        return CheckSession(ctx);
    case Access::OwnPlayer:
        if (auto refused = CheckSession(ctx)) {
            return refused;
        }
        // Compared as text, so the id in the path must be written exactly as FormatInt writes it;
        // leading zeros do not match.
        if (ctx.param != FormatInt(ctx.session.playerId)) {
            return Error(403, code::kForbidden, "A player may reach only its own profile and data");
        }
        return std::nullopt;
    case Access::Admin:
        if (auto refused = AdmitAdmin(ctx, "The admin endpoint is off: no admin key is configured")) {
            return refused;
        }
        if (!IsValidTitleId(ctx.param)) {
            return Error(400, code::kInvalidTitleId, "The title identifier must be 1 to 64 of A-Z a-z 0-9 _ -");
        }
        return std::nullopt;
    }
    return std::nullopt;
}

Refusal Api::Impl::ParseBody(RequestContext& ctx) {
    // The last argument turns exceptions off: bad input, an empty body included, comes back as a
    // discarded value.
    ctx.body = json::parse(ctx.request.body, nullptr, false);
    if (ctx.body.is_discarded()) {
        return Error(400, code::kInvalidJson, "The body is not valid JSON");
    }
    if (!ctx.body.is_object()) {
        return Error(400, code::kInvalidJson, "The body must be a JSON object");
    }
    return std::nullopt;
}

ApiReply Api::Impl::Dispatch(RequestContext& ctx, const Matched& m) {
    Route route = m.row ? m.row->route : Route::Unknown;
    // On the admin listener other routes answer 404 even for a wrong method, just as if they did
    // not exist.
    if (ctx.request.adminListener && route != Route::Health && route != Route::Metrics) {
        return Error(404, code::kNotFound, "No such route");
    }
    if (!m.row) {
        return Error(404, code::kNotFound, "No such route");
    }
    if (!m.methodOk) {
        return Error(405, code::kMethodNotAllowed, "Method not allowed on this route");
    }
    const RouteRow& row = *m.row;
    // Metrics requests do not count against the address rate; without the admin listener they
    // still pass the sign-in throttle in AdmitAdmin.
    if (route != Route::Metrics) {
        if (auto limited = Throttle(address, ctx.address, ctx.now, "Too many requests from this address; slow down")) {
            return *limited;
        }
    }
    // The row names a field of Limits, read from the options for each request. The size is checked
    // before access and parsing, and a body of exactly the limit passes.
    size_t maxBody = options.limits.*row.maxBody;
    if (ctx.request.body.size() > maxBody) {
        return Error(413, code::kPayloadTooLarge, "The body is larger than " + std::to_string(maxBody) + " bytes");
    }
    if (auto refused = CheckAccess(ctx, row.access)) {
        return *refused;
    }
    if (row.takesBody) {
        if (auto refused = ParseBody(ctx)) {
            return *refused;
        }
    }
    return (this->*row.handle)(ctx);
}

ApiReply Api::Handle(const ApiRequest& req) {
    auto started = std::chrono::steady_clock::now();
    Impl::Matched m = Impl::Match(req.method, req.path);
    Route route = m.row ? m.row->route : Route::Unknown;
    RequestContext ctx(req, options_.clock(), m.param);

    ApiReply reply;
    // Exceptions from any step or handler end here, so each request gets a reply and is recorded.
    // The exception's text goes to the log, while the client gets a fixed message.
    try {
        reply = impl_->Dispatch(ctx, m);
    } catch (const StorageFullError& e) {
        metrics_.CountStorageError();
        log::Error(std::string("storage full: ") + e.what());
        reply = Error(kStorageFullStatus, kStorageFullCode, kStorageFullMessage);
    } catch (const StorageError& e) {
        metrics_.CountStorageError();
        log::Error(std::string("storage: ") + e.what());
        reply = Error(503, code::kUnavailable, "The database is unavailable; try again");
    } catch (const std::exception& e) {
        log::Error(std::string("request failed: ") + e.what());
        reply = Error(500, code::kInternal, "Internal error");
    }

    // Measured on the steady clock, so a change of the system time cannot distort it; ctx.now
    // comes from the options' clock instead.
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    metrics_.Record(route, reply.status, ms);
    if (options_.accessLog && route != Route::Metrics) {
        // Route names only: a raw path could carry anything a client typed.
        char line[160];
        // The method is a view without a terminating zero, hence the explicit length. A longer
        // line is cut at 159 characters.
        std::snprintf(line, sizeof(line), "http %.*s %s %d %.2fms %s", static_cast<int>(req.method.size()),
                      req.method.data(), RouteName(route), reply.status, ms, ctx.address.c_str());
        log::Info(line);
    }
    return reply;
}

} // namespace cagebreak::server
