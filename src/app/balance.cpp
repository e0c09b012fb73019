/*
 * Measures how often each hero wins at each level by playing seeded bot matches, and reports it as
 * JSON, an SVG chart and a text table. RunBalance checks the settings, lists the matches and lets
 * worker threads fill in one entry each through PlayBalanceMatch; SumUp then folds the entries
 * into one cell per hero and level. The three writers only read the finished report. Errors travel
 * as text, from a match to the report and from there to the exit code.
 */
#include "app/balance.h"

#include "app/options.h"
#include "fighter/character.h"
#include "match/arena_manager.h"
#include "platform/core/fnv.h"
#include "platform/core/log.h"
#include "platform/core/numbers.h"
#include "platform/core/world.h"
#include "scenes/arena_session.h"
#include "scenes/hero_table.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

namespace cagebreak::app {

// For 5 wins in 10 with z = 1.96, the centre is 0.5 and the half width about 0.263, giving roughly
// 0.237 to 0.763. More matches narrow the interval.
Interval WilsonInterval(int wins, int n, double z) {
    // No matches, or counts that cannot be, say nothing about the rate: the answer is the whole
    // range, and the division below is avoided.
    if (n <= 0 || wins < 0 || wins > n) {
        return Interval{0, 1};
    }
    double nd = n;
    double p = wins / nd;
    double z2 = z * z;
    double centre = (p + z2 / (2 * nd)) / (1 + z2 / nd);
    // With 0 wins in 10, centre and half are both about 0.139, so the interval runs from 0 to
    // about 0.278. The z2 term keeps it from shrinking to zero width when p is 0 or 1.
    double half = z / (1 + z2 / nd) * std::sqrt(p * (1 - p) / nd + z2 / (4 * nd * nd));
    // The bounds are exact at 0 and n wins; rounding must not push them past [0, 1].
    return Interval{wins == 0 ? 0.0 : std::max(0.0, centre - half), wins == n ? 1.0 : std::min(1.0, centre + half)};
}

namespace {

// The fixed step of simulated time, so a match does not depend on how fast the machine runs it.
constexpr double kFrame = 1.0 / 60.0;

// Sixteen digits with leading zeros. The JSON carries hashes as text, since readers that keep
// numbers as doubles lose digits above 2^53.
std::string Hex(uint64_t v) {
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// FNV-1a over the content files' names and bytes: equal when the tables are equal.
std::string ContentVersion(const std::string& dir) {
    uint64_t h = kFnvBasis;
    auto mix = [&h](std::string_view bytes) { h = Fnv1a(bytes, h); };
    // The order is part of the result, because each hash continues from the one before. A file
    // that cannot be opened adds nothing, not even its name, so it differs from an empty file.
    for (const char* name : {"heroes.json", "robots.json", "title_data.json"}) {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        if (!in) {
            continue;
        }
        std::ostringstream bytes;
        bytes << in.rdbuf();
        mix(name);
        mix(bytes.str());
    }
    return "fnv1a64:" + Hex(h);
}

// Readable decimals: the shortest form of the value at 4 places.
double Round4(double v) {
    // 0.66667 becomes 6666.7, then 6667, then 0.6667.
    return std::round(v * 1e4) / 1e4;
}

std::string Percent(double v) {
    char text[16];
    std::snprintf(text, sizeof text, "%.0f%%", v * 100);
    return text;
}

// One pass over the input, so the ampersands it writes are not escaped again: "a<b" becomes
// "a&lt;b".
std::string EscapeXml(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Adds up the matches of one hero at one level. Rates come from the totals, not from averaging
// each match's rate: 6 kills in three matches of 60 s are 6 / 3 minutes = 2 per minute.
BalanceCell SumUp(int hero, int level, const std::vector<BalanceMatch>& matches) {
    BalanceCell cell;
    cell.hero = hero;
    cell.level = level;
    double seconds = 0;
    double damage = 0;
    double caged = 0;
    int kills = 0;
    int downs = 0;
    for (const BalanceMatch& m : matches) {
        if (m.hero != hero || m.level != level) {
            continue;
        }
        ++cell.matches;
        cell.wins += m.won ? 1 : 0;
        seconds += m.seconds;
        damage += m.damage;
        kills += m.kills;
        downs += m.downs;
        caged += m.caged;
    }
    // Without matches the cell keeps its defaults, and the divisions below are not reached.
    if (cell.matches == 0) {
        return cell;
    }
    cell.winRate = static_cast<double>(cell.wins) / cell.matches;
    cell.interval = WilsonInterval(cell.wins, cell.matches);
    double minutes = seconds / 60;
    // Matches can end with no time played; the per-minute figures and the caged share then stay at
    // their defaults.
    if (minutes > 0) {
        cell.damagePerMinute = damage / minutes;
        cell.killsPerMinute = kills / minutes;
        cell.downsPerMinute = downs / minutes;
        // A share of the time played, while cagedPerMatch is in seconds: 18 s caged in three
        // matches of 60 s are a share of 0.1 and 6 s per match.
        cell.cagedShare = caged / seconds;
    }
    cell.cagedPerMatch = caged / cell.matches;
    return cell;
}

// An id outside the name list still gets a label, such as "hero 42".
std::string HeroName(const BalanceReport& r, int hero) {
    return hero >= 0 && static_cast<size_t>(hero) < r.heroNames.size() ? r.heroNames[static_cast<size_t>(hero)]
                                                                       : "hero " + FormatInt(hero);
}

} // namespace

// Builds a world of its own from the seed, runs it frame by frame until the director ends the
// match, then reads the result off the player's hero. On failure, error is set and the result
// fields are not filled in.
BalanceMatch PlayBalanceMatch(int hero, int level, uint64_t seed, std::optional<int> matchTime) {
    BalanceMatch m;
    m.hero = hero;
    m.level = level;
    m.seed = seed;
    WorldOptions wo;
    wo.seed = seed;
    // Must live until the return: the director and the characters read below belong to it.
    World world(std::move(wo));
    ArenaRunSettings settings;
    settings.matchTime = matchTime;
    settings.autopilot = true;     // the chosen hero in the player's slot, on a bot brain
    settings.presentation = false; // nothing is shown or heard, and nothing of it feeds back
    settings.playerHero = hero;
    settings.playerLevel = level;
    settings.navCacheDir = NavCacheDir();
    if (!SetUpArenaTest(world, settings)) {
        m.error = "the content tables could not be read (see the log)";
        return m;
    }
    ArenaManager* am = ArenaManager::Instance();
    if (am == nullptr) {
        m.error = "the arena has no director";
        return m;
    }
    // The match length plus 30 s of slack, in frames: 120 s gives about 150 * 60 = 9000. Frames
    // before the start count too, so a match that never starts also stops here.
    int64_t limit = static_cast<int64_t>((am->timeOfMatch + 30) / kFrame);
    int64_t played = 0;
    int64_t caged = 0;
    for (int64_t frame = 0; frame < limit && !am->endGame; ++frame) {
        world.Frame(kFrame);
        // Frames before the start and the one that ends the match are left out, so the rates cover
        // play time only.
        if (!am->gameStarted() || am->endGame) {
            continue;
        }
        ++played;
        // A missing hero counts as not caged here; the check after the match turns it into an
        // error if it is still missing then.
        if (const Character* player = am->playerCharacter.get(); player != nullptr && player->death) {
            ++caged;
        }
    }
    if (!am->endGame) {
        m.error = "the match did not end in time";
        return m;
    }
    world.Frame(kFrame);
    // The rank is read only after this call.
    am->_SetPanelEndGame();
    const Character* player = am->playerCharacter.get();
    // The team is used as an index into rank just below, so it must lie in 0 to kNumberTeam - 1.
    if (player == nullptr || player->info->team < 0 || player->info->team >= kNumberTeam) {
        m.error = "the player's hero is missing at the end";
        return m;
    }
    m.rank = am->rank[static_cast<size_t>(player->info->team)];
    m.won = m.rank == 1;
    m.matchTime = am->timeOfMatch;
    // Whole frames are counted and multiplied once, which avoids the rounding of a running sum:
    // 7200 frames are 120 s.
    m.seconds = static_cast<double>(played) * kFrame;
    m.caged = static_cast<double>(caged) * kFrame;
    m.damage = player->info->damageGive;
    m.kills = player->info->kill;
    m.downs = player->info->deathCount;
    m.stateHash = MatchStateHash(world);
    return m;
}

// Works in stages: read the tables, fill in and check the settings, list the matches, play them on
// threads, then sum them up. Any failure returns early with report.error set, so callers must test
// that before using the cells.
BalanceReport RunBalance(const BalanceSettings& settings,
                         const std::function<void(int done, int total, const BalanceMatch&)>& progress) {
    // Taken first, so the wall time includes reading the tables.
    auto wallStart = std::chrono::steady_clock::now();
    BalanceReport report;
    report.settings = settings;
    report.gameVersion = CAGEBREAK_VERSION;
    std::string dir = ContentDir();
    report.contentVersion = ContentVersion(dir);
    auto content = LoadContentTables(dir);
    if (!content) {
        report.error = "the content tables could not be read (see the log)";
        return report;
    }
    for (const HeroDef& h : content->heroes) {
        report.heroNames.push_back(h.name);
    }
    // A reference to the report's copy: the defaults filled in below show up in the report, and
    // the caller's settings stay as they were.
    BalanceSettings& s = report.settings;
    int heroCount = static_cast<int>(content->heroes.size());
    // An empty list means every hero, as an empty level list means levels 1 to 3.
    if (s.heroes.empty()) {
        for (int h = 0; h < heroCount; ++h) {
            s.heroes.push_back(h);
        }
    }
    if (s.levels.empty()) {
        s.levels = {1, 2, 3};
    }
    // Checked before any match is played, so a wrong id does not cost a long run.
    for (int h : s.heroes) {
        if (h < 0 || h >= heroCount) {
            report.error =
                "there is no hero " + FormatInt(h) + " (the heroes are 0 to " + FormatInt(heroCount - 1) + ")";
            return report;
        }
    }
    for (int l : s.levels) {
        if (l < 1 || l > 3) {
            report.error = "there is no level " + FormatInt(l) + " (the levels are 1 to 3)";
            return report;
        }
    }
    // The checks on both numbers also keep the seed range and the thread count below meaningful.
    if (s.matches < 1 || s.jobs < 1) {
        report.error = "a run needs at least one match and one thread";
        return report;
    }

    // Heroes 0 and 1, levels 1 and 2, 3 matches and seed 10 make 12 entries, and each pair plays
    // seeds 10, 11 and 12. Sharing the seeds lets heroes be compared on the same set. The list
    // order is fixed here, whichever thread plays an entry.
    for (int h : s.heroes) {
        for (int l : s.levels) {
            for (int k = 0; k < s.matches; ++k) {
                BalanceMatch m;
                m.hero = h;
                m.level = l;
                m.seed = s.seed + static_cast<uint64_t>(k);
                report.matches.push_back(m);
            }
        }
    }
    // Workers take the next match in order; each writes only its own entry.
    std::atomic<size_t> next{0};
    // Guards done and the progress callback, not the entries. The list must not grow while the
    // workers run, as they hold references into it.
    std::mutex progressMutex;
    int done = 0;
    int total = static_cast<int>(report.matches.size());
    auto work = [&] {
        // The atomic increment gives each index to one worker only; a worker stops when its index
        // is past the end.
        for (size_t i = next++; i < report.matches.size(); i = next++) {
            BalanceMatch& m = report.matches[i];
            m = PlayBalanceMatch(m.hero, m.level, m.seed, s.matchTime);
            // Held during the callback, so calls never overlap and done rises by one each time.
            // They come in the order matches finish, not in list order.
            std::lock_guard lock(progressMutex);
            ++done;
            if (progress) {
                progress(done, total, m);
            }
        }
    };
    {
        std::vector<std::jthread> helpers;
        // This thread works too, so there is one helper fewer than jobs, and never more threads
        // than matches: 8 jobs for 3 matches start 2 helpers.
        for (int j = 1; j < std::min(s.jobs, total); ++j) {
            helpers.emplace_back(work);
        }
        // The helpers join when the block closes, so the entries are complete before they are read
        // below.
        work();
    }
    // One failed match fails the run, but only after the others have been played. The first in
    // list order is named, so the message does not depend on thread timing.
    for (const BalanceMatch& m : report.matches) {
        if (!m.error.empty()) {
            report.error = HeroName(report, m.hero) + " at level " + FormatInt(m.level) + ", seed " +
                           std::to_string(m.seed) + ": " + m.error;
            return report;
        }
    }
    // The length actually played, which the settings may have left open; it is taken from the
    // first match.
    report.matchTime = report.matches.empty() ? 0 : report.matches.front().matchTime;
    for (int h : s.heroes) {
        for (int l : s.levels) {
            report.cells.push_back(SumUp(h, l, report.matches));
        }
    }
    report.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    return report;
}

// Apart from the timing block, the text depends on the settings, the versions and the match
// results, so two runs can be compared by their files.
std::string BalanceJson(const BalanceReport& r) {
    using Json = nlohmann::ordered_json;
    // The ordered type writes keys in the order they are added here instead of sorting them.
    Json j;
    j["report"] = "cagebreak balance";
    j["gameVersion"] = r.gameVersion;
    j["contentVersion"] = r.contentVersion;
    j["parameters"] = {
        {"matchesPerHeroAndLevel", r.settings.matches},
        {"seed", r.settings.seed},
        {"seeds", "match k (from 0) of every hero and level plays seed + k"},
        {"matchSeconds", r.matchTime},
        {"heroes", r.settings.heroes},
        {"levels", r.settings.levels},
        {"playerSlot", "the hero at the level in the player's slot, driven by the unattended player's bot brain; "
                       "the other eleven slots are random bots as in a normal match"},
    };
    j["win"] = "the player's team ranks first when the match ends, as the match director ranks the teams "
               "(teams tied for first all rank first)";
    j["interval"] = "Wilson score interval of the win rate, 95 % (z = 1.96)";
    j["perMinute"] = "per minute of match time played, from the start to time-up";
    Json heroes = Json::array();
    // Goes through the heroes in settings order and gathers their cells under each one, with names
    // looked up by id.
    for (int h : r.settings.heroes) {
        Json levels = Json::array();
        for (const BalanceCell& c : r.cells) {
            if (c.hero != h) {
                continue;
            }
            levels.push_back({
                {"level", c.level},
                {"matches", c.matches},
                {"wins", c.wins},
                {"winRate", Round4(c.winRate)},
                {"winRateLow", Round4(c.interval.low)},
                {"winRateHigh", Round4(c.interval.high)},
                {"damagePerMinute", Round4(c.damagePerMinute)},
                {"killsPerMinute", Round4(c.killsPerMinute)},
                {"downsPerMinute", Round4(c.downsPerMinute)},
                {"cagedSecondsPerMatch", Round4(c.cagedPerMatch)},
                {"cagedShare", Round4(c.cagedShare)},
            });
        }
        heroes.push_back({{"id", h}, {"name", HeroName(r, h)}, {"levels", std::move(levels)}});
    }
    j["heroes"] = std::move(heroes);
    Json matches = Json::array();
    for (const BalanceMatch& m : r.matches) {
        matches.push_back({
            {"hero", m.hero},
            {"level", m.level},
            {"seed", m.seed},
            {"rank", m.rank},
            {"won", m.won},
            {"damage", Round4(m.damage)},
            {"kills", m.kills},
            {"downs", m.downs},
            {"cagedSeconds", Round4(m.caged)},
            {"stateHash", Hex(m.stateHash)},
        });
    }
    j["matches"] = std::move(matches);
    // A run with no measured time reports 0 instead of dividing by it.
    double perSecond = r.wallSeconds > 0 ? static_cast<double>(r.matches.size()) / r.wallSeconds : 0.0;
    // The only part that depends on the machine and the thread count.
    j["timing"] = {
        {"jobs", r.settings.jobs},
        {"wallSeconds", Round4(r.wallSeconds)},
        {"matchesPerSecond", Round4(perSecond)},
    };
    return j.dump(2) + "\n";
}

// Draws a group of bars per hero and a bar per level, each with its interval as a whisker. Later
// shapes cover earlier ones, so the grid comes first and the reference lines after the bars.
std::string BalanceSvg(const BalanceReport& r) {
    // Layout in pixels: a title block, the plot, hero names and the legend under it.
    const double width = 1120;
    const double height = 600;
    const double left = 70;
    const double right = 24;
    const double top = 96;
    const double bottom = 96;
    // The plot is 1120 - 70 - 24 = 1026 wide and 600 - 96 - 96 = 408 high, with the 0 % line at y
    // = 504.
    const double plotW = width - left - right;
    const double plotH = height - top - bottom;
    const std::vector<int>& heroes = r.settings.heroes;
    const std::vector<int>& levels = r.settings.levels;

    double highest = 0;
    double meanRate = 0;
    int cells = 0;
    for (const BalanceCell& c : r.cells) {
        highest = std::max(highest, c.interval.high);
        // A plain mean of the bars, which is fair because each cell plays the same number of
        // matches.
        meanRate += c.winRate;
        ++cells;
    }
    meanRate = cells > 0 ? meanRate / cells : 0;
    // The axis ends at the next 10 % above every whisker (at least 50 %): room to compare
    // without stretching small differences.
    double axisTop = std::clamp(std::ceil(highest * 10 - 1e-9) / 10, 0.5, 1.0);
    // SVG's y grows downward, so a higher rate gives a smaller y: with the axis ending at 0.5, a
    // rate of 0.25 lands at 96 + 408 * 0.5 = 300. The axis top comes from the highest whisker:
    // 0.62 gives 0.7, and the 1e-9 keeps rounding noise on an exact 0.7 from giving 0.8.
    auto y = [&](double rate) { return top + plotH * (1 - rate / axisTop); };
    // Light to dark: the higher the level, the darker the bar.
    const char* shades[3] = {"#9ecae1", "#4292c6", "#08519c"};
    // The clamp keeps the index within the three shades.
    auto shade = [&](int level) { return shades[std::clamp(level, 1, 3) - 1]; };

    std::ostringstream out;
    char buf[512];
    // One call writes at most 511 characters and cuts off the rest, so long output is split over
    // several calls. The text is a printf format: a literal percent sign is written twice.
    auto put = [&](const char* fmt, auto... args) {
        std::snprintf(buf, sizeof buf, fmt, args...);
        out << buf;
    };
    put("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
        "font-family=\"DejaVu Sans, Arial, sans-serif\">\n",
        width, height, width, height);
    put("<rect width=\"%.0f\" height=\"%.0f\" fill=\"#ffffff\"/>\n", width, height);
    put("<text x=\"%.0f\" y=\"34\" font-size=\"22\" font-weight=\"bold\" fill=\"#1a1a1a\">Win rate by hero and "
        "level</text>\n",
        left);
    // The last seed is included: seed 10 with 20 matches reads "10 to 29".
    std::string sub = FormatInt(r.settings.matches) + " matches per bar, seeds " + std::to_string(r.settings.seed) +
                      " to " + std::to_string(r.settings.seed + static_cast<uint64_t>(r.settings.matches) - 1) + ", " +
                      FormatInt(r.matchTime) + " s matches. Whiskers: 95 % Wilson interval.";
    put("<text x=\"%.0f\" y=\"58\" font-size=\"14\" fill=\"#444\">%s</text>\n", left, EscapeXml(sub).c_str());
    put("<text x=\"%.0f\" y=\"78\" font-size=\"13\" fill=\"#666\">A win: the player's team ranks first. The hero "
        "plays the player's slot on a bot brain; the other eleven are random bots.</text>\n",
        left);

    // Grid and axis labels every 10 %.
    for (int step = 0; step <= static_cast<int>(std::lround(axisTop * 10)); ++step) {
        // Counting in whole steps and dividing gives exact labels, and the rounded loop end keeps
        // the top line: an axis to 0.7 has steps 0 to 7.
        double rate = step / 10.0;
        put("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"1\"/>\n", left, y(rate),
            left + plotW, y(rate), step == 0 ? "#888" : "#e4e4e4");
        // The 4 pixels lower the text's baseline so that the label sits level with its line.
        put("<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" fill=\"#555\" text-anchor=\"end\">%s</text>\n", left - 8,
            y(rate) + 4, Percent(rate).c_str());
    }
    put("<text transform=\"translate(18 %.1f) rotate(-90)\" font-size=\"13\" fill=\"#444\" "
        "text-anchor=\"middle\">matches won</text>\n",
        top + plotH / 2);

    double groupW = heroes.empty() ? plotW : plotW / static_cast<double>(heroes.size());
    // Bars take at most 80 % of a group and 34 pixels each. Nine heroes with three levels get
    // groups of 114 and bars of 30.4; five heroes would get 54.7, so the cap applies. The max
    // avoids dividing by zero levels.
    double barW = std::min(34.0, groupW * 0.8 / std::max<double>(1, static_cast<double>(levels.size())));
    for (size_t g = 0; g < heroes.size(); ++g) {
        double groupX = left + groupW * static_cast<double>(g);
        // Centres the bars: 114 - 3 * 30.4 leaves 22.8, so 11.4 on each side.
        double barsX = groupX + (groupW - barW * static_cast<double>(levels.size())) / 2;
        for (size_t li = 0; li < levels.size(); ++li) {
            auto it = std::find_if(r.cells.begin(), r.cells.end(),
                                   [&](const BalanceCell& c) { return c.hero == heroes[g] && c.level == levels[li]; });
            // A missing cell leaves a gap; the other bars stay in place because x comes from the
            // level's position in the list.
            if (it == r.cells.end()) {
                continue;
            }
            double x = barsX + barW * static_cast<double>(li);
            double cx = x + barW / 2;
            // Drawn 1 pixel in and 2 narrower, which leaves 2 pixels between neighbours. The title
            // element is what viewers show as a tooltip.
            put("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\"><title>%s level %d: %d of %d "
                "won (%s, interval %s to %s)</title></rect>\n",
                x + 1, y(it->winRate), barW - 2, y(0) - y(it->winRate), shade(it->level),
                EscapeXml(HeroName(r, it->hero)).c_str(), it->level, it->wins, it->matches,
                Percent(it->winRate).c_str(), Percent(it->interval.low).c_str(), Percent(it->interval.high).c_str());
            // As y grows downward, lo is the larger number and the bottom end of the whisker.
            double lo = y(it->interval.low);
            double hi = y(it->interval.high);
            // Three strokes in one path: the upright from low to high, then the cap at the top and
            // the one at the bottom, each half a bar wide.
            put("<path d=\"M%.1f %.1fV%.1fM%.1f %.1fH%.1fM%.1f %.1fH%.1f\" stroke=\"#222\" stroke-width=\"1.5\" "
                "fill=\"none\"/>\n",
                cx, lo, hi, cx - barW * 0.25, hi, cx + barW * 0.25, cx - barW * 0.25, lo, cx + barW * 0.25);
            // Placed above the whisker, not the bar, so the two do not overlap; the number is
            // still the win rate.
            put("<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\" fill=\"#333\" text-anchor=\"middle\">%s</text>\n", cx,
                hi - 5, Percent(it->winRate).c_str());
        }
        put("<text x=\"%.1f\" y=\"%.1f\" font-size=\"15\" fill=\"#1a1a1a\" text-anchor=\"middle\">%s</text>\n",
            groupX + groupW / 2, y(0) + 22, EscapeXml(HeroName(r, heroes[g])).c_str());
    }

    // Reference lines: even odds for one team of three, and the mean of every bar.
    put("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#c0392b\" stroke-width=\"1.5\" "
        "stroke-dasharray=\"6 4\"/>\n",
        left, y(1.0 / 3), left + plotW, y(1.0 / 3));
    put("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#555\" stroke-width=\"1.5\" "
        "stroke-dasharray=\"2 3\"/>\n",
        left, y(meanRate), left + plotW, y(meanRate));

    // Legend under the hero names.
    double ly = height - 34;
    // Moves right past each entry, 100 pixels per level and 250 for the first line key. With three
    // levels the line keys start at 370 and 620.
    double lx = left;
    for (int level : levels) {
        put("<rect x=\"%.1f\" y=\"%.1f\" width=\"16\" height=\"16\" fill=\"%s\"/>\n", lx, ly - 12, shade(level));
        put("<text x=\"%.1f\" y=\"%.1f\" font-size=\"14\" fill=\"#333\">level %d</text>\n", lx + 22, ly, level);
        lx += 100;
    }
    put("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#c0392b\" stroke-width=\"1.5\" "
        "stroke-dasharray=\"6 4\"/>\n",
        lx, ly - 4, lx + 30, ly - 4);
    put("<text x=\"%.1f\" y=\"%.1f\" font-size=\"14\" fill=\"#333\">one team in three (33%%)</text>\n", lx + 36, ly);
    lx += 250;
    put("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#555\" stroke-width=\"1.5\" "
        "stroke-dasharray=\"2 3\"/>\n",
        lx, ly - 4, lx + 30, ly - 4);
    put("<text x=\"%.1f\" y=\"%.1f\" font-size=\"14\" fill=\"#333\">mean of all bars (%s)</text>\n", lx + 36, ly,
        Percent(meanRate).c_str());
    out << "</svg>\n";
    return out.str();
}

// A fixed-width table for the terminal, one row per cell in the report's order.
std::string BalanceSummary(const BalanceReport& r) {
    std::ostringstream out;
    char line[256];
    std::snprintf(line, sizeof line, "balance: %d matches per hero and level, seed %llu, %d s matches\n",
                  r.settings.matches, static_cast<unsigned long long>(r.settings.seed), r.matchTime);
    out << line;
    out << "  hero        level  won          win rate [95 % interval]  damage/min  kills/min  downs/min  caged s\n";
    for (const BalanceCell& c : r.cells) {
        // The widths here must match the header line above. A name longer than 10 characters is
        // not cut; it pushes its row to the right.
        std::snprintf(line, sizeof line,
                      "  %-10s  %5d  %4d of %-4d  %5.1f%% [%5.1f%% - %5.1f%%]     %10.1f  %9.2f  %9.2f  %7.1f\n",
                      HeroName(r, c.hero).c_str(), c.level, c.wins, c.matches, c.winRate * 100, c.interval.low * 100,
                      c.interval.high * 100, c.damagePerMinute, c.killsPerMinute, c.downsPerMinute, c.cagedPerMatch);
        out << line;
    }
    double perSecond = r.wallSeconds > 0 ? static_cast<double>(r.matches.size()) / r.wallSeconds : 0.0;
    std::snprintf(line, sizeof line, "played %zu matches in %.1f s wall on %d thread%s (%.2f matches/s)\n",
                  r.matches.size(), r.wallSeconds, r.settings.jobs, r.settings.jobs == 1 ? "" : "s", perSecond);
    out << line;
    return out.str();
}

// Runs the measurement from the command line's options and returns the exit code: 0 once both
// files are written, 1 on any failure. Progress and errors go to stderr, so stdout holds only the
// summary.
int RunBalanceHeadless(const Options& opt) {
    BalanceSettings s;
    s.matches = opt.matches;
    s.seed = opt.seed;
    s.jobs = opt.jobs;
    s.heroes = opt.heroes;
    s.levels = opt.levels;
    s.matchTime = opt.matchTime;
    std::error_code ec;
    // Made before the matches, so an unusable folder shows at once and not after a long run. With
    // the error code, a failure is reported here instead of thrown.
    std::filesystem::create_directories(opt.outDir, ec);
    if (ec || !std::filesystem::is_directory(opt.outDir, ec)) {
        std::cerr << "cagebreak: cannot make the folder '" << opt.outDir << "' for the balance report\n";
        return 1;
    }
    // Every match builds an arena: its info lines would bury the progress.
    LogLevel previousLevel = log::MinLevel();
    // The max only ever raises the level: a user who asked for errors alone keeps that.
    log::SetMinLevel(std::max(previousLevel, LogLevel::Warning));
    BalanceReport report = RunBalance(s, [](int done, int total, const BalanceMatch& m) {
        std::fprintf(stderr, "balance: %d of %d (hero %d level %d seed %llu: rank %d)\n", done, total, m.hero, m.level,
                     static_cast<unsigned long long>(m.seed), m.rank);
    });
    // Restored before the error test, so both ways out leave the level as it was.
    log::SetMinLevel(previousLevel);
    if (!report.error.empty()) {
        std::cerr << "cagebreak: balance: " << report.error << "\n";
        return 1;
    }
    // Both texts are built before the first file is opened, and each file replaces an older one of
    // the same name.
    for (const auto& [name, text] :
         {std::pair{"balance.json", BalanceJson(report)}, std::pair{"balance.svg", BalanceSvg(report)}}) {
        std::string path = (std::filesystem::path(opt.outDir) / name).string();
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << text;
        // Closing writes out what is still buffered, so only after it does the stream's state show
        // a write that failed, on a full disk for example.
        file.close();
        if (!file) {
            std::cerr << "cagebreak: cannot write " << path << "\n";
            return 1;
        }
    }
    std::cout << BalanceSummary(report);
    std::cout << "wrote " << (std::filesystem::path(opt.outDir) / "balance.json").string() << " and "
              << (std::filesystem::path(opt.outDir) / "balance.svg").string() << "\n";
    return 0;
}

} // namespace cagebreak::app
