#pragma once
// The world: every scene object, the frame loop, time, the seeded generator, routines
// and delayed calls, the main-thread dispatcher, engine systems and scenes.
//
// One frame, in order:
//   1. main-thread continuations          7. navigation (System::Navigation)
//   2. pending first-frame hooks (Start)   8. animators (System::Animation)
//   3. fixed steps of 0.02 s scaled time:  9. late-update hooks
//      fixed update, physics step and     10. render (System::Render)
//      callbacks, fixed-step routines     11. end of frame: free destroyed objects,
//   4. input and UI events                     then a pending scene load
//   5. update hooks (creation order)
//   6. routines, delayed calls, delayed destroys

#include "platform/core/clock.h"
#include "platform/core/dispatcher.h"
#include "platform/core/game_object.h"
#include "platform/core/messages.h"
#include "platform/core/random.h"
#include "platform/core/scheduler.h"
#include "platform/core/shared_call.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

namespace cagebreak {

class Preferences;
class World;

// An engine subsystem driven by the frame loop (physics, navigation, animation, ...).
class System {
public:
    virtual ~System() = default;
    // Step 3: once per fixed step, after the fixed-update hooks.
    virtual void FixedStep(double /*dt*/) {}
    // Step 4.
    virtual void Input() {}
    // Step 7 (scaled frame time).
    virtual void Navigation(double /*dt*/) {}
    // Step 8 (scaled frame time).
    virtual void Animation(double /*dt*/) {}
    // Step 10.
    virtual void Render() {}
    // After a scene's objects are built and before their creation hooks run.
    virtual void SceneBuilt(int /*sceneIndex*/) {}
    // After a scene's objects are destroyed.
    virtual void SceneUnloaded(int /*sceneIndex*/) {}
};

// A named builder of an object tree: instantiated at a position and rotation.
struct Template {
    std::string name;
    // Whether the instance starts active (creation hooks then run inside Instantiate).
    bool active = true;
    SharedCall<void(GameObject& root)> build;
};

using SceneBuilder = std::function<void(World& world)>;

struct WorldOptions {
    uint64_t seed = 1;
    // Tests and windowless runs use a virtual wall clock; the game passes a system clock.
    std::unique_ptr<WallClock> wallClock;
    // The local preference store's file; empty: "preferences" in the user's data folder.
    std::string preferencesPath;
};

class World {
public:
    explicit World(WorldOptions options = {});
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // --- Objects -------------------------------------------------------------------
    // A new active object (under `parent` if given). Outside a template or scene build
    // its creation hooks run as components are added.
    GameObject& CreateObject(std::string name, GameObject* parent = nullptr);
    // Builds `tmpl` at a world pose; creation hooks run inside for an active template.
    GameObject& Instantiate(const Template& tmpl, Vec3 position, Quat rotation, GameObject* parent = nullptr);
    // Marks at once (handles read empty, leaves its parent and every query) and frees at
    // the end of the frame. With a delay (scaled seconds) it is marked when that is due.
    void Destroy(GameObject& object, double delay = 0);
    void Destroy(Component& component, double delay = 0);
    // Keeps a root object (and its routines and delayed calls) across scene loads.
    void DontDestroyOnLoad(GameObject& object);

    GameObject* FindWithTag(std::string_view tag) const;
    std::vector<GameObject*> FindAllWithTag(std::string_view tag) const;
    GameObject* FindByName(std::string_view name) const;
    template <typename T> T* FindObjectOfType(bool includeInactive = false) const;
    template <typename T> std::vector<T*> FindObjectsOfType(bool includeInactive = false) const;
    // Whether `pred` holds for a component of type T, in the order FindObjectsOfType
    // lists them; stops at the first, and makes no list (for checks run every frame).
    template <typename T, typename Pred> bool AnyObjectOfType(Pred&& pred, bool includeInactive = false) const;
    // Root objects in creation order.
    std::vector<GameObject*> Roots() const;
    size_t ObjectCount() const { return objects_.size(); }

    // --- Frame loop ------------------------------------------------------------------
    // Runs one frame of `unscaledDt` real seconds.
    void Frame(double unscaledDt);
    const Time& time() const { return time_; }
    void SetTimeScale(double scale);
    void SetTargetFrameRate(int fps) { time_.targetFrameRate = fps; }
    WallClock& wallClock() { return *wallClock_; }
    // The virtual wall clock, or null when the world runs on the system clock.
    VirtualWallClock* virtualClock() { return dynamic_cast<VirtualWallClock*>(wallClock_.get()); }

    Random& random() { return random_; }
    MainThreadDispatcher& dispatcher() { return dispatcher_; }
    Scheduler& scheduler() { return scheduler_; }
    MessageTable& messages() { return messages_; }
    ObjectRegistry& registry() { return registry_; }
    // The one preference store of this run, shared by every component that reads or
    // writes a local preference (opened when first asked for), so no copy goes stale.
    const std::shared_ptr<Preferences>& preferences();

    // --- Application pause ------------------------------------------------------------
    // Call between frames: every component of an active object hears it.
    void SendApplicationPause(bool paused);
    // Windowless: pause, jump the virtual wall clock, resume.
    void SimulatePause(double seconds);

    // --- Systems -----------------------------------------------------------------------
    template <typename T, typename... Args> T& AddSystem(Args&&... args);
    template <typename T> T* GetSystem() const;

