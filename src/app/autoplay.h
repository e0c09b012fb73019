#pragma once
// The unattended player, for demos and checks: it plays the whole loop as a person would,
// through the same pointer and keyboard events on the real widgets (never by calling the
// managers): a display name on the name form, a first hero, the welcome gift and the
// daily reward, the shop (buying or levelling a hero when the balance allows), Battle,
// the match (the player's hero driven by a bot brain), the coins, home, and then it is
// done. Ads on screen are closed as soon as they let it.
//
// Kept across scene loads. It reports every screen it enters, and asks for one
// screenshot per screen, the first time.

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/random.h"

#include <functional>
#include <optional>
#include <string>

namespace cagebreak {
class Button;
class GameObject;
} // namespace cagebreak

namespace cagebreak::app {

class Autoplayer : public Component {
public:
    // Seeds its own choices (the name it types, the hero it picks), never the world's.
    uint64_t seed = 1;
    // Matches to play before it is done.
    int matches = 1;
    // Unscaled seconds a screen shows before the player acts on it.
    double dwell = 0.6;
    // Unscaled seconds on one screen (not counting a match) before it gives up.
    double patience = 90;
    // Called on every screen entered: "sign-in", "name-form", "no-internet", "first-hero",
    // "home", "shop", "matching", "arena", "results", "coin-panel".
    std::function<void(const std::string& screen)> onScreen;

    void Awake() override;
    void Update() override;

    bool done() const { return done_; }
    // Set when it gave up: the screen it was stuck on.
    const std::string& failure() const { return failure_; }
    // The screen whose first screenshot is due now (once per screen), taken by the app.
    std::optional<std::string> TakeScreenshotRequest();

private:
    std::string DetectScreen() const;
    bool HandleAd();
    bool ActHome();
    bool ActShop();
    bool ActArena();
    bool ActSignIn();
    bool ActFirstHero();
    // A press and release on the widget named `name` under `root` (the scene when null),
    // if it is shown. Returns whether it was pressed.
    bool Press(const std::string& name, GameObject* root = nullptr);
    bool PressObject(GameObject& o);
    void Type(const std::string& text);

    Random random_{1};
    bool seeded_ = false;
    std::string screen_;
    std::string shotsTaken_; // "|name|" per screen already shot
    std::optional<std::string> shotDue_;
    double enteredAt_ = 0;
    double lastActionAt_ = -100;
    bool released_ = true;
    Vec2 pressAt_{0};
    bool shopVisited_ = false;
    int battles_ = 0;
    int homeVisitsAfterMatch_ = 0;
    bool boughtThisVisit_ = false;
    int shopStep_ = 0;
    int shopTarget_ = -1;
    bool shopLevelUp_ = false;
    std::string typedName_;
    int nameTries_ = 0;
    int firstHeroStep_ = 0;
    bool done_ = false;
    std::string failure_;
};

} // namespace cagebreak::app
