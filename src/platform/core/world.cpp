/*
 * Owns the scene objects and drives their life: it builds and activates them, runs their hooks in
 * a set order each frame, and destroys them in two phases. RefreshHierarchy spreads active-state
 * changes down the tree and calls Awake, OnEnable and OnDisable, while Start waits in a queue for
 * RunStarts. Destroying marks objects and invalidates their handles; EndOfFrame later calls
 * OnDestroy and frees the memory, so raw pointers held by a pass stay valid until then. Scene
 * loads requested during a frame wait for that cleanup.
 */
#include "platform/core/world.h"

#include "platform/core/log.h"
#include "platform/core/preferences.h"

#include <algorithm>
#include <cmath>

namespace cagebreak {

World::World(WorldOptions options)
    : wallClock_(options.wallClock ? std::move(options.wallClock) : std::make_unique<VirtualWallClock>()),
      random_(options.seed), scheduler_(time_), preferencesPath_(std::move(options.preferencesPath)) {}

const std::shared_ptr<Preferences>& World::preferences() {
    if (!preferences_) {
        preferences_ =
            std::make_shared<Preferences>(preferencesPath_.empty() ? UserDataDir() + "/preferences" : preferencesPath_);
    }
    return preferences_;
}

World::~World() {
    // Objects go first (their hooks may still reach systems), then routines, then systems.
    for (auto& o : objects_) {
        if (!o->destroyed() && o->parent() == nullptr) {
            MarkDestroyed(*o);
        }
    }
    EndOfFrame();
    scheduler_.Clear();
    dispatcher_.Clear();
    systems_.clear();
    // Run last: these callbacks, such as the one a singleton registers, clear static state that
    // would outlive the world.
    for (auto& [key, fn] : teardown_) {
        fn();
    }
}

void World::RegisterObject(Object& o) {
    o.world_ = this;
    o.instanceId_ = nextInstanceId_++;
    registry_.Add(o);
}

// --- Objects -------------------------------------------------------------------------

GameObject& World::CreateObject(std::string name, GameObject* parent) {
    if (parent != nullptr && parent->destroyed()) {
        log::Warning("CreateObject: parent '" + parent->name() + "' is destroyed; creating '" + name + "' as a root");
        parent = nullptr;
    }
    auto owned = std::make_unique<GameObject>(std::move(name));
    GameObject& o = *owned;
    RegisterObject(o);
    objects_.push_back(std::move(owned));
    if (parent != nullptr) {
        o.parent_ = parent;
        parent->children_.push_back(&o);
    }
    // During a build the object is only recorded. Its components get no hooks until the outermost
    // EndBuild, so they wake with the whole hierarchy in place.
    if (buildDepth_ > 0) {
        o.inBuild_ = true;
        buildObjects_.push_back(&o);
        return o;
    }
    bool parentActive = parent == nullptr || parent->activeInHierarchy_;
    // Outside a build the active state is settled at once, so a component later added to an active
    // object wakes inside ComponentAttached.
    RefreshHierarchy(o, parentActive);
    return o;
}

void World::BeginBuild() {
    ++buildDepth_;
}

void World::EndBuild(int sceneIndex) {
    // Only the outermost EndBuild goes on, so an Instantiate inside a scene builder joins the
    // scene's batch and its objects wake with the rest.
    if (--buildDepth_ > 0) {
        return;
    }
    // The hooks below may run a build of their own and come back here while this list is being
    // walked, so each level of re-entry has its own list. The lists are held by pointer, so adding
    // a level does not move the ones in use.
    if (builtScratch_.size() <= builtDepth_) {
        builtScratch_.push_back(std::make_unique<pool::Vector<GameObject*>>());
    }
    pool::Vector<GameObject*>& built = *builtScratch_[builtDepth_++];
    built.clear();
    built.swap(buildObjects_);
    // Marks the objects of this build. If A and its child B both carry batch 7, the loop below
    // skips B, because RefreshHierarchy reaches it from A; a new child of an older object is
    // refreshed directly.
    const uint64_t batch = ++buildBatches_;
    for (GameObject* o : built) {
        o->inBuild_ = false;
        o->buildBatch_ = batch;
    }
    // Systems are told before the creation hooks run, so they have seen the finished scene by the
    // time an Awake can query them.
    if (sceneIndex >= 0) {
        for (auto& [type, sys] : systems_) {
            sys->SceneBuilt(sceneIndex);
        }
    }
    // Creation hooks in scene order: from each built subtree's top, in creation order,
    // depth first through the children (an object may have been moved under a parent
    // created after it).
    for (GameObject* o : built) {
        if (o->destroyed() || (o->parent_ != nullptr && o->parent_->buildBatch_ == batch)) {
            continue;
        }
        RefreshHierarchy(*o, o->parent_ == nullptr || o->parent_->activeInHierarchy_);
    }
    --builtDepth_;
    built.clear();
    if (buildObjects_.empty()) {
        built.swap(buildObjects_); // its storage serves the next build
    }
}

GameObject& World::Instantiate(const Template& tmpl, Vec3 position, Quat rotation, GameObject* parent) {
    BeginBuild();
    GameObject& root = CreateObject(tmpl.name, parent);
    root.activeSelf_ = tmpl.active;
    if (tmpl.build) {
        tmpl.build(root);
    }
    // A world-space pose, set after the build function so that it has the last word on the root,
    // and before EndBuild so that Awake already sees it.
    root.transform().SetPosition(position);
    root.transform().SetRotation(rotation);
    EndBuild(-1);
    return root;
}

// Brings an object and its subtree in line with the parent's state. An object that already matches
// ends the walk, since its descendants were settled when it last changed. A child whose own
// activeSelf_ is false therefore shields its subtree from changes above it.
void World::RefreshHierarchy(GameObject& o, bool parentActive) {
    if (o.destroyed() || o.inBuild_) {
        return;
    }
    bool active = parentActive && o.activeSelf_;
    if (active == o.activeInHierarchy_) {
        return;
    }
    // Stored before the hooks run, so a hook that toggles the object again starts its nested
    // refresh from the current state.
    o.activeInHierarchy_ = active;
    if (active) {
        Activated(o);
    } else {
        Deactivated(o);
    }
    // Hooks may re-parent or destroy children: walk a copy, kept on one stack that every
    // level of the walk shares (read by index: deeper levels may move its storage).
    const size_t from = refreshStack_.size();
    refreshStack_.insert(refreshStack_.end(), o.children_.begin(), o.children_.end());
    const size_t to = refreshStack_.size();
    for (size_t i = from; i < to; ++i) {
        GameObject* c = refreshStack_[i];
        // A child that a hook moved away or destroyed no longer has this parent and is skipped.
        // The object's state is read again for each child, as a hook may have switched it
        // meanwhile.
        if (c->parent_ == &o) {
            RefreshHierarchy(*c, o.activeInHierarchy_);
        }
    }
    refreshStack_.resize(from);
}

void World::Activated(GameObject& o) {
    o.awoken_ = true;
    // Walked by index because Awake may add components. One added that way has already been woken
    // by ComponentAttached, and the awoken_ and enabledCalled_ flags keep this loop from calling
    // its hooks twice.
    for (size_t i = 0; i < o.components_.size(); ++i) {
        Component& c = *o.components_[i];
        if (c.destroyed()) {
            continue;
        }
        if (!c.awoken_) {
            c.awoken_ = true;
            c.Awake();
        }
        // Awake may have disabled the component, switched the object off or destroyed either, so
        // the state is checked again before OnEnable.
        if (c.enabled_ && o.activeInHierarchy_ && !c.destroyed()) {
            EnableComponent(c);
        }
        if (!o.activeInHierarchy_) {
            break;
        }
    }
}

void World::Deactivated(GameObject& o) {
    for (size_t i = 0; i < o.components_.size(); ++i) {
        Component& c = *o.components_[i];
        DisableComponent(c);
        // Routines end when the object goes inactive, but delayed calls stay in the scheduler; the
        // world cancels those only on destruction. Disabling a single component does not stop its
        // routines.
        scheduler_.StopAllOwnedBy(c);
    }
}

void World::EnableComponent(Component& c) {
    if (c.enabledCalled_) {
        return;
    }
    // Set before the hook, so an OnEnable that disables its own component still gets the matching
    // OnDisable.
    c.enabledCalled_ = true;
    c.OnEnable();
    // startQueued_ holds a component that is toggled several times before the next RunStarts to
    // one queue entry.
    if (!c.started_ && !c.startQueued_ && !c.destroyed()) {
        c.startQueued_ = true;
        startQueue_.emplace_back(&c);
    }
}

void World::DisableComponent(Component& c) {
    if (!c.enabledCalled_) {
        return;
    }
    c.enabledCalled_ = false;
    c.OnDisable();
}

void World::HierarchyChanged(GameObject& o) {
    if (!o.inBuild_) {
        RefreshHierarchy(o, o.parent_ == nullptr || o.parent_->activeInHierarchy_);
    }
}

void World::ComponentAttached(Component& c) {
    RegisterObject(c);
    // A component added to a destroyed object is marked destroyed at once: it enters no update
    // list and gets no hooks.
    if (c.gameObject_->destroyed()) {
        c.destroyed_ = true;
        registry_.Invalidate(c);
        return;
    }
    // Listed even while the object is inactive or in a build; RunHookList checks the state on each
    // pass.
    if (c.hooks_ & kHookUpdate) {
        updateList_.push_back(&c);
    }
    if (c.hooks_ & kHookLateUpdate) {
        lateUpdateList_.push_back(&c);
    }
    if (c.hooks_ & kHookFixedUpdate) {
        fixedUpdateList_.push_back(&c);
    }
    GameObject& o = *c.gameObject_;
    // Activated wakes the component later, when the object first goes active.
    if (o.inBuild_ || !o.activeInHierarchy_) {
        return;
    }
    c.awoken_ = true;
    c.Awake();
    if (c.enabled_ && o.activeInHierarchy_ && !c.destroyed()) {
        EnableComponent(c);
    }
}

void World::SetObjectActive(GameObject& o, bool active) {
    if (o.activeSelf_ == active || o.destroyed()) {
        return;
    }
    o.activeSelf_ = active;
    if (o.inBuild_) {
        return;
    }
    RefreshHierarchy(o, o.parent_ == nullptr || o.parent_->activeInHierarchy_);
}

void World::SetComponentEnabled(Component& c, bool enabled) {
    if (c.enabled_ == enabled) {
        return;
    }
    c.enabled_ = enabled;
    // Before Awake, or on an inactive object, only the flag is stored; Activated reads it when the
    // object goes active.
    if (c.destroyed() || !c.awoken_ || !c.gameObject_->activeInHierarchy_) {
        return;
    }
    if (enabled) {
        EnableComponent(c);
    } else {
        DisableComponent(c);
    }
}

void World::Destroy(GameObject& object, double delay) {
    if (object.destroyed()) {
        return;
    }
    if (delay > 0) {
        // Held by handle, so a target destroyed sooner by other means is simply dropped. The due
        // time is game time and stands still while timeScale is 0.
        delayedDestroys_.push_back({Handle<Object>(&object), time_.time + delay, time_.frameCount});
        return;
    }
    MarkDestroyed(object);
}

void World::Destroy(Component& component, double delay) {
    if (component.destroyed()) {
        return;
    }
    if (delay > 0) {
        delayedDestroys_.push_back({Handle<Object>(&component), time_.time + delay, time_.frameCount});
        return;
    }
    MarkComponentDestroyed(component);
}

void World::MarkDestroyed(GameObject& o) {
    if (o.destroyed()) {
        return;
    }
    // Leave the parent first, so the object drops out of every query at once.
    if (o.parent_ != nullptr) {
        auto& siblings = o.parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), &o), siblings.end());
        o.parent_ = nullptr;
        o.transform().ParentChanged();
    }
    // Disable hooks while every handle still reads.
    o.activeSelf_ = false;
    RefreshHierarchy(o, false);
    // Then mark the whole tree (on the kept list, unless a routine's teardown below has
    // come back here while it is in use).
    pool::Vector<GameObject*> own;
    pool::Vector<GameObject*>& stack = markStack_.empty() ? markStack_ : own;
    stack.push_back(&o);
    while (!stack.empty()) {
        GameObject* g = stack.back();
        stack.pop_back();
        // A pose still owed to this object is written while its writer can reach it.
        g->transform().ResolvePose();
        for (auto& c : g->components_) {
            if (!c->destroyed()) {
                scheduler_.StopAllOwnedBy(*c);
                scheduler_.CancelInvokesOwnedBy(*c);
                c->destroyed_ = true;
                registry_.Invalidate(*c);
            }
        }
        g->destroyed_ = true;
        g->activeInHierarchy_ = false;
        registry_.Invalidate(*g);
        for (GameObject* child : g->children_) {
            stack.push_back(child);
        }
    }
    // Only the root is queued. Its descendants stay linked through children_, and EndOfFrame
    // reaches them by walking down from here.
    pendingFree_.push_back(&o);
    listsDirty_ = true;
}

