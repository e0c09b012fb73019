/*
 * Drives the home screen from its buttons and from calls by other screens. The hero preview is
 * built by Show() and removed by _Battle(), which starts a once-a-second routine that registers
 * the match when the wait is over; both ways of cancelling go through CancelBattleNow(), which
 * calls Show() again. ShowCompletePanel() stores which reward is on display, and _OkComplete()
 * uses that to start a balance count. Counts move only the texts, toward the balances held by
 * GameManagerAll. Singletons are looked up at each use and tested for null.
 */
#include "home/home_manager.h"

#include "fighter/character_stat.h"
#include "home/video_ads_manager.h"
#include "hud/gui_controller.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/messages.h"
#include "platform/core/numbers.h"
#include "platform/core/preferences.h"
#include "platform/render/quality.h"
#include "platform/render/renderer.h"
#include "profile/game_manager_all.h"
#include "profile/hero_shop.h"
#include "profile/login_manager.h"
#include "profile/rota_object.h"
#include "profile/shop_manager.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace cagebreak {

namespace {

// Reads the panel's own active flag; a handle whose object is missing counts as hidden.
bool IsShown(const Handle<GameObject>& panel) {
    const GameObject* p = panel.get();
    return p != nullptr && p->activeSelf();
}

// A stored level outside the renderer's levels is applied clamped, and said so.
void ApplyQuality(World& world, int level) {
    if (level < 0 || level >= kQualityLevelCount) {
        log::Warning("home: the stored quality level " + FormatInt(level) + " is not one of 0-" +
                     FormatInt(kQualityLevelCount - 1) + "; using " + FormatInt(ClampQualityLevel(level)));
    }
    if (Renderer* r = GetRenderer(world)) {
        r->SetQualityLevel(ClampQualityLevel(level));
    }
}

// The shop's card for hero `id`, when the shop has one.
HeroShop* CardOf(int id) {
    // Null covers three cases: no shop, an id outside the list (hot_hero uses -1 for none) and a
    // list entry whose card is missing.
    ShopManager* shop = ShopManager::Instance();
    if (shop == nullptr || id < 0 || static_cast<size_t>(id) >= shop->heroShops.size()) {
        return nullptr;
    }
    return shop->heroShops[static_cast<size_t>(id)].get();
}

int CardCount() {
    ShopManager* shop = ShopManager::Instance();
    // Capped before the cast so that a huge list cannot turn into a negative count. Without a shop
    // the count is 0.
    return shop != nullptr ? static_cast<int>(std::min<size_t>(shop->heroShops.size(), INT32_MAX)) : 0;
}

// A price list entry as stored, or empty (logged) when the list has no such entry.
std::string PriceText(const std::vector<std::string>& list, int index, const char* listName) {
    // The price lists are separate from the shop's card list and may be shorter, so an id with a
    // valid card still needs this check.
    if (index < 0 || static_cast<size_t>(index) >= list.size()) {
        log::Error(std::string("SetHotHero: ") + listName + " has no entry " + FormatInt(index));
        return {};
    }
    return list[static_cast<size_t>(index)];
}

std::string PaletteLabel(bool colorBlind) {
    return colorBlind ? "COLOUR-BLIND: ON" : "COLOUR-BLIND: OFF";
}

} // namespace

void HomeManager::BindMessages(MessageTable& m) {
    m.Bind<HomeManager>("_Home", &HomeManager::_Home);
    m.Bind<HomeManager>("_OpenSetting", &HomeManager::_OpenSetting);
    m.Bind<HomeManager>("_SetGraphic", &HomeManager::_SetGraphic);
    m.Bind<HomeManager>("_CancelSetting", &HomeManager::_CancelSetting);
    m.Bind<HomeManager>("_SetPalette", &HomeManager::_SetPalette);
    m.Bind<HomeManager>("_OkComplete", &HomeManager::_OkComplete);
    m.Bind<HomeManager>("_Battle", &HomeManager::_Battle);
    m.Bind<HomeManager>("_CancelBattle", &HomeManager::_CancelBattle);
    m.Bind<HomeManager>("_OKLimitAds", &HomeManager::_OKLimitAds);
    m.Bind<HomeManager>("_GetMoreCoin", &HomeManager::_GetMoreCoin);
    m.Bind<HomeManager>("_NoWatchAds", &HomeManager::_NoWatchAds);
    m.Bind<HomeManager>("_YesWatchAds", &HomeManager::_YesWatchAds);
}

