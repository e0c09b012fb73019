#pragma once
// The two cloud encodings: the player's seven keys and the title's fourteen tuning keys.
// Pure functions; decoding never throws on bad text.

#include "profile/user.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace cagebreak {

using KeyValues = std::map<std::string, std::string>;

// The tuning values that the title data supplies (field names as the cloud keys map them).
struct TitleTuning {
    std::vector<std::string> coin_prices{"1", "2", "3"};
    std::vector<std::string> diamond_prices{"1", "2", "3"};
    std::vector<std::string> uplevel_coin_prices{"100", "2", "3"};
    std::vector<std::string> uplevel_diamond_prices{"1", "2", "3"};
    int hot_hero = -1;
    std::string showAds = "0";
    int matchsPerAds = 3;
    int timeWaitMatch = 5;
    int diamondPerAds = 50;
    int diamondDaily = 10;
    int coinFirstTime = 200;
    int maxCoinPerMatch = 100;
    int maxAdsPerDay = 5;
    int matchTime = 150;
};

namespace cloud {

inline constexpr const char* kCoin = "coin";
inline constexpr const char* kDiamond = "diamond";
inline constexpr const char* kHeroes = "heroes";
inline constexpr const char* kCharacterUse = "character_use";
inline constexpr const char* kRemoveAds = "remove_ads";
inline constexpr const char* kMatchs = "matchs";
inline constexpr const char* kDayLast = "day_last";

// Splits at every "-" with no trimming: "1--2" gives "1", "", "2"; "" gives one empty entry.
std::vector<std::string> SplitList(std::string_view text);
std::string JoinList(const std::vector<std::string>& entries);

// All seven keys of a profile.
KeyValues EncodePlayerData(const User& user);
// The values a new account starts from: 25 heroes, none owned, all counters 0.
KeyValues InitialPlayerData();

struct DecodeResult {
    bool complete = false; // every key was read
    std::string stoppedAt; // the key that abandoned the load, when not complete
};

// Reads the seven keys in order into `user`, each assigned as soon as it is read; a
// missing key or an unparsable integer abandons the rest (earlier fields keep their new
// values, later ones their old).
DecodeResult DecodePlayerData(const KeyValues& data, User& user);

// Reads the fourteen title keys in order with the same abandon-at-the-first-bad-key rule.
// An empty reply is logged as "No MonsterName" and changes nothing.
DecodeResult DecodeTitleData(const KeyValues& data, TitleTuning& tuning);

// The title keys in reading order.
const std::vector<std::string>& TitleKeys();

} // namespace cloud
} // namespace cagebreak
