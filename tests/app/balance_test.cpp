// Balance reports: the Wilson interval, the chosen hero really playing the player's slot
// at its level, a tiny run's JSON and SVG, bad settings refused before anything is
// written, and a report that does not depend on the number of threads.

#include "app/balance.h"
#include "fighter/character.h"
#include "fighter/character_stat.h"
#include "match/arena_manager.h"
#include "motion/ai_controller.h"
#include "platform/core/temp_dir.h"
#include "platform/core/world.h"
#include "scenes/arena_session.h"
#include "scenes/hero_table.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace cagebreak::app {
namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every opened element is closed in order, and no bare '&' or '<' sits in text: enough of
// XML to catch a broken chart.
std::string XmlProblem(const std::string& xml) {
    std::vector<std::string> open;
    for (size_t i = 0; i < xml.size(); ++i) {
        if (xml[i] == '&') {
            static const std::regex entity("&(amp|lt|gt|quot|apos);");
            if (!std::regex_search(xml.begin() + static_cast<long>(i), xml.end(), entity,
                                   std::regex_constants::match_continuous)) {
                return "a bare & at " + std::to_string(i);
            }
            continue;
        }
        if (xml[i] != '<') {
            continue;
        }
        size_t end = xml.find('>', i);
        if (end == std::string::npos) {
            return "an unclosed tag at " + std::to_string(i);
        }
        std::string tag = xml.substr(i + 1, end - i - 1);
        if (tag.find('<') != std::string::npos) {
            return "a '<' inside a tag at " + std::to_string(i);
        }
        if (tag.front() == '/') {
            if (open.empty() || open.back() != tag.substr(1)) {
                return "</" + tag.substr(1) + "> closes nothing open";
            }
            open.pop_back();
        } else if (tag.back() != '/') {
            open.push_back(tag.substr(0, tag.find_first_of(" \n")));
        }
        i = end;
    }
    return open.empty() ? "" : "<" + open.back() + "> is never closed";
}

nlohmann::json WithoutTiming(const std::string& json) {
    nlohmann::json j = nlohmann::json::parse(json);
    j.erase("timing");
    return j;
}

TEST(Balance, WilsonIntervalMatchesTheTable) {
    struct Case {
        int wins, n;
        double low, high;
    };
    // Reference values computed apart from the code under test (four places).
    const Case cases[] = {
        {0, 10, 0.0, 0.2775},
        {10, 10, 0.7225, 1.0},
        {5, 10, 0.2366, 0.7634},
        {81, 263, 0.2553, 0.3662},
        {3, 40, 0.0258, 0.1986},
        {1, 1, 0.2065, 1.0},
        {0, 1, 0.0, 0.7935},
        // Nothing to say: the whole range.
        {0, 0, 0.0, 1.0},
        {5, 3, 0.0, 1.0},
        {-1, 4, 0.0, 1.0},
    };
    for (const Case& c : cases) {
        Interval i = WilsonInterval(c.wins, c.n);
        EXPECT_NEAR(i.low, c.low, 5e-5) << c.wins << " of " << c.n;
        EXPECT_NEAR(i.high, c.high, 5e-5) << c.wins << " of " << c.n;
    }
    // A wider quantile widens the interval around the same centre.
    Interval narrow = WilsonInterval(5, 10, 1.0);
    EXPECT_GT(narrow.low, 0.2366);
    EXPECT_LT(narrow.high, 0.7634);
}

