#pragma once
// The first hero choice: a player who owns none of the starter heroes picks one for free,
// sees its name and level-1 stats, and confirms; the hero comes at level 1 as the hero in
// use, with the welcome gift of coins.

#include "platform/core/component.h"
#include "platform/core/handle.h"

#include <vector>

namespace cagebreak {

class GameObject;
class HeroShop;
class MessageTable;
class Text;

class SelectHeroFirstTime : public Component {
public:
    std::vector<Handle<GameObject>> boderSelect; // one selection frame per offered hero
    std::vector<Handle<HeroShop>> heroShops;     // entry i is hero i
    Handle<Text> txtName;
    Handle<Text> txtSpeed;
    Handle<Text> txtHealth;
    Handle<Text> txtDamage;
    int heroSelect = 0; // 0 until a tap

    // "_OK".
    static void BindMessages(MessageTable& messages);

    void Start() override;

    // A tap on offered hero `idSelected`: its frame, name and level-1 stats.
    void _Select(int idSelected);
    // Grants the highlighted hero and the welcome gift, then closes the panel.
    void _OK();
};

} // namespace cagebreak