void World::MarkComponentDestroyed(Component& c) {
    if (c.destroyed()) {
        return;
    }
    DisableComponent(c);
    scheduler_.StopAllOwnedBy(c);
    scheduler_.CancelInvokesOwnedBy(c);
    c.destroyed_ = true;
    registry_.Invalidate(c);
    pendingFreeComponents_.push_back(&c);
    listsDirty_ = true;
}

void World::DontDestroyOnLoad(GameObject& object) {
    if (object.parent() != nullptr) {
        log::Warning("DontDestroyOnLoad: only root objects are kept; '" + object.name() + "' has a parent");
        return;
    }
    // UnloadScene checks this flag on roots only, so a kept object later moved under another one
    // shares the fate of its new root.
    object.kept_ = true;
}

// Scans in creation order and returns the first match. Inactive objects, including those in an
// unfinished build, are not found.
GameObject* World::FindWithTag(std::string_view tag) const {
    for (const auto& o : objects_) {
        if (!o->destroyed() && o->activeInHierarchy_ && o->tag_ == tag) {
            return o.get();
        }
    }
    return nullptr;
}

std::vector<GameObject*> World::FindAllWithTag(std::string_view tag) const {
    std::vector<GameObject*> out;
    for (const auto& o : objects_) {
        if (!o->destroyed() && o->activeInHierarchy_ && o->tag_ == tag) {
            out.push_back(o.get());
        }
    }
    return out;
}

