#include "hud/aim_indicator.h"

#include "fighter/team_mark.h"
#include "platform/core/game_object.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/render/effects.h"

#include <cmath>

namespace cagebreak {

namespace {

const Color kEdge(0.04f, 0.05f, 0.1f, 0.85f);

// A FlatSquare's edge lies at 0.82 of its half-size, a Triangle's inradius is 0.28 of its
// size about a centre 0.06 of its size behind the sprite's middle (see the sprite shader).
constexpr float kSquareFill = 0.82f;
constexpr float kTriangleInradius = 0.28f;
constexpr float kTriangleCentreShift = 0.06f;

// Sizes in world units, along the facing from the hero's feet.
constexpr float kStart = 1.15f;     // outside the foot ring and the halo around it
constexpr float kDashWidth = 0.28f; // drawn width of a dash
constexpr float kDashLength = 0.5f; // drawn length of a dash
constexpr float kDashGap = 0.24f;   // between two dashes' coloured parts
constexpr int kDashes = 4;
constexpr float kHeadSize = 0.95f;   // the arrow head's sprite
constexpr float kEdgeWidth = 0.07f;  // the dark edge around every part
constexpr float kFillHeight = 0.05f; // above the indicator: the edges lie below, so are drawn first
constexpr float kEdgeHeight = 0.02f;

} // namespace

void AimIndicator::OnMarked(const TeamMark& mark, bool /*mine*/) {
    SetColor(mark.color);
}

void AimIndicator::SetColor(Color color) {
    for (const auto& h : fills) {
        if (SpriteRenderer* s = h.get()) {
            s->color = color.WithAlpha(1);
        }
    }
}

void AimIndicator::OnEnable() {
    // Shown between two frames' updates: the very first frame is already laid out.
    LateUpdate();
}

void AimIndicator::LateUpdate() {
    Transform& t = transform();
    Vec3 facing = t.forward();
    facing.y = 0;
    if (Magnitude(facing) < 1e-4f) {
        return; // pointing straight up or down: keep the last layout
    }
    facing = Normalize(facing);
    t.SetRotation(LookRotation(facing));
    // A ground sprite's +Y lies along world +Z when unturned; turned by r degrees it lies
    // along (-sin r, 0, cos r).
    float degrees = glm::degrees(std::atan2(-facing.x, facing.z));
    for (const auto* list : {&fills, &edges}) {
        for (const auto& h : *list) {
            if (SpriteRenderer* s = h.get()) {
                s->rotation = degrees;
            }
        }
    }
}

AimIndicator& BuildAimIndicator(GameObject& indicator) {
    World& w = indicator.world();
    auto& aim = indicator.AddComponent<AimIndicator>();
    auto part = [&](const char* name, float along, float height, SpriteShape shape, Vec2 size, Color color) {
        GameObject& o = w.CreateObject(name, &indicator);
        o.transform().SetLocalPosition(Vec3(0, height, along));
        auto& s = o.AddComponent<SpriteRenderer>();
        s.shape = shape;
        s.facing = Facing::Ground;
        s.size = size;
        s.color = color;
        return Handle<SpriteRenderer>(&s);
    };
    float along = kStart;
    for (int i = 0; i < kDashes; ++i) {
        float middle = along + kDashLength / 2;
        Vec2 fill = Vec2(kDashWidth, kDashLength) / kSquareFill;
        Vec2 edge = Vec2(kDashWidth + 2 * kEdgeWidth, kDashLength + 2 * kEdgeWidth) / kSquareFill;
        aim.edges.push_back(part("DashEdge", middle, kEdgeHeight, SpriteShape::FlatSquare, edge, kEdge));
        aim.fills.push_back(part("Dash", middle, kFillHeight, SpriteShape::FlatSquare, fill, Color(1, 1, 1, 1)));
        along += kDashLength + kDashGap;
    }
    // The head's base follows the last gap; its sprite's middle lies 0.34 of its size
    // ahead of the base. The edge triangle shares the head's incentre.
    float head = along + 0.34f * kHeadSize;
    float edgeSize = kHeadSize + kEdgeWidth / kTriangleInradius;
    float edgeShift = kTriangleCentreShift * (edgeSize - kHeadSize);
    aim.edges.push_back(part("HeadEdge", head + edgeShift, kEdgeHeight, SpriteShape::Triangle, Vec2(edgeSize), kEdge));
    aim.fills.push_back(part("Head", head, kFillHeight, SpriteShape::Triangle, Vec2(kHeadSize), Color(1, 1, 1, 1)));
    return aim;
}

} // namespace cagebreak
