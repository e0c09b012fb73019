/*
 * Turns widget shapes, text and icons into triangles in an ImGui draw list. Coordinates arrive in
 * pixels with y up and are flipped against h_ just before they reach ImGui. Small primitives such
 * as Rect, Circle, Convex and Fan do the drawing; Shape picks among them by sprite kind, and
 * DrawIcon layers them into pictures. Calls add to one shared list, so later calls paint over
 * earlier ones and the order of lines is the order of layers. ShapeCut goes further: it lets Shape
 * draw, then takes the new triangles back out and puts in clipped ones, so it depends on ImGui's
 * internal counters staying in step.
 */
#include "platform/ui/painter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace cagebreak {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Multiplies channel by channel, alpha included, so a white part of an icon takes on the tint's
// own colour and a coloured part can only keep or lose brightness under a tint within 0 to 1.
Color Mul(const Color& a, const Color& b) {
    return Color(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a);
}

// Points on the rim of a rectangle (or its inscribed ellipse) at an angle from its centre.
Vec2 RimPoint(const UiRect& r, float angle, bool round) {
    // The ellipse case scales the unit direction by the half extents, so `angle` is the true
    // direction only when the box is square; RadialShape squares the box first for round kinds.
    Vec2 c = r.center();
    Vec2 e = r.size() * 0.5f;
    Vec2 d(std::cos(angle), std::sin(angle));
    if (round) {
        return c + d * e;
    }
    // Distance along d to the vertical and to the horizontal sides; the nearer one is the rim.
    // With half extents 50 by 20 at 45 degrees, tx is about 70.7 and ty about 28.3, which gives
    // the point (20, 20) from the centre. A direction nearly parallel to a side would divide by
    // almost zero, so that side counts as infinitely far.
    float tx = std::abs(d.x) > 1e-6f ? e.x / std::abs(d.x) : FLT_MAX;
    float ty = std::abs(d.y) > 1e-6f ? e.y / std::abs(d.y) : FLT_MAX;
    return c + d * std::min(tx, ty);
}

} // namespace

// Returns the first baked size that is at least 95% of the request, which relies on the lists
// being sorted ascending. With sizes 16 and 32, a request for 33 needs 31.35 and gets 32. Requests
// beyond the largest size get the largest. Bold falls back to regular when no bold font was
// loaded, and the result is null when the chosen list is empty, so callers must check.
ImFont* UiFonts::Pick(float pixels, bool wantBold) const {
    const auto& list = wantBold && !bold.empty() ? bold : regular;
    if (list.empty()) {
        return nullptr;
    }
    for (const auto& [size, font] : list) {
        if (size >= pixels * 0.95f) {
            return font;
        }
    }
    return list.back().second;
}

