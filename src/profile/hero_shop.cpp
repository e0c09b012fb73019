#include "profile/hero_shop.h"

namespace cagebreak {
void HeroShop::Select() {}
void HeroShop::BindMessages(MessageTable&) {}
} // namespace cagebreak
