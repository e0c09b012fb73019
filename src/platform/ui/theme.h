#pragma once
// The mobile-game look and builders for common widgets, so screens are laid out in a
// few lines: big rounded buttons with a lip, bold outlined numbers, dark glassy panels.

#include "platform/ui/ui.h"
#include "platform/ui/widgets.h"

#include <string>

namespace cagebreak::theme {

inline constexpr Color kPrimary = Color::Hex(0x3d8bf2);
inline constexpr Color kAccent = Color::Hex(0xffb524);
inline constexpr Color kSuccess = Color::Hex(0x41c95a);
inline constexpr Color kDanger = Color::Hex(0xf2474f);
inline constexpr Color kPurple = Color::Hex(0x8b5cf6);
inline constexpr Color kPanel = Color::Hex(0x1b2440, 0.94f);
inline constexpr Color kPanelLight = Color::Hex(0x2a3658, 0.96f);
inline constexpr Color kText = Color::Hex(0xffffff);
inline constexpr Color kTextDim = Color::Hex(0xb9c4de);
inline constexpr Color kGold = Color::Hex(0xffc83d);
inline constexpr Color kDiamond = Color::Hex(0x5fdcff);
inline constexpr Color kOverlay = Color(0.02f, 0.03f, 0.08f, 0.62f);

// Where a widget sits in its parent.
struct Layout {
    Vec2 anchorMin{0.5f};
    Vec2 anchorMax{0.5f};
    Vec2 pivot{0.5f};
    Vec2 position{0};
    Vec2 size{100, 100};

    // Anchored at one point (0-1 of the parent) with the pivot there too.
    static Layout At(Vec2 anchor, Vec2 position, Vec2 size) { return Layout{anchor, anchor, anchor, position, size}; }
    static Layout Center(Vec2 size, Vec2 position = Vec2(0)) { return At(Vec2(0.5f), position, size); }
    // Fills the parent, inset on every side.
    static Layout Fill(float inset = 0) { return Layout{Vec2(0), Vec2(1), Vec2(0.5f), Vec2(0), Vec2(-2 * inset)}; }
};

void Apply(RectTransform& rt, const Layout& l);

// A screen canvas (1280 x 720 reference) on a new root object.
GameObject& CreateCanvas(World& world, const std::string& name, int sortOrder = 0);
// A world-space canvas of `size` canvas units following nothing (move its object).
GameObject& CreateWorldCanvas(World& world, const std::string& name, Vec2 size, float worldScale = 0.01f,
                              GameObject* parent = nullptr);
// An empty laid-out object (a group or a panel without a picture).
GameObject& CreateNode(GameObject& parent, const std::string& name, const Layout& l);
GameObject& CreatePanel(GameObject& parent, const std::string& name, const Layout& l, Color color = kPanel);
// A full-screen dimmer that blocks the pointer to everything below it.
GameObject& CreateOverlay(GameObject& parent, const std::string& name, Color color = kOverlay);
Text& CreateText(GameObject& parent, const std::string& name, const std::string& text, const Layout& l,
                 float fontSize = 28, Color color = kText, bool bold = false, HAlign align = HAlign::Center);
// Bold white with a dark outline: scores, balances, timers.
Text& CreateNumber(GameObject& parent, const std::string& name, const std::string& text, const Layout& l,
                   float fontSize = 40, Color color = kText);
Image& CreateImage(GameObject& parent, const std::string& name, const Sprite& sprite, const Layout& l,
                   Color color = Color());
// A lipped button with a bold label (and an icon left of it when given).
Button& CreateButton(GameObject& parent, const std::string& name, const std::string& label, const Layout& l,
                     Color color = kPrimary, float fontSize = 32);
Button& CreateIconButton(GameObject& parent, const std::string& name, Icon icon, const Layout& l,
                         Color color = kPrimary, const std::string& label = "");
Slider& CreateSlider(GameObject& parent, const std::string& name, const Layout& l, float min = 0, float max = 1,
                     bool wholeNumbers = false);
InputField& CreateInputField(GameObject& parent, const std::string& name, const std::string& placeholder,
                             const Layout& l);
// A horizontal bar: background, a trailing fill and the main fill; returns the main fill.
Image& CreateBar(GameObject& parent, const std::string& name, const Layout& l, Color fill,
                 Color back = Color(0, 0, 0, 0.55f), bool trailing = true);

} // namespace cagebreak::theme