ImU32 UiPainter::Col(const Color& c, float alpha) {
    // Clamping comes before the conversion so an out-of-range channel can't spill into its
    // neighbour in the packed value; the added 0.5 rounds to nearest, so 0.5 becomes 128.
    auto b = [](float v) { return static_cast<int>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
    return IM_COL32(b(c.r), b(c.g), b(c.b), b(c.a * alpha));
}

void UiPainter::PushClip(const UiRect& r) {
    // The flip swaps the roles of min and max: on a screen 720 high, y from 100 to 200 becomes 520
    // to 620. The final true intersects with the clip already in force, so a nested clip can only
    // shrink the area. Each push needs a matching PopClip.
    dl_->PushClipRect(ImVec2(r.min.x, h_ - r.max.y), ImVec2(r.max.x, h_ - r.min.y), true);
}
void UiPainter::PopClip() {
    dl_->PopClipRect();
}

void UiPainter::Rect(const UiRect& r, const Color& c, float rounding, float alpha) {
    // Empty and inverted rectangles are dropped here, and callers lean on it: the Button gloss,
    // for one, gets a negative size on a very small button.
    if (r.width() <= 0 || r.height() <= 0) {
        return;
    }
    // A radius above half the shorter side would make the corner arcs overlap, so a large radius
    // turns the rectangle into a pill.
    rounding = std::min(rounding, std::min(r.width(), r.height()) * 0.5f);
    dl_->AddRectFilled(ImVec2(r.min.x, h_ - r.max.y), ImVec2(r.max.x, h_ - r.min.y), Col(c, alpha), rounding);
}

void UiPainter::RectOutline(const UiRect& r, const Color& c, float rounding, float thickness, float alpha) {
    rounding = std::min(rounding, std::min(r.width(), r.height()) * 0.5f);
    // ImGui centres a stroke on its path. Moving the path in by half the thickness keeps the whole
    // outline inside `r`.
    float h = thickness * 0.5f;
    dl_->AddRect(ImVec2(r.min.x + h, h_ - r.max.y + h), ImVec2(r.max.x - h, h_ - r.min.y - h), Col(c, alpha), rounding,
                 0, thickness);
}

void UiPainter::Circle(Vec2 centre, float radius, const Color& c, float alpha) {
    dl_->AddCircleFilled(P(centre), radius, Col(c, alpha), 0);
}

void UiPainter::Ring(Vec2 centre, float radius, float thickness, const Color& c, float alpha) {
    // `radius` is the outer edge: radius 10 with thickness 4 strokes a circle of radius 8,
    // covering 6 to 10. Zero segments leaves the count to ImGui, which derives it from the radius.
    dl_->AddCircle(P(centre), radius - thickness * 0.5f, Col(c, alpha), 0, thickness);
}

void UiPainter::Arc(Vec2 centre, float radius, float a0, float a1, float thickness, const Color& c, float alpha) {
    // ImGui's angles run clockwise on screen (y down): negate ours.
    dl_->PathClear();
    // One segment for about every 4 pixels of arc length, and at least 6: a half turn at radius 40
    // is about 125.7 pixels long and gets 31.
    dl_->PathArcTo(P(centre), radius - thickness * 0.5f, -a0, -a1,
                   std::max(6, static_cast<int>(std::abs(a1 - a0) * radius / 4)));
    dl_->PathStroke(Col(c, alpha), 0, thickness);
}

// The outline closes by itself from the last point to the first. Points must form a convex
// polygon, because ImGui fills it as a fan from one corner; concave outlines such as the star go
// through Fan instead.
void UiPainter::Convex(const std::vector<Vec2>& points, const Color& c, float alpha) {
    std::vector<ImVec2> p;
    p.reserve(points.size());
    for (Vec2 v : points) {
        p.push_back(P(v));
    }
    dl_->AddConvexPolyFilled(p.data(), static_cast<int>(p.size()), Col(c, alpha));
}

void UiPainter::Fan(Vec2 centre, const std::vector<Vec2>& rim, const Color& c, float alpha) {
    ImU32 col = Col(c, alpha);
    // Fans of convex pieces meet edge to edge; anti-aliased fringes there would show as seams.
    ImDrawListFlags keep = dl_->Flags;
    // Only the fill's anti-aliasing bit is cleared, and the saved flags go back after the loop so
    // that later shapes keep their smooth edges.
    dl_->Flags &= ~ImDrawListFlags_AntiAliasedFill;
    // The fan isn't closed for the caller: a full outline must repeat its first point at the end,
    // while a radial sector leaves its ends open. Writing i + 1 < size() rather than subtracting
    // keeps an empty rim from wrapping around the unsigned size.
    for (size_t i = 0; i + 1 < rim.size(); ++i) {
        dl_->AddTriangleFilled(P(centre), P(rim[i]), P(rim[i + 1]), col);
    }
    dl_->Flags = keep;
}

void UiPainter::Line(Vec2 a, Vec2 b, const Color& c, float thickness, float alpha) {
    dl_->AddLine(P(a), P(b), Col(c, alpha), thickness);
}

void UiPainter::Texture(const UiRect& r, unsigned texture, const Color& tint, float alpha) {
    // Id 0 stands for no texture. A flat dark rectangle holds the place, faded by `alpha` alone;
    // the tint plays no part.
    if (texture == 0) {
        Rect(r, Color::Hex(0x101626), 0, alpha);
        return;
    }
    // GL textures start at the bottom row: flip v.
    dl_->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture)), ImVec2(r.min.x, h_ - r.max.y),
                  ImVec2(r.max.x, h_ - r.min.y), ImVec2(0, 1), ImVec2(1, 0), Col(tint, alpha));
}

Vec2 UiPainter::MeasureText(std::string_view text, float size, bool bold, float wrapWidth) const {
    ImFont* f = fonts_.Pick(size, bold);
    if (f == nullptr) {
        return Vec2(0);
    }
    // `size` is the size to draw at, which ImGui reaches by scaling the baked font. The result is
    // the width of the widest line and the height of all lines together; a wrapWidth of 0 turns
    // wrapping off.
    ImVec2 s = f->CalcTextSizeA(size, FLT_MAX, wrapWidth, text.data(), text.data() + text.size());
    return Vec2(s.x, s.y);
}

