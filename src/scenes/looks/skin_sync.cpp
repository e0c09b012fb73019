/*
 * Sorts the renderers below a skin object into painted direct children and deeper gear, then makes
 * the gear follow the paint: it is on while at least one painted renderer is enabled.
 */
#include "scenes/looks/skin_sync.h"

#include "platform/core/game_object.h"

namespace cagebreak::looks {

void SkinGearSync::Collect(const GameObject* weapon) {
    painted.clear();
    gear.clear();
    const GameObject& skin = gameObject();
    for (GameObject* child : skin.children()) {
        if (MeshRenderer* r = child->GetComponent<MeshRenderer>()) {
            painted.emplace_back(r);
        }
    }
    thread_local std::vector<MeshRenderer*> all; // kept between spawns
    all.clear();
    skin.GetComponentsInChildren<MeshRenderer>(all, true);
    for (MeshRenderer* r : all) {
        const GameObject& o = r->gameObject();
        bool isPainted = o.parent() == &skin;
        // Without a weapon nothing is exempt, and every deeper renderer becomes gear.
        bool isWeapon = weapon != nullptr && (&o == weapon || o.IsChildOf(*weapon));
        if (!isPainted && !isWeapon) {
            gear.emplace_back(r);
        }
    }
}

void SkinGearSync::LateUpdate() {
    bool shown = false;
    for (const auto& h : painted) {
        if (const MeshRenderer* r = h.get(); r != nullptr && r->enabled()) {
            shown = true;
            break;
        }
    }
    // Gear is written only when the state flips, so a change made to one piece in between stays.
    // An empty painted list counts as hidden.
    if (shown == shown_) {
        return;
    }
    shown_ = shown;
    for (const auto& h : gear) {
        if (MeshRenderer* r = h.get()) {
            r->SetEnabled(shown);
        }
    }
}

} // namespace cagebreak::looks
