#include "lib/api.h"

#include "lib/crypto.h"
#include "platform/backend/protocol.h"
#include "platform/core/log.h"
#include "platform/core/numbers.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

namespace cagebreak::server {
namespace code = protocol::code;
using nlohmann::json;

namespace {

constexpr size_t kTicketBytes = 32; // 256 bits
// The session's mark in the player's history: enough of the ticket hash to tell sessions
// apart and find one, never the ticket.
constexpr size_t kSessionMarkChars = 16;
// Out of space: a status of its own, so clients do not retry it as a passing fault.
constexpr int kStorageFullStatus = 507;
constexpr std::string_view kStorageFullCode = "storage_full";
constexpr std::string_view kStorageFullMessage = "storage full";
constexpr size_t kSessionCacheMax = 200000;
constexpr uint64_t kPurgeEveryLogins = 1024;

// Texts from clients are valid UTF-8 (the parser checks), but never let one break a reply.
ApiReply Json(int status, const json& body) {
    return ApiReply{status, body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json"};
}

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
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

struct Match {
    Route route = Route::Unknown;
    bool methodOk = false;
    std::string_view param; // player id or title id from the path
};

Match MatchRoute(std::string_view method, std::string_view path) {
    Match m;
    auto is = [&](Route r, std::string_view want) {
        m.route = r;
        m.methodOk = method == want;
    };
    if (path == protocol::kLoginPath) {
        is(Route::Login, "POST");
    } else if (path == protocol::kDisplayNamePath) {
        is(Route::DisplayName, "POST");
    } else if (path == protocol::kTitleDataPath) {
        is(Route::TitleData, "GET");
    } else if (path == protocol::kTimePath) {
        is(Route::Time, "GET");
    } else if (path == protocol::kHealthPath) {
        is(Route::Health, "GET");
    } else if (path == protocol::kMetricsPath) {
        is(Route::Metrics, "GET");
    } else if (StartsWith(path, protocol::kPlayersPrefix)) {
        std::string_view rest = path.substr(protocol::kPlayersPrefix.size());
        size_t slash = rest.find('/');
        if (slash != std::string_view::npos && slash > 0) {
            m.param = rest.substr(0, slash);
            std::string_view tail = rest.substr(slash);
            if (tail == protocol::kProfileSuffix) {
                is(Route::Profile, "GET");
            } else if (tail == protocol::kDataSuffix) {
                m.route = method == "PATCH" ? Route::PatchData : Route::GetData;
                m.methodOk = method == "GET" || method == "PATCH";
            }
        }
    } else if (path.size() > protocol::kAdminTitlesPrefix.size() + protocol::kDataSuffix.size() &&
               StartsWith(path, protocol::kAdminTitlesPrefix) && EndsWith(path, protocol::kDataSuffix)) {
        // The length check first: in "/v1/admin/titles/data" prefix and suffix overlap.
        std::string_view rest = path.substr(protocol::kAdminTitlesPrefix.size());
        rest.remove_suffix(protocol::kDataSuffix.size());
        if (!rest.empty() && rest.find('/') == std::string_view::npos) {
            m.param = rest;
            is(Route::AdminTitleData, "PUT");
        }
    }
    return m;
}

// Parses a JSON object body; nullopt with `error` set otherwise.
std::optional<json> ParseObject(std::string_view body, ApiReply& error) {
    json doc = json::parse(body, nullptr, false);
    if (doc.is_discarded()) {
        error = Api::Error(400, code::kInvalidJson, "The body is not valid JSON");
        return std::nullopt;
    }
    if (!doc.is_object()) {
        error = Api::Error(400, code::kInvalidJson, "The body must be a JSON object");
        return std::nullopt;
    }
    return doc;
}

// Reads {"data": {key: text}} into `out`.
bool ReadDataMap(const json& doc, KeyValues& out, ApiReply& error) {
    auto it = doc.find("data");
    if (it == doc.end() || !it->is_object()) {
        error = Api::Error(400, code::kBadRequest, "\"data\" must be an object of key to text");
        return false;
    }
    for (const auto& [key, value] : it->items()) {
        if (!value.is_string()) {
            error = Api::Error(400, code::kInvalidValue, "Every value in \"data\" must be a text");
            return false;
        }
        out.emplace(key, value.get<std::string>());
    }
    return true;
}

std::string CheckedString(const json& doc, const char* field, bool& ok) {
    auto it = doc.find(field);
    if (it == doc.end() || !it->is_string()) {
        ok = false;
        return {};
    }
    return it->get<std::string>();
}

} // namespace

std::string FormatUtcMillis(int64_t unixMillis) {
    std::time_t seconds = static_cast<std::time_t>(unixMillis / 1000);
    int millis = static_cast<int>(unixMillis % 1000);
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
    return int64_t(seconds) * 1000 + millis;
}

int64_t SystemNowMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

ApiReply Api::Error(int status, std::string_view code, std::string_view message) {
    return Json(status, json{{"error", std::string(message)}, {"code", std::string(code)}});
}

struct Api::Impl {
    explicit Impl(const ApiOptions& o) : address(o.addressLimit), login(o.loginLimit), player(o.playerLimit) {}

