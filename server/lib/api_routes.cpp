// The route table and one handler per route. By the time a handler runs, Dispatch has
// checked the route's access (the session, the player in the path, the admin key) and
// parsed its body; what is left is the route's own checks and its work.
#include "lib/api_impl.h"
#include "lib/crypto.h"
#include "platform/backend/protocol.h"
#include "platform/core/log.h"
#include "platform/core/numbers.h"

namespace cagebreak::server {
namespace code = protocol::code;
using nlohmann::json;

namespace {

// Successful sign-ins between two purges of expired sessions, counted per Api instance from its
// start.
constexpr uint64_t kPurgeEveryLogins = 1024;

// Reads {"data": {key: text}} into `out`.
Refusal ReadDataMap(const json& doc, KeyValues& out) {
    // Refuses at the first value that is not a text, and `out` may then be partly filled, so
    // callers must drop it. An empty object passes here; HandlePatchData refuses it on its own.
    auto it = doc.find("data");
    if (it == doc.end() || !it->is_object()) {
        return Api::Error(400, code::kBadRequest, "\"data\" must be an object of key to text");
    }
    for (const auto& [key, value] : it->items()) {
        if (!value.is_string()) {
            return Api::Error(400, code::kInvalidValue, "Every value in \"data\" must be a text");
        }
        out.emplace(key, value.get<std::string>());
    }
    return std::nullopt;
}

// Clears `ok` on a missing or non-text field and never sets it, so several reads can share one
// flag that is tested once at the end. An empty text counts as present.
std::string CheckedString(const json& doc, const char* field, bool& ok) {
    auto it = doc.find(field);
    if (it == doc.end() || !it->is_string()) {
        ok = false;
        return {};
    }
    return it->get<std::string>();
}

std::string TooManyKeys(size_t maxKeys) {
    return "A player holds at most " + std::to_string(maxKeys) + " keys";
}

} // namespace

// Match hands out pointers to these rows, so the table must be static. The GET row for player data
// stands before the PATCH row, so a DELETE there is recorded as GetData.
std::span<const Api::Impl::RouteRow> Api::Impl::Routes() {
    namespace p = protocol;
    // A pointer to the member, not its value: Dispatch applies it to the options' limits, so the
    // table holds no sizes.
    constexpr auto kBody = &Limits::maxBodyBytes;
    // route, method, path (or the part before the id), the part after the id, who may call,
    // whether it takes a JSON body, the largest body, the handler
    static const RouteRow kRoutes[] = {
        {Route::Login, "POST", p::kLoginPath, "", Access::SignIn, true, kBody, &Impl::HandleLogin},
        {Route::DisplayName, "POST", p::kDisplayNamePath, "", Access::Session, true, kBody, &Impl::HandleDisplayName},
        {Route::TitleData, "GET", p::kTitleDataPath, "", Access::Session, false, kBody, &Impl::HandleTitleData},
        {Route::Time, "GET", p::kTimePath, "", Access::Open, false, kBody, &Impl::HandleTime},
        {Route::Health, "GET", p::kHealthPath, "", Access::Open, false, kBody, &Impl::HandleHealth},
        {Route::Metrics, "GET", p::kMetricsPath, "", Access::Operator, false, kBody, &Impl::HandleMetrics},
        {Route::Profile, "GET", p::kPlayersPrefix, p::kProfileSuffix, Access::OwnPlayer, false, kBody,
         &Impl::HandleProfile},
        {Route::GetData, "GET", p::kPlayersPrefix, p::kDataSuffix, Access::OwnPlayer, false, kBody,
         &Impl::HandleGetData},
        {Route::PatchData, "PATCH", p::kPlayersPrefix, p::kDataSuffix, Access::OwnPlayer, true, kBody,
         &Impl::HandlePatchData},
        {Route::AdminTitleData, "PUT", p::kAdminTitlesPrefix, p::kDataSuffix, Access::Admin, true,
         &Limits::maxAdminBodyBytes, &Impl::HandleAdminTitleData},
    };
    return kRoutes;
}

ApiReply Api::Impl::HandleHealth(RequestContext&) {
    // Degraded while writes fail for lack of space: reads still work, but whoever
    // watches this must act, so the status says so too.
    if (storage.OutOfSpace()) {
        // Sent as 503, so a monitor that reads nothing but the status notices as well.
        return Json(503, json{{"status", "degraded"}, {"reason", kStorageFullMessage}});
    }
    return Json(200, json{{"status", "ok"}});
}

ApiReply Api::Impl::HandleMetrics(RequestContext&) {
    // This content type is the Prometheus text format.
    return ApiReply{200, metrics.Render(), "text/plain; version=0.0.4"};
}

ApiReply Api::Impl::HandleTime(RequestContext& ctx) {
    // The same clock reading that session expiry is judged by, taken when the request came in.
    return Json(200, json{{"time", FormatUtcMillis(ctx.now)}});
}

// Validates the fields, turns the custom identifier into a keyed hash and has storage find or
// create the account along with a new session. Nothing is stored until all checks have passed and
// a ticket exists.
ApiReply Api::Impl::HandleLogin(RequestContext& ctx) {
    bool ok = true;
    std::string title = CheckedString(ctx.body, "title_id", ok);
    std::string customId = CheckedString(ctx.body, "custom_id", ok);
    if (!ok) {
        return Error(400, code::kBadRequest, "\"title_id\" and \"custom_id\" are required texts");
    }
    // Without the field no account is created, and an unknown identifier gets 404.
    bool create = false;
    if (auto it = ctx.body.find("create_account"); it != ctx.body.end()) {
        if (!it->is_boolean()) {
            return Error(400, code::kBadRequest, "\"create_account\" must be true or false");
        }
        create = it->get<bool>();
    }
    if (!IsValidTitleId(title)) {
        return Error(400, code::kInvalidTitleId, "\"title_id\" must be 1 to 64 of A-Z a-z 0-9 _ -");
    }
    if (auto bad = CheckCustomId(customId, options.limits)) {
        return Error(400, bad->code, bad->message);
    }
    // Compared in plain form, before the hashing below.
    if (!options.allowDevAccount && customId == protocol::kDevelopmentCustomId) {
        return Error(403, code::kDevAccountRefused, "The development account is disabled on this server");
    }
    std::string idKey = options.customIdKey.empty() ? std::string("cagebreak custom id") : options.customIdKey;
    // The same key and identifier give the same hash, which is how a returning player's account is
    // found. Storage gets the hash, not the identifier.
    std::string idHash = ToHex(HmacSha256(idKey, customId));
    std::string ticket = RandomToken(kTicketBytes);
    // An empty token means the random source failed. Stopping here keeps a session without a
    // usable ticket out of storage.
    if (ticket.empty()) {
        return Error(500, code::kInternal, "No randomness available for a session ticket");
    }
    // Storage receives the SHA-256 of the ticket text, the value CheckSession computes again from
    // the header; the two must stay alike or no ticket would be recognised. The default lifetime
    // adds 86,400,000 ms to the current time.
    LoginOutcome out =
        storage.Login(title, idHash, create, ToHex(Sha256(ticket)), ctx.now + options.sessionTtlMs, ctx.now);
    if (!out.found) {
        return Error(404, code::kUserNotFound, protocol::kUserNotFound);
    }
    // fetch_add returns the count before the addition, so the 1024th sign-in sees 1023 and purges.
    // The counter is atomic, so of several sign-ins at once just one gets that value.
    if (logins.fetch_add(1) % kPurgeEveryLogins == kPurgeEveryLogins - 1) {
        storage.PurgeExpiredSessions(ctx.now);
    }
    // The one place the ticket itself leaves the server. The player id goes out as text in the
    // form CheckAccess compares with the path.
    return Json(200,
                json{{"player_id", FormatInt(out.playerId)}, {"session_ticket", ticket}, {"created", out.created}});
}

ApiReply Api::Impl::HandleDisplayName(RequestContext& ctx) {
    bool ok = true;
    std::string name = CheckedString(ctx.body, "display_name", ok);
    if (!ok) {
        return Error(400, code::kBadRequest, "\"display_name\" is a required text");
    }
    // Checked and stored in normalisation form C, so canonically equal spellings are one name.
    std::optional<std::string> composed = NormalizeDisplayName(name);
    if (!composed) {
        return Error(400, code::kInvalidDisplayName, "display_name is not valid UTF-8");
    }
    // From here on the checks, the stored name and the reply all use the composed form. Composing
    // can shorten a name: e followed by a combining acute accent becomes one character, so the
    // checks have to come after it.
    name = std::move(*composed);
    if (auto bad = CheckDisplayName(name, options.limits)) {
        return Error(400, bad->code, bad->message);
    }
    // Whether the name is free is decided by the storage call itself, not by a lookup beforehand,
    // which another request could overtake.
    if (storage.SetDisplayName(ctx.session.playerId, name, FoldDisplayName(name)) == NameOutcome::Taken) {
        return Error(409, code::kNameNotAvailable, protocol::kNameNotAvailable);
    }
    return Json(200, json{{"display_name", name}});
}

ApiReply Api::Impl::HandleProfile(RequestContext& ctx) {
    auto profile = storage.GetProfile(ctx.session.playerId);
    if (!profile) {
        return Error(404, code::kNotFound, "No such player");
    }
    // A player without a name gets an explicit null, so the field is present in each successful
    // reply.
    json body{{"player_id", FormatInt(profile->playerId)}, {"display_name", nullptr}};
    if (profile->displayName) {
        body["display_name"] = *profile->displayName;
    }
    return Json(200, body);
}

ApiReply Api::Impl::HandleGetData(RequestContext& ctx) {
    PlayerData data = storage.GetPlayerData(ctx.session.playerId);
    return Json(200, json{{"data", data.data}, {"version", data.version}});
}

// Checks run from cheap to costly: the shape of the body, the number of keys, each value alone,
// then the rules across keys inside the storage call.
ApiReply Api::Impl::HandlePatchData(RequestContext& ctx) {
    const size_t maxKeys = options.limits.maxKeysPerPlayer;
    KeyValues changes;
    if (auto bad = ReadDataMap(ctx.body, changes)) {
        return *bad;
    }
    if (changes.empty()) {
        return Error(400, code::kBadRequest, "\"data\" must name at least one key");
    }
    // Refuses an oversized change before storage is involved. The limit is passed to
    // UpdatePlayerData as well, since the keys already stored are not known here.
    if (changes.size() > maxKeys) {
        return Error(400, code::kTooManyKeys, TooManyKeys(maxKeys));
    }
    // Every key is checked before anything is stored: one bad key refuses the whole write.
    for (const auto& [key, value] : changes) {
        if (auto bad = CheckPlayerValue(options.schema, key, value, options.limits)) {
            return Error(400, bad->code, bad->message + "; nothing was stored");
        }
    }
    // Rules between keys look at the stored data too, so they run in the write's transaction.
    DataCheck check = [&](const KeyValues& merged) -> std::optional<std::string> {
        // Sees the changes and the merged data it is given. It captures locals by reference, so it
        // must not be kept beyond the UpdatePlayerData call.
        if (auto bad = CheckPlayerData(options.schema, changes, merged)) {
            return bad->message;
        }
        return std::nullopt;
    };
    WriteOrigin origin{ctx.now, "player", ctx.sessionMark};
    UpdateOutcome out = storage.UpdatePlayerData(ctx.session.playerId, changes, maxKeys, origin, check);
    // A refusal text means a rule between keys failed; a failure without one is reported as too
    // many keys. CheckPlayerData's messages must therefore never be empty, or the client would be
    // told the wrong reason.
    if (!out.ok && !out.refusal.empty()) {
        return Error(400, code::kInvalidValue, out.refusal + "; nothing was stored");
    }
    if (!out.ok) {
        return Error(400, code::kTooManyKeys, TooManyKeys(maxKeys) + "; nothing was stored");
    }
    return Json(200, json{{"version", out.version}});
}

ApiReply Api::Impl::HandleTitleData(RequestContext& ctx) {
    // The title comes from the session, not from the request, so a player reads the data of the
    // title it signed in to.
    return Json(200, json{{"data", storage.GetTitleData(ctx.session.titleId)}});
}

ApiReply Api::Impl::HandleAdminTitleData(RequestContext& ctx) {
    // CheckAccess has already validated this identifier, so it can go into storage and the log
    // line as it is.
    std::string title(ctx.param);
    KeyValues data;
    if (auto bad = ReadDataMap(ctx.body, data)) {
        return *bad;
    }
    // The whole set is checked before the replacement, so a refused request leaves the current
    // title data untouched.
    if (auto bad = CheckTitleData(data, options.limits)) {
        return Error(400, bad->code, bad->message + "; nothing was stored");
    }
    storage.ReplaceTitleData(title, data);
    // Written after the storage call, so a replacement that threw leaves no such line. It gives
    // the number of keys, not their contents.
    log::Info("admin: title data of " + title + " replaced (" + std::to_string(data.size()) + " keys)");
    return Json(200, json{{"title_id", title}, {"keys", data.size()}});
}

} // namespace cagebreak::server