GameObject* World::FindByName(std::string_view name) const {
    for (const auto& o : objects_) {
        if (!o->destroyed() && o->activeInHierarchy_ && o->name_ == name) {
            return o.get();
        }
    }
    return nullptr;
}

std::vector<GameObject*> World::Roots() const {
    std::vector<GameObject*> out;
    for (const auto& o : objects_) {
        if (!o->destroyed() && o->parent_ == nullptr) {
            out.push_back(o.get());
        }
    }
    return out;
}

// --- Frame loop ------------------------------------------------------------------------

void World::SetTimeScale(double scale) {
    if (!std::isfinite(scale) || scale < 0) {
        log::Warning("SetTimeScale: invalid scale ignored");
        return;
    }
    time_.timeScale = scale;
}

// Advances the world in a set order: dispatched work, starts, fixed steps, input, Update,
// routines, delayed calls and destroys, navigation, animation, LateUpdate, render, cleanup, then a
// scene change. A negative or non-finite time counts as 0, so the frame still runs but no time
// passes.
void World::Frame(double unscaledDt) {
    if (!std::isfinite(unscaledDt) || unscaledDt < 0) {
        unscaledDt = 0;
    }
    ++time_.frameCount;
    time_.unscaledDeltaTime = unscaledDt;
    time_.unscaledTime += unscaledDt;
    wallClock_->AdvanceFrame(unscaledDt);
    // Only game time is capped. After a long hitch, unscaledTime and the wall clock take the full
    // length, while game time moves by at most kMaxFrameTime times timeScale.
    double scaled = std::min(unscaledDt, Time::kMaxFrameTime) * time_.timeScale;
    time_.deltaTime = scaled;
    time_.time += scaled;

    dispatcher_.RunPending();
    RunStarts();

    fixedAccumulator_ += scaled;
    int steps = 0;
    // The epsilon absorbs rounding of sums like 0.01 + 0.01.
    while (fixedAccumulator_ + 1e-9 >= Time::kFixedDeltaTime && steps < Time::kMaxFixedSteps) {
        fixedAccumulator_ -= Time::kFixedDeltaTime;
        ++steps;
        RunFixedStep();
    }
    // Reached only when the step limit ended the loop. Whole steps still owed are dropped and the
    // fraction is kept: 2.5 steps left over become 0.5, so a slow frame does not burden the next
    // ones with catch-up work.
    if (fixedAccumulator_ >= Time::kFixedDeltaTime) {
        fixedAccumulator_ = std::fmod(fixedAccumulator_, Time::kFixedDeltaTime);
    }
    // The epsilon can let a step run slightly early and leave a tiny negative remainder.
    if (fixedAccumulator_ < 0) {
        fixedAccumulator_ = 0;
    }

    for (auto& [type, sys] : systems_) {
        sys->Input();
    }
    RunHookList(updateList_, kHookUpdate);
    scheduler_.ResumeFrame();
    scheduler_.RunDueInvokes();
    RunDelayedDestroys();
    for (auto& [type, sys] : systems_) {
        sys->Navigation(scaled);
    }
    for (auto& [type, sys] : systems_) {
        sys->Animation(scaled);
    }
    RunHookList(lateUpdateList_, kHookLateUpdate);
    for (auto& [type, sys] : systems_) {
        sys->Render();
    }
    EndOfFrame();
    // The switch waits until here so that no pass of this frame is still walking the objects it
    // frees.
    if (pendingScene_ >= 0) {
        int index = pendingScene_;
        pendingScene_ = -1;
        LoadSceneNow(index);
    }
}

