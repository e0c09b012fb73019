#pragma once
// The home scene (index 0): sign-in, the home screen, the hero shop and the first hero
// choice. It builds the game-wide object with the back-end client, the sign-in, the home
// screen, the shop with one card per hero, the first hero choice and both ad managers,
// every panel they show, and the lit stage the hero previews stand on.

#include "platform/core/world.h"
#include "scenes/hero_table.h"

#include <memory>
#include <string>

namespace cagebreak {

namespace backend {
class BackendClient;
}

struct HomeSceneOptions {
    ContentTables content;
    // The back-end the game talks to (the app's service owns it).
    std::weak_ptr<backend::BackendClient> backend;
    // The connectivity probe's page: the health route of that same back-end.
    std::string probeUrl;
    // Sign in as the shared development account instead of this device's identifier.
    bool devAccount = false;
};

void BuildHomeScene(World& world, const HomeSceneOptions& options);

// Binds every name the home scene's buttons and animation events use.
void BindHomeMessages(World& world);

// The preview hero of the shop and the home screen: the model on its feet, its level
// tables, an animator whose "Shoot" trigger plays the weapon's shot ("_Shoot" per
// firing frame, or "_Throw"/"_EndThrow" for a flame, then "_EndShoot"), and the
// HeroShopController that fires them.
Template MakeHeroPreviewTemplate(const HeroDef& def);

// Names of the widgets an unattended player (and a test) presses.
namespace home_ui {
inline constexpr const char* kNameInput = "NameInput";
inline constexpr const char* kNameConfirm = "NameConfirmButton";
inline constexpr const char* kRetry = "RetryButton";
inline constexpr const char* kFirstHeroCard = "FirstHeroCard"; // + id
inline constexpr const char* kFirstHeroOk = "FirstHeroOkButton";
inline constexpr const char* kCompleteOk = "CompleteOkButton";
inline constexpr const char* kBattle = "BattleButton";
inline constexpr const char* kShop = "ShopButton";
inline constexpr const char* kShopCard = "ShopCard"; // + id
inline constexpr const char* kBuyCoin = "BuyCoinButton";
inline constexpr const char* kBuyDiamond = "BuyDiamondButton";
inline constexpr const char* kConfirmBuy = "ConfirmBuyButton";
inline constexpr const char* kLevelUp = "LevelUpButton";
inline constexpr const char* kLevelUpCoin = "LevelUpCoinButton";
inline constexpr const char* kLevelUpDiamond = "LevelUpDiamondButton";
inline constexpr const char* kSelectHero = "SelectHeroButton";
inline constexpr const char* kShopHome = "ShopHomeButton";
inline constexpr const char* kNotEnoughClose = "NotEnoughCloseButton";
inline constexpr const char* kLimitOk = "LimitOkButton";
} // namespace home_ui

} // namespace cagebreak
