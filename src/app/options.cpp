/*
 * Turns the command line into an Options value and writes the help text, both from one table of
 * rows. Small factories build each row's apply function, which checks the value and stores it or
 * returns the text of a refusal. ParseOptions finds the row for an argument, fetches a value if
 * the row names one, and calls apply; the first refusal ends parsing and goes into the error
 * field. HelpText walks the same rows in order, so an option added to the table is parsed and
 * documented at once.
 */
#include "app/options.h"

#include "platform/core/numbers.h"
#include "platform/core/preferences.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

namespace cagebreak::app {

namespace {

// The whole text must be a number: "1.5" passes, while "1.5s" stops short of the end and is
// refused. from_chars ignores the locale but accepts "inf" and "nan", which the isfinite test
// turns away.
std::optional<double> ParseDouble(const std::string& s) {
    double v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

// Takes an option's value into the options; an error text when the value is refused.
using Apply = std::function<std::optional<std::string>(Options&, const std::string&)>;

// One row per option, in the order the help lists them. `value` names the option's
// value in the help (empty for a switch); a row without a name is a help line only.
struct OptionRow {
    // Null for a help-only row, which Find skips; its null `apply` is therefore never called.
    const char* name;
    // Also steers the parser: a non-empty text makes ParseOptions take the next argument as the
    // value.
    const char* value;
    const char* help; // lines after the first are indented under it
    Apply apply;
};

// The value is ignored, since ParseOptions passes an empty one to a switch. A switch can only be
// turned on; giving it twice changes nothing.
Apply Switch(bool Options::*field) {
    return [field](Options& o, const std::string&) -> std::optional<std::string> {
        o.*field = true;
        return std::nullopt;
    };
}

// Takes the text as it is, empty included; an option that must refuse some texts needs its own
// function, as --out has.
Apply Text(std::string Options::*field) {
    return [field](Options& o, const std::string& v) -> std::optional<std::string> {
        o.*field = v;
        return std::nullopt;
    };
}

// A whole number in [min, max], or the refusal `says` followed by the value given.
template <class T, class Store> Apply Whole(int64_t min, int64_t max, const char* says, Store store) {
    // Captures by copy because the function outlives this call. For `says` that copies only the
    // pointer, so it must point to text that lives as long, such as a literal.
    return [=](Options& o, const std::string& v) -> std::optional<std::string> {
        auto n = ParseInt64(v);
        // The range is tested on the 64-bit number, before the cast to T, so a value too large for
        // an int is refused rather than cut down to one that fits.
        if (!n || *n < min || *n > max) {
            return std::string(says) + ", not '" + v + "'";
        }
        store(o, static_cast<T>(*n));
        return std::nullopt;
    };
}

// Comma-separated whole numbers in [min, max] (each given once), or the refusal `says`.
Apply WholeList(int min, int max, const char* says, std::vector<int> Options::*field) {
    return [=](Options& o, const std::string& v) -> std::optional<std::string> {
        std::vector<int> list;
        // For "0,3,7" the pieces start at 0, 2 and 4, and the next start, 6, is past the size of 5
        // and ends the loop. With <= a trailing comma still yields an empty last piece, so "1,"
        // hands "" to ParseInt64 instead of passing as "1".
        for (size_t start = 0; start <= v.size();) {
            size_t end = std::min(v.find(',', start), v.size());
            auto n = ParseInt64(v.substr(start, end - start));
            // The order of the tests matters: the number must exist before it is compared, and be
            // in range before it is cast for the duplicate search.
            if (!n || *n < min || *n > max || std::find(list.begin(), list.end(), static_cast<int>(*n)) != list.end()) {
                return std::string(says) + ", not '" + v + "'";
            }
            list.push_back(static_cast<int>(*n));
            start = end + 1;
        }
        // Reached only when every piece was accepted, so a refused list leaves the field as it
        // was. A repeated option replaces the earlier list rather than adding to it.
        o.*field = std::move(list);
        return std::nullopt;
    };
}

// Built on the first call and shared by parser and help. --help must stay the first row, because
// Find returns the front for -h. --quality passes the full 64-bit range so that 9 reaches the
// clamp and becomes 5 instead of being refused. --seed stops at INT64_MAX because its number is
// parsed as signed.
const std::vector<OptionRow>& Rows() {
    static const std::vector<OptionRow> rows = {
        {"--help", "", "show this help and exit", Switch(&Options::help)},
        {"--version", "", "show the version and exit", Switch(&Options::version)},
        {"--headless", "", "run without a window, audio or GPU (virtual time)", Switch(&Options::headless)},
        {nullptr, "", "the game: sign-in, home screen, shop and matches", nullptr},
        {"--demo", "", "show the engine's media demo scene", Switch(&Options::demo)},
        {"--arena-test", "", "play a match in the arena without signing in (hero 5, level 2)",
         Switch(&Options::arenaTest)},
        {"--auto-confirm", "",
         "confirm the tutorial and the end-of-match banner by themselves\n(on whenever --screenshot is given)",
         Switch(&Options::autoConfirm)},
        {"--match-time", "T", "length of a test-arena match in seconds",
         Whole<int>(1, 3600, "--match-time takes whole seconds from 1 to 3600",
                    [](Options& o, int n) { o.matchTime = n; })},
        {"--backend", "URL", "the back-end server (default: one embedded in the game)",
         [](Options& o, const std::string& v) -> std::optional<std::string> {
             if (v.rfind("http://", 0) != 0 && v.rfind("https://", 0) != 0) {
                 return "--backend takes an http:// or https:// URL, not '" + v + "'";
             }
             o.backend = v;
             return std::nullopt;
         }},
        {"--bots-only", "", "every slot is a bot, the player's too (with --headless: a summary)",
         Switch(&Options::botsOnly)},
        {"--check-invariants", "", "check the match rules every frame and report what broke",
         Switch(&Options::checkInvariants)},
        {"--matches", "K", "bots-only matches to play windowless, seeds S, S+1, ...",
         Whole<int>(1, 100000, "--matches takes a whole number from 1 to 100000",
                    [](Options& o, int n) { o.matches = n; })},
        {"--balance", "",
         "with --headless: --matches K bots-only matches per hero and level,\nthe hero in the player's slot; "
         "writes balance.json and balance.svg",
         Switch(&Options::balance)},
        {"--jobs", "J", "balance report: J threads, one world each (default 1)",
         Whole<int>(1, 64, "--jobs takes a whole number from 1 to 64", [](Options& o, int n) { o.jobs = n; })},
        {"--out", "DIR", "balance report: the folder for its files (default: this one)",
         [](Options& o, const std::string& v) -> std::optional<std::string> {
             if (v.empty()) {
                 return std::string("--out takes a folder, not ''");
             }
             o.outDir = v;
             return std::nullopt;
         }},
        {"--heroes", "LIST", "balance report: only these hero ids (e.g. 0,3,7)",
         WholeList(0, 99, "--heroes takes distinct hero ids 0-99 separated by commas", &Options::heroes)},
        {"--levels", "LIST", "balance report: only these levels (e.g. 1,3)",
         WholeList(1, 3, "--levels takes distinct levels 1-3 separated by commas", &Options::levels)},
        {"--autoplay", "",
         "an unattended player plays the loop through the screens: name,\nfirst hero, rewards, shop, a match, "
         "the coins, home; windowless\nit prints each screen and the profile read back at the end; with\n--arena-test: "
         "one match, the hero played through a virtual gamepad",
         Switch(&Options::autoplay)},
        {"--screenshot-dir", "D", "with --autoplay in a window: D/NAME.png when a screen first shows",
         Text(&Options::screenshotDir)},
        {"--dev-account", "", "sign in as the shared development account, not this device",
         Switch(&Options::devAccount)},
        {"--touch", "", "the mouse acts as a finger (touch controls)", Switch(&Options::touch)},
        {"--colorblind", "", "the colour-blind friendly team palette, whatever the settings say",
         Switch(&Options::colorBlind)},
        // Out-of-range levels are taken as the nearest one.
        {"--quality", "Q", "graphics quality 0 (fastest) to 5 (best)",
         Whole<int64_t>(INT64_MIN, INT64_MAX, "--quality takes a whole number 0-5",
                        [](Options& o, int64_t n) { o.quality = static_cast<int>(std::clamp<int64_t>(n, 0, 5)); })},
        {"--fullscreen", "", "start in fullscreen (F11 or Alt+Enter toggles)", Switch(&Options::fullscreen)},
        {"--window", "WxH", "the window's size (default 1280x720)",
         [](Options& o, const std::string& v) -> std::optional<std::string> {
             // "1280x720" splits at 4 into "1280" and "720". Without an x both halves become
             // nullopt, so a bare "800" gets the same refusal as a bad number.
             size_t x = v.find('x');
             auto w = x == std::string::npos ? std::nullopt : ParseInt(v.substr(0, x));
             auto h = x == std::string::npos ? std::nullopt : ParseInt(v.substr(x + 1));
             // Both halves are tested for presence before they are read. The limits hold for each
             // side on its own, so any shape between them is accepted.
             if (!w || !h || *w < 320 || *h < 240 || *w > 7680 || *h > 4320) {
                 return "--window takes a size like 1280x720 (320x240 to 7680x4320), not '" + v + "'";
             }
             o.windowWidth = *w;
             o.windowHeight = *h;
             return std::nullopt;
         }},
        {"--seed", "S", "seed of the world's random generator (default 1)",
         Whole<uint64_t>(0, INT64_MAX, "--seed takes a whole number 0 or more",
                         [](Options& o, uint64_t n) { o.seed = n; })},
        {"--frames", "N", "run N frames, then exit",
         Whole<int64_t>(0, INT64_MAX, "--frames takes a whole number 0 or more",
                        [](Options& o, int64_t n) { o.frames = n; })},
        {"--seconds", "T", "run T seconds of game time, then exit",
         [](Options& o, const std::string& v) -> std::optional<std::string> {
             auto d = ParseDouble(v);
             // Zero and fractions are allowed, so "0.5" is half a second; ParseDouble has already
             // turned away infinities.
             if (!d || *d < 0) {
                 return "--seconds takes a number 0 or more, not '" + v + "'";
             }
             o.seconds = *d;
             return std::nullopt;
         }},
        {"--record", "FILE",
         "with --arena-test: write the match's recording to FILE (the seed,\n"
         "the content version, the frame times and the player's input)",
         Text(&Options::record)},
        {"--replay", "FILE",
         "play the recording FILE again: windowless it prints the same table\nand state hash; in a window F toggles a "
         "free camera",
         Text(&Options::replay)},
        {"--screenshot", "FILE",
         "write the last frame to FILE (PNG); in a window, after\n--frames N (60 when not given)",
         Text(&Options::screenshot)},
    };
    return rows;
}

// Names must match in full: a shortened option or the form "--seed=5" finds no row and is reported
// as unknown.
const OptionRow* Find(const std::string& name) {
    if (name == "-h") {
        return &Rows().front();
    }
    for (const OptionRow& r : Rows()) {
        if (r.name != nullptr && name == r.name) {
            return &r;
        }
    }
    return nullptr;
}

} // namespace

// Stops at the first problem, and options before it remain applied, so a caller has to look at
// `error` before using the rest. When an option is repeated, the later value wins.
Options ParseOptions(const std::vector<std::string>& args) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const OptionRow* row = Find(args[i]);
        if (row == nullptr) {
            o.error = "unknown option '" + args[i] + "' (see --help)";
            break;
        }
        std::string value;
        if (*row->value != '\0') {
            if (i + 1 >= args.size()) {
                o.error = std::string(row->name) + " needs a value";
                break;
            }
            // Moves the index past the value, so it is not read as an option itself. The argument
            // is taken whatever it looks like: in "--record --autoplay" the file name is
            // "--autoplay" and the switch stays off.
            value = args[++i];
        }
        if (std::optional<std::string> refused = row->apply(o, value)) {
            o.error = *refused;
            break;
        }
    }
    return o;
}

std::string HelpText() {
    constexpr size_t kColumn = 22; // where the descriptions start
    std::string out = "usage: cagebreak [options]\n\n";
    for (const OptionRow& r : Rows()) {
        std::string head = r.name != nullptr ? std::string(r.name) : "(no mode)";
        if (*r.value != '\0') {
            head += std::string(" ") + r.value;
        }
        std::string line = "  " + head;
        // Pads to column 22 but keeps at least two spaces after the name. "--check-invariants"
        // with its indent is 20 long and just fits; a longer head would push its own first line to
        // the right.
        line.resize(std::max(kColumn, line.size() + 2), ' ');
        std::string help = r.help;
        // Has no condition because a help text without a line break must still print once; the
        // loop ends after the piece that has no further break.
        for (size_t start = 0;;) {
            size_t end = help.find('\n', start);
            out += line + help.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\n";
            if (end == std::string::npos) {
                break;
            }
            start = end + 1;
            // Only the first line carries the option's name; those after it start with blanks up
            // to the same column.
            line.assign(kColumn, ' ');
        }
    }
    return out;
}

// Only puts the path together; the folder is not created or checked here.
std::string NavCacheDir() {
    return UserDataDir() + "/cache";
}

} // namespace cagebreak::app