// The hero and level asked for stand in the player's slot, driven by a bot brain that
// keeps them; every other slot is an ordinary bot.
TEST(Balance, TheChosenHeroPlaysThePlayersSlotAtItsLevel) {
    auto content = LoadContentTables(ContentDir());
    ASSERT_TRUE(content.has_value());
    for (auto [hero, level] : {std::pair{2, 3}, std::pair{7, 1}}) {
        WorldOptions wo;
        wo.seed = 5;
        World world(std::move(wo));
        ArenaRunSettings s;
        s.presentation = false;
        s.autopilot = true;
        s.playerHero = hero;
        s.playerLevel = level;
        s.matchTime = 20;
        ASSERT_TRUE(SetUpArenaTest(world, s));
        ArenaManager* am = ArenaManager::Instance();
        ASSERT_NE(am, nullptr);
        for (int i = 0; i < 120 && !am->gameStarted(); ++i) {
            world.Frame(1.0 / 60);
        }
        ASSERT_TRUE(am->gameStarted()) << "no tutorial holds a simulated match";
        world.Frame(1.0 / 60);
        Character* player = am->playerCharacter.get();
        ASSERT_NE(player, nullptr);
        const HeroDef& def = content->heroes[static_cast<size_t>(hero)];
        EXPECT_EQ(player->gameObject().name(), def.name);
        ASSERT_NE(player->characterStat.get(), nullptr);
        EXPECT_EQ(player->characterStat->maxHealth, def.maxHealths[static_cast<size_t>(level - 1)]) << def.name;
        EXPECT_EQ(player->characterStat->damage, def.damages[static_cast<size_t>(level - 1)]) << def.name;
        AIController* brain = am->AITeams[static_cast<size_t>(am->playerTeam)][0].get();
        ASSERT_NE(brain, nullptr) << "the player's slot is driven by a brain";
        EXPECT_TRUE(brain->keepIdentity);
        EXPECT_EQ(brain->character.get(), player);
        EXPECT_EQ(am->AITeams[static_cast<size_t>((am->playerTeam + 1) % 3)][0]->keepIdentity, false);
    }
}

// A tiny run through the command line's entry: a valid report and a chart.
TEST(Balance, ATinyRunWritesAValidReportAndChart) {
    test::TempDir dir;
    Options opt;
    opt.headless = true;
    opt.balance = true;
    opt.matches = 1;
    opt.heroes = {2, 6};
    opt.levels = {3};
    opt.matchTime = 6;
    opt.seed = 9;
    opt.outDir = dir.File("report"); // made when missing
    ASSERT_EQ(RunBalanceHeadless(opt), 0);

    nlohmann::json j = nlohmann::json::parse(ReadAll(dir.File("report/balance.json")));
    EXPECT_EQ(j["parameters"]["matchesPerHeroAndLevel"], 1);
    EXPECT_EQ(j["parameters"]["seed"], 9);
    EXPECT_EQ(j["parameters"]["matchSeconds"], 6);
    EXPECT_EQ(j["parameters"]["levels"], nlohmann::json::array({3}));
    EXPECT_NE(j["win"].get<std::string>().find("ranks first"), std::string::npos);
    EXPECT_EQ(j["contentVersion"].get<std::string>().rfind("fnv1a64:", 0), 0u);
    ASSERT_EQ(j["heroes"].size(), 2u);
    EXPECT_EQ(j["heroes"][0]["id"], 2);
    EXPECT_EQ(j["heroes"][1]["id"], 6);
    for (const auto& hero : j["heroes"]) {
        ASSERT_EQ(hero["levels"].size(), 1u);
        const auto& cell = hero["levels"][0];
        EXPECT_EQ(cell["level"], 3);
        EXPECT_EQ(cell["matches"], 1);
        double rate = cell["winRate"];
        EXPECT_EQ(rate, cell["wins"].get<double>());
        EXPECT_LE(cell["winRateLow"].get<double>(), rate);
        EXPECT_GE(cell["winRateHigh"].get<double>(), rate);
        for (const char* key : {"damagePerMinute", "killsPerMinute", "downsPerMinute", "cagedSecondsPerMatch"}) {
            EXPECT_GE(cell[key].get<double>(), 0) << key;
        }
        EXPECT_LE(cell["cagedShare"].get<double>(), 1.0);
    }
    ASSERT_EQ(j["matches"].size(), 2u);
    EXPECT_EQ(j["matches"][1]["hero"], 6);
    EXPECT_EQ(j["matches"][1]["seed"], 9);
    EXPECT_EQ(j["timing"]["jobs"], 1);

    std::string svg = ReadAll(dir.File("report/balance.svg"));
    EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
    EXPECT_EQ(XmlProblem(svg), "");
    auto content = LoadContentTables(ContentDir());
    ASSERT_TRUE(content.has_value());
    EXPECT_NE(svg.find(">" + content->heroes[2].name + "</text>"), std::string::npos);
    EXPECT_NE(svg.find(">" + content->heroes[6].name + "</text>"), std::string::npos);
    EXPECT_NE(svg.find("1 matches per bar, seeds 9 to 9"), std::string::npos);
}

