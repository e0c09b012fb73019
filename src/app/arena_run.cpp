/*
 * Plays arena matches by stepping a world in fixed frames of 1/60 s and prints their results. One
 * entry point plays a single match, confirming the tutorial and closing the end banner as a player
 * would; the other plays a series of bots-only matches and adds up team totals and measurements.
 * Each match has its own World, which must be set up before the director is fetched through the
 * static Instance(). Both return 0 on success and 1 when a match cannot be set up or does not end;
 * the series returns 3 when invariants were broken.
 */
#include "app/arena_run.h"

#include "fighter/character.h"
#include "hud/gui_controller.h"
#include "match/arena_manager.h"
#include "match/match_invariants.h"
#include "platform/core/numbers.h"
#include "platform/core/world.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <iostream>

namespace cagebreak::app {

int RunArenaTestHeadless(const Options& opt) {
    WorldOptions wo;
    wo.seed = opt.seed;
    World world(std::move(wo));
    ArenaRunSettings settings;
    settings.matchTime = opt.matchTime;
    settings.navCacheDir = NavCacheDir();
    if (!SetUpArenaTest(world, settings)) {
        std::cerr << "cagebreak: the content tables could not be read (see the log)\n";
        return 1;
    }
    constexpr double kFrame = 1.0 / 60.0;
    ArenaManager* am = ArenaManager::Instance();
    if (am == nullptr) {
        std::cerr << "cagebreak: the arena has no director\n";
        return 1;
    }
    // The match gets 30 s beyond its own length, counted in frames: a 60 s match may take about
    // (60 + 30) * 60 = 5400. Without this limit, a match that never ends would loop forever.
    int64_t limit = static_cast<int64_t>((am->timeOfMatch + 30) / kFrame);
    int64_t frames = 0;
    for (; frames < limit && !am->endGame; ++frames) {
        world.Frame(kFrame);
        // A first match waits behind the tutorial: confirm it as a player would.
        GUIController* hud = am->gUIController.get();
        if (hud != nullptr && hud->tutorialPanel && hud->tutorialPanel->activeSelf()) {
            am->_OKTutorial();
        }
    }
    if (!am->endGame) {
        std::cerr << "cagebreak: the match did not end in time\n";
        return 1;
    }
    // The banner stays up until its control is pressed.
    world.Frame(kFrame);
    am->_SetPanelEndGame();
    // One more frame runs after the press, so the table below is read from the world as it stands
    // after that step.
    world.Frame(kFrame);
    std::cout << "arena test: seed " << opt.seed << ", match " << am->timeOfMatch << " s, " << frames
              << " frames, player team " << am->playerTeam << "\n";
    std::cout << ResultTableText();
    char score[64];
    std::snprintf(score, sizeof score, "player score %s\n", FormatFloat(am->PlayerScore()).c_str());
    std::cout << score;
    return 0;
}

} // namespace cagebreak::app