// Picks a font, optionally shrinks the text until it fits, splits it into lines, places the block
// vertically and then each line horizontally. Text that is still too large overflows the
// rectangle, since nothing here clips it.
void UiPainter::TextBox(const UiRect& r, std::string_view text, const Color& c, const TextStyle& st, float alpha) {
    ImFont* font = fonts_.Pick(st.size, st.bold);
    if (font == nullptr || text.empty()) {
        return;
    }
    float size = st.size;
    // ImGui reads a wrap width of 0 as no wrapping, so a rectangle of no width still passes 1.
    float wrap = st.wrap ? std::max(r.width(), 1.f) : 0.f;
    Vec2 m = MeasureText(text, size, st.bold, wrap);
    if (st.bestFit) {
        // Each round takes off 10%, for at most 24 rounds or until the size is 6 or less. From 28
        // that limit is reached after 15 rounds, at about 5.8. Wrapped text must be measured again
        // each time because its line breaks move with the size.
        for (int i = 0; i < 24 && size > 6 && (m.x > r.width() || m.y > r.height()); ++i) {
            size *= 0.9f;
            m = MeasureText(text, size, st.bold, wrap);
        }
        // A smaller size may have a closer baked font, so the choice is made again; MeasureText
        // already made the same choice for its last measurement.
        font = fonts_.Pick(size, st.bold);
    }
    // Lines one by one so centred and right-aligned text aligns per line.
    std::vector<std::string_view> lines;
    // Wrapped text stays one piece because ImGui finds its line breaks while drawing. Alignment
    // then moves the block as a whole, and its lines start at a common left edge.
    if (st.wrap) {
        lines.push_back(text);
    } else {
        size_t start = 0;
        // The condition includes start == size(), so text ending in a newline yields a last empty
        // line, which counts towards the block height: "a\n" gives "a" and "".
        while (start <= text.size()) {
            size_t nl = text.find('\n', start);
            if (nl == std::string_view::npos) {
                lines.push_back(text.substr(start));
                break;
            }
            lines.push_back(text.substr(start, nl - start));
            start = nl + 1;
        }
    }
    // The line pitch works out as `size` itself; the test keeps a zero FontSize out of the
    // division.
    float lineH = size * font->FontSize > 0 ? font->FontSize * (size / font->FontSize) : size;
    float blockH = st.wrap ? m.y : lineH * static_cast<float>(lines.size());
    float top; // y of the block's top edge (y up)
    // `top` is worked out with y up. A 40 pixel block centred in a rectangle from y 100 to 160
    // gets top = 130 + 20 = 150 and so reaches down to 110.
    switch (st.valign) {
    case VAlign::Top:
        top = r.max.y;
        break;
    case VAlign::Bottom:
        top = r.min.y + blockH;
        break;
    default:
        top = r.center().y + blockH * 0.5f;
        break;
    }
    ImU32 col = Col(c, alpha);
    ImU32 outline = Col(st.outlineColor, alpha);
    // The shadow takes the text colour's alpha as well as `alpha`, so it fades out together with
    // the text.
    ImU32 shadow = Col(Color(0, 0, 0, 0.45f * c.a), alpha);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        Vec2 lm = st.wrap ? m : MeasureText(line, size, st.bold);
        float x = st.align == HAlign::Left    ? r.min.x
                  : st.align == HAlign::Right ? r.max.x - lm.x
                                              : r.center().x - lm.x * 0.5f;
        float y = top - lineH * static_cast<float>(i);
        // Rounded to whole pixels after the flip. Shadow and outline are offset from this rounded
        // point, not from x and y, so the layers keep their spacing as the box moves.
        ImVec2 p(std::round(x), std::round(h_ - y));
        const char* b = line.data();
        const char* e = line.data() + line.size();
        if (st.shadow) {
            // The shadow drops by 6% of the text size, at least one pixel; adding to y moves it
            // down because p is already in ImGui's space.
            float d = std::max(1.f, size * 0.06f);
            dl_->AddText(font, size, ImVec2(p.x, p.y + d), shadow, b, e, wrap);
        }
        if (st.outline > 0) {
            float o = st.outline;
            // The outline is eight copies of the text shifted around its place, so it costs eight
            // times the glyphs. They go in before the text, which must cover their middle.
            const ImVec2 offsets[8] = {{-o, 0}, {o, 0}, {0, -o}, {0, o}, {-o, -o}, {o, -o}, {-o, o}, {o, o}};
            for (const ImVec2& d : offsets) {
                dl_->AddText(font, size, ImVec2(p.x + d.x, p.y + d.y), outline, b, e, wrap);
            }
        }
        dl_->AddText(font, size, p, col, b, e, wrap);
    }
}

void UiPainter::ShapeCut(const Sprite& s, const UiRect& r, const UiRect& cut, const Color& c, float scale, float alpha,
                         bool pressed) {
    // A shape that might spill into a new draw command (past 64K vertices) takes the scissor.
    constexpr unsigned kRoom = 8192;
    int commands = dl_->CmdBuffer.Size;
    // ImGui's vertex indices are 16 bits wide here. From 57344 vertices on (65536 less kRoom), the
    // shape could cross into a new vertex offset, where its indices would no longer refer to one
    // base.
    if (dl_->_VtxCurrentIdx + kRoom >= (1u << 16)) {
        PushClip(cut);
        Shape(s, r, c, scale, alpha, pressed);
        PopClip();
        return;
    }
    // Taken before Shape runs, these two sizes mark where its triangles begin; CutSince treats
    // everything after them as belonging to the shape.
    int vertexStart = dl_->VtxBuffer.Size;
    int indexStart = dl_->IdxBuffer.Size;
    Shape(s, r, c, scale, alpha, pressed);
    if (dl_->CmdBuffer.Size == commands) {
        CutSince(vertexStart, indexStart, cut);
    }
}

