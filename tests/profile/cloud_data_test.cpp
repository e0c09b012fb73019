// The player and title encodings: round trips, list splitting and the load-abandon rules.

#include "platform/core/log.h"
#include "profile/cloud_data.h"

#include <gtest/gtest.h>

namespace cagebreak {
namespace {

// A text with n dashes gives n + 1 entries, so the empty text is one empty entry and not an empty
// list. Keeping blanks and empty entries is what lets JoinList restore the exact text.
TEST(CloudLists, SplitAtEveryDashWithoutTrimming) {
    struct Case {
        const char* text;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"100-not-300", {"100", "not", "300"}},
        {"1--2", {"1", "", "2"}},
        {"", {""}},
        {"5", {"5"}},
        {"-", {"", ""}},
        {" 1 - 2", {" 1 ", " 2"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cloud::SplitList(c.text), c.entries) << c.text;
        EXPECT_EQ(cloud::JoinList(c.entries), c.text);
    }
}

TEST(PlayerData, NewAccountHasTwentyFiveUnownedHeroesAndRoundTrips) {
    KeyValues initial = cloud::InitialPlayerData();
    ASSERT_EQ(initial.size(), 7u);
    auto heroes = cloud::SplitList(initial.at("heroes"));
    EXPECT_EQ(heroes, std::vector<std::string>(25, "0"));
    EXPECT_EQ(cloud::JoinList(heroes), initial.at("heroes"));

    // A default User has 100 coins and five heroes, so coin 0 below shows that decoding wrote the
    // field and did not just leave it alone.
    User u;
    ASSERT_TRUE(cloud::DecodePlayerData(initial, u).complete);
    EXPECT_EQ(u.coin, 0);
    EXPECT_EQ(u.remove_ads, "0");
    // Buying hero 3 rewrites the whole list with only entry 3 set.
    u.hero_list[3] = "1";
    KeyValues written = cloud::EncodePlayerData(u);
    EXPECT_EQ(written.at("heroes"), "0-0-0-1-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0");
    User back;
    ASSERT_TRUE(cloud::DecodePlayerData(written, back).complete);
    EXPECT_EQ(back.hero_list, u.hero_list);
}

TEST(PlayerData, BadOrMissingKeyAbandonsTheRestKeepingEarlierFields) {
    KeyValues data = cloud::InitialPlayerData();
    data["coin"] = "250";
    data["diamond"] = "75";
    // Decoding goes key by key and stops here: coin, diamond and heroes are already stored, matchs
    // is not reached. The text is refused as a whole, so character_use stays 0 and does not become
    // 2.
    data["character_use"] = "2x"; // unparsable
    data["matchs"] = "9";
    User u; // defaults: coin 100, diamond 1000, matchs 0
    u.hero_list = {"1"};
    MemoryLogSink sink;
    cloud::DecodeResult r = cloud::DecodePlayerData(data, u);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.stoppedAt, "character_use");
    EXPECT_EQ(u.coin, 250);
    EXPECT_EQ(u.diamond, 75);
    EXPECT_EQ(u.hero_list.size(), 25u); // read before the bad key
    EXPECT_EQ(u.character_use, 0);
    EXPECT_EQ(u.matchs, 0); // after it: untouched
    EXPECT_TRUE(sink.Contains("character_use"));

    // A missing key stops decoding just as a bad one does: coin has been read as 0 by then, while
    // the hero list keeps its five default entries.
    KeyValues missing = cloud::InitialPlayerData();
    missing.erase("heroes");
    User v;
    r = cloud::DecodePlayerData(missing, v);
    EXPECT_EQ(r.stoppedAt, "heroes");
    EXPECT_EQ(v.coin, 0);
    EXPECT_EQ(v.hero_list.size(), 5u);
}

KeyValues FullTitleData() {
    // A complete reply that tests copy and spoil one key at a time. List entries stay texts, which
    // is why "not" is a valid price entry here.
    return {{"show_ads", "2"},
            {"match_per_ads", "3"},
            {"time_wait_match", "6"},
            {"coin_per_ads", "40"},
            {"coin_prices", "0-0-0-0-900-not"},
            {"diamond_prices", "1-1-1-1-20-40"},
            {"uplevel_coin_prices", "300-600"},
            {"uplevel_diamond_prices", "5-10"},
            {"hot_hero", "-1"},
            {"diamonds_daily", "15"},
            {"coin_first_time", "250"},
            {"max_coin_per_match", "120"},
            {"max_ads_per_day", "6"},
            {"match_time", "150"}};
}

TEST(TitleData, ReadsAllFourteenKeysInOrder) {
    TitleTuning t;
    ASSERT_TRUE(cloud::DecodeTitleData(FullTitleData(), t).complete);
    EXPECT_EQ(t.showAds, "2");
    EXPECT_EQ(t.coin_prices[5], "not");
    EXPECT_EQ(t.hot_hero, -1);
    // The value comes from the key coin_per_ads, although the field is named for diamonds.
    EXPECT_EQ(t.diamondPerAds, 40);
    EXPECT_EQ(t.matchTime, 150);
    EXPECT_EQ(cloud::TitleKeys().size(), 14u);
}

TEST(TitleData, AbandonsAtTheFirstBadKeyAndEmptyReplyChangesNothing) {
    KeyValues data = FullTitleData();
    // An empty text is no number, so decoding stops at this key and the 15 for diamonds_daily
    // never replaces the 1 set below.
    data["hot_hero"] = "";
    TitleTuning t;
    t.diamondDaily = 1;
    cloud::DecodeResult r = cloud::DecodeTitleData(data, t);
    EXPECT_EQ(r.stoppedAt, "hot_hero");
    EXPECT_EQ(t.uplevel_diamond_prices, (std::vector<std::string>{"5", "10"})); // before
    EXPECT_EQ(t.diamondDaily, 1);                                               // after

    MemoryLogSink sink;
    TitleTuning u;
    u.matchTime = 77;
    // An empty reply counts as incomplete, and values set earlier, such as the match time of 77,
    // stay in force.
    r = cloud::DecodeTitleData({}, u);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(u.matchTime, 77);
    EXPECT_TRUE(sink.Contains("No MonsterName"));
}

} // namespace
} // namespace cagebreak
