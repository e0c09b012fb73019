#include "profile/select_hero_first_time.h"

#include "home/home_manager.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/messages.h"
#include "platform/core/numbers.h"
#include "platform/ui/widgets.h"
#include "profile/game_manager_all.h"
#include "profile/hero_shop.h"
#include "profile/login_manager.h"

#include <string>

namespace cagebreak {

namespace {

// Row 0 of a level table: the level-1 value; "-" (logged) for an empty table.
template <typename T> std::string FirstRow(const std::vector<T>& table, const char* name, int heroId) {
    if (table.empty()) {
        log::Warning("SelectHeroFirstTime: hero " + FormatInt(heroId) + " has no " + name + " table");
        return "-";
    }
    if constexpr (std::is_same_v<T, int>) {
        return FormatInt(table.front());
    } else {
        return FormatFloat(table.front());
    }
}

} // namespace

void SelectHeroFirstTime::BindMessages(MessageTable& messages) {
    messages.Bind<SelectHeroFirstTime>("_OK", &SelectHeroFirstTime::_OK);
}

void SelectHeroFirstTime::Start() {
    for (const auto& frame : boderSelect) {
        SetShown(frame, false);
    }
}

void SelectHeroFirstTime::_Select(int idSelected) {
    if (idSelected < 0 || static_cast<size_t>(idSelected) >= heroShops.size() ||
        !heroShops[static_cast<size_t>(idSelected)].valid()) {
        log::Error("SelectHeroFirstTime: no offered hero " + FormatInt(idSelected) + "; the choice is kept");
        return;
    }
    const HeroShop& card = *heroShops[static_cast<size_t>(idSelected)].get();
    for (const auto& frame : boderSelect) {
        SetShown(frame, false);
    }
    heroSelect = idSelected;
    if (static_cast<size_t>(idSelected) < boderSelect.size()) {
        SetShown(boderSelect[static_cast<size_t>(idSelected)], true);
    }
    SetText(txtName, card.nameHero);
    // The card keeps the template's tables, so no preview has to be made to read them.
    SetText(txtSpeed, "Speed: " + FirstRow(card.stats.speeds, "speed", idSelected));
    SetText(txtHealth, "Health: " + FirstRow(card.stats.maxHealths, "health", idSelected));
    SetText(txtDamage, "Damage: " + FirstRow(card.stats.damages, "damage", idSelected));
}

void SelectHeroFirstTime::_OK() {
    GameManagerAll* gm = GameManagerAll::Instance();
    if (gm == nullptr) {
        log::Error("SelectHeroFirstTime: no GameManagerAll; nothing granted, the choice stays open");
        return;
    }
    if (heroSelect < 0 || (!heroShops.empty() && static_cast<size_t>(heroSelect) >= heroShops.size())) {
        log::Error("SelectHeroFirstTime: hero " + FormatInt(heroSelect) + " is not offered; granting hero 0");
        heroSelect = 0;
    }
    PadHeroList(gm->user, static_cast<int>(heroShops.size()));

    if (LoginManager* login = LoginManager::Instance()) {
        SetShown(login->topPanel, true);
        SetShown(login->bottomPanel, true);
    } else {
        log::Warning("SelectHeroFirstTime: no LoginManager; the home bars stay as they are");
    }

    const int hero = heroSelect;
    const std::string title = "Welcome gift " + FormatInt(gm->coinFirstTime) + " coins";
    gm->SelectHeroFirstTime(hero, gm->coinFirstTime, title, [] {
        // Stored or not, the home screen takes over once the writes have been answered.
        if (HomeManager* home = HomeManager::Instance()) {
            home->Show();
        } else {
            log::Warning("SelectHeroFirstTime: no HomeManager to show");
        }
    });
    // The hero is the one in use from now, before any answer (the operation has set it in
    // memory already, and takes it back itself if the write fails). Set after the call, so
    // what it takes back is the profile as it was before the choice.
    gm->user.character_use = hero;
    if (HeroLevel(gm->user, hero) == 0 && static_cast<size_t>(hero) < gm->user.hero_list.size()) {
        gm->user.hero_list[static_cast<size_t>(hero)] = "1";
    }
    gameObject().SetActive(false);
}

} // namespace cagebreak
