// Settings of the standalone server and the times its commands take.
#include "lib/config.h"

#include <gtest/gtest.h>

#include <map>

namespace cagebreak::server {
namespace {

// Runs ParseArgs with the map standing in for the environment. The lookup gives null for a name
// the map lacks, and otherwise a pointer into the map's own string, so it is valid only while env
// lives.
ParsedArgs Parse(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    return ParseArgs(args, [&](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    });
}

TEST(Config, TheStandaloneServerRefusesTheDevelopmentAccountUnlessTurnedOn) {
    EXPECT_FALSE(Parse({}).config.api.allowDevAccount);
    EXPECT_TRUE(Parse({"--allow-dev-account", "on"}).config.api.allowDevAccount);
    EXPECT_TRUE(Parse({}, {{"CAGEBREAK_ALLOW_DEV_ACCOUNT", "on"}}).config.api.allowDevAccount);
}

TEST(Config, ThePostgresPoolHasOneConnectionPerHttpThreadUnlessSet) {
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        int pool;
    };
    // The last two rows hold the same flags in opposite order and both expect 20: the pool may
    // take the thread count only after every argument is read, and only if --pg-pool was not
    // given.
    const Case cases[] = {
        {{}, {}, 64},
        {{"--threads", "128"}, {}, 128},
        {{}, {{"CAGEBREAK_THREADS", "32"}}, 32},
        {{"--threads", "128", "--pg-pool", "20"}, {}, 20},
        {{"--pg-pool", "20", "--threads", "128"}, {}, 20},
    };
    for (const auto& c : cases) {
        ParsedArgs p = Parse(c.args, c.env);
        ASSERT_TRUE(p.error.empty()) << p.error;
        EXPECT_EQ(p.config.storage.pgPoolSize, c.pool) << ::testing::PrintToString(c.args);
    }
}

TEST(Config, NewSettingsAreCheckedBeforeStarting) {
    ParsedArgs p = Parse({"--history-days", "30", "--admin-listen", "127.0.0.1:9470", "--sqlite-max-size", "2", "--at",
                          "2026-12-24T15:00:00Z"});
    ASSERT_TRUE(p.error.empty()) << p.error;
    EXPECT_EQ(p.config.historyDays, 30);
    EXPECT_EQ(p.config.adminListen, "127.0.0.1:9470");
    // The setting is converted to pages at 256 per unit: 2 becomes 512.
    EXPECT_EQ(p.config.storage.sqliteMaxPages, 512);
    EXPECT_EQ(Parse({}).config.historyDays, 90);
    // Each pair is parsed alone, so an error can come only from the flag printed on failure. Zero,
    // a bare port and a time without T and Z must all be refused.
    for (const auto& bad : std::vector<std::vector<std::string>>{{"--history-days", "0"},
                                                                 {"--admin-listen", "9470"},
                                                                 {"--at", "2026-12-24 15:00"},
                                                                 {"--sqlite-max-size", "0"}}) {
        EXPECT_FALSE(Parse(bad).error.empty()) << bad[0];
    }
}

TEST(Config, UtcTimesAreReadExactly) {
    struct Case {
        const char* text;
        std::optional<int64_t> millis;
    };
    // The fraction is either absent or exactly three digits: .250 adds 250 to the milliseconds,
    // while .25 is refused rather than read as 25 or 250. Hour 24 is refused too, not carried into
    // the next day.
    const Case cases[] = {
        {"2026-12-24T15:00:00Z", 1798124400000},
        {"2026-12-24T15:00:00.250Z", 1798124400250},
        {"1970-01-01T00:00:00Z", 0},
        {"2028-02-29T00:00:00Z", 1835395200000},
        {"2026-02-29T00:00:00Z", std::nullopt}, // not a leap year
        {"2026-12-24T15:00:00", std::nullopt},  // no zone
        {"2026-12-24T15:00:00+01:00", std::nullopt},
        {"2026-12-24T24:00:00Z", std::nullopt},
        {"2026-12-24T15:00:00.25Z", std::nullopt},
        {"2026-12-24", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseUtcMillis(c.text), c.millis) << c.text;
        if (c.millis) {
            // The round trip compares numbers, not text, so the formatter may write whole seconds
            // with or without a fraction.
            EXPECT_EQ(*ParseUtcMillis(FormatUtcMillis(*c.millis)), *c.millis);
        }
    }
}

} // namespace
} // namespace cagebreak::server
