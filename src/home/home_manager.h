#pragma once
// The home screen: the hero in use on a lit stand with its level and stats, the player's
// name and balances (which count toward a new value in 0.1-second steps), the featured
// hero, the graphics settings, the completion popup of every reward, the offer of a
// video for diamonds, and Battle, which runs the simulated matching wait and then counts
// the match; the back-end's answer loads the arena.
//
// The sign-in fills the name and balances and calls Show(); the shop and the economy
// operations call back into it (GameManagerAll::hooks, set by the home scene).

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/math.h"
#include "platform/core/routine.h"
#include "platform/core/singleton.h"
#include "platform/render/color.h"
#include "platform/ui/widgets.h"

#include <memory>
#include <string>

namespace cagebreak {

class AudioListener;
class AudioSource;
class CharacterStat;
class HeroShop;
class MessageTable;
class Preferences;
class RotaObject;

class HomeManager : public Component, public Singleton<HomeManager> {
public:
    static constexpr const char* kWatchQuestion = "Watch the video and get 3 diamonds?";
    static constexpr double kTick = 0.1; // seconds between counting steps

    Handle<GameObject> heroPos; // the stand; child 0 is the scene's, the preview is child 1
    Handle<CharacterStat> characterStatShow;
    Handle<Text> txtLev, txtSpeed, txtHealth, txtDamage, txtHeroName;
    Handle<Text> txtName;
    Handle<Text> txtCoin, txtDiamond; // always a decimal integer: the counters read them back
    Handle<GameObject> settingPanel, beginPanel, completePanel, matchingPanel, confirmWatchPanel, limitAdsPanel;
    Handle<Slider> settingSlider;
    std::string SETTINGKEY = "GraphicSetting";
    Quat defaulHeroPosRorarion = IdentityQuat();
    Handle<RotaObject> rotaObject;
    Handle<HeroShop> hotHero; // the featured-hero card
    Handle<Text> txtCompleteTitle, txtTimeMatching, txtConfirmWatch;
    Handle<Image> imgComplete;
    Sprite coinSprite, diamondSprite, removeadsSprite, defaultSprite;
    Color coinColor, diamondColor, removeAdsColor, defaulColor;
    int caseOkComplete = 0;
    int timeMatching = 0;
    int maxTimeMatching = 0;
    bool _cancelBattle = false;
    Handle<AudioSource> audioSource; // the matching music
    Handle<AudioListener> audioListener;
    bool loaded = false;  // the match registration has been sent: cancelling is refused
    bool watched = false; // the matching interstitial has been asked for in this wait

    // The settings panel's palette toggle and its label (the arena reads the same key).
    Handle<Text> paletteLabel;
    bool colorBlindPalette = false;
    // The preference store; the world's when unset.
    std::shared_ptr<Preferences> preferences;

    // Every button name of the screen ("_Home", "_OpenSetting", "_SetGraphic",
    // "_CancelSetting", "_SetPalette", "_OkComplete", "_Battle", "_CancelBattle",
    // "_OKLimitAds", "_GetMoreCoin", "_NoWatchAds", "_YesWatchAds").
    static void BindMessages(MessageTable& messages);

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    // Buttons.
    void _Home();
    void _OpenSetting();
    void _SetGraphic();
    void _CancelSetting();
    void _SetPalette();
    void _OkComplete();
    void _Battle();
    // From the cancel button: refused once the match registration has been sent.
    void _CancelBattle();
    void _OKLimitAds();
    void _GetMoreCoin();
    void _NoWatchAds();
    void _YesWatchAds();

    // For the other screens.
    void Show();
    void SetHotHero();
    void ShowCompletePanel(const std::string& _title, int _case);
    void UpdateShowPanel();
    void AddCoinHome();
    void AddDiamond();
    void SubCoin();
    void SubDiamond();
    // The registration failed: the wait ends as by the cancel button, although it had
    // been sent, and a later Battle registers again.
    void CancelBattleAfterFailure();
    // Opens the daily-limit notice (the rewarded video could not be shown).
    void OpenLimitAds();

    // Whether the matching wait is running.
    bool matching() const { return matching_; }

private:
    enum class Count { CoinPlus, DiamondPlus, CoinSub, DiamondSub };
    Routine Counting(Count kind);
    void StartCount(Count kind);
    Routine Matching();
    void CancelBattleNow();
    void DestroyPreview();
    Preferences& Prefs();

    RoutineId coinCount_ = 0;
    RoutineId diamondCount_ = 0;
    RoutineId matchingRoutine_ = 0;
    bool matching_ = false;
    Handle<GameObject> preview_; // the hero on the stand, made by Show()
};

} // namespace cagebreak