void HomeManager::Awake() {
    RegisterInstance(this);
    world().SetTargetFrameRate(60);
}

void HomeManager::Start() {
    SetShown(beginPanel, true);
    Preferences& p = Prefs();
    // Until the player picks a level the renderer keeps the one it chose for the device
    // (lower on a software rasteriser); storing it here would pass for the player's choice.
    if (p.HasKey(SETTINGKEY)) {
        ApplyQuality(world(), p.GetInt(SETTINGKEY));
    }
    // The toggle starts from what the arena will read.
    colorBlindPalette = p.GetInt(GUIController::kPaletteKey) != 0;
    // Show() puts the stand back to this rotation before it places a hero. Until Start() has run
    // the field holds the identity rotation, so Show() belongs after Start().
    if (GameObject* stand = heroPos.get()) {
        defaulHeroPosRorarion = stand->transform().rotation();
    }
}

void HomeManager::OnDestroy() {
    UnregisterInstance(this);
}

// --- Buttons ---------------------------------------------------------------------------

void HomeManager::_Home() {
    ShopManager* shop = ShopManager::Instance();
    if (shop != nullptr && IsShown(shop->ShopPanel)) {
        shop->CloseShop();
    }
}

void HomeManager::_OpenSetting() {
    // The button works as a toggle: pressed while the panel is open, it closes it and stores
    // nothing.
    if (IsShown(settingPanel)) {
        _CancelSetting();
        return;
    }
    SetShown(settingPanel, true);
    if (Slider* s = settingSlider.get()) {
        const Renderer* r = GetRenderer(world());
        int inUse = r != nullptr ? r->qualityLevel() : kDefaultQualityLevel;
        // The slider shows the stored choice or, when there is none, the level in use. With
        // nothing stored and the renderer at level 1, it starts at 1.
        s->SetValue(static_cast<float>(Prefs().GetInt(SETTINGKEY, inUse)));
    }
    SetText(paletteLabel, PaletteLabel(colorBlindPalette));
}

void HomeManager::_SetGraphic() {
    Slider* s = settingSlider.get();
    if (s == nullptr) {
        log::Warning("_SetGraphic: the settings panel has no slider");
        return;
    }
    // The level is an index: the slider's value is truncated.
    int level = TruncToInt(s->value());
    Preferences& p = Prefs();
    // The truncated value is stored as it is, so a slider at 2.9 stores 2; clamping happens only
    // in ApplyQuality(). If storing fails, the level still takes effect for this run.
    if (!p.SetInt(SETTINGKEY, level)) {
        log::Warning("_SetGraphic: the quality level could not be stored");
    }
    ApplyQuality(world(), level);
    SetShown(settingPanel, false);
}

void HomeManager::_CancelSetting() {
    SetShown(settingPanel, false);
}

void HomeManager::_SetPalette() {
    // Applies at once, like the arena's toggle: the slider's OK and CANCEL do not cover it.
    colorBlindPalette = !colorBlindPalette;
    if (!Prefs().SetInt(GUIController::kPaletteKey, colorBlindPalette ? 1 : 0)) {
        log::Warning("_SetPalette: the palette could not be stored");
    }
    SetText(paletteLabel, PaletteLabel(colorBlindPalette));
}

