/*
 * Runs the hero shop screen: fills one card per hero from the price lists and the player's
 * profile, shows a chosen hero as a preview with its stats, and starts purchases and level-ups.
 * Prices travel as text: FillCards writes them on the cards, Show copies them to the buy buttons,
 * and OpenConfirm parses them back, so the cards must be filled before a hero is shown.
 * GameManagerAll carries out the operations; purchasing_ is set once one is sent and cleared by
 * BuyComplete or PurchaseFailed. Either answer redraws the shown hero from the profile if the shop
 * is still open.
 */
#include "profile/shop_manager.h"

#include "fighter/character_stat.h"
#include "home/home_manager.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/messages.h"
#include "platform/core/numbers.h"
#include "platform/ui/widgets.h"
#include "profile/game_manager_all.h"
#include "profile/hero_shop.h"
#include "profile/rota_object.h"

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace cagebreak {

namespace {

// How long the purchase-failed notice stays up.
constexpr double kNoticeSeconds = 3.0;
// The confetti bursts this far above the stand and is gone after kConfettiSeconds.
constexpr float kConfettiHeight = 5.0f;
constexpr double kConfettiSeconds = 5.0;
// Shown in a stat line whose value the tables cannot give.
constexpr const char* kNoValue = "-";

// Switches the object that owns the text, so whatever else sits on that object goes with it. A
// handle that no longer resolves is skipped.
void SetTextActive(const Handle<Text>& t, bool active) {
    if (Text* w = t.get()) {
        w->gameObject().SetActive(active);
    }
}

// A missing widget reads as empty text, so callers can compare or parse the result without a null
// check of their own.
std::string TextOf(const Handle<Text>& t) {
    const Text* w = t.get();
    return w != nullptr ? w->text : std::string();
}

// The sign is tested before the cast, as a negative int would turn into a huge size_t. With 3
// entries, 0 to 2 pass and 3 fails; an empty list accepts no index.
bool InRange(int index, size_t size) {
    return index >= 0 && static_cast<size_t>(index) < size;
}

// A price list entry as shown on a card or button; none (logged) when the list has no
// such entry. The text is shown as the title data has it.
std::optional<std::string> PriceText(const std::vector<std::string>& list, int index, const char* listName) {
    if (!InRange(index, list.size())) {
        log::Warning("ShopManager: " + std::string(listName) + " has no entry " + FormatInt(index) + " (" +
                     FormatInt(static_cast<int64_t>(list.size())) + " entries)");
        return std::nullopt;
    }
    return list[static_cast<size_t>(index)];
}

// The price on a shop text as a number; none (logged) for "not", empty or any other text.
std::optional<int> ReadPrice(const Handle<Text>& t, const char* what) {
    std::string text = TextOf(t);
    auto price = ParseInt(text);
    // Zero passes as a price, -1 does not. The log line below quotes at most 24 characters, so a
    // long text cannot flood it.
    if (!price || *price < 0) {
        log::Warning("ShopManager: the " + std::string(what) + " price \"" + text.substr(0, 24) +
                     "\" is not a number; nothing bought");
        return std::nullopt;
    }
    return price;
}

// Row 0 holds level 1, so the row for level n is n - 1. A row outside the table gives "-" and a
// log line instead of a read past the end.
template <typename T> std::string TableValue(const std::vector<T>& table, int index, const char* name) {
    if (!InRange(index, table.size())) {
        log::Warning("ShopManager: the preview's " + std::string(name) + " table has no row " + FormatInt(index));
        return kNoValue;
    }
    // Chosen at compile time by the element type: whole-number tables such as health go through
    // FormatInt, the others through FormatFloat.
    if constexpr (std::is_same_v<T, int>) {
        return FormatInt(table[static_cast<size_t>(index)]);
    } else {
        return FormatFloat(table[static_cast<size_t>(index)]);
    }
}

// Logs which operation lacked the manager and returns null; callers must test the result before
// using it.
GameManagerAll* Manager(const char* op) {
    GameManagerAll* gm = GameManagerAll::Instance();
    if (gm == nullptr) {
        log::Warning(std::string("ShopManager: ") + op + " without the game-wide object");
    }
    return gm;
}

// The home screen's preview is its stand's second child (the first belongs to the scene).
void DestroyHomePreview(HomeManager& home) {
    if (GameObject* stand = home.heroPos.get()) {
        if (GameObject* preview = stand->child(1)) {
            home.world().Destroy(*preview);
        }
    }
}

} // namespace

// The strings are the names messages arrive under, so renaming a method here must leave its string
// as it is. BuyComplete and PurchaseFailed are not bound: they are answers to an operation, not
// buttons.
void ShopManager::BindMessages(MessageTable& messages) {
    messages.Bind<ShopManager>("OpenShop", &ShopManager::OpenShop);
    messages.Bind<ShopManager>("_OpenShopFromHotHero", &ShopManager::_OpenShopFromHotHero);
    messages.Bind<ShopManager>("BuyWithCoin", &ShopManager::BuyWithCoin);
    messages.Bind<ShopManager>("BuyWithDiamond", &ShopManager::BuyWithDiamond);
    messages.Bind<ShopManager>("_ConfirmBuy", &ShopManager::_ConfirmBuy);
    messages.Bind<ShopManager>("_CancelConfirm", &ShopManager::_CancelConfirm);
    messages.Bind<ShopManager>("_Uplevel", &ShopManager::_Uplevel);
    messages.Bind<ShopManager>("_UpLevelWithCoin", &ShopManager::_UpLevelWithCoin);
    messages.Bind<ShopManager>("_UpLevelWithDiamond", &ShopManager::_UpLevelWithDiamond);
    messages.Bind<ShopManager>("_CancelUpLevel", &ShopManager::_CancelUpLevel);
    messages.Bind<ShopManager>("_Select", &ShopManager::_Select);
    messages.Bind<ShopManager>("_CancelNotEnough", &ShopManager::_CancelNotEnough);
    messages.Bind<ShopManager>("CloseShop", &ShopManager::CloseShop);
}

void ShopManager::Awake() {
    RegisterInstance(this);
}

void ShopManager::Start() {
    // The stand's parent is what Show turns back for each hero, so its rotation is recorded here,
    // before any drag has changed it.
    if (GameObject* stand = heroPos.get(); stand != nullptr && stand->parent() != nullptr) {
        defaulBaseHeroRotation = stand->parent()->transform().rotation();
    }
}

void ShopManager::OnDestroy() {
    UnregisterInstance(this);
}

// --- Opening and closing -------------------------------------------------------------------

void ShopManager::OpenShop() {
    HomeManager* home = HomeManager::Instance();
    if (home != nullptr) {
        if (AudioListener* l = home->audioListener.get()) {
            l->SetEnabled(false);
        }
    }
    if (AudioListener* l = audioListener.get()) {
        l->SetEnabled(true);
    }
    // Opening an open shop closes it, so the same button works as a toggle. CloseShop brings the
    // home screen back, which is why this path leaves before the music is stopped and the home
    // preview destroyed.
    if (GameObject* panel = ShopPanel.get(); panel != nullptr && panel->activeSelf()) {
        CloseShop();
        return;
    }
    if (home != nullptr) {
        if (AudioSource* music = home->audioSource.get()) {
            music->Stop();
        }
    }
    SetShown(ShopPanel, true);
    if (home != nullptr) {
        DestroyHomePreview(*home);
    }
    // Must come before Show, which takes the hero's prices from the card's texts. Passing false
    // rewrites every coin price, including one that was marked as not sold for coins.
    FillCards(false);
    if (GameManagerAll* gm = Manager("OpenShop")) {
        int id = ResolveCharacterUse(gm->user, static_cast<int>(heroShops.size()));
        if (HeroShop* card = InRange(id, heroShops.size()) ? heroShops[static_cast<size_t>(id)].get() : nullptr) {
            Show(*card);
        } else {
            log::Warning("ShopManager: no card for the hero in use " + FormatInt(id));
        }
    }
    SetShown(hidePanel, false);
}

void ShopManager::_OpenShopFromHotHero() {
    SetShown(ShopPanel, true);
    if (HomeManager* home = HomeManager::Instance()) {
        DestroyHomePreview(*home);
    }
    // Passing true leaves a coin text that already reads kNoCoinPrice as it is, so a hero marked
    // as diamonds only does not regain a coin price from the list.
    FillCards(true);
    if (GameManagerAll* gm = Manager("_OpenShopFromHotHero")) {
        int id = gm->hot_hero;
        // Checks both the index and the handle: an id within the list may still point at a card
        // that is gone. Either case falls back to the hero in use.
        if (!InRange(id, heroShops.size()) || !heroShops[static_cast<size_t>(id)]) {
            // The featured card is hidden for -1, so this is a stale or bad title value.
            log::Warning("ShopManager: the featured hero " + FormatInt(id) + " has no card; showing the hero in use");
            id = ResolveCharacterUse(gm->user, static_cast<int>(heroShops.size()));
        }
        if (HeroShop* card = InRange(id, heroShops.size()) ? heroShops[static_cast<size_t>(id)].get() : nullptr) {
            Show(*card);
        }
    }
    SetShown(hidePanel, false);
}

// Drops the preview and its stats but keeps heroShopShow, so an answer that arrives after closing
// can still unlock the right card.
void ShopManager::CloseShop() {
    DestroyPreview();
    SetShown(ShopPanel, false);
    if (HomeManager* home = HomeManager::Instance()) {
        home->Show();
    } else {
        log::Warning("ShopManager: closed without a home screen to go back to");
    }
}

// Prices are looked up by the card's own id, not by its place in heroShops. The lock shows exactly
// when the profile gives the hero level 0, meaning not owned.
void ShopManager::FillCards(bool keepNotCoin) {
    GameManagerAll* gm = Manager("filling the cards");
    if (gm == nullptr) {
        return;
    }
    for (size_t i = 0; i < heroShops.size(); ++i) {
        HeroShop* card = heroShops[i].get();
        if (card == nullptr) {
            log::Warning("ShopManager: card " + FormatInt(static_cast<int64_t>(i)) + " is missing");
            continue;
        }
        SetText(card->txtName, card->nameHero);
        if (!(keepNotCoin && TextOf(card->txtCoin) == kNoCoinPrice)) {
            // A hero the list cannot price in coins is offered for diamonds only.
            SetText(card->txtCoin, PriceText(gm->coin_prices, card->id, "coin_prices").value_or(kNoCoinPrice));
        }
        SetText(card->txtDiamond, PriceText(gm->diamond_prices, card->id, "diamond_prices").value_or(""));
        SetShown(card->lockPanel, HeroLevel(gm->user, card->id) == 0);
    }
}

// --- Showing a hero ------------------------------------------------------------------------

void ShopManager::DestroyPreview() {
    if (GameObject* stand = heroPos.get()) {
        // In the shop the preview is the stand's first child, unlike on the home screen, where it
        // is the second. Anything else placed first under this stand would be destroyed in its
        // stead.
        if (GameObject* preview = stand->child(0)) {
            world().Destroy(*preview);
        }
    }
    // The stats belong to the destroyed preview, so the handle is cleared with it;
    // FillCurrentStats then prints "-" until a new preview is made.
    characterStatShow.reset();
}

void ShopManager::HideNotice() {
    // Also called early by Show, while the timer from PurchaseFailed may still be running. Without
    // the cancel that timer could hide a later notice too soon.
    CancelInvoke(&ShopManager::HideNotice);
    SetTextActive(txtNotice, false);
}

// Redraws the whole hero view from the profile, so it serves both for a newly chosen hero and for
// refreshing the same one after an answer. Level 0 shows the buy panel, levels below the maximum
// show the level-up panel and return early, and the maximum shows only current stats. The first
// and last share the closing lines, which differ just in the status text.
void ShopManager::Show(HeroShop& heroShop) {
    HideNotice();
    // An earlier hero without a coin price may have hidden the button, so it is shown again before
    // this hero's price is looked at.
    SetShown(coinBtn, true);
    DestroyPreview();
    GameObject* stand = heroPos.get();
    if (stand != nullptr && stand->parent() != nullptr) {
        // Turned back before the preview is made, because the preview takes its rotation from the
        // stand, which hangs below this parent.
        stand->parent()->transform().SetRotation(defaulBaseHeroRotation);
    }

    // The buy, level-up and select buttons carry no hero of their own; they act on the card stored
    // here.
    heroShopShow = Handle<HeroShop>(&heroShop);
    GameManagerAll* gm = Manager("Show");
    // Without a manager the level is 0, which leads to the buy branch. The level-up branch can
    // therefore use gm without testing it.
    int level = gm != nullptr ? HeroLevel(gm->user, heroShop.id) : 0;
    Animator* animator = nullptr;
    if (stand == nullptr || !heroShop.heroPrefap.build) {
        log::Warning("ShopManager: hero " + FormatInt(heroShop.id) + " has no preview to show");
    } else {
        GameObject& preview = world().Instantiate(heroShop.heroPrefap, stand->transform().position(),
                                                  stand->transform().rotation(), stand);
        characterStatShow = Handle<CharacterStat>(preview.GetComponentInChildren<CharacterStat>(true));
        animator = preview.GetComponentInChildren<Animator>(true);
        if (CharacterStat* stat = characterStatShow.get()) {
            stat->SetLevel(level);
        }
    }
    SetText(txtNameHeroSelected, heroShop.nameHero);
    if (RotaObject* rota = rotaObject.get()) {
        // Replaced even when no preview was made: the handle is then empty and RotaObject ignores
        // taps, instead of keeping the previous hero's animator.
        rota->animator = Handle<Animator>(animator);
    }

    const char* status = kMaxLevel;
    if (level == 0) {
        SetShown(selectPanel, false);
        SetShown(buyPanel, true);
        std::string coin = TextOf(heroShop.txtCoin);
        if (coin != kNoCoinPrice) {
            SetText(txtBuyCoin, coin);
        } else {
            SetShown(coinBtn, false);
            // No earlier hero's price may linger behind the hidden button.
            SetText(txtBuyCoin, kNoCoinPrice);
        }
        SetText(txtBuyDiamond, TextOf(heroShop.txtDiamond));
        status = kNotBought;
    } else if (level < GameManagerAll::kMaxHeroLevel) {
        SetTextActive(txtLevelMax, false);
        SetShown(buyPanel, false);
        SetShown(selectPanel, true);
        FillCurrentStats();
        SetShown(upLevel, true);
        SetShown(targetLevel, true);
        // The next level's row of the tables is row `level`.
        const CharacterStat* stat = characterStatShow.get();
        static const std::vector<float> kNoFloats;
        static const std::vector<int> kNoInts;
        SetText(txtTargetLevel[0], "Speed: " + TableValue(stat != nullptr ? stat->speeds : kNoFloats, level, "speed"));
        SetText(txtTargetLevel[1],
                "Health: " + TableValue(stat != nullptr ? stat->maxHealths : kNoInts, level, "health"));
        SetText(txtTargetLevel[2],
                "Damage: " + TableValue(stat != nullptr ? stat->damages : kNoFloats, level, "damage"));
        SetText(txtLevelC, "Lv." + FormatInt(level));
        // For a hero at level 3 this reads "Lv.4", the target stats come from row 3, which is
        // level 4, and the price from entry 2, since the price list starts with the step from
        // level 1 to 2.
        SetText(txtLevelT, "Lv." + FormatInt(level + 1));
        // One level-up list for every hero, indexed by the current level.
        SetText(txtCoinUplevel, PriceText(gm->uplevel_coin_prices, level - 1, "uplevel_coin_prices").value_or(""));
        SetText(txtDiamondUpLevel,
                PriceText(gm->uplevel_diamond_prices, level - 1, "uplevel_diamond_prices").value_or(""));
        // Leaves before the shared ending, which would hide the level-up controls again and put a
        // status text in their place.
        return;
    } else {
        SetShown(buyPanel, false);
        SetShown(selectPanel, true);
    }
    FillCurrentStats();
    SetShown(upLevel, false);
    SetShown(targetLevel, false);
    SetText(txtLevelMax, status);
    SetTextActive(txtLevelMax, true);
}

// Reads the single values the preview holds after SetLevel, not the tables, so the preview must
// have been given its level first.
void ShopManager::FillCurrentStats() {
    const CharacterStat* stat = characterStatShow.get();
    SetText(txtCurrentLevel[0], "Speed: " + (stat != nullptr ? FormatFloat(stat->speed) : kNoValue));
    SetText(txtCurrentLevel[1], "Health: " + (stat != nullptr ? FormatInt(stat->maxHealth) : kNoValue));
    SetText(txtCurrentLevel[2], "Damage: " + (stat != nullptr ? FormatFloat(stat->damage) : kNoValue));
}

// --- Buying --------------------------------------------------------------------------------

void ShopManager::BuyWithCoin() {
    OpenConfirm(false);
}

void ShopManager::BuyWithDiamond() {
    OpenConfirm(true);
}

// Checks the price shown on the button against the player's balance and opens the confirmation.
// Nothing is sent here; _ConfirmBuy later passes on only the hero's id, not this price.
void ShopManager::OpenConfirm(bool withDiamonds) {
    HeroShop* card = heroShopShow.get();
    GameManagerAll* gm = Manager(withDiamonds ? "BuyWithDiamond" : "BuyWithCoin");
    if (card == nullptr || gm == nullptr) {
        return;
    }
    SetShown(hidePanel, true);
    const Handle<Text>& priceText = withDiamonds ? txtBuyDiamond : txtBuyCoin;
    auto price = ReadPrice(priceText, withDiamonds ? "diamond" : "coin");
    if (!price) {
        SetShown(hidePanel, false);
        return;
    }
    // A balance equal to the price is enough: 300 coins buy a hero priced at 300, 299 do not. On
    // refusal the overlay stays up under the panel until _CancelNotEnough hides both.
    if ((withDiamonds ? gm->user.diamond : gm->user.coin) < *price) {
        SetShown(notEnoughPanel, true);
        return;
    }
    HomeManager* home = HomeManager::Instance();
    if (Text* title = txtConfirmTitle.get()) {
        title->SetText("Buy " + card->nameHero + " with " + TextOf(priceText) +
                       (withDiamonds ? " diamonds ?" : " coins ?"));
        if (home != nullptr) {
            title->color = withDiamonds ? home->diamondColor : home->coinColor;
        }
    }
    if (Image* avt = imgConfirmAvt.get()) {
        if (const Image* portrait = card->avt.get()) {
            avt->sprite = portrait->sprite;
            avt->color = portrait->color;
        }
    }
    SetShown(confirmPanel, true);
    // Remembers the currency for _ConfirmBuy, which reads 0 as coins and 1 as diamonds.
    confirmCase = withDiamonds ? 1 : 0;
}

void ShopManager::_ConfirmBuy() {
    if (purchasing_) {
        return; // the first press is on its way; a second must not pay twice
    }
    HeroShop* card = heroShopShow.get();
    GameManagerAll* gm = Manager("_ConfirmBuy");
    if (card == nullptr || gm == nullptr) {
        PutBack();
        return;
    }
    // Stays false for an unknown case, so that path ends in PutBack as a refused request does, and
    // no panel is left open.
    bool sent = false;
    if (confirmCase == 0) {
        sent = gm->BuyHeroWithCoin(card->id);
    } else if (confirmCase == 1) {
        sent = gm->BuyHeroWithDiamond(card->id);
    } else {
        log::Warning("ShopManager: unknown confirmation case " + FormatInt(confirmCase));
    }
    if (sent) {
        // The confirmation and the overlay stay up until the back-end answers.
        purchasing_ = true;
    } else {
        PutBack();
    }
}

// Only hides the panels. A request already sent goes on, and purchasing_ stays set until its
// answer comes.
void ShopManager::_CancelConfirm() {
    SetShown(confirmPanel, false);
    SetShown(hidePanel, false);
}

// --- Levelling up --------------------------------------------------------------------------

void ShopManager::_Uplevel() {
    SetShown(hidePanel, true);
    SetText(txtCoinUpLevConfirm, TextOf(txtCoinUplevel));
    SetText(txtDiamondUpLevConfirm, TextOf(txtDiamondUpLevel));
    SetShown(UpLevelPanel, true);
}

void ShopManager::_UpLevelWithCoin() {
    UpLevelWith(false);
}

void ShopManager::_UpLevelWithDiamond() {
    UpLevelWith(true);
}

// purchasing_ is shared with _ConfirmBuy, so a level-up cannot start while a purchase is waiting,
// nor the other way round.
void ShopManager::UpLevelWith(bool withDiamonds) {
    if (purchasing_) {
        return;
    }
    SetShown(hidePanel, true);
    // Closed before the outcome is known, which is why BuyComplete has only the purchase
    // confirmation to hide. The overlay stays up while the request is out.
    SetShown(UpLevelPanel, false);
    HeroShop* card = heroShopShow.get();
    GameManagerAll* gm = Manager(withDiamonds ? "_UpLevelWithDiamond" : "_UpLevelWithCoin");
    // The price is read from the hero view, not from the copies _Uplevel put on the panel; both
    // hold the same text when the panel opens.
    auto price = ReadPrice(withDiamonds ? txtDiamondUpLevel : txtCoinUplevel, withDiamonds ? "diamond" : "coin");
    if (card == nullptr || gm == nullptr || !price) {
        PutBack();
        return;
    }
    if ((withDiamonds ? gm->user.diamond : gm->user.coin) < *price) {
        SetShown(notEnoughPanel, true);
        return;
    }
    bool sent = withDiamonds ? gm->UpLevelWithDiamond(card->id) : gm->UpLevelWithCoin(card->id);
    if (sent) {
        purchasing_ = true;
    } else {
        PutBack();
    }
}

void ShopManager::_CancelUpLevel() {
    SetShown(hidePanel, false);
    SetShown(UpLevelPanel, false);
}

void ShopManager::_CancelNotEnough() {
    SetShown(notEnoughPanel, false);
    SetShown(hidePanel, false);
}

// --- Selecting -----------------------------------------------------------------------------

void ShopManager::_Select() {
    HeroShop* card = heroShopShow.get();
    GameManagerAll* gm = Manager("_Select");
    if (card != nullptr && gm != nullptr) {
        if (HeroLevel(gm->user, card->id) > 0) {
            // Recorded before CloseShop hands over to the home screen. The shop closes in every
            // case, even when the hero is not owned and the choice is unchanged.
            gm->SetCharacterLastUse(card->id);
        } else {
            log::Warning("ShopManager: hero " + FormatInt(card->id) + " is not owned and cannot be selected");
        }
    }
    CloseShop();
}

// --- The back-end's answers ----------------------------------------------------------------

void ShopManager::BuyComplete() {
    purchasing_ = false;
    SetShown(confirmPanel, false);
    HeroShop* card = heroShopShow.get();
    if (card == nullptr) {
        log::Warning("ShopManager: a purchase was stored but no hero is shown");
    } else if (IsOpen()) {
        if (GameObject* stand = heroPos.get(); stand != nullptr && ConffetiEffect.build) {
            // Created without the stand as parent, so the Show below, which destroys the stand's
            // first child, does not cut the effect short.
            GameObject& confetti = world().Instantiate(
                ConffetiEffect, stand->transform().position() + kConfettiHeight * vec::Up, IdentityQuat());
            world().Destroy(confetti, kConfettiSeconds);
        }
        Show(*card);
    }
    SetShown(hidePanel, false);
    if (card != nullptr) {
        SetShown(card->lockPanel, false);
    }
}

void ShopManager::PurchaseFailed() {
    purchasing_ = false;
    // Must run before the notice is set: PutBack may call Show, which starts by hiding the notice
    // and cancelling its timer.
    PutBack();
    SetText(txtNotice, kPurchaseFailed);
    SetTextActive(txtNotice, true);
    Invoke(&ShopManager::HideNotice, kNoticeSeconds);
}

bool ShopManager::IsOpen() const {
    // An answer may arrive after the home button closed the shop: no preview is built then.
    const GameObject* panel = ShopPanel.get();
    // A missing panel counts as open, so the hero is still redrawn in a scene that has none
    // assigned.
    return panel == nullptr || panel->activeSelf();
}

// The common way out of a failed or unsent operation: hides each dialog whichever one was up, then
// redraws the hero. It leaves purchasing_ alone; PurchaseFailed clears that itself.
void ShopManager::PutBack() {
    SetShown(confirmPanel, false);
    SetShown(UpLevelPanel, false);
    SetShown(notEnoughPanel, false);
    SetShown(hidePanel, false);
    // Shown again from the profile, which the failed operation has taken back.
    if (HeroShop* card = heroShopShow.get(); card != nullptr && IsOpen()) {
        Show(*card);
    }
}

} // namespace cagebreak
