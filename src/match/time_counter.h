#pragma once
// The match clock: wall-clock seconds since its first frame, so the match and the cage
// timers keep running while the application is paused.

#include "platform/core/singleton.h"

namespace cagebreak {

class TimeCounter : public Component, public Singleton<TimeCounter> {
public:
    double epochStart = 0; // UTC seconds, taken on the first frame

    void Awake() override { RegisterInstance(this, SingletonReplace::DestroyComponent); }
    void Start() override;
    void OnDestroy() override { UnregisterInstance(this); }

    // Seconds from epochStart to now (0 before the first frame).
    float GetTime() const;

private:
    bool started_ = false;
};

} // namespace cagebreak