namespace cagebreak::app {

namespace {

// Sums for one team over the whole series; the team number is the index into the array of these.
// Scores are divided by the number of matches only when printed.
struct TeamTotals {
    int wins = 0;
    double score = 0;
    int kills = 0;
    double damage = 0;
    int downs = 0;
    int revivals = 0;
    int itemsUsed = 0;
};

// Plays one bots-only match to its result table; false when it did not end.
bool PlayBotsOnlyMatch(World& world, ArenaManager& am, int64_t& frames) {
    constexpr double kFrame = 1.0 / 60.0;
    int64_t limit = static_cast<int64_t>((am.timeOfMatch + 30) / kFrame);
    // The caller's counter is reset here and stops with the match, so the two closing frames below
    // are not part of the printed count. After a timeout it equals the limit.
    for (frames = 0; frames < limit && !am.endGame; ++frames) {
        world.Frame(kFrame);
    }
    if (!am.endGame) {
        return false;
    }
    world.Frame(kFrame);
    am._SetPanelEndGame();
    world.Frame(kFrame);
    return true;
}

} // namespace

// Matches are played one after another, and their figures are gathered as each one ends. The first
// match that cannot be set up or finished ends the run at once, without a summary.
int RunBotsOnlyHeadless(const Options& opt) {
    auto wallStart = std::chrono::steady_clock::now();
    std::array<TeamTotals, kNumberTeam> totals{};
    double simulated = 0;
    int64_t checkedFrames = 0;
    int broken = 0;
    int revivals = 0;
    float cageDrift = 0;
    float revivalJump = 0;
    int itemsLost = 0;
    for (int k = 0; k < opt.matches; ++k) {
        // Match k adds k to the base seed: seed 7 with three matches plays 7, 8 and 9. The printed
        // seed lets one match of a series be started on its own.
        uint64_t seed = opt.seed + static_cast<uint64_t>(k);
        WorldOptions wo;
        wo.seed = seed;
        // The world lives for one pass of the loop, so whatever the summary needs must be copied
        // into the totals before the pass ends.
        World world(std::move(wo));
        ArenaRunSettings settings;
        settings.matchTime = opt.matchTime;
        settings.botsOnly = true;
        settings.checkInvariants = opt.checkInvariants;
        settings.presentation = false; // nothing is shown or heard, and nothing of it feeds back
        settings.navCacheDir = NavCacheDir();
        if (!SetUpArenaTest(world, settings)) {
            std::cerr << "cagebreak: the content tables could not be read (see the log)\n";
            return 1;
        }
        ArenaManager* am = ArenaManager::Instance();
        if (am == nullptr) {
            std::cerr << "cagebreak: the arena has no director\n";
            return 1;
        }
        // Watches the match from outside for the summary's measuring line.
        MatchMeasures& measures = world.CreateObject("MatchMeasures").AddComponent<MatchMeasures>();
        // After the match the measures are read through this handle with a null test, not through
        // the reference, in case the object is gone by then.
        Handle<MatchMeasures> watch(&measures);
        int64_t frames = 0;
        if (!PlayBotsOnlyMatch(world, *am, frames)) {
            std::cerr << "cagebreak: match " << k + 1 << " did not end in time\n";
            return 1;
        }
        simulated += world.time().unscaledTime;
        // Without a checker in the world the counters stay at 0, so the run cannot return 3.
        if (MatchInvariants* inv = world.FindObjectOfType<MatchInvariants>(true)) {
            checkedFrames += inv->framesChecked();
            broken += static_cast<int>(inv->violations().size());
            revivals += inv->revivals();
        }
        if (const MatchMeasures* m = watch.get()) {
            // Drift and jump keep the worst value of the series, while lost items add up.
            cageDrift = std::max(cageDrift, m->largestCageDrift());
            revivalJump = std::max(revivalJump, m->largestRevivalJump());
            itemsLost += m->itemsLostWithRobots();
        }
        std::cout << "match " << k + 1 << " of " << opt.matches << ": seed " << seed << ", " << am->timeOfMatch
                  << " s, " << frames << " frames\n";
        std::cout << ResultTableText();
        char hash[40];
        // The fixed width of 16 hex digits keeps the lines of two runs easy to compare. The text
        // needs 11 + 16 + 2 = 29 of the 40 bytes.
        std::snprintf(hash, sizeof hash, "state hash %016llx\n",
                      static_cast<unsigned long long>(MatchStateHash(world)));
        std::cout << hash;
        for (int t = 0; t < kNumberTeam; ++t) {
            TeamTotals& tt = totals[static_cast<size_t>(t)];
            // Each team ranked 1 gets a win, so the wins would exceed the number of matches if
            // teams shared that rank.
            tt.wins += am->rank[static_cast<size_t>(t)] == 1 ? 1 : 0;
            tt.score += am->scores[static_cast<size_t>(t)];
        }
        for (Character* c : world.FindObjectsOfType<Character>(true)) {
            int t = c->info->team;
            // A team number outside the array would index past the totals, so such a character is
            // left out.
            if (t < 0 || t >= kNumberTeam) {
                continue;
            }
            TeamTotals& tt = totals[static_cast<size_t>(t)];
            tt.kills += c->info->kill;
            tt.damage += c->info->damageGive;
            tt.downs += c->info->deathCount;
            tt.revivals += c->info->revivals;
            tt.itemsUsed += c->info->itemsUsed;
        }
    }
    std::cout << "summary over " << opt.matches << " match" << (opt.matches == 1 ? "" : "es") << ":\n";
    char line[200];
    for (int t = 0; t < kNumberTeam; ++t) {
        const TeamTotals& tt = totals[static_cast<size_t>(t)];
        // Damage is cut to a whole number only here, after the summing, so fractions from single
        // characters still count.
        std::snprintf(line, sizeof line,
                      "  team %d: wins %d, average score %s, kills %d, damage %s, downed %d, freed from cages %d, "
                      "items used %d\n",
                      t, tt.wins, FormatFloat(tt.score / opt.matches).c_str(), tt.kills,
                      FormatInt(static_cast<int64_t>(tt.damage)).c_str(), tt.downs, tt.revivals, tt.itemsUsed);
        std::cout << line;
    }
    std::snprintf(line, sizeof line,
                  "largest cage drift %.2f u, largest revival jump %.2f u, items lost with robots %d\n",
                  static_cast<double>(cageDrift), static_cast<double>(revivalJump), itemsLost);
    std::cout << line;
    if (opt.checkInvariants) {
        std::snprintf(line, sizeof line, "invariants: %lld frames checked, %d revivals watched, %d broken\n",
                      static_cast<long long>(checkedFrames), revivals, broken);
        std::cout << line;
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    // The speed is simulated time over wall time: 600 s played in 4 s prints 150 x. The test
    // avoids a division by zero if the clock shows no time passed.
    std::snprintf(line, sizeof line, "simulated %.0f s in %.1f s wall (%.0f x real time)\n", simulated, wall,
                  wall > 0 ? simulated / wall : 0.0);
    std::cout << line;
    // Broken invariants do not stop the series; the remaining matches and the summary still come
    // out before this code reports them.
    return broken == 0 ? 0 : 3;
}

} // namespace cagebreak::app
