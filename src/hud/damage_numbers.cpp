/*
 * Turns hit notices into floating texts taken from a reusable pool. OnHit either adds to a live
 * number or claims a slot through Take, and LateUpdate then moves and fades each live one through
 * Place until its lifetime ends. Ages run on unscaled time, so the numbers keep moving while game
 * time is slowed or frozen.
 */
#include "hud/damage_numbers.h"

#include "combat/health_controller.h"
#include "fighter/match_events.h"
#include "hud/fight_feedback.h"
#include "platform/core/game_object.h"
#include "platform/core/numbers.h"
#include "platform/render/camera.h"
#include "platform/ui/widgets.h"

#include <algorithm>

namespace cagebreak {

std::string DamageNumberText(float damage) {
    return FormatInt(TruncToInt(damage));
}

void DamageNumbers::OnEnable() {
    // The callback captures this, so OnDisable has to remove it under the same key.
    HealthController::AddHitListener(world(), this, [this](const HitNotice& hit) { OnHit(hit); });
}

void DamageNumbers::OnDisable() {
    HealthController::RemoveHitListener(world(), this);
    for (Number& n : numbers_) {
        if (Text* t = n.text.get()) {
            t->gameObject().SetActive(false);
        }
        n.live = false;
    }
}

int DamageNumbers::liveCount() const {
    return static_cast<int>(std::count_if(numbers_.begin(), numbers_.end(), [](const Number& n) { return n.live; }));
}

DamageNumbers::Number* DamageNumbers::Take() {
    // The slots are built from the pool on the first unmerged hit, and again only when its size
    // changes.
    if (numbers_.size() != pool.size()) {
        numbers_.clear();
        for (const Handle<Text>& t : pool) {
            Number n;
            n.text = t;
            numbers_.push_back(n);
        }
    }
    Number* pick = nullptr;
    for (Number& n : numbers_) {
        if (!n.text) {
            continue;
        }
        if (!n.live) {
            return &n;
        }
        if (pick == nullptr || n.start < pick->start) {
            pick = &n;
        }
    }
    return pick; // all in use: the oldest gives way
}

void DamageNumbers::OnHit(const HitNotice& hit) {
    const FighterRecord* player = PlayerRecord(world());
    if (player == nullptr || hit.attacker != player || hit.victim == nullptr) {
        return;
    }
    double now = world().time().unscaledTime;
    for (Number& n : numbers_) {
        // Merging leaves start alone, so the window runs from the first hit: hits at 0, 0.1 and
        // 0.2 s share a number, one at 0.3 s opens another.
        if (n.live && n.victim.RefersTo(hit.victim) && now - n.start < kMergeSeconds) {
            // The sum keeps its fractions and only the text is truncated: two hits of 1.5 show 3,
            // not 2.
            n.total += hit.damage;
            if (Text* t = n.text.get()) {
                t->SetText(DamageNumberText(n.total));
                if (hit.downed) {
                    t->color = downColor;
                }
            }
            return;
        }
    }
    Number* n = Take();
    if (n == nullptr) {
        return;
    }
    n->victim = Handle<HealthController>(hit.victim);
    // Taken once, so the number stays over this spot even if the victim moves on.
    n->at = hit.victim->transform().position() + Vec3(0, kHeadHeight, 0);
    n->start = now;
    n->total = hit.damage;
    // Lanes left, middle, right in turn, so numbers close together do not cover each other.
    n->lane = serial_++ % 3 - 1;
    n->live = true;
    if (Text* t = n->text.get()) {
        t->SetText(DamageNumberText(n->total));
        t->color = hit.downed ? downColor : color;
        t->gameObject().SetActive(true);
    }
    Place(*n, now);
}

void DamageNumbers::Place(Number& n, double now) {
    Text* t = n.text.get();
    RectTransform* rt = t != nullptr ? t->GetComponent<RectTransform>() : nullptr;
    Camera* cam = camera.get();
    if (cam == nullptr) {
        cam = MatchEvents::Of(world()).MatchCamera();
    }
    if (rt == nullptr || cam == nullptr) {
        return;
    }
    float age = static_cast<float>(std::clamp((now - n.start) / kLifetime, 0.0, 1.0));
    Vec3 screen = cam->WorldToScreenPoint(n.at);
    float scale = 1;
    if (Canvas* c = canvas.get()) {
        // Dividing screen pixels by this scale gives canvas units; the floor keeps the divisor
        // above zero.
        scale = std::max(c->scaleFactor(), 1e-3f);
    }
    // Eased rise: quick at first, settling as it fades.
    float rise = kRise * (1 - (1 - age) * (1 - age));
    // Halfway through its life a number has risen 52.5 of its 70 units.
    rt->anchoredPosition = Vec2(screen.x / scale + static_cast<float>(n.lane) * kSpread, screen.y / scale + rise);
    // The size falls from 1.35 to 1 over the first 15% of the life.
    float pop = age < 0.15f ? kPopScale - (kPopScale - 1) * (age / 0.15f) : 1.f;
    rt->scale = Vec2(pop);
    // Opaque for the first half, then fading linearly: 0.5 at age 0.75.
    float alpha = age < 0.5f ? 1.f : 1.f - (age - 0.5f) / 0.5f;
    // Behind the camera it is not drawn at all.
    t->color.a = screen.z > 0 ? alpha : 0.f;
    t->outlineColor.a = 0.7f * t->color.a;
}

void DamageNumbers::LateUpdate() {
    double now = world().time().unscaledTime;
    for (Number& n : numbers_) {
        if (!n.live) {
            continue;
        }
        if (now - n.start >= kLifetime || !n.text) {
            n.live = false;
            if (Text* t = n.text.get()) {
                t->gameObject().SetActive(false);
            }
            continue;
        }
        Place(n, now);
    }
}

} // namespace cagebreak
