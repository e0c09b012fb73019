/*
 * Puts a fighter's identity onto its parts: name and level on the plate and the stat, team colour
 * on the body, and the player's or a team-mate's look on the cage bar and marker. Awake gathers
 * the meshes that SetTeam later paints, so SetTeam colours nothing if it runs first. An absent
 * plate, stat or controller is skipped, but info must exist before a name or team is set.
 */
#include "match/character.h"

#include "combat/cage.h"
#include "combat/character_controller.h"
#include "combat/health_controller.h"
#include "hud/ui_on_health_controller.h"
#include "match/character_stat.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/numbers.h"
#include "platform/render/mesh_renderer.h"

namespace cagebreak {

void Character::Awake() {
    // Gather the body meshes: active direct children of `skin` only.
    GameObject* s = skin.get();
    if (s == nullptr) {
        return;
    }
    for (GameObject* child : s->children()) {
        if (!child->activeSelf()) {
            continue;
        }
        if (MeshRenderer* r = child->GetComponent<MeshRenderer>()) {
            skinMeshs.emplace_back(r);
        }
    }
}

void Character::SetInfor(const std::string& name, const std::string& level) {
    // The stat gets the parsed number while the plate gets the text as passed: "7" sets level 7,
    // whereas "x7" sets 0 and still shows as "x7".
    std::optional<int32_t> lev = ParseInt(level);
    if (!lev) {
        log::Warning("SetInfor: the level of '" + name + "' is not a whole number; counted as 0");
    }
    if (CharacterStat* stat = characterStat.get()) {
        stat->SetLevel(lev.value_or(0));
    }
    info->characterName = name;
    if (UIOnHealthController* plate = UIOnHead.get()) {
        if (Text* t = plate->txtName.get()) {
            t->SetText(name);
        }
        if (Text* t = plate->txtLevel.get()) {
            t->SetText(level);
        }
    }
    if (CharacterController* cc = characterController.get()) {
        cc->StartRun();
    }
    if (HealthController* h = healthController.get()) {
        h->StartRun();
    }
}

void Character::SetTeam(int team, const Material& material) {
    info->team = team;
    // The team material's colour paints the body; each part keeps its own finish.
    for (auto& h : skinMeshs) {
        if (MeshRenderer* r = h.get()) {
            r->material.baseColor = material.baseColor;
        }
    }
}

void Character::SetTeamWithPlayer(bool isMine) {
    // The cage's bar tells the player's own cage from a team-mate's.
    if (HealthController* h = healthController.get()) {
        if (CheckCage* check = h->checkCage.get()) {
            if (CageController* cage = check->cageController.get()) {
                cage->UseFillSprite(isMine);
            }
        }
    }
    // The returns from here on concern the plate alone; the cage's bar is set above them, so a
    // fighter without a plate still gets it.
    UIOnHealthController* plate = UIOnHead.get();
    if (plate == nullptr) {
        return;
    }
    Image* marker = plate->local.get();
    if (marker == nullptr) {
        return;
    }
    if (isMine) {
        marker->sprite = plate->mineLocal;
        marker->color = plate->mineLocalColor;
    }
    // Reached for a team-mate too, whose marker appears with the sprite and colour it already has.
    if (GameObject* parent = marker->gameObject().parent()) {
        parent->SetActive(true);
    }
}

} // namespace cagebreak
