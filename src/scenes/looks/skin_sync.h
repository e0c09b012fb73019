#pragma once
// Keeps a fighter's gear (visors, boots, forearms, back gear: the unpainted renderers
// below the skin) shown exactly while its painted body is, so code that hides the body
// through the skin's direct children hides the whole figure. The weapon is left alone:
// it is shown and hidden as equipment.

#include "platform/core/component.h"
#include "platform/core/pool.h"
#include "platform/render/mesh_renderer.h"

#include <vector>

namespace cagebreak::looks {

class SkinGearSync final : public Component {
public:
    // Filled at every robot's spawn, so from the per-thread pools.
    std::vector<Handle<MeshRenderer>, pool::Allocator<Handle<MeshRenderer>>> painted;
    std::vector<Handle<MeshRenderer>, pool::Allocator<Handle<MeshRenderer>>> gear;

    void LateUpdate() override;

    // Fills both lists from the skin `o` it sits on, skipping everything below `weapon`.
    void Collect(const GameObject* weapon);

private:
    bool shown_ = true;
};

} // namespace cagebreak::looks
