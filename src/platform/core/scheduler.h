#pragma once
// Runs routines and delayed calls for one world, in the frame loop's steps.

#include "platform/core/clock.h"
#include "platform/core/handle.h"
#include "platform/core/inline_call.h"
#include "platform/core/pool.h"
#include "platform/core/routine.h"

#include <cstring>
#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

namespace cagebreak {

class Component;

// Identifies a delayed call's member function, so it can be cancelled or queried.
struct InvokeKey {
    const std::type_info* type = nullptr;
    unsigned char bytes[16] = {};

    template <typename T> static InvokeKey Of(void (T::*fn)()) {
        static_assert(sizeof(fn) <= sizeof(bytes));
        InvokeKey k;
        k.type = &typeid(T);
        std::memcpy(k.bytes, &fn, sizeof(fn));
        return k;
    }
    friend bool operator==(const InvokeKey& a, const InvokeKey& b) {
        return a.type == b.type && std::memcmp(a.bytes, b.bytes, sizeof(a.bytes)) == 0;
    }
};

namespace detail {
struct RoutineState {
    CAGEBREAK_POOLED
    Scheduler* scheduler = nullptr;
    Routine::HandleType handle;
    RoutineId id = 0;
    const Component* owner = nullptr;
    Handle<Component> ownerHandle;
    WaitKind wait = WaitKind::None;
    double due = 0;
    uint64_t waitFrame = 0;
    uint64_t waitFixedStep = 0;
    bool running = false;
    bool stopRequested = false;
};
} // namespace detail

class Scheduler {
public:
    explicit Scheduler(const Time& time) : time_(time) {}
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Routines.
    RoutineId Start(Component& owner, Routine routine);
    void Stop(RoutineId id);
    void StopAllOwnedBy(const Component& owner);
    bool IsRunning(RoutineId id) const;
    size_t RoutineCount() const;
    void ResumeFixedStep();
    void ResumeFrame();

    // Delayed calls: `fn` runs once when game time reaches now + delay (never in this frame).
    // A repeating call runs again every `repeat` seconds (repeat > 0).
    uint64_t Invoke(Component& owner, InvokeKey key, InlineCall fn, double delay, double repeat = 0);
    void CancelInvoke(const Component& owner, const InvokeKey& key);
    void CancelInvokesOwnedBy(const Component& owner);
    bool IsInvoking(const Component& owner, const InvokeKey& key) const;
    size_t InvokeCount() const;
    void RunDueInvokes();

    // Drops everything (scene unload of the owners, world teardown).
    void Clear();

    const Time& time() const { return time_; }

private:
    friend void detail::SuspendRoutine(Routine::HandleType h, WaitKind kind, double seconds);

    struct InvokeEntry {
        uint64_t id = 0;
        const Component* owner = nullptr;
        Handle<Component> ownerHandle;
        InvokeKey key;
        InlineCall fn;
        double due = 0;
        double repeat = 0;
        uint64_t frame = 0;
        bool cancelled = false;
    };

    void Resume(detail::RoutineState& state);
    void Kill(detail::RoutineState& state);
    void Sweep();

    const Time& time_;
    pool::Vector<std::unique_ptr<detail::RoutineState>> routines_;
    pool::Vector<std::unique_ptr<detail::RoutineState>> spareStates_;
    pool::Vector<InvokeEntry> invokes_;
    pool::Vector<size_t> dueScratch_;
    pool::Vector<uint64_t> dueIdScratch_;
    RoutineId nextRoutineId_ = 1;
    uint64_t nextInvokeId_ = 1;
    bool needsSweep_ = false;
};

} // namespace cagebreak
