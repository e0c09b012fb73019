/*
 * Plays the hero by queuing gamepad events, one Update a frame. Each pass first releases the
 * buttons tapped on the pass before, then steers the left stick along navigation corners, flicks
 * the right stick while the hero has an enemy, and last decides on the A and X taps. Remembered
 * stick values, pending releases and the current path carry over between frames. With no hero, or
 * with the match ended or frozen, both sticks return to the centre.
 */
#include "app/pad_pilot.h"

#include "combat/character_controller.h"
#include "combat/health_controller.h"
#include "fighter/character.h"
#include "match/arena_manager.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/nav/nav.h"

namespace cagebreak::app {

namespace {

InputEvent PadEvent(InputEvent::Type type, int index, float value = 0) {
    InputEvent e;
    e.type = type;
    e.button = index;
    e.value = value;
    return e;
}

Vec3 Flat(Vec3 v) {
    v.y = 0;
    return v;
}

} // namespace

// Queues events only when the value differs from held, the last value sent for that stick. The
// vertical axis is taken as the index right after axisX, so callers pass LeftX or RightX.
void PadPilot::Stick(int axisX, Vec2 value, Vec2& held) {
    InputSystem* input = GetInput(world());
    if (input == nullptr || value == held) {
        return;
    }
    held = value;
    input->Queue(PadEvent(InputEvent::Type::GamepadAxisMotion, axisX, value.x));
    input->Queue(PadEvent(InputEvent::Type::GamepadAxisMotion, axisX + 1, value.y));
}

void PadPilot::Tap(int button) {
    if (InputSystem* input = GetInput(world())) {
        input->Queue(PadEvent(InputEvent::Type::GamepadButtonDown, button));
        // The release waits for the next Update, so the press and the release are queued in
        // different frames.
        releaseButtons_.push_back(button);
    }
}

void PadPilot::PickDestination(Vec3 from) {
    // The old path is dropped first, so a failed pick leaves nothing to follow and Steer tries
    // again on its next call.
    hasDestination_ = false;
    corners_.clear();
    ArenaManager* am = ArenaManager::Instance();
    GameObject* path = am != nullptr ? am->pathPoint.get() : nullptr;
    NavSystem* nav = world().GetSystem<NavSystem>();
    if (path == nullptr || path->childCount() == 0 || nav == nullptr) {
        return;
    }
    // A few tries: a point off the mesh or cut off from the hero is skipped.
    for (int attempt = 0; attempt < 4 && !hasDestination_; ++attempt) {
        int index = random_.RangeExclusive(0, static_cast<int>(path->childCount())).value_or(0);
        Vec3 dest = path->child(static_cast<size_t>(index))->transform().position();
        dest.x += random_.Range(-4.0f, 4.0f);
        dest.z += random_.Range(-4.0f, 4.0f);
        if (auto corners = nav->StraightPath(from, dest); corners && !corners->empty()) {
            corners_ = std::move(*corners);
            // The goal is the path's last corner, not the scattered point, so arrival is measured
            // against where the path ends.
            destination_ = corners_.back();
            hasDestination_ = true;
        }
    }
    double now = world().time().unscaledTime;
    stuckFrom_ = from;
    stuckSince_ = now;
    repathAt_ = now + 1.0;
}

Vec2 PadPilot::Steer(Vec3 from) {
    double now = world().time().unscaledTime;
    // Being 0.6 units from the last mark moves the mark here and restarts the stuck clock; at 0.4
    // the three seconds run on.
    if (Distance(Flat(from), Flat(stuckFrom_)) >= kStuckDistance) {
        stuckFrom_ = from;
        stuckSince_ = now;
    }
    if (!hasDestination_ || Distance(Flat(from), Flat(destination_)) < kReach || now - stuckSince_ >= kStuckSeconds) {
        PickDestination(from);
    } else if (now >= repathAt_) {
        // Pushed off the line by a fight or a roll: plan again from where the hero is.
        if (NavSystem* nav = world().GetSystem<NavSystem>()) {
            if (auto corners = nav->StraightPath(from, destination_); corners && !corners->empty()) {
                corners_ = std::move(*corners);
            }
        }
        repathAt_ = now + 1.0;
    }
    // Corners already reached are dropped, but the last one stays, so the stick has a target until
    // the arrival test above picks a new destination.
    while (!corners_.empty() && Distance(Flat(from), Flat(corners_.front())) < kReach && corners_.size() > 1) {
        corners_.erase(corners_.begin());
    }
    if (!hasDestination_ || corners_.empty()) {
        return Vec2(0);
    }
    Vec3 to = Flat(corners_.front() - from);
    if (Magnitude(to) < 1e-3f) {
        return Vec2(0);
    }
    // A corner 3 units along X and 4 along Z normalizes to (0.6, 0.8) and gives a stick value of
    // (0.6, -0.8).
    to = Normalize(to);
    // Screen up is world +Z in the follow view; the pad reports up as negative y.
    return Vec2(to.x, -to.z);
}

void PadPilot::Update() {
    InputSystem* input = GetInput(world());
    if (input == nullptr) {
        return;
    }
    if (!started_) {
        started_ = true; // the seed is set after the component wakes
        random_ = Random(seed);
        input->Queue(PadEvent(InputEvent::Type::GamepadConnected, 0));
    }
    // Flushed before the early return below, so a button pressed just before the match ends or
    // freezes is still let go.
    for (int b : releaseButtons_) {
        input->Queue(PadEvent(InputEvent::Type::GamepadButtonUp, b));
    }
    releaseButtons_.clear();
    ArenaManager* am = ArenaManager::Instance();
    Character* hero = am != nullptr ? am->playerCharacter.get() : nullptr;
    if (hero == nullptr || am->endGame || hero->death || world().time().timeScale == 0) {
        Stick(static_cast<int>(GamepadAxis::LeftX), Vec2(0), left_);
        Stick(static_cast<int>(GamepadAxis::RightX), Vec2(0), right_);
        flicked_ = false;
        return;
    }
    Vec3 at = hero->transform().position();
    Stick(static_cast<int>(GamepadAxis::LeftX), Steer(at), left_);

    CharacterController* cc = hero->characterController.get();
    Character* enemy = cc != nullptr ? cc->enemy.get() : nullptr;
    // A flick is a push inside the aiming threshold and, next frame, a release.
    if (flicked_) {
        Stick(static_cast<int>(GamepadAxis::RightX), Vec2(0), right_);
        flicked_ = false;
    } else if (enemy != nullptr) {
        Stick(static_cast<int>(GamepadAxis::RightX), Vec2(0.5f, 0), right_);
        flicked_ = true;
    }
    HealthController* own = hero->healthController.get();
    HealthController* theirs = enemy != nullptr ? enemy->healthController.get() : nullptr;
    // With own health at 40, an enemy at 91 qualifies and one at 90 does not. The draw comes last,
    // so a random number is used up only in frames that qualify.
    if (own != nullptr && theirs != nullptr && theirs->currentHealth > own->currentHealth + 50 &&
        random_.InclusiveRange<0, 99>() == 0) {
        Tap(static_cast<int>(GamepadButton::A));
    }
    double now = world().time().unscaledTime;
    if (own != nullptr && own->currentHealth < kHurtHealth && !own->healthItems.empty() &&
        now - lastItemAt_ >= kItemPause) {
        lastItemAt_ = now;
        Tap(static_cast<int>(GamepadButton::X));
    }
}

} // namespace cagebreak::app