    // --- Scenes ------------------------------------------------------------------------
    void RegisterScene(int index, SceneBuilder builder);
    // Loads at the end of the current frame (from anywhere: buttons, continuations).
    void LoadScene(int index);
    // Loads at once (between frames only: start-up and tests).
    void LoadSceneNow(int index);
    int activeSceneIndex() const { return activeScene_; }
    bool sceneLoadPending() const { return pendingScene_ >= 0; }

    // Runs `fn` when the world is torn down (singletons clear their static handles).
    void OnTeardown(const void* key, std::function<void()> fn);

    // --- Used by GameObject/Component (not by game code) ---------------------------------
    void ComponentAttached(Component& c);
    void SetObjectActive(GameObject& o, bool active);
    void SetComponentEnabled(Component& c, bool enabled);
    void HierarchyChanged(GameObject& o);

private:
    struct BuildScope;
    struct DelayedDestroy {
        Handle<Object> target;
        double due;
        uint64_t frame;
    };

    void RegisterObject(Object& o);
    void RunStarts();
    void RunFixedStep();
    void RunHookList(pool::Vector<Component*>& list, uint32_t bit);
    void RunDelayedDestroys();
    void EndOfFrame();
    void ActivateTree(GameObject& o, bool fromBuild);
    void Activated(GameObject& o);
    void Deactivated(GameObject& o);
    void RefreshHierarchy(GameObject& o, bool parentActive);
    void EnableComponent(Component& c);
    void DisableComponent(Component& c);
    void MarkDestroyed(GameObject& o);
    void MarkComponentDestroyed(Component& c);
    void FreeObject(GameObject& o);
    void CompactLists();
    void BeginBuild();
    void EndBuild(int sceneIndex);
    void UnloadScene();

    ObjectRegistry registry_;
    Time time_;
    std::unique_ptr<WallClock> wallClock_;
    Random random_;
    MainThreadDispatcher dispatcher_;
    Scheduler scheduler_;
    MessageTable messages_;
    std::string preferencesPath_;
    std::shared_ptr<Preferences> preferences_;

    pool::Vector<std::unique_ptr<GameObject>> objects_; // creation order; owns every object
    pool::Vector<GameObject*> refreshStack_;            // RefreshHierarchy's copies of child lists
    pool::Vector<Component*> updateList_;
    pool::Vector<Component*> lateUpdateList_;
    pool::Vector<Component*> fixedUpdateList_;
    pool::Vector<Handle<Component>> startQueue_;
    pool::Vector<Handle<Component>> startScratch_;
    pool::Vector<GameObject*> pendingFree_;
    pool::Vector<Component*> pendingFreeComponents_;
    pool::Vector<DelayedDestroy> delayedDestroys_;
    pool::Vector<GameObject*> buildObjects_;
    // Scratch kept between frames, so a steady frame's creations and destructions allocate
    // no lists of their own: one list per nesting level of builds (a creation hook may
    // build again), and those of the end of frame and delayed destroys.
    pool::Vector<std::unique_ptr<pool::Vector<GameObject*>>> builtScratch_;
    size_t builtDepth_ = 0;
    uint64_t buildBatches_ = 0;
    pool::Vector<Handle<Object>> dueScratch_;
    pool::Vector<Component*> freeComponents_;
    pool::Vector<GameObject*> freeBatchRoots_;
    pool::Vector<Component*> freeBatchComponents_;
    pool::Vector<GameObject*> freeStack_;
    pool::Vector<GameObject*> markStack_; // empty unless a marking walk is under way
    int buildDepth_ = 0;
    bool listsDirty_ = false;
    uint64_t nextInstanceId_ = 1;
    double fixedAccumulator_ = 0;

    std::vector<std::pair<std::type_index, std::unique_ptr<System>>> systems_;
    std::map<int, SceneBuilder> scenes_;
    int activeScene_ = -1;
    int pendingScene_ = -1;
    std::vector<std::pair<const void*, std::function<void()>>> teardown_;
};

template <typename T> T* World::FindObjectOfType(bool includeInactive) const {
    for (const auto& o : objects_) {
        if (o->destroyed() || (!includeInactive && !o->activeInHierarchy())) {
            continue;
        }
        if (T* t = o->GetComponent<T>()) {
            return t;
        }
    }
    return nullptr;
}

template <typename T> std::vector<T*> World::FindObjectsOfType(bool includeInactive) const {
    std::vector<T*> out;
    for (const auto& o : objects_) {
        if (o->destroyed() || (!includeInactive && !o->activeInHierarchy())) {
            continue;
        }
        o->GetComponents<T>(out);
    }
    return out;
}

template <typename T, typename Pred> bool World::AnyObjectOfType(Pred&& pred, bool includeInactive) const {
    for (const auto& o : objects_) {
        if (o->destroyed() || (!includeInactive && !o->activeInHierarchy())) {
            continue;
        }
        for (const auto& c : o->components()) {
            if (c->destroyed()) {
                continue;
            }
            if (auto* t = dynamic_cast<T*>(c.get()); t != nullptr && pred(*t)) {
                return true;
            }
        }
    }
    return false;
}

template <typename T, typename... Args> T& World::AddSystem(Args&&... args) {
    auto sys = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *sys;
    systems_.emplace_back(std::type_index(typeid(T)), std::move(sys));
    return ref;
}

template <typename T> T* World::GetSystem() const {
    for (const auto& [type, sys] : systems_) {
        if (type == std::type_index(typeid(T))) {
            return static_cast<T*>(sys.get());
        }
    }
    return nullptr;
}

} // namespace cagebreak