void HomeManager::_OkComplete() {
    // The reward itself is not paid here. The two cases only start the text counting toward the
    // balance in GameManagerAll; other values, such as AdsRemoved, just close the panel.
    switch (caseOkComplete) {
    case static_cast<int>(CompletePanelLook::Diamond):
        AddDiamond();
        break;
    case static_cast<int>(CompletePanelLook::Coin):
        AddCoinHome();
        // A new player's first coins (the welcome gift) come through this popup: the daily
        // reward waits until then, so its popup does not cover the gift's.
        if (LoginManager* login = LoginManager::Instance(); login != nullptr && login->fistTime) {
            // Cleared so that later coin popups do not run the daily check from here again.
            login->fistTime = false;
            login->checkDailyReward();
        }
        break;
    default:
        break;
    }
    SetShown(completePanel, false);
}

void HomeManager::_Battle() {
    // Both tests matter. After a cancel matching_ is false at once, but the routine lives until
    // its next tick, and Battle may be pressed again in between.
    if (matching_ && IsRoutineRunning(matchingRoutine_)) {
        return; // one wait at a time: a second registration must not be sent
    }
    GameManagerAll* gm = GameManagerAll::Instance();
    if (gm == nullptr) {
        log::Error("_Battle: no GameManagerAll; no match can be registered");
        return;
    }
    // A cancelled routine may still be waiting for its tick. Stopping it here and clearing
    // _cancelBattle below keeps it from counting along with the new wait, and keeps the old cancel
    // from ending the new one.
    StopRoutine(matchingRoutine_);
    timeMatching = 0;
    // The random part varies the wait by -5 to +4 seconds: a timeWaitMatch of 10 gives 5 to 14.
    // The sum is made in 64 bits and then clamped, so extreme settings cannot overflow. A negative
    // result is allowed and makes the first tick register the match.
    int64_t wait = int64_t{gm->timeWaitMatch} + world().random().InclusiveRange<-5, 4>();
    maxTimeMatching =
        static_cast<int>(std::clamp<int64_t>(wait, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    _cancelBattle = false;
    loaded = false;
    watched = false;
    matching_ = true;
    matchingRoutine_ = StartRoutine(Matching());
    // The stand is empty during the wait; a cancel brings the hero back through Show().
    DestroyPreview();
    SetShown(matchingPanel, true);
    if (AudioSource* music = audioSource.get()) {
        music->Play();
    }
}

void HomeManager::_CancelBattle() {
    if (loaded) {
        return; // the registration is on its way: its answer decides
    }
    CancelBattleNow();
}

void HomeManager::CancelBattleAfterFailure() {
    // Skips the refusal in _CancelBattle(), which would block once loaded is set. Clearing loaded
    // does not make a running wait register again, because Matching() tests _cancelBattle before
    // it tests loaded.
    loaded = false;
    CancelBattleNow();
}

void HomeManager::CancelBattleNow() {
    SetShown(matchingPanel, false);
    // Consumed by the routine's next tick; without a running wait it would end the next one.
    if (IsRoutineRunning(matchingRoutine_)) {
        _cancelBattle = true;
    }
    // Cleared at once, while the routine may need up to one more tick to end; this lets _Battle()
    // start a new wait immediately.
    matching_ = false;
    if (AudioSource* music = audioSource.get()) {
        music->Stop();
    }
    Show();
}

// One round per second: advance the clock, then look for a cancel, then the ad, then the
// registration. Registering does not end the loop; the clock goes on until a cancel is seen or the
// routine is stopped.
Routine HomeManager::Matching() {
    for (;;) {
        co_await WaitSeconds{1.0};
        ++timeMatching;
        SetText(txtTimeMatching, FormatInt(timeMatching));
        // Tested before the ad and the registration, so a cancel made during the last second of
        // the wait prevents both. The flag is consumed here so that it acts on one wait only.
        if (_cancelBattle) {
            _cancelBattle = false;
            co_return;
        }
        GameManagerAll* gm = GameManagerAll::Instance();
        // The ad is offered on the third tick alone. If GameManagerAll is missing or declines at
        // that moment, this wait gets no ad; if only VideoAdsManager is missing, the offer still
        // counts as watched.
        if (timeMatching == 3 && !watched && gm != nullptr && gm->IsShowAdsMatching()) {
            if (VideoAdsManager* ads = VideoAdsManager::Instance()) {
                ads->PlayInterAd();
            }
            watched = true;
        }
        // The comparison is strict: with maxTimeMatching at 5 the match is registered on tick 6.
        // Setting loaded before AddMatch() allows one registration per wait and makes the cancel
        // button refuse from here on.
        if (timeMatching > maxTimeMatching && !loaded) {
            loaded = true;
            if (gm == nullptr) {
                log::Error("matching: no GameManagerAll; the match cannot be registered");
                CancelBattleAfterFailure();
                // The loop goes round once more so that the next tick can consume the cancel flag
                // just set.
                continue;
            }
            // An unchanged count is how a refusal shows. Testing loaded as well avoids a second
            // cancel when CancelBattleAfterFailure() has already run during the call, since that
            // clears it.
            int before = gm->user.matchs;
            gm->AddMatch();
            // AddMatch refuses (logged) a count it cannot raise; nothing would answer.
            if (gm->user.matchs == before && loaded) {
                CancelBattleAfterFailure();
            }
        }
    }
}

void HomeManager::_OKLimitAds() {
    SetShown(limitAdsPanel, false);
}

void HomeManager::OpenLimitAds() {
    SetShown(limitAdsPanel, true);
}

void HomeManager::_GetMoreCoin() {
    SetText(txtConfirmWatch, kWatchQuestion);
    SetShown(confirmWatchPanel, true);
    // The question takes the place of the shop's not-enough panel. The shop's hidePanel is left
    // alone until the player answers, when _NoWatchAds() hides it.
    if (ShopManager* shop = ShopManager::Instance()) {
        SetShown(shop->notEnoughPanel, false);
    }
}

void HomeManager::_NoWatchAds() {
    SetShown(confirmWatchPanel, false);
    if (ShopManager* shop = ShopManager::Instance()) {
        SetShown(shop->hidePanel, false);
    }
}

void HomeManager::_YesWatchAds() {
    if (VideoAdsManager* ads = VideoAdsManager::Instance()) {
        ads->_PlayRewardedVideoAd();
    } else {
        log::Warning("_YesWatchAds: no VideoAdsManager; no video shown");
    }
    // Yes and No share the same closing steps. The question closes whether or not a video started;
    // nothing here waits for its result.
    _NoWatchAds();
}

// --- For the other screens ---------------------------------------------------------------

void HomeManager::Show() {
    SetShown(beginPanel, false);
    // The shop's listener goes off before the home one goes on, so the two are not enabled
    // together. This comes ahead of the checks below, so the screen is switched even when no hero
    // can be shown.
    if (ShopManager* shop = ShopManager::Instance()) {
        if (AudioListener* l = shop->audioListener.get()) {
            l->SetEnabled(false);
        }
    }
    if (AudioListener* l = audioListener.get()) {
        l->SetEnabled(true);
    }

    GameManagerAll* gm = GameManagerAll::Instance();
    if (gm == nullptr) {
        log::Error("home: no GameManagerAll; no hero to show");
        return;
    }
    // The old hero goes first, so a missing card or stand leaves no preview rather than an
    // outdated one.
    DestroyPreview();
    // The card count is handed over along with the profile when picking the hero. Without a shop
    // it is 0, and CardOf() then finds nothing and the method stops.
    const int h = ResolveCharacterUse(gm->user, CardCount());
    HeroShop* card = CardOf(h);
    if (card == nullptr) {
        log::Error("home: the shop has no card for hero " + FormatInt(h) + "; no hero shown");
        return;
    }
    GameObject* stand = heroPos.get();
    if (stand == nullptr) {
        log::Error("home: no stand for the hero preview");
        return;
    }
    // Must precede Instantiate(), which takes the stand's current rotation for the new hero.
    stand->transform().SetRotation(defaulHeroPosRorarion);
    GameObject& hero =
        world().Instantiate(card->heroPrefap, stand->transform().position(), stand->transform().rotation(), stand);
    preview_ = Handle<GameObject>(&hero);

    const int level = HeroLevel(gm->user, h);
    CharacterStat* stat = hero.GetComponentInChildren<CharacterStat>(true);
    characterStatShow = Handle<CharacterStat>(stat);
    if (RotaObject* rota = rotaObject.get()) {
        rota->animator = Handle<Animator>(hero.GetComponentInChildren<Animator>(true));
    }
    // The level text as stored; a hero past the end of the list has none stored.
    const bool stored = static_cast<size_t>(h) < gm->user.hero_list.size();
    // The index cannot be negative here, since CardOf() found a card for it. With hero_list
    // holding "3" and "1", hero 0 shows "Level 3", while hero 2 is past the end and shows the
    // number from HeroLevel().
    SetText(txtLev, "Level " + (stored ? gm->user.hero_list[static_cast<size_t>(h)] : FormatInt(level)));
    SetText(txtHeroName, card->nameHero);
    if (stat != nullptr) {
        // The level is set before the three texts read the stats, so they describe the hero at
        // that level.
        stat->SetLevel(level);
        SetText(txtSpeed, "Speed: " + FormatFloat(stat->speed));
        SetText(txtHealth, "Health: " + FormatInt(stat->maxHealth));
        SetText(txtDamage, "Damage: " + FormatFloat(stat->damage));
    } else {
        log::Error("home: the preview of hero " + FormatInt(h) + " has no CharacterStat; no stats shown");
    }
    // An inactive template waits for its fields: the level is set, now it may wake.
    if (!hero.activeSelf()) {
        hero.SetActive(true);
    }
}

void HomeManager::SetHotHero() {
    HeroShop* featured = hotHero.get();
    if (featured == nullptr) {
        log::Warning("SetHotHero: no featured-hero card");
        return;
    }
    GameManagerAll* gm = GameManagerAll::Instance();
    if (gm == nullptr) {
        log::Error("SetHotHero: no GameManagerAll; the featured hero is hidden");
        featured->gameObject().SetActive(false);
        return;
    }
    const int id = gm->hot_hero;
    HeroShop* card = CardOf(id);
    if (card == nullptr) {
        // An id of -1 hides the card without a log entry; any other id without a card is reported
        // as an error.
        if (id != -1) {
            log::Error("SetHotHero: hot_hero " + FormatInt(id) + " names no hero card; the featured hero is hidden");
        }
        featured->gameObject().SetActive(false);
        return;
    }
    featured->gameObject().SetActive(true);
    // The featured card takes over the hero's id as well as its looks, so that it stands for the
    // same hero as the shop's own card.
    featured->id = id;
    featured->nameHero = card->nameHero;
    SetText(featured->txtName, card->nameHero);
    // The picture is copied only when both cards have one; otherwise the featured card keeps what
    // it showed before.
    if (Image* picture = featured->avt.get()) {
        if (const Image* source = card->avt.get()) {
            picture->sprite = source->sprite;
            picture->color = source->color;
        }
    }
    // A missing price leaves its text empty and logs an error, but the card stays visible.
    SetText(featured->txtCoin, PriceText(gm->coin_prices, id, "coin_prices"));
    SetText(featured->txtDiamond, PriceText(gm->diamond_prices, id, "diamond_prices"));
}

void HomeManager::ShowCompletePanel(const std::string& _title, int _case) {
    // These defaults stay in place for a _case that matches none of the looks below.
    const Sprite* sprite = &defaultSprite;
    Color color = defaulColor;
    switch (_case) {
    case static_cast<int>(CompletePanelLook::Coin):
        sprite = &coinSprite;
        color = coinColor;
        break;
    case static_cast<int>(CompletePanelLook::Diamond):
        sprite = &diamondSprite;
        color = diamondColor;
        break;
    case static_cast<int>(CompletePanelLook::AdsRemoved):
        sprite = &removeadsSprite;
        color = removeAdsColor;
        break;
    default:
        break;
    }
    if (Text* t = txtCompleteTitle.get()) {
        t->SetText(_title);
        t->color = color;
    }
    if (Image* img = imgComplete.get()) {
        img->sprite = *sprite;
    }
    // Kept for _OkComplete(), which chooses the count from it. It is stored unchecked, because an
    // unknown value there simply closes the panel.
    caseOkComplete = _case;
    SetShown(completePanel, true);
}

void HomeManager::UpdateShowPanel() {
    GameManagerAll* gm = GameManagerAll::Instance();
    if (gm == nullptr) {
        log::Error("UpdateShowPanel: no GameManagerAll");
        return;
    }
    // A count still running would write over the balances.
    StopRoutine(coinCount_);
    StopRoutine(diamondCount_);
    SetText(txtCoin, FormatInt(gm->user.coin));
    SetText(txtDiamond, FormatInt(gm->user.diamond));
}

// Takes no amount: the count runs from the number on screen to user.coin, which must already hold
// the new balance. The three methods below work the same way.
void HomeManager::AddCoinHome() {
    StartCount(Count::CoinPlus);
}

void HomeManager::AddDiamond() {
    StartCount(Count::DiamondPlus);
}

void HomeManager::SubCoin() {
    StartCount(Count::CoinSub);
}

void HomeManager::SubDiamond() {
    StartCount(Count::DiamondSub);
}

// --- Private -----------------------------------------------------------------------------

void HomeManager::StartCount(Count kind) {
    // One count per text: two would fight over it, each reading the other's steps.
    const bool coin = kind == Count::CoinPlus || kind == Count::CoinSub;
    // A reference, so the new routine's id lands in the right member. Coins and diamonds have
    // separate ids, and their counts can run at the same time.
    RoutineId& running = coin ? coinCount_ : diamondCount_;
    StopRoutine(running);
    running = StartRoutine(Counting(kind));
}

Routine HomeManager::Counting(Count kind) {
    const bool coin = kind == Count::CoinPlus || kind == Count::CoinSub;
    const bool up = kind == Count::CoinPlus || kind == Count::DiamondPlus;
    const Handle<Text>& text = coin ? txtCoin : txtDiamond;
    const char* what = coin ? "coin" : "diamond";
    GameManagerAll* gm = GameManagerAll::Instance();
    if (gm == nullptr) {
        log::Error(std::string("home: no GameManagerAll; the ") + what + " balance is not counted");
        co_return;
    }
    // 64-bit: the balances are stored values, their difference may leave the int range.
    const int64_t n = coin ? gm->user.coin : gm->user.diamond;
    // Starting at the target means that without a text widget the loop below ends in its first
    // round.
    int64_t s = n;
    if (const Text* t = text.get()) {
        if (auto shown = ParseInt(t->text)) {
            s = *shown;
        } else {
            log::Warning(std::string("home: the shown ") + what + " balance is not a number; counting from 0");
            s = 0;
        }
    }
    // Counting up takes about 20 steps and down about 15: 100 to 300 moves by 10 and lasts 2
    // seconds, 300 to 0 moves by 20 and lasts 1.5. For small gaps the division gives 0, and the
    // minimum of 1 keeps the loop advancing: 0 to 7 takes 7 steps.
    const int64_t step = std::max<int64_t>(up ? (n - s) / 20 : (s - n) / 15, 1);
    for (;;) {
        // The last step may pass the target, so the exact balance is written at the end: 0 to 45
        // moves by 2, reaches 46, then shows 45. If the text is already beyond the target for this
        // direction, the balance is written at once. The target was read at the start and is not
        // read again.
        if (up ? s >= n : s <= n) {
            SetText(text, FormatInt(n));
            co_return;
        }
        s = up ? s + step : s - step;
        SetText(text, FormatInt(s));
        co_await WaitSeconds{kTick};
    }
}

void HomeManager::DestroyPreview() {
    if (GameObject* hero = preview_.get()) {
        world().Destroy(*hero);
    }
    preview_.reset();
    // This handle points into the destroyed hero, so it is cleared together with the preview.
    characterStatShow.reset();
}

Preferences& HomeManager::Prefs() {
    // A store set on the component takes precedence. Otherwise the world's is fetched on each call
    // without being kept, and the world must have one.
    if (!preferences) {
        return *world().preferences();
    }
    return *preferences;
}

} // namespace cagebreak
