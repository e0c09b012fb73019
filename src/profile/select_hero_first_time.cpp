#include "profile/select_hero_first_time.h"

namespace cagebreak {
void SelectHeroFirstTime::BindMessages(MessageTable&) {}
void SelectHeroFirstTime::Start() {}
void SelectHeroFirstTime::_Select(int) {}
void SelectHeroFirstTime::_OK() {}
} // namespace cagebreak