    RateLimiter address;
    RateLimiter login;
    RateLimiter player;

    // Sessions cannot be revoked before they expire, so a checked session can be kept
    // here until its expiry without ever answering differently from the database.
    std::shared_mutex cacheMutex;
    std::unordered_map<std::string, SessionInfo> sessions;
    std::atomic<uint64_t> logins{0};
};

Api::Api(Storage& storage, ApiOptions options)
    : storage_(storage), options_(std::move(options)), impl_(std::make_unique<Impl>(options_)) {
    if (!options_.clock) {
        options_.clock = SystemNowMillis;
    }
}

Api::~Api() = default;

ApiReply Api::Handle(const ApiRequest& req) {
    auto started = std::chrono::steady_clock::now();
    Match m = MatchRoute(req.method, req.path);
    int64_t now = options_.clock();
    std::string address(req.remoteAddr);
    std::optional<SessionInfo> session;
    std::string sessionMark;

    auto authenticate = [&]() -> std::optional<ApiReply> {
        std::string_view auth = req.authorization;
        constexpr std::string_view kBearer = "Bearer ";
        if (auth.size() <= kBearer.size() || auth.substr(0, kBearer.size()) != kBearer) {
            return Error(401, code::kUnauthorized, "A session ticket is required: Authorization: Bearer <ticket>");
        }
        std::string_view ticket = auth.substr(kBearer.size());
        if (ticket.size() != kTicketBytes * 2 || !IsHex(ticket)) {
            return Error(401, code::kUnauthorized, "The session ticket is not valid");
        }
        std::string hash = ToHex(Sha256(ticket));
        sessionMark = hash.substr(0, kSessionMarkChars);
        {
            std::shared_lock lock(impl_->cacheMutex);
            auto it = impl_->sessions.find(hash);
            if (it != impl_->sessions.end()) {
                session = it->second;
            }
        }
        if (!session) {
            session = storage_.FindSession(hash);
            if (!session) {
                return Error(401, code::kUnauthorized, "The session ticket is not valid");
            }
            std::unique_lock lock(impl_->cacheMutex);
            if (impl_->sessions.size() >= kSessionCacheMax) {
                impl_->sessions.clear();
            }
            impl_->sessions.emplace(hash, *session);
        }
        if (session->expiresAtMs <= now) {
            return Error(401, code::kSessionExpired, "The session has expired; sign in again");
        }
        if (options_.rateLimits && !impl_->player.Allow(std::to_string(session->playerId), now)) {
            metrics_.CountRateLimited();
            return Error(429, code::kRateLimited, "Too many requests for this player; slow down");
        }
        return std::nullopt;
    };

    auto ownId = [&](std::string_view param) -> std::optional<ApiReply> {
        if (param != FormatInt(session->playerId)) {
            return Error(403, code::kForbidden, "A player may reach only its own profile and data");
        }
        return std::nullopt;
    };

    // Checks X-Admin-Key against the configured keys: nullopt when it is one of them.
    auto admitAdmin = [&](std::string_view offMessage) -> std::optional<ApiReply> {
        if (options_.adminKeys.empty()) {
            return Error(404, code::kAdminDisabled, offMessage);
        }
        if (options_.rateLimits && !impl_->login.Allow(address, now)) {
            metrics_.CountRateLimited();
            return Error(429, code::kRateLimited, "Too many admin attempts from this address; slow down");
        }
        if (!req.hasAdminKey) {
            return Error(401, code::kUnauthorized, "An admin key is required in X-Admin-Key");
        }
        bool match = false;
        for (const auto& key : options_.adminKeys) {
            match |= ConstantTimeEquals(key, req.adminKey);
        }
        if (!match) {
            return Error(403, code::kForbidden, "The admin key is not valid");
        }
        return std::nullopt;
    };

    auto dispatch = [&]() -> ApiReply {
        if (req.adminListener && m.route != Route::Health && m.route != Route::Metrics) {
            return Error(404, code::kNotFound, "No such route");
        }
        if (m.route == Route::Unknown) {
            return Error(404, code::kNotFound, "No such route");
        }
        if (!m.methodOk) {
            return Error(405, code::kMethodNotAllowed, "Method not allowed on this route");
        }
        if (options_.rateLimits && m.route != Route::Metrics && !impl_->address.Allow(address, now)) {
            metrics_.CountRateLimited();
            return Error(429, code::kRateLimited, "Too many requests from this address; slow down");
        }
        size_t maxBody =
            m.route == Route::AdminTitleData ? options_.limits.maxAdminBodyBytes : options_.limits.maxBodyBytes;
        if (req.body.size() > maxBody) {
            return Error(413, code::kPayloadTooLarge, "The body is larger than " + std::to_string(maxBody) + " bytes");
        }
        ApiReply error;
        switch (m.route) {
        case Route::Health:
            // Degraded while writes fail for lack of space: reads still work, but whoever
            // watches this must act, so the status says so too.
            if (storage_.OutOfSpace()) {
                return Json(503, json{{"status", "degraded"}, {"reason", kStorageFullMessage}});
            }
            return Json(200, json{{"status", "ok"}});
        case Route::Metrics:
            // The counters tell how the service is used: for operators only.
            if (!req.adminListener) {
                if (auto denied = admitAdmin("Metrics need an admin key, and none is configured")) {
                    return *denied;
                }
            }
            return ApiReply{200, metrics_.Render(), "text/plain; version=0.0.4"};
        case Route::Time:
            return Json(200, json{{"time", FormatUtcMillis(now)}});
        case Route::Login: {
            if (options_.rateLimits && !impl_->login.Allow(address, now)) {
                metrics_.CountRateLimited();
                return Error(429, code::kRateLimited, "Too many sign-in attempts from this address; slow down");
            }
            auto doc = ParseObject(req.body, error);
            if (!doc) {
                return error;
            }
            bool ok = true;
            std::string title = CheckedString(*doc, "title_id", ok);
            std::string customId = CheckedString(*doc, "custom_id", ok);
            if (!ok) {
                return Error(400, code::kBadRequest, "\"title_id\" and \"custom_id\" are required texts");
            }
            bool create = false;
            if (auto it = doc->find("create_account"); it != doc->end()) {
                if (!it->is_boolean()) {
                    return Error(400, code::kBadRequest, "\"create_account\" must be true or false");
                }
                create = it->get<bool>();
            }
            if (!IsValidTitleId(title)) {
                return Error(400, code::kInvalidTitleId, "\"title_id\" must be 1 to 64 of A-Z a-z 0-9 _ -");
            }
            if (auto bad = CheckCustomId(customId, options_.limits)) {
                return Error(400, bad->code, bad->message);
            }
            if (!options_.allowDevAccount && customId == protocol::kDevelopmentCustomId) {
                return Error(403, code::kDevAccountRefused, "The development account is disabled on this server");
            }
            std::string idKey =
                options_.customIdKey.empty() ? std::string("cagebreak custom id") : options_.customIdKey;
            std::string idHash = ToHex(HmacSha256(idKey, customId));
            std::string ticket = RandomToken(kTicketBytes);
            if (ticket.empty()) {
                return Error(500, code::kInternal, "No randomness available for a session ticket");
            }
            LoginOutcome out =
                storage_.Login(title, idHash, create, ToHex(Sha256(ticket)), now + options_.sessionTtlMs, now);
            if (!out.found) {
                return Error(404, code::kUserNotFound, protocol::kUserNotFound);
            }
            if (impl_->logins.fetch_add(1) % kPurgeEveryLogins == kPurgeEveryLogins - 1) {
                storage_.PurgeExpiredSessions(now);
            }
            return Json(
                200,
                json{{"player_id", FormatInt(out.playerId)}, {"session_ticket", ticket}, {"created", out.created}});
        }
        case Route::DisplayName: {
            if (auto denied = authenticate()) {
                return *denied;
            }
            auto doc = ParseObject(req.body, error);
            if (!doc) {
                return error;
            }
            bool ok = true;
            std::string name = CheckedString(*doc, "display_name", ok);
            if (!ok) {
                return Error(400, code::kBadRequest, "\"display_name\" is a required text");
            }
            // Checked and stored in normalisation form C, so canonically equal spellings
            // are one name.
            std::optional<std::string> composed = NormalizeDisplayName(name);
            if (!composed) {
                return Error(400, code::kInvalidDisplayName, "display_name is not valid UTF-8");
            }
            name = std::move(*composed);
            if (auto bad = CheckDisplayName(name, options_.limits)) {
                return Error(400, bad->code, bad->message);
            }
            if (storage_.SetDisplayName(session->playerId, name, FoldDisplayName(name)) == NameOutcome::Taken) {
                return Error(409, code::kNameNotAvailable, protocol::kNameNotAvailable);
            }
            return Json(200, json{{"display_name", name}});
        }
        case Route::Profile: {
            if (auto denied = authenticate()) {
                return *denied;
            }
            if (auto denied = ownId(m.param)) {
                return *denied;
            }
            auto profile = storage_.GetProfile(session->playerId);
            if (!profile) {
                return Error(404, code::kNotFound, "No such player");
            }
            json body{{"player_id", FormatInt(profile->playerId)}, {"display_name", nullptr}};
            if (profile->displayName) {
                body["display_name"] = *profile->displayName;
            }
            return Json(200, body);
        }
        case Route::GetData: {
            if (auto denied = authenticate()) {
                return *denied;
            }
            if (auto denied = ownId(m.param)) {
                return *denied;
            }
            PlayerData data = storage_.GetPlayerData(session->playerId);
            return Json(200, json{{"data", data.data}, {"version", data.version}});
        }
        case Route::PatchData: {
            if (auto denied = authenticate()) {
                return *denied;
            }
            if (auto denied = ownId(m.param)) {
                return *denied;
            }
            auto doc = ParseObject(req.body, error);
            if (!doc) {
                return error;
            }
            KeyValues changes;
            if (!ReadDataMap(*doc, changes, error)) {
                return error;
            }
            if (changes.empty()) {
                return Error(400, code::kBadRequest, "\"data\" must name at least one key");
            }
            if (changes.size() > options_.limits.maxKeysPerPlayer) {
                return Error(400, code::kTooManyKeys,
                             "A player holds at most " + std::to_string(options_.limits.maxKeysPerPlayer) + " keys");
            }
            // Every key is checked before anything is stored: one bad key refuses the whole write.
            for (const auto& [key, value] : changes) {
                if (auto bad = CheckPlayerValue(options_.schema, key, value, options_.limits)) {
                    return Error(400, bad->code, bad->message + "; nothing was stored");
                }
            }
            // Rules between keys look at the stored data too, so they run in the write's
            // transaction.
            DataCheck check = [&](const KeyValues& merged) -> std::optional<std::string> {
                if (auto bad = CheckPlayerData(options_.schema, changes, merged)) {
                    return bad->message;
                }
                return std::nullopt;
            };
            WriteOrigin origin{now, "player", sessionMark};
            UpdateOutcome out =
                storage_.UpdatePlayerData(session->playerId, changes, options_.limits.maxKeysPerPlayer, origin, check);
            if (!out.ok && !out.refusal.empty()) {
                return Error(400, code::kInvalidValue, out.refusal + "; nothing was stored");
            }
            if (!out.ok) {
                return Error(400, code::kTooManyKeys,
                             "A player holds at most " + std::to_string(options_.limits.maxKeysPerPlayer) +
                                 " keys; nothing was stored");
            }
            return Json(200, json{{"version", out.version}});
        }
        case Route::TitleData: {
            if (auto denied = authenticate()) {
                return *denied;
            }
            return Json(200, json{{"data", storage_.GetTitleData(session->titleId)}});
        }
        case Route::AdminTitleData: {
            if (auto denied = admitAdmin("The admin endpoint is off: no admin key is configured")) {
                return *denied;
            }
            std::string title(m.param);
            if (!IsValidTitleId(title)) {
                return Error(400, code::kInvalidTitleId, "The title identifier must be 1 to 64 of A-Z a-z 0-9 _ -");
            }
            auto doc = ParseObject(req.body, error);
            if (!doc) {
                return error;
            }
            KeyValues data;
            if (!ReadDataMap(*doc, data, error)) {
                return error;
            }
            if (auto bad = CheckTitleData(data, options_.limits)) {
                return Error(400, bad->code, bad->message + "; nothing was stored");
            }
            storage_.ReplaceTitleData(title, data);
            log::Info("admin: title data of " + title + " replaced (" + std::to_string(data.size()) + " keys)");
            return Json(200, json{{"title_id", title}, {"keys", data.size()}});
        }
        case Route::Unknown:
        case Route::Count:
            break;
        }
        return Error(404, code::kNotFound, "No such route");
    };

    ApiReply reply;
    try {
        reply = dispatch();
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

    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    metrics_.Record(m.route, reply.status, ms);
    if (options_.accessLog && m.route != Route::Metrics) {
        // Route names only: a raw path could carry anything a client typed.
        char line[160];
        std::snprintf(line, sizeof(line), "http %.*s %s %d %.2fms %s", static_cast<int>(req.method.size()),
                      req.method.data(), RouteName(m.route), reply.status, ms, address.c_str());
        log::Info(line);
    }
    return reply;
}

} // namespace cagebreak::server
