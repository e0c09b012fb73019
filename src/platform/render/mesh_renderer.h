#pragma once
// Draws a mesh at its object's pose with a material. Renderers sharing a mesh are drawn
// in one instanced call; the material can differ per renderer and change any frame. A
// MeshGroup above it can draw it as a piece of a bigger mesh (mesh_group.h).

#include "platform/core/component.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"

namespace cagebreak {

class MeshRenderer : public Component {
public:
    MeshRenderer() = default;
    MeshRenderer(MeshPtr m, Material mat) : mesh(std::move(m)), material(mat) {}

    MeshPtr mesh;
    Material material;
    bool castShadows = true;

    // World-space box of the mesh at the object's current pose.
    Bounds WorldBounds() const;

    void OnEnable() override;
    void OnDisable() override;

    int registryIndex = -1; // the renderer's bookkeeping
    // The mesh a MeshGroup draws this renderer with as one of its pieces (0: none). The
    // group draws it while `mesh` is still that mesh and the material is opaque.
    uint64_t groupMeshId = 0;
    bool DrawnByGroup() const {
        return groupMeshId != 0 && mesh && mesh->id() == groupMeshId && !material.IsTransparent();
    }
};

} // namespace cagebreak
