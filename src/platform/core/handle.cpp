#include "platform/core/handle.h"

#include "platform/core/pool.h"

#include <algorithm>

namespace cagebreak {

namespace {
// The most slots a registry on this thread has needed: a new world's registry starts with
// room for a quarter more, so a match's busiest moment does not grow it mid-play.
size_t& MostSlots() {
    thread_local size_t most = 0;
    return most;
}
} // namespace

ObjectRegistry::ObjectRegistry() {
    size_t room = MostSlots() + MostSlots() / 4;
    slots_.reserve(room);
    free_.reserve(room);
    // Slot 0 is never handed out: a zero handle is always empty.
    slots_.push_back(Slot{nullptr, 0xffffffffu});
}

void ObjectRegistry::Add(Object& object) {
    uint32_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        index = static_cast<uint32_t>(slots_.size());
        slots_.push_back(Slot{});
        MostSlots() = std::max(MostSlots(), slots_.size());
    }
    Slot& s = slots_[index];
    s.object = &object;
    object.registry_ = this;
    object.slotIndex_ = index;
    object.slotGeneration_ = s.generation;
    ++live_;
}

void ObjectRegistry::Invalidate(Object& object) {
    if (object.registry_ != this || object.slotIndex_ >= slots_.size()) {
        return;
    }
    Slot& s = slots_[object.slotIndex_];
    if (s.object != &object) {
        return;
    }
    s.object = nullptr;
    // Generation 0 is reserved for "never valid".
    s.generation = s.generation + 1 == 0 ? 1 : s.generation + 1;
    --live_;
}

void ObjectRegistry::Release(Object& object) {
    if (object.registry_ != this || object.slotIndex_ == 0 || object.slotIndex_ >= slots_.size()) {
        return;
    }
    if (slots_[object.slotIndex_].object == nullptr) {
        free_.push_back(object.slotIndex_);
    }
    object.registry_ = nullptr;
}

} // namespace cagebreak

namespace cagebreak {

void* Object::operator new(std::size_t size) {
    return pool::Take(size);
}

void Object::operator delete(void* p, std::size_t size) noexcept {
    pool::Give(p, size);
}

} // namespace cagebreak
