#pragma once
// Routines: resumable functions (C++20 coroutines) owned by a component.
//
//     Routine Clock::Tick() {
//         while (running) {
//             UpdateText();
//             co_await WaitSeconds{1.0};
//         }
//     }
//     StartRoutine(Tick());   // runs synchronously up to its first wait
//
// Waits: WaitSeconds (scaled game time), NextFrame, NextFixedStep. A routine ends for
// good when its owner's object is deactivated or destroyed, or at scene unload.

#include <coroutine>
#include <cstddef>
#include <cstdint>

namespace cagebreak {

class Scheduler;

enum class WaitKind : uint8_t { None, Seconds, NextFrame, NextFixedStep };

namespace detail {
struct RoutineState;
} // namespace detail

class Routine {
public:
    struct promise_type {
        detail::RoutineState* state = nullptr;

        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
        // Frames come from per-thread lists of freed frames by size, so the routines a
        // match starts again and again (effects, waits) allocate nothing once warm.
        static void* operator new(std::size_t size);
        static void operator delete(void* frame, std::size_t size) noexcept;
    };
    using HandleType = std::coroutine_handle<promise_type>;

    Routine(Routine&& other) noexcept : h_(other.h_) { other.h_ = nullptr; }
    Routine& operator=(Routine&& other) noexcept;
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine();

    // Hands the coroutine over to a scheduler.
    HandleType Release() {
        HandleType h = h_;
        h_ = nullptr;
        return h;
    }

private:
    explicit Routine(HandleType h) : h_(h) {}
    HandleType h_;
};

namespace detail {
void SuspendRoutine(Routine::HandleType h, WaitKind kind, double seconds);
} // namespace detail

struct WaitSeconds {
    double seconds = 0;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::HandleType h) const { detail::SuspendRoutine(h, WaitKind::Seconds, seconds); }
    void await_resume() const noexcept {}
};

struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::HandleType h) const { detail::SuspendRoutine(h, WaitKind::NextFrame, 0); }
    void await_resume() const noexcept {}
};

struct NextFixedStep {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::HandleType h) const { detail::SuspendRoutine(h, WaitKind::NextFixedStep, 0); }
    void await_resume() const noexcept {}
};

// Identifies a started routine; 0 is none.
using RoutineId = uint64_t;

} // namespace cagebreak
