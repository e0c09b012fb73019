#include "home/home_manager.h"

// Placeholder bodies; the home screen is being written.

namespace cagebreak {
void HomeManager::BindMessages(MessageTable&) {}
void HomeManager::Awake() { RegisterInstance(this); }
void HomeManager::Start() {}
void HomeManager::OnDestroy() { UnregisterInstance(this); }
void HomeManager::_Home() {}
void HomeManager::_OpenSetting() {}
void HomeManager::_SetGraphic() {}
void HomeManager::_CancelSetting() {}
void HomeManager::_SetPalette() {}
void HomeManager::_OkComplete() {}
void HomeManager::_Battle() {}
void HomeManager::_CancelBattle() {}
void HomeManager::_OKLimitAds() {}
void HomeManager::_GetMoreCoin() {}
void HomeManager::_NoWatchAds() {}
void HomeManager::_YesWatchAds() {}
void HomeManager::Show() {}
void HomeManager::SetHotHero() {}
void HomeManager::ShowCompletePanel(const std::string&, int) {}
void HomeManager::UpdateShowPanel() {}
void HomeManager::AddCoinHome() {}
void HomeManager::AddDiamond() {}
void HomeManager::SubCoin() {}
void HomeManager::SubDiamond() {}
void HomeManager::CancelBattleAfterFailure() {}
void HomeManager::OpenLimitAds() {}
} // namespace cagebreak
