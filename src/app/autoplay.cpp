/*
 * Plays the game's screens unattended, one small action at a time. Each Update works out which
 * screen is on from the panels that are active, waits out the dwell, then lets an ad, or else that
 * screen's own handler, act. A press spans two updates: PressObject queues the button going down,
 * and the next Update queues the release before it looks at anything else. lastActionAt_ paces the
 * actions, and the shop and first-hero steps start over whenever the screen changes.
 */
#include "app/autoplay.h"

#include "home/home_manager.h"
#include "hud/gui_controller.h"
#include "match/arena_manager.h"
#include "match/coin_end_game.h"
#include "platform/ads/ads.h"
#include "platform/core/log.h"
#include "platform/core/numbers.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/ui/ui.h"
#include "platform/ui/widgets.h"
#include "profile/game_manager_all.h"
#include "profile/hero_shop.h"
#include "profile/login_manager.h"
#include "profile/shop_manager.h"
#include "scenes/home_scene.h"

namespace cagebreak::app {

namespace {

// True only for an object that still exists and is active along with its parents; an empty handle
// counts as not shown.
bool Shown(const Handle<GameObject>& h) {
    GameObject* o = h.get();
    return o != nullptr && o->activeInHierarchy();
}

// Depth-first, with an inactive object cutting off its whole subtree. When several shown objects
// share the name, the first in child order wins.
GameObject* FindShown(GameObject& root, const std::string& name) {
    if (!root.activeInHierarchy()) {
        return nullptr;
    }
    if (root.name() == name) {
        return &root;
    }
    for (GameObject* c : root.children()) {
        if (GameObject* hit = FindShown(*c, name)) {
            return hit;
        }
    }
    return nullptr;
}

// The price text of a list entry, when it is a whole number.
std::optional<int> Price(const std::vector<std::string>& list, int index) {
    // A negative index does occur: ActShop asks for entry level - 1, which is -1 at level 0.
    if (index < 0 || static_cast<size_t>(index) >= list.size()) {
        return std::nullopt;
    }
    return ParseInt(list[static_cast<size_t>(index)]);
}

} // namespace

// The counters and steps must live through the loads between home and arena, so the object is
// kept.
void Autoplayer::Awake() {
    world().DontDestroyOnLoad(gameObject());
}

std::optional<std::string> Autoplayer::TakeScreenshotRequest() {
    // Handing the request over also clears it, so one request gives one screenshot.
    auto due = shotDue_;
    shotDue_.reset();
    return due;
}

// The order of the tests decides when several panels are up: the coin panel beats the results, the
// sign-in panels beat the cover, and matching beats the shop. While an ArenaManager exists, the
// home panels are not looked at.
std::string Autoplayer::DetectScreen() const {
    if (ArenaManager* am = ArenaManager::Instance()) {
        GUIController* hud = am->gUIController.get();
        CoinEndGame* coins = am->coinEndGame.get();
        if (coins != nullptr && Shown(coins->coinPanel)) {
            return "coin-panel";
        }
        if (hud != nullptr && Shown(hud->endGamePanel)) {
            return "results";
        }
        return "arena";
    }
    LoginManager* login = LoginManager::Instance();
    HomeManager* home = HomeManager::Instance();
    if (login != nullptr) {
        if (Shown(login->noInternetPanel)) {
            return "no-internet";
        }
        if (Shown(login->loginPanel)) {
            return "name-form";
        }
        if (Shown(login->selectHeroFirstTimePanel)) {
            return "first-hero";
        }
    }
    if (home == nullptr || Shown(home->beginPanel)) {
        // Handed over, the cover waits for the home screen a moment: no new screen yet.
        if (login != nullptr && login->state() == LoginState::Done) {
            return "";
        }
        return "sign-in";
    }
    if (Shown(home->matchingPanel)) {
        return "matching";
    }
    if (ShopManager* shop = ShopManager::Instance(); shop != nullptr && Shown(shop->ShopPanel)) {
        return "shop";
    }
    return "home";
}

// The order matters: finish the last press, note a new screen, wait, take the screenshot, test the
// patience, and only then act.
void Autoplayer::Update() {
    // Both flags are final, and both are set only after the release step below, so stopping here
    // leaves no press held down.
    if (done_ || !failure_.empty()) {
        return;
    }
    if (!seeded_) {
        seeded_ = true; // the seed is set after the component wakes
        random_ = Random(seed);
    }
    InputSystem* input = GetInput(world());
    double now = world().time().unscaledTime;
    // A press lasts one frame.
    if (!released_) {
        if (input != nullptr) {
            input->Queue(InputEvent::MouseUp(MouseButton::Left, pressAt_));
        }
        // Cleared even without an input system, or the player would wait here for good. The dwell
        // then counts from the release.
        released_ = true;
        lastActionAt_ = now;
        return;
    }
    std::string screen = DetectScreen();
    // An empty answer means between screens: keep the old one, so its timers run on and onScreen
    // is not called.
    if (screen.empty()) {
        screen = screen_;
    }
    if (screen != screen_) {
        screen_ = screen;
        enteredAt_ = now;
        // Entering counts as an action, so a new screen gets a full dwell before the first press.
        lastActionAt_ = now;
        if (onScreen) {
            onScreen(screen);
        }
        shopStep_ = 0;
        firstHeroStep_ = 0;
    }
    // With a dwell of 0.6, an action at 10.0 s holds the next one back until 10.6 s.
    if (now - lastActionAt_ < dwell) {
        return;
    }
    // A match is shot once it is under way, not behind its loading overlay; the home
    // screen once its reward popups are dealt with.
    double shotAfter = screen == "arena" ? 8.0 : dwell;
    HomeManager* home = HomeManager::Instance();
    // ActHome waits the same 1.5 s before it leaves the screen. This test comes first in the
    // frame, so the screenshot is taken and the wait starts again.
    bool popup = screen == "home" && home != nullptr && (Shown(home->completePanel) || now - lastActionAt_ < 1.5);
    // The bars on both sides make the search match whole names only.
    if (shotsTaken_.find("|" + screen + "|") == std::string::npos && now - enteredAt_ >= shotAfter && !popup) {
        shotsTaken_ += "|" + screen + "|";
        shotDue_ = screen;
        lastActionAt_ = now; // the shot comes before the next action
        return;
    }
    bool inMatch = screen == "arena" || screen == "matching";
    // Counted from entering the screen, not from the last action, so presses that lead nowhere
    // still run out of patience. An ad that never closes does too, as it is handled further down.
    if (!inMatch && now - enteredAt_ > patience) {
        failure_ = screen;
        log::Error("autoplay: stuck on the " + screen + " screen");
        return;
    }
    if (HandleAd()) {
        return;
    }
    // "matching" has no branch: the player just waits there for the arena.
    if (screen == "sign-in" || screen == "name-form" || screen == "no-internet") {
        ActSignIn();
    } else if (screen == "first-hero") {
        ActFirstHero();
    } else if (screen == "home") {
        ActHome();
    } else if (screen == "shop") {
        ActShop();
    } else if (screen == "arena" || screen == "results" || screen == "coin-panel") {
        ActArena();
    }
}

// True whenever an overlay is up, pressed or not, so that Update does nothing to the widgets under
// it.
bool Autoplayer::HandleAd() {
    AdSystem* ads = GetAds(world());
    const AdOverlay* overlay = ads != nullptr ? ads->overlay() : nullptr;
    if (overlay == nullptr) {
        return false;
    }
    for (Button* b : {overlay->closeButton(), overlay->skipButton()}) {
        if (b != nullptr && b->gameObject().activeInHierarchy()) {
            PressObject(b->gameObject());
            return true;
        }
    }
    return true; // the ad blocks everything below it: wait
}

// Takes one step per call: press the field to focus it, clear it and type a name, then confirm.
// The field's text against typedName_ tells which step is next.
bool Autoplayer::ActSignIn() {
    LoginManager* login = LoginManager::Instance();
    if (login == nullptr) {
        return false;
    }
    if (Shown(login->noInternetPanel)) {
        return Press(home_ui::kRetry);
    }
    if (!Shown(login->loginPanel) || Shown(login->loginHidePanel)) {
        return false;
    }
    InputField* field = login->username.get();
    if (field == nullptr) {
        return false;
    }
    // A name of our own; a refused one (taken, say) gets a new number.
    std::string wanted = "Auto" + FormatInt(random_.InclusiveRange<1000, 9999>() + nameTries_);
    // The empty test matters on a fresh form: an empty field would equal the empty typedName_ and
    // be confirmed with no name.
    if (field->text() != typedName_ || typedName_.empty()) {
        // Typed text goes through the input queue, so the field needs the focus first.
        if (!field->isFocused()) {
            return PressObject(field->gameObject());
        }
        while (!field->text().empty()) {
            field->Backspace();
        }
        typedName_ = wanted;
        Type(typedName_);
        // Typing is not a press, so it restarts the dwell itself; the queued text can reach the
        // field before the next call compares it.
        lastActionAt_ = world().time().unscaledTime;
        return true;
    }
    // The count is added to the random number: a draw of 4821 after two tries types "Auto4823".
    ++nameTries_;
    typedName_.clear(); // after this confirm, a form still open means the name was refused
    return Press(home_ui::kNameConfirm);
}

// Picks one of four cards, then presses OK on each later call until the screen changes.
bool Autoplayer::ActFirstHero() {
    if (firstHeroStep_ == 0) {
        int pick = random_.InclusiveRange<0, 3>();
        firstHeroStep_ = 1;
        return Press(std::string(home_ui::kFirstHeroCard) + FormatInt(pick));
    }
    return Press(home_ui::kFirstHeroOk);
}

// With matches = 1, the first visit goes to the shop, the return from it starts the battle, and
// the home screen after the match finds battles_ at 1 and finishes.
bool Autoplayer::ActHome() {
    HomeManager* home = HomeManager::Instance();
    if (home == nullptr) {
        return false;
    }
    // Popups first: rewards, notices, dialogs left open.
    if (Shown(home->completePanel)) {
        return Press(home_ui::kCompleteOk);
    }
    if (Shown(home->limitAdsPanel)) {
        return Press(home_ui::kLimitOk);
    }
    if (Shown(home->confirmWatchPanel)) {
        return Press("WatchNoButton");
    }
    if (Shown(home->settingPanel)) {
        return Press("SettingCancelButton");
    }
    // Rewards arrive a moment after the screen: give them time to show.
    double now = world().time().unscaledTime;
    // Closing a popup restarts this wait too, so a reward that follows another still has time to
    // appear.
    if (now - lastActionAt_ < 1.5) {
        return false;
    }
    if (battles_ >= matches) {
        done_ = true;
        return false;
    }
    if (!shopVisited_) {
        // Set before the press: the shop is visited once in a run, not once per match.
        shopVisited_ = true;
        boughtThisVisit_ = false;
        return Press(home_ui::kShop);
    }
    ++battles_;
    return Press(home_ui::kBattle);
}

// Open dialogs come first, then shopStep_: 0 chooses and opens a card, 1 buys or levels up, 2
// selects the hero, and 9 leaves. The step moves on before its press is made.
bool Autoplayer::ActShop() {
    ShopManager* shop = ShopManager::Instance();
    GameManagerAll* gm = GameManagerAll::Instance();
    if (shop == nullptr || gm == nullptr) {
        return false;
    }
    if (HomeManager* home = HomeManager::Instance(); home != nullptr && Shown(home->completePanel)) {
        return Press(home_ui::kCompleteOk);
    }
    if (Shown(shop->notEnoughPanel)) {
        return Press(home_ui::kNotEnoughClose);
    }
    if (shop->purchasing()) {
        return false; // the back-end has the purchase
    }
    if (Shown(shop->confirmPanel)) {
        return Press(home_ui::kConfirmBuy);
    }
    if (Shown(shop->UpLevelPanel)) {
        // Step 0 checked the coin price for a level-up, so that choice pays in coins.
        return Press(shopLevelUp_ ? home_ui::kLevelUpCoin : home_ui::kLevelUpDiamond);
    }
    const User& user = gm->user;
    switch (shopStep_) {
    case 0: {
        // The cheapest hero the coins buy; else a level for the hero in use.
        shopTarget_ = -1;
        shopLevelUp_ = false;
        // -1 means nothing found yet. With 500 coins and unowned heroes at 300, 800 and 200, best
        // goes to 300, skips 800 and ends at 200. Equal prices keep the lower id.
        int best = -1;
        for (size_t i = 0; i < shop->heroShops.size(); ++i) {
            int id = static_cast<int>(i);
            auto price = Price(gm->coin_prices, id);
            if (HeroLevel(user, id) == 0 && price && *price <= user.coin && (best < 0 || *price < best)) {
                best = *price;
                shopTarget_ = id;
            }
        }
        int use = user.character_use;
        int level = HeroLevel(user, use);
        // The list starts with the step from level 1 to 2, so level 1 reads entry 0.
        auto upPrice = Price(gm->uplevel_coin_prices, level - 1);
        if (shopTarget_ < 0 && level >= 1 && level < GameManagerAll::kMaxHeroLevel && upPrice &&
            *upPrice <= user.coin) {
            shopTarget_ = use;
            shopLevelUp_ = true;
        }
        // boughtThisVisit_ stops a second purchase if the steps start over before the next visit.
        if (shopTarget_ < 0 || boughtThisVisit_) {
            shopStep_ = 9;
            return Press(home_ui::kShopHome);
        }
        shopStep_ = 1;
        return Press(std::string(home_ui::kShopCard) + FormatInt(shopTarget_));
    }
    case 1:
        shopStep_ = 2;
        boughtThisVisit_ = true;
        return Press(shopLevelUp_ ? home_ui::kLevelUp : home_ui::kBuyCoin);
    case 2:
        // Bought: play the new hero (a level-up keeps the hero in use). Refused: leave.
        shopStep_ = 9;
        // The || keeps this to one press: the home button is tried only when the select button
        // could not be pressed.
        return Press(home_ui::kSelectHero) || Press(home_ui::kShopHome);
    default:
        return Press(home_ui::kShopHome);
    }
}

// Never steers the hero; it only presses the panels around the match, and returns false while
// there is nothing to press.
bool Autoplayer::ActArena() {
    ArenaManager* am = ArenaManager::Instance();
    GUIController* hud = am != nullptr ? am->gUIController.get() : nullptr;
    if (hud == nullptr) {
        return false;
    }
    if (Shown(hud->tutorialPanel)) {
        // Searching under the panel alone avoids a button of the same name elsewhere in the scene.
        return Press("OkButton", hud->tutorialPanel.get());
    }
    if (Shown(hud->beginEndGame)) {
        return Press("ResultsButton", hud->beginEndGame.get());
    }
    if (CoinEndGame* coins = am->coinEndGame.get(); coins != nullptr && Shown(coins->coinPanel)) {
        if (coins->counting()) {
            return false;
        }
        return Press("GetButton", coins->coinPanel.get());
    }
    if (Shown(hud->goHomeButton)) {
        return PressObject(*hud->goHomeButton.get());
    }
    return false;
}

bool Autoplayer::Press(const std::string& name, GameObject* root) {
    GameObject* found = nullptr;
    if (root != nullptr) {
        found = FindShown(*root, name);
    } else {
        for (GameObject* r : world().Roots()) {
            if ((found = FindShown(*r, name)) != nullptr) {
                break;
            }
        }
    }
    // A failed press leaves lastActionAt_ alone, so the next frame can try again without a new
    // dwell.
    if (found == nullptr) {
        return false;
    }
    return PressObject(*found);
}

bool Autoplayer::PressObject(GameObject& o) {
    InputSystem* input = GetInput(world());
    RectTransform* rt = o.GetComponent<RectTransform>();
    if (input == nullptr || rt == nullptr) {
        return false;
    }
    // The point is kept because the release must land on the same spot, even if the widget has
    // moved by the next frame.
    pressAt_ = rt->screenRect().center();
    input->Queue(InputEvent::MouseMove(pressAt_));
    input->Queue(InputEvent::MouseDown(MouseButton::Left, pressAt_));
    released_ = false;
    lastActionAt_ = world().time().unscaledTime;
    return true;
}

void Autoplayer::Type(const std::string& text) {
    if (InputSystem* input = GetInput(world())) {
        input->Queue(InputEvent::Typed(text));
    }
}

} // namespace cagebreak::app
