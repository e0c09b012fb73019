/*
 * Turns a profile into string key-value pairs and reads profiles and tuning values back. Encoding
 * builds the whole map at once; decoding hands RunSteps an ordered table of keys, each paired with
 * a small function bound by reference to the field it fills. RunSteps walks that table and reports
 * the key at which it had to stop. Lists travel as one dash-separated string through JoinList and
 * SplitList.
 */
#include "profile/cloud_data.h"

#include "platform/core/log.h"
#include "platform/core/numbers.h"

#include <functional>

namespace cagebreak::cloud {

std::vector<std::string> SplitList(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t dash = text.find('-', start);
        if (dash == std::string_view::npos) {
            // The tail after the last dash is kept even when empty, so "0-1-" gives "0", "1", ""
            // and n dashes give n + 1 entries.
            out.emplace_back(text.substr(start));
            return out;
        }
        out.emplace_back(text.substr(start, dash - start));
        start = dash + 1;
    }
}

// Undoes SplitList as long as no entry holds a dash itself: an entry "-1" would come back as ""
// and "1". An empty vector becomes "", which reads back as one empty entry, not none.
std::string JoinList(const std::vector<std::string>& entries) {
    std::string out;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) {
            out += '-';
        }
        out += entries[i];
    }
    return out;
}

KeyValues EncodePlayerData(const User& user) {
    return {
        {kCoin, FormatInt(user.coin)},        {kDiamond, FormatInt(user.diamond)},
        {kHeroes, JoinList(user.hero_list)},  {kCharacterUse, FormatInt(user.character_use)},
        {kRemoveAds, user.remove_ads},        {kMatchs, FormatInt(user.matchs)},
        {kDayLast, FormatInt(user.day_last)},
    };
}

KeyValues InitialPlayerData() {
    // The hero text is 25 zeros joined by 24 dashes, which SplitList turns back into 25 entries.
    return {
        {kCoin, "0"},         {kDiamond, "0"},   {kHeroes, JoinList(std::vector<std::string>(25, "0"))},
        {kCharacterUse, "0"}, {kRemoveAds, "0"}, {kMatchs, "0"},
        {kDayLast, "0"},
    };
}

namespace {

// One step of an ordered load: false abandons the rest.
using Step = std::pair<const char*, std::function<bool(const std::string&)>>;

DecodeResult RunSteps(const KeyValues& data, const std::vector<Step>& steps, const char* what) {
    DecodeResult r;
    for (const auto& [key, apply] : steps) {
        auto it = data.find(key);
        if (it == data.end()) {
            log::Warning(std::string(what) + ": key \"" + key + "\" is missing; the rest is not read");
            r.stoppedAt = key;
            return r;
        }
        // Of the three kinds of step only IntInto can refuse, which is why the log line can blame
        // the number.
        if (!apply(it->second)) {
            log::Warning(std::string(what) + ": key \"" + key + "\" is not a whole number; the rest is not read");
            r.stoppedAt = key;
            return r;
        }
    }
    r.complete = true;
    return r;
}

// The returned step holds a reference, so the field must outlive it; here the steps run and die
// within the decode call that builds them.
std::function<bool(const std::string&)> IntInto(int& field) {
    return [&field](const std::string& text) {
        auto v = ParseInt(text);
        if (!v) {
            return false;
        }
        // Reached only after a successful parse, so bad text leaves the field's old value in
        // place.
        field = *v;
        return true;
    };
}

// Accepts whatever text arrives: an entry that is no number is stored as it stands and left to its
// reader, as ReadPrice does with prices.
std::function<bool(const std::string&)> ListInto(std::vector<std::string>& field) {
    return [&field](const std::string& text) {
        field = SplitList(text);
        return true;
    };
}

std::function<bool(const std::string&)> TextInto(std::string& field) {
    return [&field](const std::string& text) {
        field = text;
        return true;
    };
}

} // namespace

DecodeResult DecodePlayerData(const KeyValues& data, User& user) {
    return RunSteps(data,
                    {
                        {kCoin, IntInto(user.coin)},
                        {kDiamond, IntInto(user.diamond)},
                        {kHeroes, ListInto(user.hero_list)},
                        {kCharacterUse, IntInto(user.character_use)},
                        {kRemoveAds, TextInto(user.remove_ads)},
                        {kMatchs, IntInto(user.matchs)},
                        {kDayLast, IntInto(user.day_last)},
                    },
                    "player data");
}

const std::vector<std::string>& TitleKeys() {
    static const std::vector<std::string> keys = {
        "show_ads",        "match_per_ads",       "time_wait_match",        "coin_per_ads", "coin_prices",
        "diamond_prices",  "uplevel_coin_prices", "uplevel_diamond_prices", "hot_hero",     "diamonds_daily",
        "coin_first_time", "max_coin_per_match",  "max_ads_per_day",        "match_time"};
    return keys;
}

DecodeResult DecodeTitleData(const KeyValues& data, TitleTuning& t) {
    if (data.empty()) {
        log::Info("No MonsterName");
        // Not complete, yet stoppedAt stays empty, which sets an empty reply apart from a load
        // abandoned at a named key.
        return {};
    }
    // These keys repeat TitleKeys by hand in the same order, so a change to one list needs the
    // same change in the other.
    return RunSteps(data,
                    {
                        {"show_ads", TextInto(t.showAds)},
                        {"match_per_ads", IntInto(t.matchsPerAds)},
                        {"time_wait_match", IntInto(t.timeWaitMatch)},
                        {"coin_per_ads", IntInto(t.diamondPerAds)},
                        {"coin_prices", ListInto(t.coin_prices)},
                        {"diamond_prices", ListInto(t.diamond_prices)},
                        {"uplevel_coin_prices", ListInto(t.uplevel_coin_prices)},
                        {"uplevel_diamond_prices", ListInto(t.uplevel_diamond_prices)},
                        {"hot_hero", IntInto(t.hot_hero)},
                        {"diamonds_daily", IntInto(t.diamondDaily)},
                        {"coin_first_time", IntInto(t.coinFirstTime)},
                        {"max_coin_per_match", IntInto(t.maxCoinPerMatch)},
                        {"max_ads_per_day", IntInto(t.maxAdsPerDay)},
                        {"match_time", IntInto(t.matchTime)},
                    },
                    "title data");
}

} // namespace cagebreak::cloud
