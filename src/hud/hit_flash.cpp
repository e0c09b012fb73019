/*
 * Makes a struck fighter's skin meshes glow for kSeconds. While enabled it listens for hits; OnHit
 * saves each mesh's emissive colour in lit_ and overwrites it with `flash`, and Update or
 * OnDisable puts it back. IsLit answers from the same list, which holds a mesh at most once.
 */
#include "hud/hit_flash.h"

#include "combat/health_controller.h"
#include "fighter/character.h"
#include "platform/render/mesh_renderer.h"

#include <algorithm>

namespace cagebreak {

void HitFlash::OnEnable() {
    HealthController::AddHitListener(world(), this, [this](const HitNotice& hit) { OnHit(hit); });
}

void HitFlash::OnDisable() {
    HealthController::RemoveHitListener(world(), this);
    for (const Lit& l : lit_) {
        PutBack(l);
    }
    lit_.clear();
}

bool HitFlash::IsLit(const MeshRenderer& mesh) const {
    return std::any_of(lit_.begin(), lit_.end(), [&mesh](const Lit& l) { return l.mesh.RefersTo(&mesh); });
}

void HitFlash::OnHit(const HitNotice& hit) {
    Character* c = hit.victim != nullptr ? hit.victim->character.get() : nullptr;
    if (c == nullptr) {
        return;
    }
    // Unscaled time, so slowing or pausing the game clock does not stretch a flash.
    double until = world().time().unscaledTime + kSeconds;
    for (const Handle<MeshRenderer>& h : c->skinMeshs) {
        MeshRenderer* mesh = h.get();
        if (mesh == nullptr) {
            continue;
        }
        auto it = std::find_if(lit_.begin(), lit_.end(), [mesh](const Lit& l) { return l.mesh.RefersTo(mesh); });
        if (it != lit_.end()) {
            // A second entry would save the flash colour as the one to return to.
            it->until = until; // still lit: the flash lasts from this hit
            continue;
        }
        lit_.push_back(Lit{h, mesh->material.emissive, until});
        mesh->material.emissive = flash;
    }
}

void HitFlash::PutBack(const Lit& lit) const {
    MeshRenderer* mesh = lit.mesh.get();
    // An emissive colour changed by someone else during the flash is left alone.
    if (mesh != nullptr && mesh->material.emissive == flash) {
        mesh->material.emissive = lit.before;
    }
}

void HitFlash::Update() {
    double now = world().time().unscaledTime;
    std::erase_if(lit_, [this, now](const Lit& l) {
        // A destroyed mesh has nothing to restore, so its entry goes at once.
        if (!l.mesh) {
            return true;
        }
        if (now < l.until) {
            return false;
        }
        PutBack(l);
        return true;
    });
}

} // namespace cagebreak
