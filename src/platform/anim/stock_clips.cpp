/*
 * Builds fighter animation clips in code, as curves of keys that pair a time with a value. Swing
 * turns key lists into one part's track; each builder collects such tracks in an AnimationClip
 * and, where needed, adds events or root motion. The fall's end pose is also the start pose of
 * standing up, so those two must change together.
 */
#include "platform/anim/stock_clips.h"

namespace cagebreak::stock {

namespace {
// Rotation keys are in degrees; an empty list leaves that curve without keys.
PartTrack Swing(const char* part, std::vector<Vec3Key> rotation, std::vector<Vec3Key> offset = {}) {
    return PartTrack{part, Vec3Curve{std::move(rotation)}, Vec3Curve{std::move(offset)}};
}
} // namespace

AnimationClip IdleClip(std::string name) {
    AnimationClip c{std::move(name), 2.0f, true, {}, {}, {}};
    // The last key repeats the first, so the loop joins without a jump.
    c.parts.push_back(Swing(kBody, {}, {{0, Vec3(0)}, {1, Vec3(0, 0.03f, 0)}, {2, Vec3(0)}}));
    return c;
}

AnimationClip RunClip(std::string name, float cycle, std::string footStep) {
    AnimationClip c{std::move(name), cycle, true, {}, {}, {}};
    float q = cycle / 4;
    // Legs swing +-35 degrees about the right axis, arms the other way.
    auto swing = [&](float amplitude, bool flip) {
        // Flipping the sign shifts a limb by half a cycle: with 35 it starts at -35 and reaches
        // +35 at 2 * q. A cycle of 0.6 puts the keys at 0, 0.15, 0.3, 0.45 and 0.6.
        float a = flip ? -amplitude : amplitude;
        return std::vector<Vec3Key>{
            {0, Vec3(a, 0, 0)}, {q, Vec3(0)}, {2 * q, Vec3(-a, 0, 0)}, {3 * q, Vec3(0)}, {cycle, Vec3(a, 0, 0)}};
    };
    c.parts.push_back(Swing(kLegL, swing(35, false)));
    c.parts.push_back(Swing(kLegR, swing(35, true)));
    c.parts.push_back(Swing(kArmL, swing(30, true)));
    c.parts.push_back(Swing(kArmR, swing(30, false)));
    // Two equal rotation keys hold a steady 8 degree lean, while the bob peaks at q and 3 * q, as
    // the legs pass through zero.
    c.parts.push_back(
        Swing(kBody, {{0, Vec3(8, 0, 0)}, {cycle, Vec3(8, 0, 0)}},
              {{0, Vec3(0)}, {q, Vec3(0, 0.06f, 0)}, {2 * q, Vec3(0)}, {3 * q, Vec3(0, 0.06f, 0)}, {cycle, Vec3(0)}}));
    if (!footStep.empty()) {
        // There is no event at `cycle`, because the loop returns there to 0, which has one.
        c.events = {{0, footStep}, {2 * q, footStep}};
    }
    return c;
}

AnimationClip ShotClip(std::string name, float fireTime, float duration, std::string fireEvent, std::string endEvent) {
    AnimationClip c{std::move(name), duration, false, {}, {}, {}};
    // Recoil peaks 0.08 after the shot but not past the end: in a 0.35 clip, firing at 0.1 gives
    // 0.18 and firing at 0.3 gives 0.35. The keys stay in time order only if fireTime lies between
    // 0 and duration.
    float back = std::min(fireTime + 0.08f, duration);
    std::vector<Vec3Key> arm{
        {0, Vec3(-80, 0, 0)}, {fireTime, Vec3(-90, 0, 0)}, {back, Vec3(-70, 0, 0)}, {duration, Vec3(-80, 0, 0)}};
    c.parts.push_back(Swing(kArmL, arm));
    c.parts.push_back(Swing(kArmR, arm));
    c.parts.push_back(Swing(kBody, {{fireTime, Vec3(0)}, {back, Vec3(-6, 0, 0)}, {duration, Vec3(0)}},
                            {{fireTime, Vec3(0)}, {back, Vec3(0, 0, -0.08f)}, {duration, Vec3(0)}}));
    if (!fireEvent.empty()) {
        c.events.push_back({fireTime, fireEvent});
    }
    if (!endEvent.empty()) {
        c.events.push_back({duration, endEvent});
    }
    return c;
}

AnimationClip RollClip(std::string name, float distance, float duration, std::string endEvent) {
    AnimationClip c{std::move(name), duration, false, {}, {}, {}};
    c.rootMotion = Vec3Curve{{{0, Vec3(0)}, {duration, Vec3(0, 0, distance)}}};
    float h = duration / 2;
    // The half-way key takes the turn through upside down, with the body lowered by 0.5 there.
    c.parts.push_back(Swing(kBody, {{0, Vec3(0)}, {h, Vec3(180, 0, 0)}, {duration, Vec3(359, 0, 0)}},
                            {{0, Vec3(0)}, {h, Vec3(0, -0.5f, 0)}, {duration, Vec3(0)}}));
    c.parts.push_back(Swing(kLegL, {{0, Vec3(0)}, {h, Vec3(-90, 0, 0)}, {duration, Vec3(0)}}));
    c.parts.push_back(Swing(kLegR, {{0, Vec3(0)}, {h, Vec3(-90, 0, 0)}, {duration, Vec3(0)}}));
    if (!endEvent.empty()) {
        c.events.push_back({duration, endEvent});
    }
    return c;
}

AnimationClip FallClip(std::string name, float duration) {
    AnimationClip c{std::move(name), duration, false, {}, {}, {}};
    c.parts.push_back(
        Swing(kBody, {{0, Vec3(0)}, {duration, Vec3(-90, 0, 0)}}, {{0, Vec3(0)}, {duration, Vec3(0, -0.7f, -0.5f)}}));
    c.parts.push_back(Swing(kArmL, {{0, Vec3(0)}, {duration, Vec3(-150, 0, 20)}}));
    c.parts.push_back(Swing(kArmR, {{0, Vec3(0)}, {duration, Vec3(-150, 0, -20)}}));
    return c;
}

AnimationClip StandUpClip(std::string name, float duration) {
    AnimationClip c{std::move(name), duration, false, {}, {}, {}};
    // These are FallClip's keys in reverse, so the body starts exactly where the fall left it.
    c.parts.push_back(
        Swing(kBody, {{0, Vec3(-90, 0, 0)}, {duration, Vec3(0)}}, {{0, Vec3(0, -0.7f, -0.5f)}, {duration, Vec3(0)}}));
    c.parts.push_back(Swing(kArmL, {{0, Vec3(-150, 0, 20)}, {duration, Vec3(0)}}));
    c.parts.push_back(Swing(kArmR, {{0, Vec3(-150, 0, -20)}, {duration, Vec3(0)}}));
    return c;
}

} // namespace cagebreak::stock