// Names from the content files reach the chart escaped; bars stay inside the plot at
// 0 % and 100 %.
TEST(Balance, TheChartEscapesNamesAndKeepsBarsInThePlot) {
    BalanceReport r;
    r.settings.matches = 4;
    r.settings.seed = 3;
    r.settings.heroes = {0, 1};
    r.settings.levels = {1, 2};
    r.heroNames = {"Bolt & <Co>", "O'Neil \"Q\""};
    r.matchTime = 60;
    for (int h : r.settings.heroes) {
        for (int l : r.settings.levels) {
            BalanceCell c;
            c.hero = h;
            c.level = l;
            c.matches = 4;
            c.wins = h == 0 ? 0 : 4;
            c.winRate = c.wins / 4.0;
            c.interval = WilsonInterval(c.wins, 4);
            r.cells.push_back(c);
        }
    }
    std::string svg = BalanceSvg(r);
    EXPECT_EQ(XmlProblem(svg), "");
    EXPECT_NE(svg.find("Bolt &amp; &lt;Co&gt;"), std::string::npos);
    EXPECT_NE(svg.find("O&apos;Neil &quot;Q&quot;"), std::string::npos);
    // Every bar's top and bottom lie between the plot's top (96) and its floor (504).
    static const std::regex bar(
        R"re(<rect x="[-0-9.]+" y="([-0-9.]+)" width="[-0-9.]+" height="([-0-9.]+)" fill="#[0-9a-f]{6}"><title>)re");
    int bars = 0;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), bar); it != std::sregex_iterator(); ++it) {
        double y = std::stod((*it)[1]);
        double h = std::stod((*it)[2]);
        EXPECT_GE(y, 96 - 1e-6);
        EXPECT_GE(h, 0);
        EXPECT_LE(y + h, 504 + 1e-6);
        ++bars;
    }
    EXPECT_EQ(bars, 4);
}

TEST(Balance, BadSettingsAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        std::vector<int> heroes;
        std::vector<int> levels;
        int matches;
        std::string error;
    };
    const Case cases[] = {
        {{0, 42}, {}, 1, "there is no hero 42"},
        {{-1}, {}, 1, "there is no hero -1"},
        {{0}, {4}, 1, "there is no level 4"},
        {{0}, {1}, 0, "at least one match"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        BalanceSettings s;
        s.heroes = c.heroes;
        s.levels = c.levels;
        s.matches = c.matches;
        BalanceReport r = RunBalance(s);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        EXPECT_TRUE(r.matches.empty()) << c.error;

        Options opt;
        opt.matches = c.matches;
        opt.heroes = c.heroes;
        opt.levels = c.levels;
        opt.outDir = dir.path();
        EXPECT_EQ(RunBalanceHeadless(opt), 1) << c.error;
        EXPECT_FALSE(std::filesystem::exists(dir.File("balance.json"))) << c.error;
        EXPECT_FALSE(std::filesystem::exists(dir.File("balance.svg"))) << c.error;
    }
}

// Each match lives in its own world on whichever thread takes it: one thread or three,
// the report is the same, match by match.
TEST(Balance, TheReportDoesNotDependOnTheThreadCount) {
    BalanceSettings s;
    s.matches = 2;
    s.seed = 21;
    s.heroes = {0, 4, 8};
    s.levels = {1, 3};
    s.matchTime = 8;
    // Three threads first: they fill the process-wide caches together, as a fresh run does.
    s.jobs = 3;
    BalanceReport three = RunBalance(s);
    s.jobs = 1;
    BalanceReport one = RunBalance(s);
    ASSERT_EQ(one.error, "");
    ASSERT_EQ(three.error, "");
    EXPECT_EQ(WithoutTiming(BalanceJson(one)), WithoutTiming(BalanceJson(three)));
    EXPECT_EQ(nlohmann::json::parse(BalanceJson(three))["timing"]["jobs"], 3);
    // The matches are real and differ: not every match ends in the same state.
    std::set<uint64_t> hashes;
    for (const BalanceMatch& m : three.matches) {
        hashes.insert(m.stateHash);
        EXPECT_LE(m.caged, m.seconds);
        if (m.downs == 0) {
            EXPECT_EQ(m.caged, 0) << "caged without going down";
        }
        EXPECT_GE(m.seconds, 8 - 1e-6);
        EXPECT_LE(m.seconds, 9.5);
    }
    EXPECT_EQ(hashes.size(), three.matches.size());
}

} // namespace
} // namespace cagebreak::app