void World::RunStarts() {
    startScratch_.clear();
    // Swapping leaves startQueue_ free to take components that the Start hooks below enable; those
    // start in the next frame.
    startScratch_.swap(startQueue_);
    for (Handle<Component>& h : startScratch_) {
        Component* c = h.get();
        if (c == nullptr || c->started_) {
            continue;
        }
        // Cleared before the state check; otherwise EnableComponent would take a component skipped
        // here as still queued, and it would never start.
        c->startQueued_ = false;
        if (!c->enabled_ || !c->gameObject_->activeInHierarchy_) {
            continue; // queued again when it is next enabled
        }
        c->started_ = true;
        c->Start();
    }
    startScratch_.clear();
}

void World::RunFixedStep() {
    time_.inFixedStep = true;
    ++time_.fixedStepCount;
    time_.fixedTime += Time::kFixedDeltaTime;
    RunHookList(fixedUpdateList_, kHookFixedUpdate);
    for (auto& [type, sys] : systems_) {
        sys->FixedStep(Time::kFixedDeltaTime);
    }
    time_.inFixedStep = false;
    // Routines waiting on a fixed step resume after the step's hooks and systems, so they see its
    // results.
    scheduler_.ResumeFixedStep();
}

void World::RunHookList(pool::Vector<Component*>& list, uint32_t bit) {
    // Components added during the pass wait for the next one (they start first anyway).
    size_t n = list.size();
    // Hooks may append to the list and move its storage, so it is read by index. Entries are
    // removed only by CompactLists in EndOfFrame, which keeps n valid for the whole pass.
    for (size_t i = 0; i < n; ++i) {
        Component* c = list[i];
        if (c->destroyed_ || !c->started_ || !c->enabled_ || !c->gameObject_->activeInHierarchy_) {
            continue;
        }
        switch (bit) {
        case kHookUpdate:
            c->Update();
            break;
        case kHookLateUpdate:
            c->LateUpdate();
            break;
        case kHookFixedUpdate:
            c->FixedUpdate();
            break;
        default:
            break;
        }
    }
}