// Replaces the triangles added since the two marks with their parts inside `cut`. They must all
// lie in the last draw command, since only its VtxOffset and ElemCount are used, and the list must
// have a clip rectangle on its stack.
void UiPainter::CutSince(int vertexStart, int indexStart, const UiRect& cut) {
    // The pixel edges the GL backend's scissor would have for `cut` pushed on the current
    // clip: its box in ImGui's space (y down), corners truncated as glScissor's are.
    ImVec4 cr(cut.min.x, h_ - cut.max.y, cut.max.x, h_ - cut.min.y);
    ImVec4 outer = dl_->_ClipRectStack.back();
    cr = ImVec4(std::max(cr.x, outer.x), std::max(cr.y, outer.y), std::min(cr.z, outer.z), std::min(cr.w, outer.w));
    auto fbHeight = static_cast<float>(static_cast<int>(h_));
    // Position and extent are truncated separately, so the right edge isn't simply cr.z truncated:
    // 10.6 to 20.4 gives x0 = 10, a width of 9 and x1 = 19. The vertical pair is worked out from
    // the bottom, where glScissor measures, and then turned back to y down.
    float x0 = static_cast<float>(static_cast<int>(cr.x));
    float x1 = x0 + static_cast<float>(static_cast<int>(cr.z - cr.x));
    float sy = static_cast<float>(static_cast<int>(fbHeight - cr.w));
    float y1 = fbHeight - sy;
    float y0 = y1 - static_cast<float>(static_cast<int>(cr.w - cr.y));

    // Take the shape's triangles back out of the list.
    ImDrawCmd& cmd = dl_->CmdBuffer.back();
    // Vertices are copied out through the indices, three per triangle, with shared ones repeated.
    // This has to happen before the buffers shrink, and VtxOffset must be added because indices
    // count from the command's own base.
    std::vector<ImDrawVert> tris;
    tris.reserve(static_cast<size_t>(dl_->IdxBuffer.Size - indexStart));
    for (int i = indexStart; i < dl_->IdxBuffer.Size; ++i) {
        tris.push_back(dl_->VtxBuffer[static_cast<int>(cmd.VtxOffset) + dl_->IdxBuffer[i]]);
    }
    int removed = dl_->IdxBuffer.Size - indexStart;
    // The counter, both buffer sizes, both write pointers and ElemCount go back together to their
    // state before the shape. If one lagged behind, later primitives would index the wrong
    // vertices or the command would draw too many.
    dl_->_VtxCurrentIdx -= static_cast<unsigned>(dl_->VtxBuffer.Size - vertexStart);
    dl_->VtxBuffer.shrink(vertexStart);
    dl_->IdxBuffer.shrink(indexStart);
    dl_->_VtxWritePtr = dl_->VtxBuffer.Data + vertexStart;
    dl_->_IdxWritePtr = dl_->IdxBuffer.Data + indexStart;
    cmd.ElemCount -= static_cast<unsigned>(removed);
    // A cut that truncates to less than one pixel leaves nothing to draw, and the shape has
    // already been removed.
    if (x1 <= x0 || y1 <= y0) {
        return;
    }

    auto lerp = [](const ImDrawVert& a, const ImDrawVert& b, float t) {
        ImDrawVert v;
        v.pos = ImVec2(a.pos.x + (b.pos.x - a.pos.x) * t, a.pos.y + (b.pos.y - a.pos.y) * t);
        v.uv = ImVec2(a.uv.x + (b.uv.x - a.uv.x) * t, a.uv.y + (b.uv.y - a.uv.y) * t);
        v.col = 0;
        // Colours are blended one byte at a time; blending the packed number would carry between
        // channels. It matters along anti-aliased fringes, where alpha runs from full to 0: a
        // quarter of the way from 255 to 0 gives 191.
        for (int shift = 0; shift < 32; shift += 8) {
            float ca = static_cast<float>((a.col >> shift) & 0xff);
            float cb = static_cast<float>((b.col >> shift) & 0xff);
            v.col |= static_cast<ImU32>(std::lround(ca + (cb - ca) * t)) << shift;
        }
        return v;
    };
    // Sutherland-Hodgman against the four edges, per triangle; what is left is a convex fan.
    std::vector<ImDrawVert> poly;
    std::vector<ImDrawVert> next;
    for (size_t t = 0; t + 2 < tris.size(); t += 3) {
        poly.assign(tris.begin() + static_cast<std::ptrdiff_t>(t), tris.begin() + static_cast<std::ptrdiff_t>(t + 3));
        for (int edge = 0; edge < 4 && !poly.empty(); ++edge) {
            // Signed distance to the current edge, zero or more on the kept side. The same number
            // decides which corners stay and where the crossing lies.
            auto inside = [&](const ImDrawVert& v) {
                switch (edge) {
                case 0:
                    return v.pos.x - x0;
                case 1:
                    return x1 - v.pos.x;
                case 2:
                    return v.pos.y - y0;
                default:
                    return y1 - v.pos.y;
                }
            };
            next.clear();
            for (size_t i = 0; i < poly.size(); ++i) {
                const ImDrawVert& a = poly[i];
                const ImDrawVert& b = poly[(i + 1) % poly.size()];
                float da = inside(a);
                float db = inside(b);
                if (da >= 0) {
                    next.push_back(a);
                }
                // The signs differ here, so da - db can't be zero and t stays within 0 to 1. With
                // x0 = 10, a at x = 4 and b at x = 16, da is -6 and db is 6, so t = 0.5 and the
                // new corner lands on x = 10.
                if ((da >= 0) != (db >= 0)) {
                    next.push_back(lerp(a, b, da / (da - db)));
                }
            }
            // The output of one edge is the input of the next. Swapping reuses the storage of both
            // vectors across edges and triangles.
            poly.swap(next);
        }
        if (poly.size() < 3) {
            continue;
        }
        auto n = static_cast<int>(poly.size());
        // Read before any vertex is written, since PrimWriteVtx advances the counter; the indices
        // below count from this first corner.
        auto base = static_cast<ImDrawIdx>(dl_->_VtxCurrentIdx);
        // A convex polygon of n corners makes n - 2 triangles, so 5 corners need 9 indices.
        // PrimReserve grows the buffers by exactly these counts, so the two loops below must write
        // the same numbers.
        dl_->PrimReserve((n - 2) * 3, n);
        for (const ImDrawVert& v : poly) {
            dl_->PrimWriteVtx(v.pos, v.uv, v.col);
        }
        for (int i = 1; i + 1 < n; ++i) {
            dl_->PrimWriteIdx(base);
            dl_->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
            dl_->PrimWriteIdx(static_cast<ImDrawIdx>(base + i + 1));
        }
    }
}

