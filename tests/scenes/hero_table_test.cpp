// The content tables: the shipped files load and make a varied roster; bad edits are refused.

#include "platform/core/log.h"
#include "scenes/hero_table.h"

#include <gtest/gtest.h>

#include <set>

namespace cagebreak {
namespace {

TEST(ContentTables, ShippedTablesHoldTenVariedHeroesAndRobots) {
    auto t = LoadContentTables(ContentDir());
    ASSERT_TRUE(t.has_value());
    ASSERT_GE(t->heroes.size(), 10u);
    ASSERT_GE(t->robots.size(), 2u);
    std::set<std::string> names;
    bool flame = false, multiMuzzle = false;
    // The minimums start very high and the maximums at 0, so the first hero replaces them all.
    float slowest = 1e9f, fastest = 0, hardest = 0, lightest = 1e9f;
    for (const HeroDef& h : t->heroes) {
        names.insert(h.name);
        flame |= h.weapon.flame;
        multiMuzzle |= h.weapon.muzzles > 1;
        // Only the first level is compared, so growth over the levels cannot pass for variety
        // between heroes.
        slowest = std::min(slowest, h.speeds[0]);
        fastest = std::max(fastest, h.speeds[0]);
        hardest = std::max(hardest, h.damages[0]);
        lightest = std::min(lightest, h.damages[0]);
    }
    // The set drops duplicates, so the sizes agree only when every hero has a name of its own.
    EXPECT_EQ(names.size(), t->heroes.size());
    EXPECT_TRUE(flame);
    EXPECT_TRUE(multiMuzzle);
    // Ratios keep the test independent of the units: with a slowest speed of 5, the fastest must
    // be above 6.5.
    EXPECT_GT(fastest / slowest, 1.3f);
    EXPECT_GT(hardest / lightest, 5.0f);
}

TEST(ContentTables, BadEditsAreRefusedWhole) {
    const std::string robots = R"({"robots":[{"name":"R"}]})";
    // Writes one valid hero. The id goes in without quotes as a JSON number, and `extra` is placed
    // just before the closing brace for further fields.
    auto hero = [](const std::string& id, const std::string& extra) {
        return R"({"id":)" + id + R"(,"name":"H)" + id +
               R"(","weapon":{"fireTimes":[0.1]},"speeds":[1,2,3],"damages":[1,2,3],"maxHealths":[1,2,3])" + extra +
               "}";
    };
    // Heroes 0 to 2 are valid here, so the result depends on the fourth alone.
    auto table = [&](const std::string& fourth) {
        return R"({"heroes":[)" + hero("0", "") + "," + hero("1", "") + "," + hero("2", "") + "," + fourth + "]}";
    };
    // The control case: if the plain table were refused, the refusals below would prove nothing.
    ASSERT_TRUE(ParseContentTables(table(hero("3", "")), robots).has_value());
    struct Case {
        const char* what;
        std::string heroes;
        std::string robots;
    };
    const Case cases[] = {
        {"not json", "{", robots},
        {"id out of order", table(hero("7", "")), robots},
        {"too few starters", R"({"heroes":[)" + hero("0", "") + "]}", robots},
        {"short level table",
         table(
             R"({"id":3,"name":"X","weapon":{"fireTimes":[0.1]},"speeds":[1,2],"damages":[1,2,3],"maxHealths":[1,2,3]})"),
         robots},
        {"negative health",
         table(
             R"({"id":3,"name":"X","weapon":{"fireTimes":[0.1]},"speeds":[1,2,3],"damages":[1,2,3],"maxHealths":[1,-2,3]})"),
         robots},
        {"fire time past the clip",
         table(
             R"({"id":3,"name":"X","weapon":{"shotClip":0.2,"fireTimes":[0.5]},"speeds":[1,2,3],"damages":[1,2,3],"maxHealths":[1,2,3]})"),
         robots},
        {"no robots", table(hero("3", "")), R"({"robots":[]})"},
        {"too many guns", table(hero("3", "")), R"({"robots":[{"guns":40}]})"},
    };
    for (const Case& c : cases) {
        // A new sink for each case, so a message logged for an earlier one cannot satisfy the
        // check.
        MemoryLogSink sink;
        EXPECT_FALSE(ParseContentTables(c.heroes, c.robots).has_value()) << c.what;
        EXPECT_TRUE(sink.Contains("content tables refused")) << c.what;
    }
}

} // namespace
} // namespace cagebreak
