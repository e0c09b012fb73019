/*
 * Runs routines and delayed calls for components, both timed by the shared `time_`. Start runs a
 * routine to its first wait, where SuspendRoutine notes what it waits for; ResumeFixedStep and
 * ResumeFrame later resume those that are due. Kill destroys a coroutine frame but leaves its
 * state in the list with a null handle, and Sweep takes such states out once a pass is over, so
 * indices hold during the pass. Delayed calls work alike: cancelling only marks an entry, and
 * RunDueInvokes erases marked ones at its end.
 */
#include "platform/core/scheduler.h"

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/pool.h"

#include <algorithm>
#include <exception>

namespace cagebreak {

// Rethrowing gives access to the exception's type and text. It is swallowed after logging, so the
// coroutine goes on to its final suspend, where Resume finds it done and the other routines still
// get their turn.
void Routine::promise_type::unhandled_exception() {
    try {
        std::rethrow_exception(std::current_exception());
    } catch (const std::exception& e) {
        log::Error(std::string("routine ended by an exception: ") + e.what());
    } catch (...) {
        log::Error("routine ended by an unknown exception");
    }
}

void* Routine::promise_type::operator new(std::size_t size) {
    return pool::Take(size);
}

void Routine::promise_type::operator delete(void* frame, std::size_t size) noexcept {
    pool::Give(frame, size);
}

// The frame held so far is destroyed first. Without the self test, assigning a routine to itself
// would destroy the frame it is meant to keep.
Routine& Routine::operator=(Routine&& other) noexcept {
    if (this != &other) {
        if (h_) {
            h_.destroy();
        }
        h_ = other.h_;
        other.h_ = nullptr;
    }
    return *this;
}

Routine::~Routine() {
    if (h_) {
        h_.destroy();
    }
}

namespace detail {
// Notes the frame and fixed step of the wait as well as the due time: a one and a half second wait
// begun at time 10 is due at 11.5. The counters let a resume pass tell a wait made in the current
// frame or step from an older one.
void SuspendRoutine(Routine::HandleType h, WaitKind kind, double seconds) {
    RoutineState* s = h.promise().state;
    if (s == nullptr) {
        return;
    }
    const Time& t = s->scheduler->time_;
    s->wait = kind;
    s->due = t.time + seconds;
    s->waitFrame = t.frameCount;
    s->waitFixedStep = t.fixedStepCount;
}
} // namespace detail

Scheduler::~Scheduler() {
    Clear();
}

RoutineId Scheduler::Start(Component& owner, Routine routine) {
    // From here on the scheduler owns the frame, so the refusal below has to destroy it itself.
    Routine::HandleType h = routine.Release();
    if (!h) {
        return 0;
    }
    if (owner.destroyed() || !owner.gameObject().activeInHierarchy()) {
        log::Warning("routine not started: its object '" + owner.gameObject().name() + "' is inactive or destroyed");
        h.destroy();
        return 0;
    }
    std::unique_ptr<detail::RoutineState> state;
    // A spare state is reset in full, so that nothing of its last routine, such as a stop request,
    // carries over.
    if (spareStates_.empty()) {
        state = std::make_unique<detail::RoutineState>();
    } else {
        state = std::move(spareStates_.back());
        spareStates_.pop_back();
        *state = detail::RoutineState{};
    }
    state->scheduler = this;
    state->handle = h;
    state->id = nextRoutineId_++;
    state->owner = &owner;
    state->ownerHandle = Handle<Component>(&owner);
    h.promise().state = state.get();
    detail::RoutineState* raw = state.get();
    // Listed before its first run, so the body can already be found by Stop and StopAllOwnedBy.
    // The id is copied first because the routine may have ended by the time Resume returns; the id
    // given back then names a routine that is no longer running.
    routines_.push_back(std::move(state));
    RoutineId id = raw->id;
    Resume(*raw);
    return id;
}

void Scheduler::Resume(detail::RoutineState& s) {
    s.running = true;
    s.wait = WaitKind::None;
    s.handle.resume();
    s.running = false;
    // A finished coroutine stays suspended at its end, so its frame still has to be destroyed. A
    // stop asked for during the run is carried out here too, now that `running` is false.
    if (s.handle.done() || s.stopRequested) {
        Kill(s);
    }
}

void Scheduler::Kill(detail::RoutineState& s) {
    if (!s.handle) {
        return;
    }
    if (s.running) {
        // Asked from inside the routine: it ends at its next wait.
        s.stopRequested = true;
        return;
    }
    Routine::HandleType h = s.handle;
    // Cleared before destroy: destructors of the frame's locals may call back into the scheduler,
    // and a second Kill of this state then returns at once.
    s.handle = nullptr;
    h.promise().state = nullptr;
    h.destroy();
    needsSweep_ = true;
}

void Scheduler::Stop(RoutineId id) {
    for (auto& s : routines_) {
        if (s->id == id && s->handle) {
            Kill(*s);
            return;
        }
    }
}

void Scheduler::StopAllOwnedBy(const Component& owner) {
    // By index, since destroying a frame runs destructors that may start routines and grow the
    // list.
    for (size_t i = 0; i < routines_.size(); ++i) {
        detail::RoutineState& s = *routines_[i];
        if (s.owner == &owner && s.handle) {
            Kill(s);
        }
    }
}

// A routine asked to stop counts as ended at once, though its frame lasts until it next suspends.
// RoutineCount counts the same way.
bool Scheduler::IsRunning(RoutineId id) const {
    for (const auto& s : routines_) {
        if (s->id == id) {
            return s->handle && !s->stopRequested;
        }
    }
    return false;
}

size_t Scheduler::RoutineCount() const {
    size_t n = 0;
    for (const auto& s : routines_) {
        n += s->handle && !s->stopRequested ? 1 : 0;
    }
    return n;
}

void Scheduler::ResumeFixedStep() {
    // Routines started during the pass lie past `n` and are left for a later one; they have
    // already run to their first wait. `s` stays valid if the list grows, because the list holds
    // pointers to the states.
    size_t n = routines_.size();
    for (size_t i = 0; i < n; ++i) {
        detail::RoutineState& s = *routines_[i];
        if (!s.handle || s.running || s.wait != WaitKind::NextFixedStep) {
            continue;
        }
        // A wait made in step 7 ends in step 8 at the earliest.
        if (s.waitFixedStep >= time_.fixedStepCount) {
            continue;
        }
        if (!s.ownerHandle) {
            Kill(s);
            continue;
        }
        Resume(s);
    }
    Sweep();
}

void Scheduler::ResumeFrame() {
    size_t n = routines_.size();
    for (size_t i = 0; i < n; ++i) {
        detail::RoutineState& s = *routines_[i];
        if (!s.handle || s.running) {
            continue;
        }
        bool due = false;
        if (s.wait == WaitKind::NextFrame) {
            due = s.waitFrame < time_.frameCount;
        } else if (s.wait == WaitKind::Seconds) {
            // Even a wait of zero seconds lasts until the next frame, which keeps a loop of such
            // waits from running twice in one frame.
            due = s.waitFrame < time_.frameCount && time_.time >= s.due;
        }
        if (!due) {
            continue;
        }
        if (!s.ownerHandle) {
            Kill(s);
            continue;
        }
        Resume(s);
    }
    Sweep();
}

void Scheduler::Sweep() {
    if (!needsSweep_) {
        return;
    }
    needsSweep_ = false;
    // Ended routines leave in order; their states serve the next ones started.
    size_t kept = 0;
    // With live, ended and live states, the second goes to the spares and the third moves to slot
    // 1; the resize then drops the emptied slot.
    for (size_t i = 0; i < routines_.size(); ++i) {
        if (routines_[i]->handle) {
            if (kept != i) {
                routines_[kept] = std::move(routines_[i]);
            }
            ++kept;
        } else {
            spareStates_.push_back(std::move(routines_[i]));
        }
    }
    routines_.resize(kept);
}

// A negative delay counts as zero, and even then the call waits for a later frame. It repeats only
// if `repeat` is above zero. Returns 0 for a destroyed owner.
uint64_t Scheduler::Invoke(Component& owner, InvokeKey key, InlineCall fn, double delay, double repeat) {
    if (owner.destroyed()) {
        return 0;
    }
    InvokeEntry e;
    e.id = nextInvokeId_++;
    e.owner = &owner;
    e.ownerHandle = Handle<Component>(&owner);
    e.key = key;
    e.fn = std::move(fn);
    e.due = time_.time + std::max(0.0, delay);
    e.repeat = repeat;
    e.frame = time_.frameCount;
    invokes_.push_back(std::move(e));
    return invokes_.back().id;
}

// Marks every entry of this owner and key but erases none, so a call run by RunDueInvokes may
// cancel others, or itself, without moving the list.
void Scheduler::CancelInvoke(const Component& owner, const InvokeKey& key) {
    for (InvokeEntry& e : invokes_) {
        if (e.owner == &owner && e.key == key) {
            e.cancelled = true;
        }
    }
}

void Scheduler::CancelInvokesOwnedBy(const Component& owner) {
    for (InvokeEntry& e : invokes_) {
        if (e.owner == &owner) {
            e.cancelled = true;
        }
    }
}

bool Scheduler::IsInvoking(const Component& owner, const InvokeKey& key) const {
    for (const InvokeEntry& e : invokes_) {
        if (!e.cancelled && e.owner == &owner && e.key == key) {
            return true;
        }
    }
    return false;
}

size_t Scheduler::InvokeCount() const {
    size_t n = 0;
    for (const InvokeEntry& e : invokes_) {
        n += e.cancelled ? 0 : 1;
    }
    return n;
}

void Scheduler::RunDueInvokes() {
    dueScratch_.clear();
    for (size_t i = 0; i < invokes_.size(); ++i) {
        const InvokeEntry& e = invokes_[i];
        if (!e.cancelled && e.frame < time_.frameCount && time_.time >= e.due) {
            dueScratch_.push_back(i);
        }
    }
    if (!dueScratch_.empty()) {
        // Due order, then scheduling order.
        std::sort(dueScratch_.begin(), dueScratch_.end(), [this](size_t a, size_t b) {
            const InvokeEntry& x = invokes_[a];
            const InvokeEntry& y = invokes_[b];
            return x.due != y.due ? x.due < y.due : x.id < y.id;
        });
        // Ids, not indices: calls may schedule more and grow the vector.
        pool::Vector<uint64_t>& ids = dueIdScratch_;
        ids.clear();
        for (size_t i : dueScratch_) {
            ids.push_back(invokes_[i].id);
        }
        for (size_t n = 0; n < ids.size(); ++n) {
            const uint64_t id = ids[n];
            auto it = std::find_if(invokes_.begin(), invokes_.end(), [id](const InvokeEntry& e) { return e.id == id; });
            // Checked again here because an earlier call in this pass may have cancelled this one.
            if (it == invokes_.end() || it->cancelled) {
                continue;
            }
            if (!it->ownerHandle) {
                it->cancelled = true;
                continue;
            }
            // Out of the entry while it runs: the call may schedule more and move the list.
            InlineCall fn = std::move(it->fn);
            const bool repeats = it->repeat > 0;
            if (repeats) {
                // Counted from the old due time, not from now, so late frames don't shift the
                // rhythm: due at 2.0 with a repeat of 0.5 and run at 2.6, it is due next at 2.5
                // and so runs again in the next frame.
                it->due += it->repeat;
                it->frame = time_.frameCount;
            } else {
                // Marked before the call, so inside it IsInvoking no longer counts this entry and
                // the same key can be scheduled anew.
                it->cancelled = true;
            }
            fn();
            if (repeats) {
                // Looked up again by id, as the entry may have moved, or be gone if the call
                // cleared the scheduler.
                auto again =
                    std::find_if(invokes_.begin(), invokes_.end(), [id](const InvokeEntry& e) { return e.id == id; });
                if (again != invokes_.end()) {
                    again->fn = std::move(fn);
                }
            }
        }
    }
    std::erase_if(invokes_, [](const InvokeEntry& e) { return e.cancelled; });
}

// Spare states are kept for reuse and the id counters run on, so an id from before is not given
// out again.
void Scheduler::Clear() {
    for (auto& s : routines_) {
        if (s->handle) {
            s->running = false;
            Kill(*s);
        }
    }
    routines_.clear();
    invokes_.clear();
    needsSweep_ = false;
}

} // namespace cagebreak
