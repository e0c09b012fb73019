#pragma once
// Draws the mesh renderers below an object as the pieces of one mesh, so a model of many
// parts is one instance and every copy of it (same part meshes, same order) batches into
// one instanced draw, whatever its colours.
//
// The pieces stay ordinary MeshRenderers: each keeps its own pose, material, enabled
// state and shadow flag, read every frame, so game code that paints, flashes, hides or
// animates a part works unchanged. A piece the group cannot draw this frame (its material
// is transparent, or its mesh was swapped since Collect) is drawn on its own, as if it
// were not in the group.

#include "platform/core/component.h"
#include "platform/core/pool.h"
#include "platform/render/mesh.h"

#include <mutex>
#include <vector>

namespace cagebreak {

class MeshRenderer;

class MeshGroup : public Component {
public:
    // Takes the mesh renderers below this object (its own included, inactive ones too,
    // none under another MeshGroup) as the pieces, ordered by mesh as ungrouped batches
    // are. Call once the model is built, in its template; a renderer added later is drawn
    // on its own. While a group of the same meshes has the merged mesh (or a
    // MergedMeshKeeper keeps it) this allocates nothing but the group's own lists, from
    // the pools.
    void Collect();
    // Takes the given renderers as the pieces instead, wherever they are in the hierarchy
    // (a region of a big static model, so what the camera cannot see is not submitted).
    // A renderer belongs to one group at most.
    void Collect(std::vector<MeshRenderer*> pieces);

    size_t pieceCount() const { return pieces_.size(); }
    // The merged mesh, shared by every group whose pieces have the same meshes in the
    // same order; null before Collect or without pieces.
    const MeshPtr& mesh() const { return mesh_; }

    void OnEnable() override;
    void OnDisable() override;

    int registryIndex = -1; // the renderer's bookkeeping

private:
    friend class Renderer;
    void Claim(bool claimed);
    void Take(std::vector<MeshRenderer*>& found);

    // Made at every spawn of a grouped model, so from the per-thread pools.
    std::vector<Handle<MeshRenderer>, pool::Allocator<Handle<MeshRenderer>>> pieces_;
    std::vector<MeshPtr, pool::Allocator<MeshPtr>> pieceMeshes_; // as collected, in piece order
    MeshPtr mesh_;
    bool claimed_ = false;
};

// Keeps the merged mesh of the first group it is given, for a template whose copies come
// and go (robots, wrecks, items): while no copy is left the merged mesh would be freed
// and made again for the next one. Safe to share between threads; keeps one mesh.
class MergedMeshKeeper {
public:
    void Keep(const MeshGroup& group);

private:
    std::once_flag once_;
    MeshPtr mesh_;
};

} // namespace cagebreak
