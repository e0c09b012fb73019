#include "app/options.h"

#include "platform/core/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace cagebreak::app {

namespace {
std::optional<double> ParseDouble(const std::string& s) {
    double v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}
} // namespace

Options ParseOptions(const std::vector<std::string>& args) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* name) -> const std::string* {
            if (i + 1 >= args.size()) {
                o.error = std::string(name) + " needs a value";
                return nullptr;
            }
            return &args[++i];
        };
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--demo") {
            o.demo = true;
        } else if (a == "--arena-test") {
            o.arenaTest = true;
        } else if (a == "--auto-confirm") {
            o.autoConfirm = true;
        } else if (a == "--backend") {
            const std::string* v = value("--backend");
            if (v == nullptr) {
                break;
            }
            if (v->rfind("http://", 0) != 0 && v->rfind("https://", 0) != 0) {
                o.error = "--backend takes an http:// or https:// URL, not '" + *v + "'";
                break;
            }
            o.backend = *v;
        } else if (a == "--check-invariants") {
            o.checkInvariants = true;
        } else if (a == "--bots-only") {
            o.botsOnly = true;
        } else if (a == "--matches") {
            const std::string* v = value("--matches");
            if (v == nullptr) {
                break;
            }
            auto n = ParseInt(*v);
            if (!n || *n < 1 || *n > 100000) {
                o.error = "--matches takes a whole number from 1 to 100000, not '" + *v + "'";
                break;
            }
            o.matches = *n;
        } else if (a == "--match-time") {
            const std::string* v = value("--match-time");
            if (v == nullptr) {
                break;
            }
            auto n = ParseInt(*v);
            if (!n || *n < 1 || *n > 3600) {
                o.error = "--match-time takes whole seconds from 1 to 3600, not '" + *v + "'";
                break;
            }
            o.matchTime = *n;
        } else if (a == "--touch") {
            o.touch = true;
        } else if (a == "--colorblind") {
            o.colorBlind = true;
        } else if (a == "--fullscreen") {
            o.fullscreen = true;
        } else if (a == "--window") {
            const std::string* v = value("--window");
            if (v == nullptr) {
                break;
            }
            size_t x = v->find('x');
            auto w = x == std::string::npos ? std::nullopt : ParseInt(v->substr(0, x));
            auto h = x == std::string::npos ? std::nullopt : ParseInt(v->substr(x + 1));
            if (!w || !h || *w < 320 || *h < 240 || *w > 7680 || *h > 4320) {
                o.error = "--window takes a size like 1280x720 (320x240 to 7680x4320), not '" + *v + "'";
                break;
            }
            o.windowWidth = *w;
            o.windowHeight = *h;
        } else if (a == "--autoplay") {
            o.autoplay = true;
        } else if (a == "--dev-account") {
            o.devAccount = true;
        } else if (a == "--screenshot-dir") {
            const std::string* v = value("--screenshot-dir");
            if (v == nullptr) {
                break;
            }
            o.screenshotDir = *v;
        } else if (a == "--quality") {
            const std::string* v = value("--quality");
            if (v == nullptr) {
                break;
            }
            auto n = ParseInt64(*v);
            if (!n) {
                o.error = "--quality takes a whole number 0-5, not '" + *v + "'";
                break;
            }
            o.quality = static_cast<int>(std::clamp<int64_t>(*n, 0, 5));
        } else if (a == "--seed") {
            const std::string* v = value("--seed");
            if (v == nullptr) {
                break;
            }
            auto n = ParseInt64(*v);
            if (!n || *n < 0) {
                o.error = "--seed takes a whole number 0 or more, not '" + *v + "'";
                break;
            }
            o.seed = static_cast<uint64_t>(*n);
        } else if (a == "--frames") {
            const std::string* v = value("--frames");
            if (v == nullptr) {
                break;
            }
            auto n = ParseInt64(*v);
            if (!n || *n < 0) {
                o.error = "--frames takes a whole number 0 or more, not '" + *v + "'";
                break;
            }
            o.frames = *n;
        } else if (a == "--seconds") {
            const std::string* v = value("--seconds");
            if (v == nullptr) {
                break;
            }
            auto d = ParseDouble(*v);
            if (!d || *d < 0) {
                o.error = "--seconds takes a number 0 or more, not '" + *v + "'";
                break;
            }
            o.seconds = *d;
        } else if (a == "--screenshot") {
            const std::string* v = value("--screenshot");
            if (v == nullptr) {
                break;
            }
            o.screenshot = *v;
        } else {
            o.error = "unknown option '" + a + "' (see --help)";
            break;
        }
    }
    return o;
}

std::string HelpText() {
    return "usage: cagebreak [options]\n"
           "\n"
           "  --help              show this help and exit\n"
           "  --version           show the version and exit\n"
           "  --headless          run without a window, audio or GPU (virtual time)\n"
           "  (no mode)           the game: sign-in, home screen, shop and matches\n"
           "  --demo              show the engine's media demo scene\n"
           "  --arena-test        play a match in the arena without signing in (hero 5, level 2)\n"
           "  --auto-confirm      confirm the tutorial and the end-of-match banner by themselves\n"
           "                      (on whenever --screenshot is given)\n"
           "  --match-time T      length of a test-arena match in seconds\n"
           "  --backend URL       the back-end server (default: one embedded in the game)\n"
           "  --bots-only         every slot is a bot, the player's too (with --headless: a summary)\n"
           "  --check-invariants  check the match rules every frame and report what broke\n"
           "  --matches K         bots-only matches to play windowless, seeds S, S+1, ...\n"
           "  --autoplay          an unattended player plays the loop through the screens: name,\n"
           "                      first hero, rewards, shop, a match, the coins, home; windowless\n"
           "                      it prints each screen and the profile read back at the end\n"
           "  --screenshot-dir D  with --autoplay in a window: D/NAME.png when a screen first shows\n"
           "  --dev-account       sign in as the shared development account, not this device\n"
           "  --touch             the mouse acts as a finger (touch controls)\n"
           "  --colorblind        the colour-blind friendly team palette, whatever the settings say\n"
           "  --quality Q         graphics quality 0 (fastest) to 5 (best)\n"
           "  --fullscreen        start in fullscreen (F11 or Alt+Enter toggles)\n"
           "  --window WxH        the window's size (default 1280x720)\n"
           "  --seed S            seed of the world's random generator (default 1)\n"
           "  --frames N          run N frames, then exit\n"
           "  --seconds T         run T seconds of game time, then exit\n"
           "  --screenshot FILE   write the last frame to FILE (PNG); in a window, after\n"
           "                      --frames N (60 when not given)\n";
}

} // namespace cagebreak::app
