/*
 * Changes and searches the tree of objects, and hands activation, hierarchy changes and new
 * components on to the world. Parent and child links are plain pointers that SetParent keeps in
 * step, and its refusal of cycles lets the walks up and down the tree end. SendMessage reaches
 * components by name through the world's message table.
 */
#include "platform/core/game_object.h"

#include "platform/core/log.h"
#include "platform/core/world.h"

namespace cagebreak {

void GameObject::SetLayer(int layer) {
    if (layer < 0 || layer > 31) {
        log::Warning("SetLayer: layer " + std::to_string(layer) + " of '" + name_ + "' is outside 0-31; clamped");
        // Layer 40 becomes 31 and layer -3 becomes 0.
        layer = layer < 0 ? 0 : 31;
    }
    layer_ = layer;
}

void GameObject::SetLayerRecursively(int layer) {
    SetLayer(layer);
    for (GameObject* c : children_) {
        c->SetLayerRecursively(layer);
    }
}

void GameObject::SetActive(bool active) {
    world().SetObjectActive(*this, active);
}

bool GameObject::IsChildOf(const GameObject& ancestor) const {
    // Starts at the parent, so an object is not its own child; SetParent tests that case
    // separately.
    for (const GameObject* p = parent_; p != nullptr; p = p->parent_) {
        if (p == &ancestor) {
            return true;
        }
    }
    return false;
}

GameObject& GameObject::root() {
    GameObject* o = this;
    while (o->parent_ != nullptr) {
        o = o->parent_;
    }
    return *o;
}

void GameObject::SetParent(GameObject* parent, bool worldPositionStays) {
    if (destroyed()) {
        return;
    }
    if (parent == this || (parent != nullptr && parent->IsChildOf(*this))) {
        log::Error("SetParent: '" + name_ + "' cannot become a child of itself or of its own descendant");
        return;
    }
    if (parent != nullptr && parent->destroyed()) {
        log::Warning("SetParent: the new parent of '" + name_ + "' is destroyed; ignored");
        return;
    }
    if (parent == parent_) {
        return;
    }
    // Read before the relink, so the pose held under the old parent can be put back below.
    Vec3 pos = transform_.position();
    Quat rot = transform_.rotation();
    if (parent_ != nullptr) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    parent_ = parent;
    if (parent != nullptr) {
        parent->children_.push_back(this);
        kept_ = false; // only roots are kept across loads
    }
    transform_.ParentChanged();
    if (worldPositionStays) {
        transform_.SetPositionAndRotation(pos, rot);
    }
    world().HierarchyChanged(*this);
}

// Takes one path segment per pass: "a/b" looks for a, then for b under it. The first child with a
// matching name wins and there is no backtracking, so a later child of the same name is not tried.
// An empty path gives null.
GameObject* GameObject::Find(std::string_view path) const {
    const GameObject* current = this;
    while (!path.empty() && current != nullptr) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const GameObject* next = nullptr;
        for (GameObject* c : current->children_) {
            if (c->name_ == part) {
                next = c;
                break;
            }
        }
        current = next;
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return const_cast<GameObject*>(current == this ? nullptr : current);
}

int GameObject::SendMessage(std::string_view name) {
    int n = 0;
    // Goes by index because a called operation may add components and reallocate the vector; those
    // added are visited too.
    for (size_t i = 0; i < components_.size(); ++i) {
        Component& c = *components_[i];
        if (!c.destroyed() && world().messages().Call(c, name)) {
            ++n;
        }
    }
    return n;
}

void GameObject::AttachComponent(std::unique_ptr<Component> c, uint32_t hooks) {
    if (destroyed()) {
        // Kept (and freed with the object) so the caller's reference stays valid this frame.
        log::Warning("AddComponent on destroyed object '" + name_ + "' has no effect");
    }
    Component& ref = *c;
    // Set before ComponentAttached, so the world receives a component that already has its object
    // and hooks.
    ref.gameObject_ = this;
    ref.hooks_ = hooks;
    components_.push_back(std::move(c));
    world().ComponentAttached(ref);
}

} // namespace cagebreak
