#pragma once
// The widgets: text, image (sprites, fills), button, slider, input field, and a fill
// that trails another (health bars).

#include "platform/render/camera.h"
#include "platform/ui/ui.h"

#include <memory>
#include <string>
#include <string_view>

namespace cagebreak {

// Procedural icons (no image files).
enum class Icon {
    Coin,
    Diamond,
    Heart,
    HealthPack,
    Lock,
    Star,
    Rank,
    Gear,
    Home,
    Trophy,
    Play,
    Close,
    Plus,
    Video,
    Clock,
    Person,
    Crosshair,
    Flame,
    // Flat marks in the tint on a dark rim, so light tints read on any background.
    ShapeCircle,
    ShapeTriangle,
    ShapeSquare,
    ShapeDiamond
};

enum class SpriteKind {
    Rect,        // plain rectangle
    RoundedRect, // corners of `radius` canvas units
    Circle,
    Ring,    // circle outline `thickness` wide
    Button,  // rounded, with a darker lip below and a glossy top: the mobile button look
    Panel,   // rounded, with a border and a soft drop shadow
    Icon,    // `icon`, fitted into the rectangle
    Texture, // a render texture (the minimap)
};

struct Sprite {
    SpriteKind kind = SpriteKind::Rect;
    float radius = 16;           // corner radius (canvas units)
    float thickness = 6;         // ring width, panel border width (canvas units)
    Color secondary{0, 0, 0, 0}; // panel border, button lip (transparent: derived)
    Icon icon = Icon::Star;
    int rank = 1; // the number on a Rank icon
    std::shared_ptr<RenderTexture> texture;

    static Sprite Solid() { return Sprite{}; }
    static Sprite Of(SpriteKind k) {
        Sprite s;
        s.kind = k;
        return s;
    }
    static Sprite Rounded(float radius) {
        Sprite s = Of(SpriteKind::RoundedRect);
        s.radius = radius;
        return s;
    }
    static Sprite MakeCircle() { return Of(SpriteKind::Circle); }
    static Sprite MakeRing(float thickness) {
        Sprite s = Of(SpriteKind::Ring);
        s.thickness = thickness;
        return s;
    }
    static Sprite MakeButton(float radius = 22) {
        Sprite s = Of(SpriteKind::Button);
        s.radius = radius;
        return s;
    }
    static Sprite MakePanel(float radius = 26, Color border = Color(1, 1, 1, 0.12f)) {
        Sprite s = Of(SpriteKind::Panel);
        s.radius = radius;
        s.thickness = 3;
        s.secondary = border;
        return s;
    }
    static Sprite MakeIcon(Icon i, int rank = 1) {
        Sprite s = Of(SpriteKind::Icon);
        s.icon = i;
        s.rank = rank;
        return s;
    }
    static Sprite FromTexture(std::shared_ptr<RenderTexture> t) {
        Sprite s = Of(SpriteKind::Texture);
        s.texture = std::move(t);
        return s;
    }
};

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Middle, Bottom };

// A plain string: nothing in it is interpreted (names come from outside input).
class Text : public Graphic {
public:
    Text() { raycastTarget = false; }
    explicit Text(std::string t) : text(std::move(t)) { raycastTarget = false; }

    std::string text;
    float fontSize = 28; // canvas units
    bool bold = false;
    HAlign align = HAlign::Center;
    VAlign valign = VAlign::Middle;
    bool wrap = false;    // wrap at the rectangle's width
    bool bestFit = false; // shrink (never grow) to fit the rectangle
    float outline = 0;    // outline width (canvas units)
    Color outlineColor{0, 0, 0, 0.6f};
    bool shadow = false;

    // Into the text's own storage: labels set every frame to the same or a shorter text
    // allocate nothing.
    void SetText(std::string_view t) { text.assign(t); }
    void Draw(UiPainter& painter, const UiDrawItem& item) const override;
};

enum class FillMethod { None, Horizontal, Vertical, Radial360 };
enum class FillOrigin { Left, Right, Bottom, Top };

class Image : public Graphic {
public:
    Image() = default;
    explicit Image(Sprite s, Color c = Color()) : sprite(std::move(s)) { color = c; }

