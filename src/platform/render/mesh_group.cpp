#include "platform/render/mesh_group.h"

#include "platform/core/game_object.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/renderer.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace cagebreak {

namespace {

void Gather(const GameObject& o, const MeshGroup& self, std::vector<MeshRenderer*>& out) {
    if (const MeshGroup* g = o.GetComponent<MeshGroup>(); g != nullptr && g != &self) {
        return; // that group draws its own
    }
    o.GetComponents<MeshRenderer>(out);
    for (const GameObject* c : o.children()) {
        Gather(*c, self, out);
    }
}

// One merged mesh per sequence of piece meshes, while any group uses it; shared by the
// worlds of every thread, like meshes::Shared.
MeshPtr MergedMesh(const std::vector<MeshPtr>& parts) {
    static std::mutex mutex;
    static std::map<std::vector<uint64_t>, std::weak_ptr<const Mesh>> cache;
    std::vector<uint64_t> key;
    key.reserve(parts.size());
    for (const MeshPtr& m : parts) {
        key.push_back(m->id());
    }
    std::lock_guard lock(mutex);
    if (auto it = cache.find(key); it != cache.end()) {
        if (MeshPtr m = it->second.lock()) {
            return m;
        }
    }
    std::erase_if(cache, [](const auto& entry) { return entry.second.expired(); });
    MeshData merged;
    std::vector<uint32_t> pieces;
    for (size_t i = 0; i < parts.size(); ++i) {
        const MeshData& d = parts[i]->data();
        auto base = static_cast<uint32_t>(merged.vertices.size());
        merged.vertices.insert(merged.vertices.end(), d.vertices.begin(), d.vertices.end());
        pieces.insert(pieces.end(), d.vertices.size(), static_cast<uint32_t>(i));
        for (uint32_t index : d.indices) {
            merged.indices.push_back(base + index);
        }
    }
    auto mesh = std::make_shared<const Mesh>(std::move(merged), std::move(pieces), static_cast<uint32_t>(parts.size()));
    cache[key] = mesh;
    return mesh;
}

} // namespace

void MeshGroup::Collect() {
    std::vector<MeshRenderer*> found;
    Gather(gameObject(), *this, found);
    Collect(std::move(found));
}

void MeshGroup::Collect(std::vector<MeshRenderer*> found) {
    Claim(false);
    pieces_.clear();
    pieceMeshes_.clear();
    mesh_.reset();
    // Pieces in the order renderers drawn alone are batched in (by mesh), so parts that
    // touch at equal depth overlap as they would without the group.
    std::stable_sort(found.begin(), found.end(), [](const MeshRenderer* a, const MeshRenderer* b) {
        return (a->mesh ? a->mesh->id() : 0) < (b->mesh ? b->mesh->id() : 0);
    });
    for (MeshRenderer* r : found) {
        if (r->mesh && r->mesh->pieces().empty() && r->groupMeshId == 0) {
            pieces_.emplace_back(r);
            pieceMeshes_.push_back(r->mesh);
        }
    }
    if (!pieces_.empty()) {
        mesh_ = MergedMesh(pieceMeshes_);
    }
    Claim(isActiveAndEnabled());
}

void MeshGroup::Claim(bool claimed) {
    if (claimed == claimed_) {
        return;
    }
    claimed_ = claimed;
    for (size_t i = 0; i < pieces_.size(); ++i) {
        if (MeshRenderer* r = pieces_[i].get()) {
            r->groupMeshId = claimed ? pieceMeshes_[i]->id() : 0;
        }
    }
}

void MeshGroup::OnEnable() {
    Claim(true);
    if (Renderer* r = GetRenderer(world())) {
        r->Add(*this);
    }
}

void MeshGroup::OnDisable() {
    Claim(false);
    if (Renderer* r = GetRenderer(world())) {
        r->Remove(*this);
    }
}

} // namespace cagebreak
