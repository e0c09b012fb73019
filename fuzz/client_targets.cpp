// The game client's readers of what the back-end sends: the reply decoders, then the
// player's seven keys and the title's tuning keys. Run as the client runs them: a decoder
// that throws on a field of an unexpected type makes the call fail as unreadable, so that
// is allowed; anything else escaping, or a crash, is a fault.
#include "platform/backend/reply_decoders.h"
#include "profile/cloud_data.h"
#include "profile/user.h"
#include "targets.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace cagebreak::fuzz {
namespace {

using nlohmann::json;

// Mirrors the client's handling of a success reply: parse, decode, unreadable on a throw.
template <class Decode> auto Decoded(const json& body, Decode decode) -> decltype(decode(body)) {
    try {
        return decode(body);
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

bool SameProfile(const User& a, const User& b) {
    return a.coin == b.coin && a.diamond == b.diamond && a.hero_list == b.hero_list &&
           a.character_use == b.character_use && a.remove_ads == b.remove_ads && a.matchs == b.matchs &&
           a.day_last == b.day_last;
}

Fault CheckServerTime(const json& body) {
    auto t = Decoded(body, backend::DecodeServerTime);
    if (!t) {
        return std::nullopt;
    }
    if (t->dayOfYear < 1 || t->dayOfYear > 366) {
        return "server time " + t->text + " gives day " + std::to_string(t->dayOfYear);
    }
    // "YYYY-MM-DDTHH:MM:SS[.mmm]Z", digits where digits go.
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
        if (t->text[i] < '0' || t->text[i] > '9') {
            return "server time " + t->text + " was read with a non-digit in a number";
        }
    }
    return std::nullopt;
}

Fault CheckPlayer(const json& body) {
    auto data = Decoded(body, backend::DecodePlayerData);
    if (!data) {
        return std::nullopt;
    }
    User user;
    cloud::DecodeResult r = cloud::DecodePlayerData(data->data, user);
    if (!r.complete && r.stoppedAt.empty()) {
        return std::string("an abandoned player load names no key");
    }
    // Every hero-indexed read the game makes must hold for whatever arrived.
    const int heroCount = static_cast<int>(user.hero_list.size()) + 2;
    for (int id = -1; id <= heroCount; ++id) {
        int level = HeroLevel(user, id);
        if (level < 0 || level > 3) {
            return "hero " + std::to_string(id) + " reads level " + std::to_string(level);
        }
    }
    for (int count : {0, 1, 5, 25}) {
        int use = ResolveCharacterUse(user, count);
        if (use < 0 || (count > 0 && use >= count)) {
            return "the hero in use resolves to " + std::to_string(use) + " of " + std::to_string(count);
        }
    }
    if (r.complete) {
        // What was read is written back as it would be stored, and reads again the same.
        User again;
        if (!cloud::DecodePlayerData(cloud::EncodePlayerData(user), again).complete || !SameProfile(user, again)) {
            return std::string("a player profile does not survive its own encoding");
        }
    }
    PadHeroList(user, 25);
    if (user.hero_list.size() < 25) {
        return std::string("padding left the hero list short");
    }
    return std::nullopt;
}

} // namespace

Fault RunPlayerData(Input input) {
    std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    try {
        // A refusal's body is read apart from the JSON decoders, on any bytes.
        backend::DecodeErrorReply(text);
        json body = json::parse(text, nullptr, false);
        if (body.is_discarded()) {
            return std::nullopt;
        }
        Decoded(body, backend::DecodeProfile);
        if (Fault f = CheckServerTime(body)) {
            return f;
        }
        return CheckPlayer(body);
    } catch (const std::exception& e) {
        return std::string("escaped: ") + e.what();
    }
}

Fault RunTitleData(Input input) {
    std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    try {
        json body = json::parse(text, nullptr, false);
        if (body.is_discarded()) {
            return std::nullopt;
        }
        auto data = Decoded(body, backend::DecodeData);
        if (!data) {
            return std::nullopt;
        }
        TitleTuning tuning;
        cloud::DecodeResult r = cloud::DecodeTitleData(*data, tuning);
        if (!r.complete && !data->empty()) {
            bool known = false;
            for (const std::string& k : cloud::TitleKeys()) {
                known |= k == r.stoppedAt;
            }
            if (!known) {
                return "an abandoned title load stopped at \"" + r.stoppedAt + "\", no title key";
            }
        }
        for (const auto* list : {&tuning.coin_prices, &tuning.diamond_prices, &tuning.uplevel_coin_prices,
                                 &tuning.uplevel_diamond_prices}) {
            if (list->empty()) {
                return std::string("a price list read as no entries at all");
            }
        }
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string("escaped: ") + e.what();
    }
}

} // namespace cagebreak::fuzz
