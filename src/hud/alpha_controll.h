#pragma once
// The opacities of an on-screen stick: dim while idle so it does not hide the arena,
// full while a finger holds it.

namespace cagebreak {

struct AlphaControll {
    float idleAlpha = 0.5f;
    float pressedAlpha = 1.0f;
};

} // namespace cagebreak
