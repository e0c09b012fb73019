#pragma once
// Screen-manager singletons: the newest instance wins.
//
//     class ArenaManager : public Component, public Singleton<ArenaManager> {
//         void Awake() override { RegisterInstance(this); }
//         void OnDestroy() override { UnregisterInstance(this); }
//     };
//     if (auto* am = ArenaManager::Instance()) am->AddScore(...);
//
// Registering destroys the previous instance's object (or only its component, for
// managers that share an object with others). The static handle reads empty once the
// instance is destroyed, and is cleared when the world is torn down, so scenes and
// tests start clean. The handle is per thread: worlds on different threads (parallel
// simulations) each see their own managers.

#include "platform/core/game_object.h"
#include "platform/core/handle.h"
#include "platform/core/world.h"

namespace cagebreak {

enum class SingletonReplace { DestroyObject, DestroyComponent };

template <typename T> class Singleton {
public:
    static T* Instance() { return instance_.get(); }
    static Handle<T> InstanceHandle() { return instance_; }
    // Tests may clear the handle between cases.
    static void ResetInstance() { instance_.reset(); }

protected:
    void RegisterInstance(T* self, SingletonReplace replace = SingletonReplace::DestroyObject) {
        T* previous = instance_.get();
        if (previous != nullptr && previous != self) {
            if (replace == SingletonReplace::DestroyObject) {
                self->world().Destroy(previous->gameObject());
            } else {
                self->world().Destroy(*previous);
            }
        }
        instance_ = Handle<T>(self);
        self->world().OnTeardown(&instance_, [] { instance_.reset(); });
    }
    void UnregisterInstance(T* self) {
        if (instance_.RefersTo(self)) {
            instance_.reset();
        }
    }

private:
    inline static thread_local Handle<T> instance_;
};

} // namespace cagebreak
