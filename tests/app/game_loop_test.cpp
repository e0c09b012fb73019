// The whole loop, windowless, against the real embedded back-end: the unattended player
// signs a new device in through the name form, picks a first hero, takes the gifts,
// shops, plays a match and takes its coins; a second run on the same data folder signs
// straight in and finds the first run's profile.

#include "app/game_run.h"
#include "platform/core/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace cagebreak::app {
namespace {

struct LoopRun {
    int code = -1;
    std::vector<std::string> screens;
    std::string profile;
    std::string output;
};

LoopRun Play(uint64_t seed) {
    Options opt;
    opt.headless = true;
    opt.autoplay = true;
    opt.seed = seed;
    std::ostringstream out;
    LoopRun r;
    r.code = RunGameHeadless(opt, out);
    r.output = out.str();
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("screen: ", 0) == 0) {
            r.screens.push_back(line.substr(8));
        } else if (line.rfind("profile: ", 0) == 0) {
            r.profile = line;
        }
    }
    return r;
}

int Field(const std::string& profile, const std::string& key) {
    std::smatch m;
    std::regex re(key + "=(-?[0-9]+)");
    return std::regex_search(profile, m, re) ? std::stoi(m[1]) : -1;
}

// A data folder of its own (a fixed name would be shared by two runs at once).
class GameLoop : public ::testing::Test {
protected:
    GameLoop() {
        if (const char* was = std::getenv("CAGEBREAK_DATA_DIR")) {
            previous = was;
        }
        setenv("CAGEBREAK_DATA_DIR", dir.path().c_str(), 1);
    }
    ~GameLoop() override {
        if (previous) {
            setenv("CAGEBREAK_DATA_DIR", previous->c_str(), 1);
        } else {
            unsetenv("CAGEBREAK_DATA_DIR");
        }
    }
    test::TempDir dir;
    std::optional<std::string> previous;
};

TEST_F(GameLoop, ANewDeviceThenAReturningOne) {
    LoopRun first = Play(7);
    ASSERT_EQ(first.code, 0) << first.output;
    // After the name, the cover shows again while the new profile loads.
    const std::vector<std::string> firstScreens = {"sign-in",    "name-form", "sign-in",  "first-hero", "home",
                                                   "shop",       "home",      "matching", "arena",      "results",
                                                   "coin-panel", "results",   "sign-in",  "home"};
    EXPECT_EQ(first.screens, firstScreens) << first.output;
    ASSERT_FALSE(first.profile.empty()) << first.output;
    EXPECT_EQ(Field(first.profile, "matchs"), 1);
    // The welcome gift and at least the smallest match reward, less what the shop took.
    EXPECT_GE(Field(first.profile, "coin"), 10) << first.profile;
    // The daily reward of the first day.
    EXPECT_GE(Field(first.profile, "diamond"), 1) << first.profile;

    LoopRun second = Play(8);
    ASSERT_EQ(second.code, 0) << second.output;
    const std::vector<std::string> secondScreens = {"sign-in", "home",       "shop",    "home",    "matching", "arena",
                                                    "results", "coin-panel", "results", "sign-in", "home"};
    EXPECT_EQ(second.screens, secondScreens) << second.output;
    EXPECT_EQ(Field(second.profile, "matchs"), 2) << second.profile;
    // Signed straight in: the same day pays no second daily reward, and the match paid.
    EXPECT_EQ(Field(second.profile, "diamond"), Field(first.profile, "diamond")) << second.profile;
    EXPECT_GE(Field(second.profile, "coin"), Field(first.profile, "coin") + 10 - 800) << second.profile;
}

} // namespace
} // namespace cagebreak::app
