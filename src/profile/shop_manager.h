#pragma once
// The hero shop: every hero as a card with its prices and lock, one hero at a time on a
// turntable with its level and stats, and buying, levelling up and selecting it. The
// changes themselves are GameManagerAll's economy operations; the shop moves on when the
// back-end has stored them (BuyComplete) or puts itself back when they failed
// (PurchaseFailed).
//
// States: closed; browsing; buy confirmation; level-up confirmation; not-enough notice;
// waiting for the back-end. hidePanel (the busy overlay) is up in every state but
// browsing and closed.

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/math.h"
#include "platform/core/singleton.h"
#include "platform/core/world.h"

#include <array>

namespace cagebreak {

class AudioListener;
class CharacterStat;
class GameObject;
class HeroShop;
class Image;
class MessageTable;
class RotaObject;
class Text;

class ShopManager : public Component, public Singleton<ShopManager> {
public:
    // Shown for a moment when a purchase could not be stored.
    static constexpr const char* kPurchaseFailed = "Purchase failed";
    static constexpr const char* kNotBought = "Have not bought yet !!";
    static constexpr const char* kMaxLevel = "Lv.3 (Max)";
    static constexpr const char* kNoCoinPrice = "not";

    std::vector<Handle<HeroShop>> heroShops; // in id order
    Handle<GameObject> heroPos;              // the preview's anchor; its parent is the turntable
    Handle<Text> txtBuyCoin;
    Handle<Text> txtBuyDiamond;
    Handle<Text> txtNameHeroSelected;
    Handle<GameObject> buyPanel;
    Handle<GameObject> selectPanel;
    Handle<GameObject> upLevel;
    Handle<GameObject> targetLevel;
    Handle<GameObject> confirmPanel;
    Handle<GameObject> notEnoughPanel;
    Handle<CharacterStat> characterStatShow;
    std::array<Handle<Text>, 3> txtCurrentLevel; // speed, health, damage
    std::array<Handle<Text>, 3> txtTargetLevel;
    Handle<Text> txtCoinUplevel;
    Handle<Text> txtDiamondUpLevel;
    Handle<Text> txtLevelC;
    Handle<Text> txtLevelT;
    Handle<Text> txtConfirmTitle;
    Handle<Text> txtLevelMax;
    Handle<Image> imgConfirmAvt;
    Handle<HeroShop> heroShopShow;
    Template ConffetiEffect;
    int confirmCase = 0; // 0 coins, 1 diamonds
    Handle<GameObject> UpLevelPanel;
    Handle<GameObject> coinBtn;
    Handle<GameObject> hidePanel;
    Handle<GameObject> ShopPanel;
    Handle<Text> txtCoinUpLevConfirm;
    Handle<Text> txtDiamondUpLevConfirm;
    Quat defaulBaseHeroRotation = IdentityQuat();
    Handle<RotaObject> rotaObject;
    Handle<AudioListener> audioListener;
    // The notice line that says kPurchaseFailed (hidden otherwise).
    Handle<Text> txtNotice;

    // "OpenShop", "_OpenShopFromHotHero", "BuyWithCoin", "BuyWithDiamond", "_ConfirmBuy",
    // "_CancelConfirm", "_Uplevel", "_UpLevelWithCoin", "_UpLevelWithDiamond",
    // "_CancelUpLevel", "_Select", "_CancelNotEnough", "CloseShop".
    static void BindMessages(MessageTable& messages);

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    // The home screen's shop button: opens the shop on the hero in use; closes it when open.
    void OpenShop();
    // The featured-hero card: opens the shop on the featured hero.
    void _OpenShopFromHotHero();
    // Destroys the preview, hides the shop and shows the home screen again.
    void CloseShop();
    // Shows one hero on the turntable with its level, stats and the offers its level allows.
    void Show(HeroShop& heroShop);

    void BuyWithCoin();
    void BuyWithDiamond();
    void _ConfirmBuy();
    void _CancelConfirm();
    void _Uplevel();
    void _UpLevelWithCoin();
    void _UpLevelWithDiamond();
    void _CancelUpLevel();
    void _Select();
    void _CancelNotEnough();

    // A buy or level-up was stored: confirmation closed, confetti, the hero shown again.
    void BuyComplete();
    // A buy or level-up could not be stored and was taken back: every dialog closed, the
    // hero shown again with kPurchaseFailed.
    void PurchaseFailed();

    // Whether a confirmed buy or level-up is waiting for the back-end.
    bool purchasing() const { return purchasing_; }

private:
    void FillCards(bool keepNotCoin);
    void FillCurrentStats();
    void DestroyPreview();
    void HideNotice();
    // The buy confirmation, or the not-enough notice when the balance is short.
    void OpenConfirm(bool withDiamonds);
    void UpLevelWith(bool withDiamonds);
    // Every dialog and the overlay closed, the shown hero refreshed from the profile.
    void PutBack();
    bool IsOpen() const;
    bool purchasing_ = false;
};

} // namespace cagebreak
