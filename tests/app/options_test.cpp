// The command line: each option's value is checked and taken, refusals name the option and
// the value, and the help lists every option the parser knows.

#include "app/options.h"

#include <gtest/gtest.h>

namespace cagebreak::app {
namespace {

// All options go through one ParseOptions call, so an option that took one token too many or too
// few would shift those after it and show up as an error or a wrong field. The short form -h
// stands last, which also shows that parsing reaches the end of the list.
TEST(Options, ValuesAreCheckedAndTaken) {
    Options o = ParseOptions({"--headless", "--bots-only", "--matches", "3", "--match-time", "40", "--seed", "9",
                              "--quality", "9", "--window", "800x600", "--seconds", "2.5", "--backend",
                              "http://127.0.0.1:8080", "--screenshot", "out.png", "-h"});
    EXPECT_EQ(o.error, "");
    EXPECT_TRUE(o.headless && o.botsOnly && o.help);
    EXPECT_EQ(o.matches, 3);
    EXPECT_EQ(o.matchTime, 40);
    EXPECT_EQ(o.seed, 9u);
    // Unlike --matches or --jobs, a quality out of range is no error: 9 comes back as 5 and
    // o.error stays empty.
    EXPECT_EQ(o.quality, 5); // clamped
    EXPECT_EQ(o.windowWidth, 800);
    EXPECT_EQ(o.windowHeight, 600);
    EXPECT_EQ(o.seconds, 2.5);
    EXPECT_EQ(o.backend, "http://127.0.0.1:8080");
    EXPECT_EQ(o.screenshot, "out.png");

    Options b = ParseOptions({"--balance", "--jobs", "6", "--out", "report", "--heroes", "7,0,3", "--levels", "3"});
    EXPECT_EQ(b.error, "");
    EXPECT_TRUE(b.balance);
    EXPECT_EQ(b.jobs, 6);
    EXPECT_EQ(b.outDir, "report");
    // The ids keep the order they were typed in, not sorted, and 0 counts as a real hero id.
    EXPECT_EQ(b.heroes, (std::vector<int>{7, 0, 3}));
    EXPECT_EQ(b.levels, (std::vector<int>{3}));
}

// Messages are compared whole, so a change of wording or of a range in the parser must be repeated
// here.
TEST(Options, RefusalsNameTheOptionAndTheValue) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Several values would slip past a looser check. Read as a floating number, 1e3 is 1000 and
    // lies within 1 to 3600; nan is not below 0, as comparisons with it are false; "2," ends in an
    // empty item; and --frames is the last token, with nothing after it to take.
    const Case cases[] = {
        {{"--matches", "0"}, "--matches takes a whole number from 1 to 100000, not '0'"},
        {{"--match-time", "1e3"}, "--match-time takes whole seconds from 1 to 3600, not '1e3'"},
        {{"--seed", "-1"}, "--seed takes a whole number 0 or more, not '-1'"},
        {{"--window", "100x100"}, "--window takes a size like 1280x720 (320x240 to 7680x4320), not '100x100'"},
        {{"--backend", "ftp://x"}, "--backend takes an http:// or https:// URL, not 'ftp://x'"},
        {{"--seconds", "nan"}, "--seconds takes a number 0 or more, not 'nan'"},
        {{"--frames"}, "--frames needs a value"},
        {{"--jobs", "0"}, "--jobs takes a whole number from 1 to 64, not '0'"},
        {{"--heroes", "1,1"}, "--heroes takes distinct hero ids 0-99 separated by commas, not '1,1'"},
        {{"--heroes", "2,"}, "--heroes takes distinct hero ids 0-99 separated by commas, not '2,'"},
        {{"--levels", "0,3"}, "--levels takes distinct levels 1-3 separated by commas, not '0,3'"},
        {{"--out", ""}, "--out takes a folder, not ''"},
        {{"--fly"}, "unknown option '--fly' (see --help)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseOptions(c.args).error, c.error) << c.args[0];
    }
}

// The names are listed by hand, so a new option has to be added here to be covered.
TEST(Options, TheHelpListsEveryOptionTheParserTakes) {
    std::string help = HelpText();
    for (const char* name :
         {"--help",         "--version",    "--headless",       "--demo",        "--arena-test",
          "--auto-confirm", "--match-time", "--backend",        "--bots-only",   "--check-invariants",
          "--matches",      "--autoplay",   "--screenshot-dir", "--dev-account", "--touch",
          "--colorblind",   "--quality",    "--fullscreen",     "--window",      "--seed",
          "--frames",       "--seconds",    "--screenshot",     "--balance",     "--jobs",
          "--out",          "--heroes",     "--levels"}) {
        // The space after the name matters: without it, --screenshot would be found inside
        // --screenshot-dir.
        EXPECT_NE(help.find(std::string("  ") + name + " "), std::string::npos) << name;
        // The value 1 doesn't suit every option, --window for one. Other errors are therefore
        // accepted, and just the "unknown option" message fails.
        EXPECT_NE(ParseOptions({name, "1"}).error, "unknown option '" + std::string(name) + "' (see --help)") << name;
    }
}

} // namespace
} // namespace cagebreak::app