// Chooses the primitives for a sprite kind. Radius and thickness come in canvas units and are
// multiplied by `scale`; strokes are held to at least one pixel so they don't vanish on small
// screens. Circles, rings and icons use the shorter side of `r` and stay centred.
void UiPainter::Shape(const Sprite& s, const UiRect& r, const Color& c, float scale, float alpha, bool pressed) {
    switch (s.kind) {
    case SpriteKind::Rect:
        Rect(r, c, 0, alpha);
        break;
    case SpriteKind::RoundedRect:
        Rect(r, c, s.radius * scale, alpha);
        break;
    case SpriteKind::Circle:
        Circle(r.center(), std::min(r.width(), r.height()) * 0.5f, c, alpha);
        break;
    case SpriteKind::Ring:
        Ring(r.center(), std::min(r.width(), r.height()) * 0.5f, std::max(1.f, s.thickness * scale), c, alpha);
        break;
    case SpriteKind::Button: {
        float rounding = s.radius * scale;
        // The lip is the strip of the button's side seen below its face. At height 100 it is 9
        // pixels: the face spans 9 to 100 and, when pressed, slides down 5.4 to span 3.6 to 94.6,
        // leaving 3.6 pixels of lip in view.
        float lip = std::max(3.f, r.height() * 0.09f);
        // A secondary colour with zero alpha counts as not set, and the lip then takes a shade
        // derived from the main colour.
        Color lipColor = s.secondary.a > 0 ? s.secondary : c.Lighter(-0.38f);
        UiRect body = r;
        body.min.y += lip;
        if (pressed) {
            body.min.y -= lip * 0.6f;
            body.max.y -= lip * 0.6f;
        }
        UiRect under{r.min, Vec2(r.max.x, body.max.y - lip)};
        Rect(UiRect{Vec2(r.min.x, r.min.y - lip * 0.5f), Vec2(r.max.x, r.max.y - lip)}, Color(0, 0, 0, 0.25f), rounding,
             alpha);
        Rect(under, lipColor, rounding, alpha);
        Rect(body, c, rounding, alpha);
        // The gloss covers the upper 48% of the face, 3 pixels in from its edges, and its radius
        // shrinks by the same 3 so the corners run parallel.
        UiRect gloss{Vec2(body.min.x + 3, body.min.y + body.height() * 0.52f), Vec2(body.max.x - 3, body.max.y - 3)};
        Rect(gloss, Color(1, 1, 1, 0.2f * c.a), std::max(0.f, rounding - 3), alpha);
        RectOutline(body, c.Lighter(-0.25f), rounding, std::max(1.f, scale * 1.5f), alpha * 0.6f);
        break;
    }
    case SpriteKind::Panel: {
        float rounding = s.radius * scale;
        // The shadow reaches 2 units past each side and 8 below, while its top sits 4 units under
        // the panel's top, so it shows mostly beneath. The panel must be painted after it.
        UiRect shadow{r.min + Vec2(-2, -8) * scale, r.max + Vec2(2, -4) * scale};
        Rect(shadow, Color(0, 0, 0, 0.3f * c.a), rounding + 4 * scale, alpha);
        Rect(r, c, rounding, alpha);
        UiRect band{Vec2(r.min.x, r.max.y - std::min(r.height() * 0.5f, 60 * scale)), r.max};
        Rect(band, Color(1, 1, 1, 0.04f * c.a), rounding, alpha);
        if (s.secondary.a > 0 && s.thickness > 0) {
            RectOutline(r, s.secondary, rounding, std::max(1.f, s.thickness * scale), alpha);
        }
        break;
    }
    case SpriteKind::Icon: {
        float side = std::min(r.width(), r.height());
        Vec2 c0 = r.center();
        // DrawIcon takes its scale from the width alone, so it is handed a centred square.
        DrawIcon(s.icon, UiRect{c0 - Vec2(side * 0.5f), c0 + Vec2(side * 0.5f)}, c, alpha, s.rank);
        break;
    }
    case SpriteKind::Texture:
        Texture(r, s.texture ? s.texture->nativeTexture() : 0, c, alpha);
        break;
    }
}

void UiPainter::RadialShape(const Sprite& s, const UiRect& r, const Color& c, float amount, float startAngle,
                            bool clockwise, float alpha) {
    if (amount <= 0) {
        return;
    }
    bool round = s.kind == SpriteKind::Circle || s.kind == SpriteKind::Ring;
    // Angles grow counter-clockwise with y up, so a clockwise fill has a negative sweep: a quarter
    // amount gives -pi/2. Amounts above 1 are held to one full turn, as more would paint over
    // itself.
    float sweep = 2 * kPi * std::min(amount, 1.f) * (clockwise ? -1.f : 1.f);
    UiRect box = r;
    if (round) {
        float side = std::min(r.width(), r.height());
        box = UiRect{r.center() - Vec2(side * 0.5f), r.center() + Vec2(side * 0.5f)};
    }
    if (s.kind == SpriteKind::Ring) {
        float a0 = startAngle;
        Arc(box.center(), box.width() * 0.5f, a0, a0 + sweep, std::max(1.f, s.thickness), c, alpha);
        return;
    }
    // A full turn gets 96 steps and smaller sweeps a proportional share, but never under 2. The
    // loop below includes both ends, which makes steps + 1 rim points.
    int steps = std::max(2, static_cast<int>(std::abs(sweep) / (2 * kPi) * 96));
    std::vector<Vec2> rim;
    rim.reserve(static_cast<size_t>(steps) + 1);
    for (int i = 0; i <= steps; ++i) {
        float a = startAngle + sweep * static_cast<float>(i) / static_cast<float>(steps);
        rim.push_back(RimPoint(box, a, round));
    }
    Fan(box.center(), rim, c, alpha);
}

