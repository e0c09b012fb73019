/*
 * Turns JSON reply bodies into the client's types. The success decoders take a parsed document and
 * return none when a required field is absent or has the wrong type, while DecodeErrorReply parses
 * raw bytes itself and falls back to empty texts. DecodePlayerData builds on DecodeData, and
 * DecodeServerTime passes its text to ParseServerTime, which checks the fixed layout and works out
 * the day of the year and the Unix time.
 */
#include "platform/backend/reply_decoders.h"

#include "platform/core/numbers.h"

namespace cagebreak::backend {
using nlohmann::json;

namespace {

// One value that is not a text rejects the whole object. `out` may hold earlier entries by then,
// so a caller has to discard it on false.
bool ReadKeyValues(const json& obj, KeyValues& out) {
    if (!obj.is_object()) {
        return false;
    }
    for (const auto& [k, v] : obj.items()) {
        if (!v.is_string()) {
            return false;
        }
        out.emplace(k, v.get<std::string>());
    }
    return true;
}

} // namespace

std::optional<Profile> DecodeProfile(const json& body) {
    auto id = body.find("player_id");
    auto name = body.find("display_name");
    // A body that is not an object finds neither key and ends here too. The name must be present
    // but may be null, which leaves displayName unset.
    if (id == body.end() || !id->is_string() || name == body.end() || !(name->is_null() || name->is_string())) {
        return std::nullopt;
    }
    Profile p{id->get<std::string>(), std::nullopt};
    if (name->is_string()) {
        p.displayName = name->get<std::string>();
    }
    return p;
}

// A "data" object of key to text: the title's data, or the player's beside its version.
std::optional<KeyValues> DecodeData(const json& body) {
    KeyValues kv;
    auto data = body.find("data");
    if (data == body.end() || !ReadKeyValues(*data, kv)) {
        return std::nullopt;
    }
    return kv;
}

std::optional<PlayerData> DecodePlayerData(const json& body) {
    std::optional<KeyValues> data = DecodeData(body);
    // A missing version reads as 0, while one of another type, such as "3" in quotes, makes the
    // whole answer unreadable.
    std::optional<int64_t> version = OptionalField(body, "version", int64_t{0});
    if (!data || !version) {
        return std::nullopt;
    }
    return PlayerData{std::move(*data), *version};
}

std::optional<ServerTime> DecodeServerTime(const json& body) {
    auto t = body.find("time");
    if (t == body.end() || !t->is_string()) {
        return std::nullopt;
    }
    return ParseServerTime(t->get<std::string>());
}

ErrorReply DecodeErrorReply(std::string_view body) {
    // A refusal's body comes from whatever answered (a proxy's HTML page, a field of
    // another type): read only texts, so a worker thread never dies of an odd one.
    json doc = json::parse(body, nullptr, false);
    ErrorReply out;
    // With exceptions off, a body that does not parse becomes a discarded value, which is not an
    // object either.
    if (!doc.is_object()) {
        return out;
    }
    auto text = [&](const char* key) {
        auto it = doc.find(key);
        return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    out.message = text("error");
    out.code = text("code");
    return out;
}

std::optional<ServerTime> ParseServerTime(const std::string& text) {
    // YYYY-MM-DDTHH:MM:SS[.mmm]Z
    if (text.size() < 20 || text.back() != 'Z' || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    // Plain digits only: ParseInt alone would take "-1" as a minute.
    auto num = [&](size_t at, size_t len) -> std::optional<int> {
        std::string_view digits = std::string_view(text).substr(at, len);
        if (digits.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        return ParseInt(digits);
    };
    auto y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2), s = num(17, 2);
    int ms = 0;
    if (text.size() == 24 && text[19] == '.') {
        auto m = num(20, 3);
        if (!m) {
            return std::nullopt;
        }
        ms = *m;
    } else if (text.size() != 20) {
        return std::nullopt;
    }
    // Second 60 is let through for a leap second; in unixMillis it equals the first second of the
    // next minute.
    if (!y || !mo || !d || !h || !mi || !s || *mo < 1 || *mo > 12 || *d < 1 || *d > 31 || *h > 23 || *mi > 59 ||
        *s > 60) {
        return std::nullopt;
    }
    bool leap = (*y % 4 == 0 && *y % 100 != 0) || *y % 400 == 0;
    static constexpr int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    ServerTime t;
    t.text = text;
    t.year = *y;
    // kBefore counts a common year, so dates after February gain a day in leap years: 2024-03-01
    // gives 59 + 1 + 1 = 61.
    t.dayOfYear = kBefore[*mo - 1] + *d + ((leap && *mo > 2) ? 1 : 0);
    // Days from the civil date (Howard Hinnant's algorithm), for the Unix time.
    int64_t yy = *y - (*mo <= 2 ? 1 : 0);
    // Rounds down for negative years too, which keeps yoe within 0 to 399: yy = -1 gives era -1
    // and yoe 399.
    int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
    int64_t yoe = yy - era * 400;
    // Months count from March = 0, which puts the leap day at the end of the shifted year.
    int64_t mp = (*mo + 9) % 12;
    int64_t doy = (153 * mp + 2) / 5 + *d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 2024-03-01: era 5, yoe 24, doy 0, doe 8766, so 730485 + 8766 - 719468 = 19783 days since
    // 1970-01-01.
    int64_t days = era * 146097 + doe - 719468;
    t.unixMillis = ((days * 24 + *h) * 60 + *mi) * 60000 + int64_t(*s) * 1000 + ms;
    return t;
}

} // namespace cagebreak::backend
