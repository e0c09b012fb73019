#include "profile/shop_manager.h"

// Placeholder bodies; the shop is being written.

namespace cagebreak {
void ShopManager::BindMessages(MessageTable&) {}
void ShopManager::Awake() { RegisterInstance(this); }
void ShopManager::Start() {}
void ShopManager::OnDestroy() { UnregisterInstance(this); }
void ShopManager::OpenShop() {}
void ShopManager::_OpenShopFromHotHero() {}
void ShopManager::CloseShop() {}
void ShopManager::Show(HeroShop&) {}
void ShopManager::BuyWithCoin() {}
void ShopManager::BuyWithDiamond() {}
void ShopManager::_ConfirmBuy() {}
void ShopManager::_CancelConfirm() {}
void ShopManager::_Uplevel() {}
void ShopManager::_UpLevelWithCoin() {}
void ShopManager::_UpLevelWithDiamond() {}
void ShopManager::_CancelUpLevel() {}
void ShopManager::_Select() {}
void ShopManager::_CancelNotEnough() {}
void ShopManager::BuyComplete() {}
void ShopManager::PurchaseFailed() {}
} // namespace cagebreak
