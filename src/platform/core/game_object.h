#pragma once
// Scene objects: a name, one tag, one layer (0-31), an active flag, a parent with
// ordered children, a transform and components. The world owns every object.

#include "platform/core/component.h"
#include "platform/core/pool.h"
#include "platform/core/transform.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cagebreak {

class GameObject final : public Object {
public:
    explicit GameObject(std::string name) : name_(std::move(name)), transform_(*this) {}

    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    const std::string& tag() const { return tag_; }
    void SetTag(std::string tag) { tag_ = std::move(tag); }
    bool CompareTag(std::string_view tag) const { return tag_ == tag; }
    int layer() const { return layer_; }
    // Layers outside 0-31 are logged and clamped.
    void SetLayer(int layer);
    // Sets the layer on this object and everything below it.
    void SetLayerRecursively(int layer);

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void SetActive(bool active);

    GameObject* parent() const { return parent_; }
    const pool::Vector<GameObject*>& children() const { return children_; }
    size_t childCount() const { return children_.size(); }
    GameObject* child(size_t index) const { return index < children_.size() ? children_[index] : nullptr; }
    // Re-parents at the end of the children list; keeps the world pose or the local pose.
    void SetParent(GameObject* parent, bool worldPositionStays = true);
    // A direct child by name, or a path "a/b/c" below this object.
    GameObject* Find(std::string_view path) const;
    bool IsChildOf(const GameObject& ancestor) const;
    GameObject& root();

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }

    template <typename T, typename... Args> T& AddComponent(Args&&... args);
    template <typename T> T* GetComponent() const;
    template <typename T, typename A> void GetComponents(std::vector<T*, A>& out) const;
    // This object first, then its descendants depth-first in child order.
    template <typename T> T* GetComponentInChildren(bool includeInactive = false) const;
    template <typename T, typename A>
    void GetComponentsInChildren(std::vector<T*, A>& out, bool includeInactive = false) const;
    template <typename T> T* GetComponentInParent() const;

    // Calls the operation bound to `name` (see MessageTable) on every component that has
    // it; returns how many were called.
    int SendMessage(std::string_view name);

    const pool::Vector<std::unique_ptr<Component>>& components() const { return components_; }
    bool keptAcrossLoads() const { return kept_; }

private:
    friend class World;

    void AttachComponent(std::unique_ptr<Component> c, uint32_t hooks);

    std::string name_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = false;
    bool awoken_ = false;
    bool kept_ = false;
    bool inBuild_ = false;
    uint64_t buildBatch_ = 0; // the template or scene build that made it (World::EndBuild)
    GameObject* parent_ = nullptr;
    // On the per-thread lists: shots and effects are made and dropped every frame.
    pool::Vector<GameObject*> children_;
    Transform transform_;
    pool::Vector<std::unique_ptr<Component>> components_;
};

template <typename T, typename... Args> T& GameObject::AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "components derive from Component");
    auto owned = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *owned;
    AttachComponent(std::move(owned), HookMaskOf<T>());
    return ref;
}

template <typename T> T* GameObject::GetComponent() const {
    for (const auto& c : components_) {
        if (!c->destroyed()) {
            if (auto* t = dynamic_cast<T*>(c.get())) {
                return t;
            }
        }
    }
    return nullptr;
}

template <typename T, typename A> void GameObject::GetComponents(std::vector<T*, A>& out) const {
    for (const auto& c : components_) {
        if (!c->destroyed()) {
            if (auto* t = dynamic_cast<T*>(c.get())) {
                out.push_back(t);
            }
        }
    }
}

template <typename T> T* GameObject::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_) {
        return nullptr;
    }
    if (T* t = GetComponent<T>()) {
        return t;
    }
    for (GameObject* c : children_) {
        if (T* t = c->GetComponentInChildren<T>(includeInactive)) {
            return t;
        }
    }
    return nullptr;
}

template <typename T, typename A>
void GameObject::GetComponentsInChildren(std::vector<T*, A>& out, bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_) {
        return;
    }
    GetComponents<T>(out);
    for (GameObject* c : children_) {
        c->GetComponentsInChildren<T>(out, includeInactive);
    }
}

template <typename T> T* GameObject::GetComponentInParent() const {
    for (const GameObject* o = this; o != nullptr; o = o->parent_) {
        if (T* t = o->GetComponent<T>()) {
            return t;
        }
    }
    return nullptr;
}

template <typename T> T* Component::GetComponent() const {
    return gameObject_->GetComponent<T>();
}

} // namespace cagebreak
