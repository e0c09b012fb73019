#pragma once
// The game itself: the home scene (sign-in, home screen, shop) and the arena behind it,
// on the app's back-end, in a window or windowless; and the unattended player's runs.

#include "app/options.h"
#include "platform/ads/ads.h"

#include <iosfwd>
#include <map>
#include <memory>
#include <string>

namespace cagebreak {
class World;
namespace backend {
class BackendClient;
}
} // namespace cagebreak

namespace cagebreak::app {

struct GameRunSettings {
    bool windowless = true; // null renderer and audio
    std::weak_ptr<backend::BackendClient> backend;
    // The back-end's base URL: the sign-in's probe asks its health route.
    std::string backendUrl;
    bool devAccount = false;
    bool autopilot = false; // the player's hero driven by a bot brain in matches
    bool colorBlind = false;
    std::string preferencesPath;
    AdSettings ads;
};

// Installs the engine's systems and the ad networks, registers the home (0) and arena (1)
// scenes and loads the home scene. False (logged) when the content tables cannot be read.
bool SetUpGame(World& world, const GameRunSettings& settings);

// Windowless: the unattended player plays the loop on virtual time (the embedded back-end
// or --backend), printing "screen: NAME" per screen entered and, at the end, the profile
// as read back from the back-end once every queued write has landed.
int RunGameHeadless(const Options& opt, std::ostream& out);

// "profile: coin=N diamond=N heroes=TEXT character_use=N matchs=N" from stored data.
std::string ProfileLine(const std::map<std::string, std::string>& data);

} // namespace cagebreak::app
