#pragma once
// The camera of a replay in a window: the match's follow camera, and on F a free camera
// flown with the arrow keys or W A S D (Q and E lower and raise it, Shift is faster). It
// only moves the camera rig, which nothing in the match reads, so a replay plays the same
// whichever camera watches it. A line at the top of the screen says so.

#include "platform/core/component.h"
#include "platform/core/handle.h"

namespace cagebreak {
class Text;
}

namespace cagebreak::app {

class ReplayCamera : public Component {
public:
    static constexpr float kSpeed = 14; // units a second
    static constexpr const char* kHint = "REPLAY  -  F: free camera (arrows / WASD, Q E height)";
    static constexpr const char* kFreeHint = "REPLAY  -  F: follow camera  |  free camera: arrows / WASD, Q E height";

    void Start() override;
    void Update() override;
    bool free() const { return free_; }

private:
    bool free_ = false;
    Handle<Text> label_;
};

} // namespace cagebreak::app
