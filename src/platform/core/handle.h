#pragma once
// Objects and generation-checked handles.
//
// Every scene object and component is an Object with a slot in its world's registry.
// A Handle<T> names the slot and its generation: once the object is destroyed the
// slot's generation moves on, so the handle reads empty, even after the slot is
// reused. Zero is the null handle. Handles must not outlive their World.

#include "platform/core/pool.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

namespace cagebreak {

class World;
class ObjectRegistry;

class Object {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    // Objects and components come from per-thread lists of freed storage by size, so the
    // shots and effects a match makes and ends all the time allocate nothing once warm.
    // Sized: the virtual destructor hands delete the most derived type's size.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;
    // Over-aligned types keep the heap's aligned forms.
    static void* operator new(std::size_t size, std::align_val_t align) { return ::operator new(size, align); }
    static void operator delete(void* p, std::size_t, std::align_val_t align) noexcept { ::operator delete(p, align); }

    World& world() const { return *world_; }
    // Creation serial number within the world: orders objects deterministically.
    uint64_t instanceId() const { return instanceId_; }
    // True from the moment Destroy is asked for (the memory lives until frame end).
    bool destroyed() const { return destroyed_; }

private:
    friend class World;
    friend class ObjectRegistry;
    template <typename T> friend class Handle;

    World* world_ = nullptr;
    ObjectRegistry* registry_ = nullptr;
    uint32_t slotIndex_ = 0;
    uint32_t slotGeneration_ = 0;
    uint64_t instanceId_ = 0;
    bool destroyed_ = false;
};

class ObjectRegistry {
public:
    ObjectRegistry();
    void Add(Object& object);
    // The object's handles read empty from now on.
    void Invalidate(Object& object);
    // The slot may be reused (call after Invalidate, when the memory is freed).
    void Release(Object& object);

    Object* Resolve(uint32_t index, uint32_t generation) const {
        if (index >= slots_.size()) {
            return nullptr;
        }
        const Slot& s = slots_[index];
        return s.generation == generation ? s.object : nullptr;
    }
    size_t LiveCount() const { return live_; }

private:
    struct Slot {
        Object* object = nullptr;
        uint32_t generation = 1;
    };
    pool::Vector<Slot> slots_;
    pool::Vector<uint32_t> free_;
    size_t live_ = 0;
};

template <typename T> class Handle {
public:
    Handle() = default;
    Handle(std::nullptr_t) {}
    Handle(T* object) { Assign(object); }
    Handle(T& object) { Assign(&object); }
    template <typename U>
    requires(std::is_base_of_v<T, U> && !std::is_same_v<T, U>) Handle(const Handle<U>& other)
        : registry_(other.registry_), index_(other.index_), generation_(other.generation_) {}

    T* get() const {
        if (registry_ == nullptr) {
            return nullptr;
        }
        return static_cast<T*>(registry_->Resolve(index_, generation_));
    }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool valid() const { return get() != nullptr; }
    void reset() { *this = Handle(); }

    // True when this handle was made from `object` (also once it reads empty).
    bool RefersTo(const Object* object) const {
        return object != nullptr && registry_ == object->registry_ && index_ == object->slotIndex_ &&
               generation_ == object->slotGeneration_;
    }
    bool IsNull() const { return registry_ == nullptr; }

    friend bool operator==(const Handle& a, const Handle& b) {
        return a.registry_ == b.registry_ && a.index_ == b.index_ && a.generation_ == b.generation_;
    }

    // A checked downcast: empty unless the object is a U.
    template <typename U> Handle<U> As() const {
        T* p = get();
        return Handle<U>(dynamic_cast<U*>(p));
    }
    // The object seen as `I` (any of its bases), null when it is gone or is no `I`. Needs
    // only Object, so a layer that knows T by name alone can reach an interface of T's
    // that it defines itself.
    template <typename I> I* Query() const {
        return registry_ == nullptr ? nullptr : dynamic_cast<I*>(registry_->Resolve(index_, generation_));
    }

private:
    template <typename U> friend class Handle;

    void Assign(T* object) {
        if (object == nullptr || object->destroyed() || object->registry_ == nullptr) {
            return;
        }
        registry_ = object->registry_;
        index_ = object->slotIndex_;
        generation_ = object->slotGeneration_;
    }

    const ObjectRegistry* registry_ = nullptr;
    uint32_t index_ = 0;
    uint32_t generation_ = 0;
};

} // namespace cagebreak
