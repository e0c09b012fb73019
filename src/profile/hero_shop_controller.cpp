#include "profile/hero_shop_controller.h"

namespace cagebreak {
void HeroShopController::Awake() {}
void HeroShopController::Shoot() {}
void HeroShopController::Throw() {}
void HeroShopController::EndThrow() {}
void HeroShopController::EndShoot() {}
void HeroShopController::BindMessages(MessageTable&) {}
} // namespace cagebreak
