#pragma once
// Time: the frame's scaled and unscaled clocks, and the wall clock behind an interface.

#include <chrono>
#include <cstdint>

namespace cagebreak {

// Wall-clock seconds (UTC, since the Unix epoch). Monotonic: a changed device clock does
// not jump it, but time the application spent suspended is included.
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual double NowSeconds() const = 0;
    // Called by the frame loop with the unscaled frame length (virtual clocks advance).
    virtual void AdvanceFrame(double /*unscaledDt*/) {}
};

// The real clock: UTC at construction plus the boot-time clock's progress since.
class SystemWallClock final : public WallClock {
public:
    SystemWallClock();
    double NowSeconds() const override;

private:
    double baseUtc_;
    double baseBoot_;
};

// A clock that advances with frames and can jump (to simulate time in the background).
class VirtualWallClock final : public WallClock {
public:
    explicit VirtualWallClock(double startUtc = 1798761600.0) : now_(startUtc) {} // 2027-01-01
    double NowSeconds() const override { return now_; }
    void AdvanceFrame(double unscaledDt) override { now_ += unscaledDt; }
    void Jump(double seconds) { now_ += seconds; }

private:
    double now_;
};

// Seconds of steady-clock time since this process was created (before the dynamic loader
// and static initialisers ran), for start-up figures. The kernel gives the start in 10 ms
// ticks, rounded down, so the figure errs long by at most that.
double SecondsSinceProcessStart();

// The frame's clocks, read by components through World::time().
struct Time {
    static constexpr double kFixedDeltaTime = 0.02;
    // Frames longer than this are clamped (at most 16 fixed steps a frame).
    static constexpr double kMaxFrameTime = 1.0 / 3.0;
    static constexpr int kMaxFixedSteps = 16;

    double time = 0;              // scaled seconds since start; never reset by scene loads
    double deltaTime = 0;         // scaled length of this frame; 0 at time scale 0
    double unscaledTime = 0;      // real seconds of frames since start
    double unscaledDeltaTime = 0; // real length of this frame
    double fixedTime = 0;         // scaled time of the last fixed step
    double timeScale = 1;
    uint64_t frameCount = 0; // frames begun
    uint64_t fixedStepCount = 0;
    bool inFixedStep = false;
    int targetFrameRate = 60;

    float dt() const { return static_cast<float>(deltaTime); }
};

} // namespace cagebreak