void World::RunDelayedDestroys() {
    if (delayedDestroys_.empty()) {
        return;
    }
    // Copy out the due ones first: destroying can schedule more.
    pool::Vector<Handle<Object>>& due = dueScratch_;
    due.clear();
    for (auto it = delayedDestroys_.begin(); it != delayedDestroys_.end();) {
        // With a delay of 0.5 set at time 2.0, the target goes in the first later frame whose time
        // reaches 2.5. The frame check also holds back a delay too small to change the sum, which
        // would otherwise be due in the same frame.
        if (it->frame < time_.frameCount && time_.time >= it->due) {
            due.push_back(it->target);
            it = delayedDestroys_.erase(it);
        } else if (!it->target) {
            it = delayedDestroys_.erase(it);
        } else {
            ++it;
        }
    }
    for (Handle<Object>& h : due) {
        // An earlier entry may have destroyed this target too, for example a child after its
        // parent; the handle then reads empty.
        Object* o = h.get();
        if (o == nullptr) {
            continue;
        }
        if (auto* g = dynamic_cast<GameObject*>(o)) {
            MarkDestroyed(*g);
        } else if (auto* c = dynamic_cast<Component*>(o)) {
            MarkComponentDestroyed(*c);
        }
    }
    due.clear();
}

void World::EndOfFrame() {
    if (pendingFree_.empty() && pendingFreeComponents_.empty()) {
        return;
    }
    // Destroy hooks may destroy more: run until nothing new is marked. (Destroy hooks
    // cannot end a frame, so the scratch lists here are not in use twice.)
    pool::Vector<Component*>& comps = freeComponents_;
    comps.clear();
    // This loop runs the OnDestroy hooks, and memory is released only below it, so a hook can
    // still reach other marked objects by raw pointer.
    while (!pendingFree_.empty() || !pendingFreeComponents_.empty()) {
        pool::Vector<GameObject*>& r = freeBatchRoots_;
        pool::Vector<Component*>& cs = freeBatchComponents_;
        r.clear();
        cs.clear();
        r.swap(pendingFree_);
        cs.swap(pendingFreeComponents_);
        for (Component* c : cs) {
            if (c->awoken_) {
                c->awoken_ = false;
                c->OnDestroy();
            }
        }
        for (GameObject* root : r) {
            pool::Vector<GameObject*>& stack = freeStack_;
            stack.assign(1, root);
            while (!stack.empty()) {
                GameObject* g = stack.back();
                stack.pop_back();
                for (size_t i = 0; i < g->components_.size(); ++i) {
                    Component& c = *g->components_[i];
                    if (c.awoken_) {
                        c.awoken_ = false; // OnDestroy once, even if it was destroyed alone before
                        c.OnDestroy();
                    }
                }
                // Pushed in reverse so that the first child is popped first, which gives
                // depth-first order.
                for (auto it = g->children_.rbegin(); it != g->children_.rend(); ++it) {
                    stack.push_back(*it);
                }
            }
        }
        comps.insert(comps.end(), cs.begin(), cs.end());
    }
    // The update lists hold raw pointers, so they must drop destroyed components before the memory
    // goes.
    CompactLists();
    // Components destroyed alone leave their (living) objects now.
    for (Component* c : comps) {
        GameObject& owner = *c->gameObject_;
        if (owner.destroyed()) {
            continue; // freed with its object below
        }
        registry_.Release(*c);
        auto& list = owner.components_;
        list.erase(std::remove_if(list.begin(), list.end(), [c](const auto& p) { return p.get() == c; }), list.end());
    }
    std::erase_if(objects_, [this](const std::unique_ptr<GameObject>& o) {
        if (!o->destroyed()) {
            return false;
        }
        for (auto& c : o->components_) {
            registry_.Release(*c);
        }
        registry_.Release(*o);
        // The components go as they would with the object (its lists' first member
        // to be destroyed).
        o->components_.clear();
        o->children_.clear();
        return true;
    });
}

