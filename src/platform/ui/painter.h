#pragma once
// Drawing of widgets into an ImGui draw list (private to the UI). Takes our screen
// space (pixels, y up) and converts to ImGui's (y down).

#include "platform/ui/ui.h"
#include "platform/ui/widgets.h"

#include <imgui.h>

#include <string_view>
#include <vector>

namespace cagebreak {

struct UiFonts {
    // Baked sizes in pixels, ascending.
    std::vector<std::pair<float, ImFont*>> regular;
    std::vector<std::pair<float, ImFont*>> bold;
    ImFont* Pick(float pixels, bool wantBold) const;
};

class UiPainter {
public:
    UiPainter(ImDrawList* list, float screenHeight, const UiFonts& fonts, double time)
        : dl_(list), h_(screenHeight), fonts_(fonts), time_(time) {}

    double time() const { return time_; }
    ImVec2 P(Vec2 p) const { return ImVec2(p.x, h_ - p.y); }
    static ImU32 Col(const Color& c, float alpha = 1);

    void PushClip(const UiRect& r);
    void PopClip();

    void Rect(const UiRect& r, const Color& c, float rounding = 0, float alpha = 1);
    void RectOutline(const UiRect& r, const Color& c, float rounding, float thickness, float alpha = 1);
    void Circle(Vec2 centre, float radius, const Color& c, float alpha = 1);
    void Ring(Vec2 centre, float radius, float thickness, const Color& c, float alpha = 1);
    // Arc from angle a0 to a1 (radians, counter-clockwise from +x, y up).
    void Arc(Vec2 centre, float radius, float a0, float a1, float thickness, const Color& c, float alpha = 1);
    void Convex(const std::vector<Vec2>& points, const Color& c, float alpha = 1);
    // A star-shaped polygon around `centre` (drawn as a fan).
    void Fan(Vec2 centre, const std::vector<Vec2>& rim, const Color& c, float alpha = 1);
    void Line(Vec2 a, Vec2 b, const Color& c, float thickness, float alpha = 1);
    void Texture(const UiRect& r, unsigned texture, const Color& tint, float alpha = 1);

    // Text fitted into a rectangle (pixel sizes).
    struct TextStyle {
        float size = 28;
        bool bold = false;
        HAlign align = HAlign::Center;
        VAlign valign = VAlign::Middle;
        bool wrap = false;
        bool bestFit = false;
        float outline = 0;
        Color outlineColor{0, 0, 0, 0.6f};
        bool shadow = false;
    };
    void TextBox(const UiRect& r, std::string_view text, const Color& c, const TextStyle& style, float alpha = 1);
    Vec2 MeasureText(std::string_view text, float size, bool bold, float wrapWidth = 0) const;

    // A sprite shape in `r` (pixels); `scale` converts the sprite's canvas units.
    void Shape(const Sprite& s, const UiRect& r, const Color& c, float scale, float alpha, bool pressed);
    // The part of a shape inside `cut` (bars): the pixels a scissor rectangle would keep,
    // but cut from the triangles, because a scissor change ends ImGui's draw command and
    // each bar would cost two GPU draws.
    void ShapeCut(const Sprite& s, const UiRect& r, const UiRect& cut, const Color& c, float scale, float alpha,
                  bool pressed);
    // The part of a shape swept by a radial fill (clockwise from `startAngle`, radians).
    void RadialShape(const Sprite& s, const UiRect& r, const Color& c, float amount, float startAngle, bool clockwise,
                     float alpha);
    void DrawIcon(Icon icon, const UiRect& r, const Color& tint, float alpha, int rank);

private:
    void CutSince(int vertexStart, int indexStart, const UiRect& cut);

    ImDrawList* dl_;
    float h_;
    const UiFonts& fonts_;
    double time_;
};

} // namespace cagebreak
