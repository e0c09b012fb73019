#pragma once
// The cagebreak command line.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cagebreak::app {

struct Options {
    bool help = false;
    bool version = false;
    bool headless = false;
    bool demo = false;            // the engine's media demo scene
    bool arenaTest = false;       // the arena on its own, without sign-in
    bool autoConfirm = false;     // confirm the tutorial and the end banner by themselves
    std::optional<int> matchTime; // seconds; overrides the tuning value in the test arena
    bool botsOnly = false;        // every slot a bot, the player's too
    int matches = 1;              // bots-only matches to play (headless)
    bool balance = false;         // balance report: --matches per hero and level
    int jobs = 1;                 // balance report: threads, one world each
    std::string outDir = ".";     // balance report: where balance.json and .svg go
    std::vector<int> heroes;      // balance report: hero ids to play (empty: all)
    std::vector<int> levels;      // balance report: levels to play (empty: 1-3)
    std::string backend;          // the back-end's URL; empty: the embedded one
    bool checkInvariants = false; // check the match rules every frame (bots-only runs)
    bool touch = false;           // the mouse acts as a finger (touch controls)
    bool colorBlind = false;      // the colour-blind friendly team palette, whatever is stored
    bool fullscreen = false;
    int windowWidth = 1280; // --window WxH
    int windowHeight = 720;
    bool autoplay = false;      // an unattended player plays the whole loop through the UI
    std::string screenshotDir;  // with --autoplay in a window: DIR/NAME.png per screen
    bool devAccount = false;    // sign in as the shared development account
    std::optional<int> quality; // 0-5, clamped
    uint64_t seed = 1;
    std::optional<int64_t> frames;
    std::optional<double> seconds;
    std::string screenshot;
    std::string record; // --record FILE: the test-arena match's recording
    std::string replay; // --replay FILE
    std::string error;  // set when the command line is invalid
};

Options ParseOptions(const std::vector<std::string>& args);
std::string HelpText();

// Where the app keeps what it can make again (built navigation meshes): the data
// folder's cache.
std::string NavCacheDir();

} // namespace cagebreak::app