void World::CompactLists() {
    if (!listsDirty_) {
        return;
    }
    listsDirty_ = false;
    auto gone = [](Component* c) { return c->destroyed(); };
    std::erase_if(updateList_, gone);
    std::erase_if(lateUpdateList_, gone);
    std::erase_if(fixedUpdateList_, gone);
}

// --- Pause -----------------------------------------------------------------------------

void World::SendApplicationPause(bool paused) {
    // Snapshot: a handler may create or destroy objects.
    std::vector<Handle<Component>> targets;
    for (const auto& o : objects_) {
        if (o->destroyed() || !o->activeInHierarchy_) {
            continue;
        }
        for (const auto& c : o->components_) {
            if (!c->destroyed() && c->awoken_ && c->enabled_ && (c->hooks_ & kHookPause)) {
                targets.emplace_back(c.get());
            }
        }
    }
    for (auto& h : targets) {
        if (Component* c = h.get()) {
            // An earlier handler may have disabled this component or deactivated its object since
            // the snapshot.
            if (c->isActiveAndEnabled()) {
                c->OnApplicationPause(paused);
            }
        }
    }
}

void World::SimulatePause(double seconds) {
    SendApplicationPause(true);
    if (VirtualWallClock* v = virtualClock()) {
        v->Jump(seconds);
    } else {
        log::Warning("SimulatePause: the world runs on the system clock; no time jump");
    }
    SendApplicationPause(false);
}

