#pragma once
// Components: the behaviours of scene objects. Override the hooks you need; the
// world calls only the hooks a component type overrides.

#include "platform/core/handle.h"
#include "platform/core/routine.h"
#include "platform/core/scheduler.h"

#include <cstdint>

namespace cagebreak {

class GameObject;
class Transform;
struct TriggerEvent;   // defined by the physics module
struct CollisionEvent; // defined by the physics module

enum HookBits : uint32_t {
    kHookAwake = 1u << 0,
    kHookStart = 1u << 1,
    kHookUpdate = 1u << 2,
    kHookLateUpdate = 1u << 3,
    kHookFixedUpdate = 1u << 4,
    kHookEnable = 1u << 5,
    kHookDisable = 1u << 6,
    kHookDestroy = 1u << 7,
    kHookPause = 1u << 8,
    kHookTriggerStay = 1u << 9,
};

class Component : public Object {
public:
    GameObject& gameObject() const { return *gameObject_; }
    Transform& transform() const;

    bool enabled() const { return enabled_; }
    // Takes effect at once: OnEnable/OnDisable run inside the call when the object is active.
    void SetEnabled(bool enabled);
    bool isActiveAndEnabled() const;
    bool started() const { return started_; }

    // Lifetime hooks.
    virtual void Awake() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void FixedUpdate() {}
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool /*paused*/) {}

    // Physics callbacks, delivered after each physics step to the components of the
    // object that carries the trigger (or of either body for collisions).
    virtual void OnTriggerEnter(const TriggerEvent& /*e*/) {}
    virtual void OnTriggerStay(const TriggerEvent& /*e*/) {}
    virtual void OnTriggerExit(const TriggerEvent& /*e*/) {}
    virtual void OnCollisionEnter(const CollisionEvent& /*e*/) {}
    // Whether OnTriggerStay does anything: stays are reported for every overlap at every
    // step, so the physics world skips them for objects where no component wants them.
    virtual bool WantsTriggerStay() const { return (hooks_ & kHookTriggerStay) != 0; }

    // Routines owned by this component.
    RoutineId StartRoutine(Routine routine);
    void StopRoutine(RoutineId id);
    void StopAllRoutines();
    bool IsRoutineRunning(RoutineId id) const;

    // Delayed calls of one of this component's operations, in scaled seconds.
    template <typename T> void Invoke(void (T::*fn)(), double delay) {
        T* self = static_cast<T*>(this);
        ScheduleInvoke(
            InvokeKey::Of(fn), [self, fn] { (self->*fn)(); }, delay, 0);
    }
    template <typename T> void InvokeRepeating(void (T::*fn)(), double delay, double rate) {
        T* self = static_cast<T*>(this);
        ScheduleInvoke(
            InvokeKey::Of(fn), [self, fn] { (self->*fn)(); }, delay, rate > 0 ? rate : 0);
    }
    template <typename T> void CancelInvoke(void (T::*fn)()) { CancelInvokeKey(InvokeKey::Of(fn)); }
    template <typename T> bool IsInvoking(void (T::*fn)()) const { return IsInvokingKey(InvokeKey::Of(fn)); }
    void CancelAllInvokes();

    template <typename T> T* GetComponent() const;

    uint32_t hookMask() const { return hooks_; }

private:
    friend class World;
    friend class GameObject;

    void ScheduleInvoke(InvokeKey key, InlineCall fn, double delay, double repeat);
    void CancelInvokeKey(const InvokeKey& key);
    bool IsInvokingKey(const InvokeKey& key) const;

    GameObject* gameObject_ = nullptr;
    uint32_t hooks_ = 0;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool startQueued_ = false;
    bool enabledCalled_ = false; // OnEnable delivered and not yet matched by OnDisable
};

// Which hooks a component type overrides (decided at compile time).
template <typename T> constexpr uint32_t HookMaskOf() {
    uint32_t m = 0;
    if (!std::is_same_v<decltype(&T::Awake), void (Component::*)()>) {
        m |= kHookAwake;
    }
    if (!std::is_same_v<decltype(&T::Start), void (Component::*)()>) {
        m |= kHookStart;
    }
    if (!std::is_same_v<decltype(&T::Update), void (Component::*)()>) {
        m |= kHookUpdate;
    }
    if (!std::is_same_v<decltype(&T::LateUpdate), void (Component::*)()>) {
        m |= kHookLateUpdate;
    }
    if (!std::is_same_v<decltype(&T::FixedUpdate), void (Component::*)()>) {
        m |= kHookFixedUpdate;
    }
    if (!std::is_same_v<decltype(&T::OnEnable), void (Component::*)()>) {
        m |= kHookEnable;
    }
    if (!std::is_same_v<decltype(&T::OnDisable), void (Component::*)()>) {
        m |= kHookDisable;
    }
    if (!std::is_same_v<decltype(&T::OnDestroy), void (Component::*)()>) {
        m |= kHookDestroy;
    }
    if (!std::is_same_v<decltype(&T::OnApplicationPause), void (Component::*)(bool)>) {
        m |= kHookPause;
    }
    if (!std::is_same_v<decltype(&T::OnTriggerStay), void (Component::*)(const TriggerEvent&)>) {
        m |= kHookTriggerStay;
    }
    return m;
}

} // namespace cagebreak
