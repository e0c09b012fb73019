#pragma once
// One hero card of the shop (and of the first hero choice): the hero's name, prices,
// lock and portrait, and the preview template shown on the turntable.

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/world.h"

#include <string>
#include <vector>

namespace cagebreak {

class GameObject;
class Image;
class MessageTable;
class Text;

// A hero's per-level tables, as its preview template's CharacterStat carries them; kept on
// the card so a screen can show a level's values without creating the preview.
struct HeroStatTables {
    std::vector<float> speeds;
    std::vector<float> damages;
    std::vector<int> maxHealths;
};

class HeroShop : public Component {
public:
    int id = 0; // hero id; card i of ShopManager::heroShops has id i
    std::string nameHero;
    Handle<Text> txtCoin; // "not": the hero cannot be bought with coins
    Handle<Text> txtDiamond;
    Handle<Text> txtName;
    Handle<GameObject> lockPanel; // shown while the hero is not owned
    Handle<GameObject> sale;      // decoration; nothing changes it
    // The preview hero: a model with an animator, a CharacterStat and a HeroShopController.
    Template heroPrefap;
    Handle<Image> avt; // the portrait
    HeroStatTables stats;

    // "Select": a tap on the card shows this hero in the shop.
    void Select();

    static void BindMessages(MessageTable& messages);
};

} // namespace cagebreak
