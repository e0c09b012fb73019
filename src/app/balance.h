#pragma once
// Balance reports: bots-only matches with a chosen hero at a chosen level in the player's
// slot (on the unattended player's bot brain), the other eleven slots random bots as in a
// normal match. Per hero and level: the win rate with its 95 % Wilson interval, damage,
// kills and downs per minute and the time spent caged, as JSON and as an SVG chart.
//
// Every match plays in a world of its own, on whichever worker thread takes it; its seed
// depends only on its place in the run, so the report is the same for any thread count.

#include "app/options.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cagebreak::app {

struct Interval {
    double low = 0;
    double high = 1;
};

// The Wilson score interval of a proportion `wins` / `n` at normal quantile `z` (1.96 for
// 95 %). Unlike the normal approximation it stays inside [0, 1] and is not zero-wide at
// 0 or n wins. No matches (or wins outside 0..n): the whole of [0, 1].
Interval WilsonInterval(int wins, int n, double z = 1.959963984540054);

struct BalanceSettings {
    int matches = 1;         // per hero and level
    uint64_t seed = 1;       // match k of every hero and level plays seed + k
    int jobs = 1;            // worker threads
    std::vector<int> heroes; // empty: every hero of the content tables
    std::vector<int> levels; // empty: 1, 2, 3
    std::optional<int> matchTime;
};

// One match as the player's slot saw it.
struct BalanceMatch {
    int hero = 0;
    int level = 1;
    uint64_t seed = 0;
    int rank = 0;       // the player's team's rank, 1-3
    bool won = false;   // rank 1 (teams tied for first all rank first)
    int matchTime = 0;  // the match's length as the director set it
    double seconds = 0; // from the start of the match to time-up
    double damage = 0;  // dealt by the player's hero
    int kills = 0;      // fighters it downed
    int downs = 0;      // times it went down
    double caged = 0;   // seconds it spent down (in its cage)
    uint64_t stateHash = 0;
    std::string error; // set when the match could not be played
};

// The matches of one hero at one level, summed up.
struct BalanceCell {
    int hero = 0;
    int level = 1;
    int matches = 0;
    int wins = 0;
    double winRate = 0;
    Interval interval;
    double damagePerMinute = 0;
    double killsPerMinute = 0;
    double downsPerMinute = 0;
    double cagedPerMatch = 0; // seconds
    double cagedShare = 0;    // of the time played
};

struct BalanceReport {
    BalanceSettings settings;           // heroes and levels filled in
    std::vector<std::string> heroNames; // by hero id
    std::string gameVersion;
    std::string contentVersion;
    int matchTime = 0;                 // seconds, as the match director played them
    std::vector<BalanceMatch> matches; // hero by hero, level by level, seed by seed
    std::vector<BalanceCell> cells;    // hero by hero, level by level
    double wallSeconds = 0;
    std::string error; // the run stopped: bad settings, content or a match that did not end
};

// Plays one match windowless to its result table.
BalanceMatch PlayBalanceMatch(int hero, int level, uint64_t seed, std::optional<int> matchTime);

// Plays the whole run on `settings.jobs` threads. `progress` (called under a lock, from any
// worker) hears each finished match: how many are done, of how many, and the match.
BalanceReport RunBalance(const BalanceSettings& settings,
                         const std::function<void(int done, int total, const BalanceMatch&)>& progress = {});

// The report as JSON; everything but the "timing" object depends only on the settings
// other than `jobs`, and on the game and its content.
std::string BalanceJson(const BalanceReport& report);
// The win rates as a bar chart: a group per hero, a shade per level, interval whiskers.
std::string BalanceSvg(const BalanceReport& report);
// A few lines per hero for the terminal.
std::string BalanceSummary(const BalanceReport& report);

// The command line's --balance: plays, writes DIR/balance.json and DIR/balance.svg,
// progress on stderr and the summary on stdout.
int RunBalanceHeadless(const Options& opt);

} // namespace cagebreak::app
