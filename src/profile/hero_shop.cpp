/*
 * Turns a tap on a hero card, delivered as the "Select" message, into a preview request to the one
 * ShopManager, passing the card itself.
 */
#include "profile/hero_shop.h"

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/messages.h"
#include "platform/core/numbers.h"
#include "profile/shop_manager.h"

namespace cagebreak {

void HeroShop::Select() {
    ShopManager* shop = ShopManager::Instance();
    if (shop == nullptr) {
        log::Warning("HeroShop: card " + FormatInt(id) + " tapped without a shop");
        return;
    }
    // Cards also serve other screens; a closed shop builds no preview.
    if (GameObject* panel = shop->ShopPanel.get(); panel != nullptr && !panel->activeSelf()) {
        return;
    }
    // Also reached when the shop has no panel object: only an existing, inactive panel blocks the
    // preview.
    shop->Show(*this);
}

void HeroShop::BindMessages(MessageTable& messages) {
    messages.Bind<HeroShop>("Select", &HeroShop::Select);
}

} // namespace cagebreak
