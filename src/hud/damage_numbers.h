#pragma once
// Floating damage numbers over the fighters the player hits: each rises from above the
// victim's head and fades. Hits on one victim in quick succession (a flame's ticks) add
// up into one number. The number is the damage truncated toward zero.

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/math.h"
#include "platform/core/pool.h"
#include "platform/render/color.h"

#include <string>
#include <vector>

namespace cagebreak {

class Camera;
class Canvas;
class HealthController;
class Text;
struct HitNotice;

std::string DamageNumberText(float damage);

class DamageNumbers : public Component {
public:
    static constexpr double kLifetime = 0.9;
    static constexpr double kMergeSeconds = 0.25;
    static constexpr float kRise = 70;         // canvas units over the lifetime
    static constexpr float kHeadHeight = 2.6f; // world units above the victim's feet
    static constexpr float kSpread = 24;       // canvas units between side-by-side numbers
    static constexpr float kPopScale = 1.35f;  // a new number starts this big and settles

    // Hidden texts, anchored at the canvas's bottom-left corner; reused oldest first.
    std::vector<Handle<Text>> pool;
    Handle<Canvas> canvas; // the screen canvas they are drawn on
    Handle<Camera> camera; // empty: the match director's camera
    Color color = Color::Hex(0xffffff);
    Color downColor = Color::Hex(0xffc83d); // the hit that took the victim down

    void OnEnable() override;
    void OnDisable() override;
    void LateUpdate() override;

    int liveCount() const;

private:
    struct Number {
        Handle<Text> text;
        Handle<HealthController> victim;
        Vec3 at{0};
        double start = 0;
        float total = 0;
        int lane = 0;
        bool live = false;
    };
    void OnHit(const HitNotice& hit);
    void Place(Number& n, double now);
    Number* Take();

    pool::Vector<Number> numbers_; // on the storage lists: every match builds it anew
    int serial_ = 0;
};

} // namespace cagebreak
