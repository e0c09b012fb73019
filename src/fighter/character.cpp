#include "fighter/character.h"

#include "fighter/character_stat.h"
#include "fighter/fighter_part.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/numbers.h"
#include "platform/render/effects.h"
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

std::vector<FighterPart*> Character::Parts() const {
    std::vector<FighterPart*> parts;
    CollectParts(parts);
    return parts;
}

void Character::CollectParts(std::vector<FighterPart*>& parts) const {
    gameObject().GetComponentsInChildren(parts, true);
    if (const GameObject* shown = indicator.get(); shown != nullptr && !shown->IsChildOf(gameObject())) {
        shown->GetComponentsInChildren(parts, true);
    }
}

void Character::SetInfor(const std::string& name, const std::string& level) {
    std::optional<int32_t> lev = ParseInt(level);
    if (!lev) {
        log::Warning("SetInfor: the level of '" + name + "' is not a whole number; counted as 0");
    }
    if (CharacterStat* stat = characterStat.get()) {
        stat->SetLevel(lev.value_or(0));
    }
    info->characterName = name;
    for (FighterPart* part : Parts()) {
        part->OnNamed(name, level);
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
    for (FighterPart* part : Parts()) {
        part->OnTeamWithPlayer(isMine);
    }
}

void Character::SetMark(const TeamMark& mark, bool mine) {
    // The triangle sits about its incentre, 0.12 of its half-size below the middle: a
    // sprite grown around it is shifted so, or its edge would be wider at the tip.
    auto incentred = [&](float size, float scale) {
        float halfGrowth = size * (scale - 1) * 0.5f;
        return mark.shape == TeamShape::Triangle ? Vec3(0, 0, 0.12f * halfGrowth) : Vec3(0);
    };
    float ringSize = kFootRingSize;
    if (SpriteRenderer* ring = teamRing.get()) {
        ring->shape = RingSprite(mark.shape);
        ring->color = mark.color;
        ringSize = ring->size.x;
    }
    if (SpriteRenderer* side = cicleBottom.get()) {
        side->shape = RingSprite(mark.shape);
        side->size = Vec2(ringSize * kSideRingScale);
        side->offset = incentred(ringSize, kSideRingScale);
        side->gameObject().SetActive(mine);
    }
    // Robots are marked at every spawn: the parts are gathered in a list kept between
    // calls and copied to pooled storage (a part's hook may mark another fighter).
    thread_local std::vector<FighterPart*> found;
    found.clear();
    CollectParts(found);
    const std::vector<FighterPart*, pool::Allocator<FighterPart*>> parts(found.begin(), found.end());
    for (FighterPart* part : parts) {
        part->OnMarked(mark, mine);
    }
    // Sizes are set whole, not scaled, so a repaint can run any number of times.
    float size = kMarkerSize * (mine ? kMineMarkerScale : 1.0f);
    if (SpriteRenderer* marker = minimapMarker.get()) {
        marker->shape = MarkerSprite(mark.shape);
        marker->color = mark.color;
        marker->size = Vec2(size);
    }
    const Color dark(0.04f, 0.05f, 0.1f, 0.9f);
    auto around = [&](SpriteRenderer& s, float scale, Color color) {
        s.shape = MarkerSprite(mark.shape);
        s.color = color;
        s.size = Vec2(size * scale);
        s.offset = incentred(size, scale);
    };
    if (SpriteRenderer* rim = minimapRim.get()) {
        around(*rim, kMarkerRimScale, mine ? Color(1, 1, 1, 1) : dark);
    }
    // White alone fades into the light floor: the player's rim gets a dark edge of its own.
    if (SpriteRenderer* edge = minimapEdge.get()) {
        around(*edge, kMarkerEdgeScale, dark);
        edge->gameObject().SetActive(mine);
    }
}

} // namespace cagebreak