// --- Scenes ----------------------------------------------------------------------------

void World::RegisterScene(int index, SceneBuilder builder) {
    scenes_[index] = std::move(builder);
}

// Only records the request, which Frame carries out at its end. A later call replaces an earlier
// one: LoadScene(2) followed by LoadScene(3) in one frame loads 3 alone.
void World::LoadScene(int index) {
    if (scenes_.find(index) == scenes_.end()) {
        log::Error("LoadScene: no scene " + std::to_string(index));
        return;
    }
    pendingScene_ = index;
}

void World::UnloadScene() {
    for (const auto& o : objects_) {
        if (!o->destroyed() && o->parent_ == nullptr && !o->kept_) {
            MarkDestroyed(*o);
        }
    }
    EndOfFrame();
    // Pending destroys of kept objects survive the unload; entries whose target is gone are
    // dropped.
    delayedDestroys_.erase(std::remove_if(delayedDestroys_.begin(), delayedDestroys_.end(),
                                          [](const DelayedDestroy& d) { return !d.target; }),
                           delayedDestroys_.end());
    // Systems are told after the cleanup, when the old scene's components have had their
    // OnDestroy; activeScene_ still holds the old index.
    for (auto& [type, sys] : systems_) {
        sys->SceneUnloaded(activeScene_);
    }
}

void World::LoadSceneNow(int index) {
    auto it = scenes_.find(index);
    if (it == scenes_.end()) {
        log::Error("LoadSceneNow: no scene " + std::to_string(index));
        return;
    }
    if (activeScene_ >= 0) {
        UnloadScene();
    }
    // Drops a LoadScene call made by the old scene's hooks during the unload. One made by the
    // builder or by an Awake below stays pending until the end of a following Frame.
    pendingScene_ = -1;
    activeScene_ = index;
    SceneBuilder builder = it->second; // the builder may register scenes
    BeginBuild();
    builder(*this);
    EndBuild(index);
    // Between scenes, a block more or less on the storage lists costs nothing; in the
    // middle of a match, a first block is a trip to the heap.
    pool::KeepSpare();
}

// Keeps one callback per key: a second registration replaces the first, so a singleton that
// registers many instances in turn leaves a single entry.
void World::OnTeardown(const void* key, std::function<void()> fn) {
    for (auto& [k, f] : teardown_) {
        if (k == key) {
            f = std::move(fn);
            return;
        }
    }
    teardown_.emplace_back(key, std::move(fn));
}

} // namespace cagebreak
