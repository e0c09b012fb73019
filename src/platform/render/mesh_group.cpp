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
// worlds of every thread, like meshes::Shared. (A model whose copies come and go keeps
// its merged mesh with a MergedMeshKeeper.)
template <typename Parts> MeshPtr MergedMesh(const Parts& parts) {
    static std::mutex mutex;
    static std::map<std::vector<uint64_t>, std::weak_ptr<const Mesh>> cache;
    thread_local std::vector<uint64_t> key; // kept: a model is merged at every spawn
    key.clear();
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
    // Kept between calls (a model is collected at every spawn); no other group is
    // collected while this one gathers.
    thread_local std::vector<MeshRenderer*> found;
    found.clear();
    Gather(gameObject(), *this, found);
    Take(found);
}

void MeshGroup::Collect(std::vector<MeshRenderer*> found) {
    Take(found);
}

void MeshGroup::Take(std::vector<MeshRenderer*>& found) {
    Claim(false);
    pieces_.clear();
    pieceMeshes_.clear();
    mesh_.reset();
    // Pieces in the order renderers drawn alone are batched in (by mesh), so parts that
    // touch at equal depth overlap as they would without the group; equal meshes keep
    // their order. Sorted in place: std::stable_sort would take a buffer from the heap.
    auto idOf = [](const MeshRenderer* r) { return r->mesh ? r->mesh->id() : 0; };
    for (size_t i = 1; i < found.size(); ++i) {
        MeshRenderer* r = found[i];
        size_t j = i;
        for (; j > 0 && idOf(found[j - 1]) > idOf(r); --j) {
            found[j] = found[j - 1];
        }
        found[j] = r;
    }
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

void MergedMeshKeeper::Keep(const MeshGroup& group) {
    std::call_once(once_, [&] { mesh_ = group.mesh(); });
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
