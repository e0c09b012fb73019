#pragma once
// Handlers of an ad event. A handler added with an owner component is skipped, and
// forgotten, once that owner is destroyed, so an ad that outlives the screen that asked
// for it never calls into a dead object.

#include "platform/core/component.h"
#include "platform/core/handle.h"

#include <functional>
#include <vector>

namespace cagebreak {

template <typename... A> class AdEvent {
public:
    using Fn = std::function<void(A...)>;

    void AddListener(Fn fn) { listeners_.push_back(Listener{std::move(fn), {}, false}); }
    void AddListener(Component& owner, Fn fn) {
        listeners_.push_back(Listener{std::move(fn), Handle<Component>(&owner), true});
    }
    void RemoveAllListeners() { listeners_.clear(); }
    // Handlers whose owner (if any) is still alive.
    size_t listenerCount() const {
        size_t n = 0;
        for (const Listener& l : listeners_) {
            n += l.Alive() ? 1 : 0;
        }
        return n;
    }

    void Invoke(A... args) {
        std::erase_if(listeners_, [](const Listener& l) { return !l.Alive(); });
        // Copy: a handler may add handlers, or drop the ad that holds this event.
        std::vector<Listener> now = listeners_;
        for (const Listener& l : now) {
            if (l.Alive() && l.fn) {
                l.fn(args...);
            }
        }
    }

private:
    struct Listener {
        Fn fn;
        Handle<Component> owner;
        bool owned;
        bool Alive() const { return !owned || owner.get() != nullptr; }
    };
    std::vector<Listener> listeners_;
};

} // namespace cagebreak