// Icons are drawn in units of e around the centre, roughly -1 to 1 with y up. One unit is 46% of
// the width, so in a 100 pixel box p(1, 0) lies 46 pixels right of the centre and 4 pixels of
// margin remain. Colours built with `col` follow the tint, while the plain white highlights take
// only its alpha.
void UiPainter::DrawIcon(Icon icon, const UiRect& r, const Color& tint, float alpha, int rank) {
    Vec2 c = r.center();
    float e = r.width() * 0.46f;
    auto p = [&](float u, float v) { return c + Vec2(u, v) * e; };
    auto col = [&](uint32_t hex) { return Mul(Color::Hex(hex), tint); };
    auto box = [&](float u0, float v0, float u1, float v1) { return UiRect{p(u0, v0), p(u1, v1)}; };
    auto star = [&](Vec2 centre, float outer, float inner, const Color& k) {
        std::vector<Vec2> rim;
        // Even points lie on the outer radius and odd ones on the inner, starting with a tip at
        // the top. The eleventh point repeats the first, since Fan doesn't close its rim.
        for (int i = 0; i <= 10; ++i) {
            float a = kPi / 2 + static_cast<float>(i) * kPi / 5;
            float rr = (i % 2 == 0 ? outer : inner) * e;
            rim.push_back(centre + Vec2(std::cos(a), std::sin(a)) * rr);
        }
        Fan(centre, rim, k, alpha);
    };
    switch (icon) {
    case Icon::Coin:
        Circle(c, e, col(0xd48a12), alpha);
        Circle(c, e * 0.86f, col(0xffc83d), alpha);
        Ring(c, e * 0.7f, e * 0.08f, col(0xe9a526), alpha);
        star(c, 0.42f, 0.18f, col(0xf0a21c));
        Arc(c, e * 0.78f, kPi * 0.55f, kPi * 0.95f, e * 0.1f, Color(1, 1, 1, 0.55f * tint.a), alpha);
        break;
    case Icon::Diamond: {
        auto poly = [&](std::initializer_list<Vec2> pts, uint32_t hex) {
            std::vector<Vec2> v;
            for (Vec2 q : pts) {
                v.push_back(p(q.x, q.y));
            }
            Convex(v, col(hex), alpha);
        };
        poly({{-0.95f, 0.3f}, {-0.5f, 0.8f}, {-0.2f, 0.8f}, {-0.35f, 0.3f}}, 0xb5f6ff);
        poly({{-0.35f, 0.3f}, {-0.2f, 0.8f}, {0.2f, 0.8f}, {0.35f, 0.3f}}, 0x8ff0ff);
        poly({{0.35f, 0.3f}, {0.2f, 0.8f}, {0.5f, 0.8f}, {0.95f, 0.3f}}, 0x5fdcff);
        poly({{-0.95f, 0.3f}, {-0.35f, 0.3f}, {0, -0.95f}}, 0x49d0fa);
        poly({{-0.35f, 0.3f}, {0.35f, 0.3f}, {0, -0.95f}}, 0x34b8ee);
        poly({{0.35f, 0.3f}, {0.95f, 0.3f}, {0, -0.95f}}, 0x2393cf);
        // The first corner is repeated at the end so five lines close the outline.
        const Vec2 outline[6] = {{-0.95f, 0.3f}, {-0.5f, 0.8f}, {0.5f, 0.8f},
                                 {0.95f, 0.3f},  {0, -0.95f},   {-0.95f, 0.3f}};
        for (int i = 0; i < 5; ++i) {
            Line(p(outline[i].x, outline[i].y), p(outline[i + 1].x, outline[i + 1].y), col(0x1a6fa8), e * 0.07f, alpha);
        }
        star(p(0.55f, 0.62f), 0.2f, 0.06f, Color(1, 1, 1, 0.9f * tint.a));
        break;
    }
    case Icon::Heart:
        Circle(p(-0.45f, 0.3f), e * 0.52f, col(0xff4d6d), alpha);
        Circle(p(0.45f, 0.3f), e * 0.52f, col(0xff4d6d), alpha);
        Convex({p(-0.95f, 0.15f), p(0.95f, 0.15f), p(0, -0.9f)}, col(0xff4d6d), alpha);
        Circle(p(-0.45f, 0.45f), e * 0.16f, Color(1, 1, 1, 0.6f * tint.a), alpha);
        break;
    case Icon::HealthPack:
        Rect(box(-0.32f, 0.62f, 0.32f, 0.95f), col(0x9a2030), e * 0.12f, alpha);
        // The darker rectangle reaches 0.1 lower than the bright one painted over it, which leaves
        // a visible bottom edge. The lock body below uses the same trick.
        Rect(box(-0.9f, -0.82f, 0.9f, 0.7f), col(0xb8283a), e * 0.28f, alpha);
        Rect(box(-0.9f, -0.72f, 0.9f, 0.75f), col(0xff4d5e), e * 0.28f, alpha);
        Rect(box(-0.18f, -0.48f, 0.18f, 0.5f), col(0xffffff), e * 0.06f, alpha);
        Rect(box(-0.5f, -0.16f, 0.5f, 0.18f), col(0xffffff), e * 0.06f, alpha);
        break;
    case Icon::Lock:
        // The arc's outer radius 0.5 and thickness 0.17 put its inner edge at 0.33, which is why
        // the two posts span 0.33 to 0.5. The posts run up past the arc's ends at 0.22 and down
        // behind the body, so no gap shows.
        Arc(p(0, 0.22f), e * 0.5f, 0, kPi, e * 0.17f, col(0xb8c0cc), alpha);
        Rect(box(-0.5f, -0.05f, -0.33f, 0.24f), col(0xb8c0cc), 0, alpha);
        Rect(box(0.33f, -0.05f, 0.5f, 0.24f), col(0xb8c0cc), 0, alpha);
        Rect(box(-0.72f, -0.92f, 0.72f, 0.18f), col(0xd9951c), e * 0.2f, alpha);
        Rect(box(-0.72f, -0.8f, 0.72f, 0.18f), col(0xf5b72e), e * 0.2f, alpha);
        Circle(p(0, -0.28f), e * 0.14f, col(0x5a3d0a), alpha);
        Convex({p(-0.08f, -0.32f), p(0.08f, -0.32f), p(0, -0.62f)}, col(0x5a3d0a), alpha);
        break;
    case Icon::Star:
        star(c, 1.0f, 0.45f, col(0xe09a1a));
        star(c, 0.82f, 0.37f, col(0xffd23f));
        break;
    case Icon::Rank: {
        Convex({p(-0.45f, 0.05f), p(-0.08f, 0.05f), p(-0.25f, -0.95f), p(-0.62f, -0.75f)}, col(0x3d8bf2), alpha);
        Convex({p(0.08f, 0.05f), p(0.45f, 0.05f), p(0.62f, -0.75f), p(0.25f, -0.95f)}, col(0xe8423f), alpha);
        // Grey is the colour for any rank other than 1, 2 or 3.
        uint32_t face = 0x8a8f98, rim = 0x5d6269;
        if (rank == 1) {
            face = 0xffc83d;
            rim = 0xc8850f;
        } else if (rank == 2) {
            face = 0xdfe5ee;
            rim = 0x8d96a3;
        } else if (rank == 3) {
            face = 0xe7995f;
            rim = 0x9c5526;
        }
        Circle(p(0, 0.28f), e * 0.66f, col(rim), alpha);
        Circle(p(0, 0.28f), e * 0.54f, col(face), alpha);
        TextStyle st;
        st.size = e * 0.78f;
        st.bold = true;
        // The box's vertical middle, (-0.3 + 0.86) / 2 = 0.28, is the discs' centre, so the number
        // sits in the middle of the medal. Move one and the other must follow.
        TextBox(UiRect{p(-0.6f, -0.3f), p(0.6f, 0.86f)}, std::to_string(rank), col(rim), st, alpha);
        break;
    }
    case Icon::Gear: {
        // Eight teeth 45 degrees apart, each narrowing to 80% at its tip. They start at 0.55,
        // inside the 0.7 disc painted afterwards, so their inner ends are hidden. The hub is a
        // dark disc, not a hole.
        for (int i = 0; i < 8; ++i) {
            float a = static_cast<float>(i) * kPi / 4;
            Vec2 d(std::cos(a), std::sin(a));
            Vec2 n(-d.y, d.x);
            Vec2 base = c + d * e * 0.55f;
            Vec2 tip = c + d * e * 0.98f;
            float w = e * 0.19f;
            Convex({base - n * w, base + n * w, tip + n * w * 0.8f, tip - n * w * 0.8f}, col(0xdfe6f0), alpha);
        }
        Circle(c, e * 0.7f, col(0xdfe6f0), alpha);
        Circle(c, e * 0.3f, col(0x26314f), alpha);
        break;
    }
    case Icon::Home:
        Convex({p(-1, 0.05f), p(0, 0.95f), p(1, 0.05f)}, col(0xff8c2e), alpha);
        Rect(box(-0.7f, -0.9f, 0.7f, 0.1f), col(0xf4f1ea), 0, alpha);
        Rect(box(-0.2f, -0.9f, 0.2f, -0.3f), col(0x8c5a32), e * 0.05f, alpha);
        break;
    case Icon::Trophy:
        Ring(p(-0.58f, 0.5f), e * 0.3f, e * 0.12f, col(0xe0a020), alpha);
        Ring(p(0.58f, 0.5f), e * 0.3f, e * 0.12f, col(0xe0a020), alpha);
        // Painted after the two rings so that the cup hides their inner parts and they read as
        // handles.
        Convex({p(-0.62f, 0.9f), p(0.62f, 0.9f), p(0.38f, 0.05f), p(-0.38f, 0.05f)}, col(0xffc83d), alpha);
        Rect(box(-0.1f, -0.45f, 0.1f, 0.08f), col(0xe0a020), 0, alpha);
        Rect(box(-0.48f, -0.9f, 0.48f, -0.45f), col(0xc8850f), e * 0.1f, alpha);
        star(p(0, 0.5f), 0.22f, 0.1f, col(0xfff1b0));
        break;
    case Icon::Play:
        Convex({p(-0.45f, 0.7f), p(-0.45f, -0.7f), p(0.75f, 0)}, col(0xffffff), alpha);
        break;
    case Icon::Close:
        Line(p(-0.6f, -0.6f), p(0.6f, 0.6f), col(0xffffff), e * 0.24f, alpha);
        Line(p(-0.6f, 0.6f), p(0.6f, -0.6f), col(0xffffff), e * 0.24f, alpha);
        break;
    case Icon::Plus:
        Rect(box(-0.16f, -0.7f, 0.16f, 0.7f), col(0xffffff), e * 0.08f, alpha);
        Rect(box(-0.7f, -0.16f, 0.7f, 0.16f), col(0xffffff), e * 0.08f, alpha);
        break;
    case Icon::Video:
        Rect(box(-0.95f, -0.55f, 0.35f, 0.55f), col(0xffffff), e * 0.2f, alpha);
        Convex({p(0.3f, 0), p(0.95f, 0.5f), p(0.95f, -0.5f)}, col(0xffffff), alpha);
        Convex({p(-0.5f, 0.28f), p(-0.5f, -0.28f), p(-0.05f, 0)}, col(0xe8423f), alpha);
        break;
    case Icon::Clock:
        Circle(c, e, col(0xffffff), alpha);
        Ring(c, e, e * 0.14f, col(0x3d8bf2), alpha);
        Line(c, p(0, 0.6f), col(0x26314f), e * 0.12f, alpha);
        Line(c, p(0.45f, 0), col(0x26314f), e * 0.12f, alpha);
        Circle(c, e * 0.1f, col(0x26314f), alpha);
        break;
    case Icon::Person: {
        Circle(p(0, 0.45f), e * 0.36f, col(0xffffff), alpha);
        std::vector<Vec2> body;
        // The upper half of an ellipse, from y = -0.95 up to -0.1; Convex closes it with a flat
        // bottom edge.
        for (int i = 0; i <= 16; ++i) {
            float a = kPi * static_cast<float>(i) / 16;
            body.push_back(p(0.78f * std::cos(a), -0.95f + 0.85f * std::sin(a)));
        }
        Convex(body, col(0xffffff), alpha);
        break;
    }
    case Icon::Crosshair:
        Ring(c, e * 0.72f, e * 0.12f, col(0xffffff), alpha);
        Line(p(0, 0.35f), p(0, 1), col(0xffffff), e * 0.1f, alpha);
        Line(p(0, -0.35f), p(0, -1), col(0xffffff), e * 0.1f, alpha);
        Line(p(0.35f, 0), p(1, 0), col(0xffffff), e * 0.1f, alpha);
        Line(p(-0.35f, 0), p(-1, 0), col(0xffffff), e * 0.1f, alpha);
        Circle(c, e * 0.1f, col(0xff4d5e), alpha);
        break;
    case Icon::Flame: {
        auto drop = [&](float k, float lift, uint32_t hex) {
            std::vector<Vec2> rim;
            for (int i = 0; i <= 20; ++i) {
                float a = -kPi / 2 + 2 * kPi * static_cast<float>(i) / 20;
                // Only the upper half is reshaped: `up` narrows the sides and lifts the points
                // into a tip at lift + 1.45k, while the lower half stays a plain ellipse reaching
                // down to lift - 0.55k. The sides can curve inward near the tip, hence the fan.
                float up = std::sin(a) > 0 ? std::sin(a) : 0.f;
                rim.push_back(
                    p(k * 0.7f * std::cos(a) * (1 - 0.6f * up), lift + k * (0.55f * std::sin(a) + 0.9f * up * up)));
            }
            Fan(p(0, lift), rim, col(hex), alpha);
        };
        drop(1.0f, -0.3f, 0xff6a1f);
        drop(0.6f, -0.45f, 0xffd23f);
        break;
    }
    case Icon::ShapeCircle:
    case Icon::ShapeTriangle:
    case Icon::ShapeSquare:
    case Icon::ShapeDiamond: {
        // Each shape's incentre and inradius: insetting by the same amount on every shape
        // gives rims of one width.
        Vec2 centre(0, 0);
        float inradius = 1;
        std::vector<Vec2> outline; // clockwise, as the anti-aliased fill wants
        if (icon == Icon::ShapeTriangle) {
            centre = Vec2(0, -0.12f);
            inradius = 0.56f;
            outline = {{0, 1.0f}, {0.97f, -0.68f}, {-0.97f, -0.68f}};
        } else if (icon == Icon::ShapeSquare) {
            inradius = 0.82f;
            outline = {{-0.82f, 0.82f}, {0.82f, 0.82f}, {0.82f, -0.82f}, {-0.82f, -0.82f}};
        } else if (icon == Icon::ShapeDiamond) {
            inradius = 0.707f;
            outline = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
        }
        const float rim = 0.22f;
        const Color dark(0.04f, 0.05f, 0.1f, 0.9f * tint.a);
        const Color fill = col(0xffffff);
        // ShapeCircle sets no outline, so an empty one selects the circle branch, where shrinking
        // the radius by `rim` gives the same border width directly.
        if (outline.empty()) {
            Circle(c, e, dark, alpha);
            Circle(c, e * (1 - rim), fill, alpha);
            break;
        }
        // Scaling about the incentre by 1 - rim / inradius moves each edge inward by exactly
        // `rim`. For the triangle that is 1 - 0.22 / 0.56, about 0.61, and for the square 1 - 0.22
        // / 0.82, about 0.73. The dark full-size shape comes first and the fill covers its middle.
        for (auto [k, colour] : {std::pair{1.0f, dark}, std::pair{1 - rim / inradius, fill}}) {
            std::vector<Vec2> pts;
            for (Vec2 q : outline) {
                Vec2 v = centre + (q - centre) * k;
                pts.push_back(p(v.x, v.y));
            }
            Convex(pts, colour, alpha);
        }
        break;
    }
    }
}

} // namespace cagebreak
