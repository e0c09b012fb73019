#pragma once
// The player's own health on the HUD: a bar with the numbers, and the low-health cue.
// Below kLowHealth of the maximum the bar pulses red and the screen's edges glow red in
// time with it; every hit the hero takes flashes the edges briefly. It reads the hero
// each frame and changes nothing in the match.

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/render/color.h"

namespace cagebreak {

class CanvasGroup;
class Character;
class GameObject;
class Image;
class Text;

// The low-health cue at one moment: on below PlayerHealthBar::kLowHealth of the maximum
// while the hero is up; `pulse` swings 0..1 at PlayerHealthBar::kPulseHz.
struct LowHealthCue {
    bool on = false;
    float pulse = 0;
};
LowHealthCue LowHealthCueAt(float fraction, bool down, double seconds);

class PlayerHealthBar : public Component {
public:
    static constexpr float kLowHealth = 0.3f;
    static constexpr float kPulseHz = 1.6f;
    static constexpr float kHurtFade = 3.0f; // the hit flash of the edges fades in 1/kHurtFade s

    Handle<GameObject> panel;     // the bar's panel: shown once there is a hero to show
    Handle<Image> fill;           // fill = health / maximum
    Handle<Text> label;           // "health / maximum"
    Handle<CanvasGroup> vignette; // the red screen edges; its alpha is driven here
    Handle<Character> hero;       // empty: the player's hero of the match
    Color healthyColor = Color::Hex(0x41c95a);
    Color lowColor = Color::Hex(0xe8262f);
    Color lowFlashColor = Color::Hex(0xff8a8f);

    void LateUpdate() override;

    float vignetteAlpha() const { return vignetteAlpha_; }

private:
    float lastHealth_ = -1;
    float hurt_ = 0;
    float vignetteAlpha_ = 0;
};

} // namespace cagebreak
