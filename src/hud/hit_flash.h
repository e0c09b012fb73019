#pragma once
// The hit flash: a fighter that takes a hit lights up white for a moment (its body
// meshes get a bright emissive), so every hit reads at a glance. The flash puts back the
// glow a mesh had, unless something else repainted the mesh meanwhile (a palette change),
// which then stands.

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/pool.h"
#include "platform/render/color.h"

#include <vector>

namespace cagebreak {

class MeshRenderer;
struct HitNotice;

class HitFlash : public Component {
public:
    static constexpr double kSeconds = 0.1;

    Color flash{1, 0.96f, 0.9f, 0.85f};

    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

    bool IsLit(const MeshRenderer& mesh) const;
    size_t litCount() const { return lit_.size(); }

private:
    struct Lit {
        Handle<MeshRenderer> mesh;
        Color before;
        double until = 0;
    };
    void OnHit(const HitNotice& hit);
    void PutBack(const Lit& lit) const;

    pool::Vector<Lit> lit_; // on the storage lists: every match starts it empty
};

} // namespace cagebreak