    Sprite sprite;
    FillMethod fillMethod = FillMethod::None;
    FillOrigin fillOrigin = FillOrigin::Left;  // horizontal (Left/Right) and vertical (Bottom/Top)
    FillOrigin radialOrigin = FillOrigin::Top; // where a radial fill starts
    bool fillClockwise = true;
    bool preserveAspect = false;

    float fillAmount() const { return fill_; }
    // Clamped to [0, 1] (NaN reads 0).
    void SetFillAmount(float amount);
    void Draw(UiPainter& painter, const UiDrawItem& item) const override;

private:
    float fill_ = 1;
};

// Calls its handlers once per click (a tap on it). Needs a graphic on its object or
// below it to be hit; tints its own object's image while pressed or not interactable.
class Button : public Component,
               public Selectable,
               public PointerDownHandler,
               public PointerUpHandler,
               public PointerClickHandler {
public:
    UiEvent<> onClick;
    float pressedScale = 0.94f;
    bool pressed() const { return pressed_; }
    int clickCount() const { return clicks_; }

    void OnPointerDown(const PointerEvent& e) override;
    void OnPointerUp(const PointerEvent& e) override;
    void OnPointerClick(const PointerEvent& e) override;
    void OnDisable() override { pressed_ = false; }
    // A click without a pointer (replays): what a pointer's click does, when interactable.
    void Click();

private:
    bool pressed_ = false;
    int clicks_ = 0;
};

// A horizontal value chooser; drawn as a track, a fill and a round handle.
class Slider : public Graphic, public Selectable, public PointerDownHandler, public DragHandler {
public:
    Slider() { color = Color::Hex(0x2b3656); }

    Color fillColor = Color::Hex(0x52b8ff);
    Color handleColor = Color::Hex(0xffffff);
    UiEvent<float> onValueChanged;

    float value() const { return value_; }
    float minValue() const { return min_; }
    float maxValue() const { return max_; }
    bool wholeNumbers() const { return whole_; }
    // Clamped to the range, rounded when whole numbers; listeners hear a change.
    void SetValue(float v);
    void SetValueWithoutNotify(float v);
    void SetRange(float min, float max); // swaps reversed bounds; the value is re-clamped
    void SetWholeNumbers(bool whole);
    float normalizedValue() const;

    void OnPointerDown(const PointerEvent& e) override;
    void OnDrag(const PointerEvent& e) override;
    void Draw(UiPainter& painter, const UiDrawItem& item) const override;

private:
    float Constrain(float v) const;
    void SetFromPointer(Vec2 screen);
    float value_ = 0;
    float min_ = 0;
    float max_ = 1;
    bool whole_ = false;
};

// A one-line text box: focused by a tap, takes typed text, ends on Enter or a tap
// elsewhere. The text is kept exactly as typed.
class InputField : public Graphic, public Selectable, public PointerClickHandler {
public:
    InputField() { color = Color::Hex(0x141c30); }

    std::string placeholder = "Enter text...";
    int characterLimit = 0; // code points; 0: none
    float fontSize = 28;
    Color textColor{1, 1, 1, 1};
    UiEvent<const std::string&> onValueChanged;
    UiEvent<const std::string&> onEndEdit;

    const std::string& text() const { return text_; }
    void SetText(std::string t); // truncated to the limit; listeners hear a change
    bool isFocused() const;

    // Keyboard (the UI system sends these to the focused field).
    void Type(std::string_view utf8);
    void Backspace();
    void EndEdit();

    void OnPointerClick(const PointerEvent& e) override;
    void OnDisable() override;
    void Draw(UiPainter& painter, const UiDrawItem& item) const override;

private:
    std::string text_;
};

// Keeps its own image's fill trailing another image's: it drops after a short delay
// and slides down, and follows a rise at once (the damage shadow of a health bar).
// Runs on unscaled time, so it settles while the game is frozen.
class TrailingFill : public Component {
public:
    Handle<Image> source;
    float delay = 0.4f; // seconds before it starts to follow a drop
    float speed = 0.9f; // fill per second

    void Update() override;

private:
    float wait_ = 0;
    float last_ = -1;
};

// Number of UTF-8 code points.
size_t Utf8Length(std::string_view s);

// For fields that may name nothing (a panel or text the scene did not lay out): each
// does nothing on an empty handle.
void SetShown(const Handle<GameObject>& panel, bool shown);
void SetText(const Handle<Text>& text, std::string value);

} // namespace cagebreak
