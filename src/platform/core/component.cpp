/*
 * Passes a component's calls on to its game object and its world, whose scheduler holds the
 * routines and delayed calls with the component as their owner.
 */
#include "platform/core/component.h"

#include "platform/core/game_object.h"
#include "platform/core/world.h"

namespace cagebreak {

// gameObject_ is null until AttachComponent sets it, so a component's constructor cannot call
// this.
Transform& Component::transform() const {
    return gameObject_->transform();
}

void Component::SetEnabled(bool enabled) {
    world().SetComponentEnabled(*this, enabled);
}

bool Component::isActiveAndEnabled() const {
    return !destroyed() && enabled_ && gameObject_->activeInHierarchy();
}

RoutineId Component::StartRoutine(Routine routine) {
    if (destroyed()) {
        return 0;
    }
    return world().scheduler().Start(*this, std::move(routine));
}

void Component::StopRoutine(RoutineId id) {
    world().scheduler().Stop(id);
}
void Component::StopAllRoutines() {
    world().scheduler().StopAllOwnedBy(*this);
}
bool Component::IsRoutineRunning(RoutineId id) const {
    return world().scheduler().IsRunning(id);
}

// Invoke passes a repeat of 0, and so does InvokeRepeating when its rate is zero or less, such as
// -1.
void Component::ScheduleInvoke(InvokeKey key, InlineCall fn, double delay, double repeat) {
    world().scheduler().Invoke(*this, key, std::move(fn), delay, repeat);
}

void Component::CancelInvokeKey(const InvokeKey& key) {
    world().scheduler().CancelInvoke(*this, key);
}
bool Component::IsInvokingKey(const InvokeKey& key) const {
    return world().scheduler().IsInvoking(*this, key);
}
void Component::CancelAllInvokes() {
    world().scheduler().CancelInvokesOwnedBy(*this);
}

} // namespace cagebreak
