/*
 * Turns widget state into painter calls and pointer or key input into state changes and events.
 * Input handlers first ask IsInteractable, which walks up the parents, and then go through one
 * setter per widget, so clamping, truncation and change events happen in one place. The Draw
 * methods are const and work in screen space, multiplying canvas-unit sizes by item.scale. The y
 * axis points up here, so a rectangle's max.y is its top edge. TrailingFill draws nothing itself;
 * each Update moves the fill of the Image on its own object towards that of a source Image.
 */
#include "platform/ui/widgets.h"

#include "platform/ui/painter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cagebreak {

namespace {
constexpr float kPi = std::numbers::pi_v<float>;

// Radians with 0 at the right and a quarter turn up at the top. Top leaves the switch and shares
// the final return, so an out-of-range value also starts at the top.
float StartAngle(FillOrigin o) {
    switch (o) {
    case FillOrigin::Right:
        return 0;
    case FillOrigin::Bottom:
        return -kPi / 2;
    case FillOrigin::Left:
        return kPi;
    case FillOrigin::Top:
        break;
    }
    return kPi / 2;
}
} // namespace

void SetShown(const Handle<GameObject>& panel, bool shown) {
    if (GameObject* p = panel.get()) {
        p->SetActive(shown);
    }
}

void SetText(const Handle<Text>& text, std::string value) {
    if (Text* t = text.get()) {
        t->SetText(std::move(value));
    }
}

size_t Utf8Length(std::string_view s) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). "é" is C3 A9: C3 counts,
    // A9 is skipped, giving 1.
    return static_cast<size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool PointerEvent::IsTap() const {
    // Compares only the current position with the press position, so a pointer that wandered off
    // and came back still counts as a tap.
    return glm::length(position - pressPosition) < kTapSlop;
}

bool Selectable::IsInteractable(const GameObject& self) const {
    if (!interactable) {
        return false;
    }
    // The walk starts at the object itself, so a CanvasGroup on the widget counts too. Disabled
    // groups are passed over. A group's own interactable flag is tested before ignoreParentGroups,
    // which only shields the widget from groups higher up.
    for (const GameObject* o = &self; o != nullptr; o = o->parent()) {
        if (const CanvasGroup* g = o->GetComponent<CanvasGroup>(); g != nullptr && g->enabled()) {
            if (!g->interactable) {
                return false;
            }
            if (g->ignoreParentGroups) {
                break;
            }
        }
    }
    return true;
}

// --- Text ----------------------------------------------------------------------------------

void Text::Draw(UiPainter& painter, const UiDrawItem& item) const {
    UiPainter::TextStyle st;
    st.size = fontSize * item.scale;
    st.bold = bold;
    st.align = align;
    st.valign = valign;
    st.wrap = wrap;
    st.bestFit = bestFit;
    st.outline = outline * item.scale;
    st.outlineColor = outlineColor;
    st.shadow = shadow;
    painter.TextBox(item.screen, text, color, st, item.alpha);
}

// --- Image -----------------------------------------------------------------------------------

void Image::SetFillAmount(float amount) {
    // NaN has to be caught first: clamp would return it unchanged, and it would fail both the full
    // and the empty test in Draw.
    fill_ = std::isnan(amount) ? 0.f : std::clamp(amount, 0.f, 1.f);
}

void Image::Draw(UiPainter& painter, const UiDrawItem& item) const {
    UiRect r = item.screen;
    if (preserveAspect && sprite.kind == SpriteKind::Texture && sprite.texture) {
        float aspect = static_cast<float>(sprite.texture->width()) / static_cast<float>(sprite.texture->height());
        Vec2 s = r.size();
        // Fits the picture inside the rectangle by its tighter side. A square texture in a 200x100
        // rectangle has 2 > 1, so height decides and it becomes 100x100, centred by the next line.
        Vec2 fit = s.x / s.y > aspect ? Vec2(s.y * aspect, s.y) : Vec2(s.x, s.x / aspect);
        r = UiRect{r.center() - fit * 0.5f, r.center() + fit * 0.5f};
    }
    // A full fill takes the plain path whatever the method, so a full radial icon is drawn
    // undimmed and with its pressed look.
    if (fillMethod == FillMethod::None || fill_ >= 1) {
        painter.Shape(sprite, r, color, item.scale, item.alpha, item.pressed);
        return;
    }
    if (fill_ <= 0) {
        return;
    }
    switch (fillMethod) {
    case FillMethod::Horizontal:
    case FillMethod::Vertical: {
        // Only the clip shrinks; the shape keeps its full rectangle, so the picture is uncovered
        // rather than squeezed. With x from 10 to 110 and a fill of 0.25, Left shows 10 to 35 and
        // Right shows 85 to 110. An origin from the other axis falls to the else branch: left for
        // horizontal, bottom for vertical.
        UiRect clip = r;
        if (fillMethod == FillMethod::Horizontal) {
            if (fillOrigin == FillOrigin::Right) {
                clip.min.x = r.max.x - r.width() * fill_;
            } else {
                clip.max.x = r.min.x + r.width() * fill_;
            }
        } else if (fillOrigin == FillOrigin::Top) {
            clip.min.y = r.max.y - r.height() * fill_;
        } else {
            clip.max.y = r.min.y + r.height() * fill_;
        }
        painter.ShapeCut(sprite, r, clip, color, item.scale, item.alpha, item.pressed);
        break;
    }
    case FillMethod::Radial360:
        if (sprite.kind == SpriteKind::Icon || sprite.kind == SpriteKind::Texture) {
            // No mask for these: show the unfilled state as a dimmed picture.
            painter.Shape(sprite, r, color, item.scale, item.alpha * 0.35f, false);
        } else {
            // RadialShape is given no scale, so the ring width is converted here, on a copy
            // because the sprite member must stay in canvas units.
            Sprite s = sprite;
            if (s.kind == SpriteKind::Ring) {
                s.thickness *= item.scale;
            }
            painter.RadialShape(s, r, color, fill_, StartAngle(radialOrigin), fillClockwise, item.alpha);
        }
        break;
    case FillMethod::None:
        break;
    }
}

// --- Button ------------------------------------------------------------------------------------

void Button::OnPointerDown(const PointerEvent&) {
    if (IsInteractable(gameObject())) {
        pressed_ = true;
    }
}

void Button::OnPointerUp(const PointerEvent&) {
    // Clears without asking IsInteractable, so a button that was blocked while held does not stay
    // pressed.
    pressed_ = false;
}

void Button::OnPointerClick(const PointerEvent&) {
    if (!IsInteractable(gameObject())) {
        return;
    }
    // The UI-wide hook runs before the button's own listeners, and only for pointer clicks; Click
    // does not call it.
    if (UiSystem* ui = GetUi(world()); ui != nullptr && ui->onButtonClick) {
        ui->onButtonClick(*this);
    }
    // Counted before the listeners run, so a handler reading clickCount sees the current click
    // included.
    ++clicks_;
    onClick.Invoke();
}

void Button::Click() {
    if (!IsInteractable(gameObject())) {
        return;
    }
    ++clicks_;
    onClick.Invoke();
}

// --- Slider ----------------------------------------------------------------------------------------

float Slider::Constrain(float v) const {
    if (std::isnan(v)) {
        v = min_;
    }
    v = std::clamp(v, min_, max_);
    if (whole_) {
        // Rounding can step outside fractional bounds, so the result is clamped again to the whole
        // numbers inside them. With a range of 0 to 2.6, 2.6 rounds to 3 and comes back to 2.
        v = std::clamp(std::round(v), std::ceil(min_), std::floor(max_));
    }
    return v;
}

void Slider::SetValue(float v) {
    // Compares the constrained value, not the raw one: setting 5 on a 0 to 1 slider already at 1
    // notifies nobody. The new value is stored before the event, so listeners can read it back.
    float n = Constrain(v);
    if (n != value_) {
        value_ = n;
        onValueChanged.Invoke(value_);
    }
}

void Slider::SetValueWithoutNotify(float v) {
    value_ = Constrain(v);
}

void Slider::SetRange(float min, float max) {
    if (min > max) {
        std::swap(min, max);
    }
    min_ = min;
    max_ = max;
    // Runs the stored value through the new bounds, which must both be set by now. A value of 8
    // with a new range of 0 to 5 becomes 5 and listeners hear it; a value that still fits stays
    // silent.
    SetValue(value_);
}

void Slider::SetWholeNumbers(bool whole) {
    whole_ = whole;
    SetValue(value_);
}

float Slider::normalizedValue() const {
    // Equal bounds read as 0 instead of dividing by zero.
    return max_ > min_ ? (value_ - min_) / (max_ - min_) : 0.f;
}

void Slider::SetFromPointer(Vec2 screen) {
    RectTransform* rt = rectTransform();
    if (rt == nullptr) {
        return;
    }
    UiRect r = rt->rect();
    Vec2 pivotPoint = r.min + rt->pivot * r.size();
    // The pivot's position is added to bring the local point into the same space as r.
    float x = rt->ScreenToLocal(screen).x + pivotPoint.x;
    float inset = r.height() * 0.5f;
    // The handle's centre travels between points half a height in from each end, as in Draw. For a
    // 200x40 slider the inset is 20 and the span 160, so a touch 100 from the left gives (100 -
    // 20) / 160 = 0.5. The lower limit avoids a zero or negative divisor when the slider is no
    // wider than it is tall.
    float span = std::max(r.width() - 2 * inset, 1e-3f);
    float t = std::clamp((x - (r.min.x + inset)) / span, 0.f, 1.f);
    SetValue(min_ + t * (max_ - min_));
}

void Slider::OnPointerDown(const PointerEvent& e) {
    if (IsInteractable(gameObject())) {
        SetFromPointer(e.position);
    }
}

void Slider::OnDrag(const PointerEvent& e) {
    // Asked again on every drag event, so a slider blocked in mid-drag stops following the
    // pointer.
    if (IsInteractable(gameObject())) {
        SetFromPointer(e.position);
    }
}

void Slider::Draw(UiPainter& painter, const UiDrawItem& item) const {
    const UiRect& r = item.screen;
    float alpha = item.alpha * (IsInteractable(gameObject()) ? 1.f : 0.5f);
    float h = r.height();
    float inset = h * 0.5f;
    float cy = r.center().y;
    float th = std::max(4.f, h * 0.3f);
    UiRect track{Vec2(r.min.x + inset * 0.5f, cy - th * 0.5f), Vec2(r.max.x - inset * 0.5f, cy + th * 0.5f)};
    painter.Rect(track, color, th * 0.5f, alpha);
    // Must use the same inset as SetFromPointer, or the handle would drift away from the finger.
    float hx = r.min.x + inset + (r.width() - 2 * inset) * normalizedValue();
    painter.Rect(UiRect{track.min, Vec2(hx, track.max.y)}, fillColor, th * 0.5f, alpha);
    float steps = max_ - min_;
    // Short whole-number ranges get a dot per value: 0 to 4 draws five. Longer ranges get none.
    if (whole_ && steps > 0 && steps <= 10) {
        for (int i = 0; i <= static_cast<int>(steps); ++i) {
            float x = r.min.x + inset + (r.width() - 2 * inset) * static_cast<float>(i) / steps;
            painter.Circle(Vec2(x, cy), th * 0.22f, Color(1, 1, 1, 0.55f), alpha);
        }
    }
    float hr = h * 0.45f;
    painter.Circle(Vec2(hx, cy - 2 * item.scale), hr, Color(0, 0, 0, 0.3f), alpha);
    painter.Circle(Vec2(hx, cy), hr, handleColor, alpha);
    painter.Circle(Vec2(hx, cy), hr * 0.42f, fillColor, alpha);
}

// --- Input field ------------------------------------------------------------------------------------

bool InputField::isFocused() const {
    // Focus is held by the UI system, not by the field, so there is no local flag to keep in step.
    UiSystem* ui = GetUi(world());
    return ui != nullptr && ui->focused() == this;
}

void InputField::SetText(std::string t) {
    if (characterLimit > 0 && Utf8Length(t) > static_cast<size_t>(characterLimit)) {
        size_t points = 0;
        size_t i = 0;
        for (; i < t.size(); ++i) {
            // Stops at the lead byte of the first code point past the limit, so no character is
            // split. With a limit of 2, "aéb" counts a and é, skips é's second byte and breaks at
            // b with i = 3, keeping "aé". The post-increment runs only for lead bytes.
            if ((static_cast<unsigned char>(t[i]) & 0xC0) != 0x80 && points++ == static_cast<size_t>(characterLimit)) {
                break;
            }
        }
        t.resize(i);
    }
    // Typing into a full field truncates back to the same text, so no event is sent.
    if (t != text_) {
        text_ = std::move(t);
        onValueChanged.Invoke(text_);
    }
}

void InputField::Type(std::string_view utf8) {
    std::string add;
    for (char c : utf8) {
        auto u = static_cast<unsigned char>(c);
        // Drops control bytes and DEL. Bytes from 0x80 up pass, which keeps multi-byte characters
        // whole.
        if (u >= 0x20 && u != 0x7f) {
            add.push_back(c);
        }
    }
    if (!add.empty()) {
        SetText(text_ + add);
    }
}

void InputField::Backspace() {
    if (text_.empty()) {
        return;
    }
    // Edits a copy because SetText compares against text_ to decide whether to notify.
    // Continuation bytes go first, then the lead byte, so one call removes one code point.
    std::string t = text_;
    while (!t.empty() && (static_cast<unsigned char>(t.back()) & 0xC0) == 0x80) {
        t.pop_back();
    }
    if (!t.empty()) {
        t.pop_back();
    }
    SetText(std::move(t));
}

void InputField::EndEdit() {
    if (!isFocused()) {
        return;
    }
    // isFocused has already shown that the UI system exists. Focus is released before the
    // listeners run, so one that focuses another field is not undone here.
    GetUi(world())->Focus(nullptr);
    onEndEdit.Invoke(text_);
}

void InputField::OnPointerClick(const PointerEvent&) {
    if (IsInteractable(gameObject())) {
        if (UiSystem* ui = GetUi(world())) {
            ui->Focus(this);
        }
    }
}

void InputField::OnDisable() {
    // Disabling a focused field therefore fires onEndEdit; an unfocused one does nothing.
    EndEdit();
}

void InputField::Draw(UiPainter& painter, const UiDrawItem& item) const {
    const UiRect& r = item.screen;
    float s = item.scale;
    bool focus = isFocused();
    painter.Rect(r, color, 14 * s, item.alpha);
    painter.RectOutline(r, focus ? Color::Hex(0x52b8ff) : Color(1, 1, 1, 0.18f), 14 * s, (focus ? 3.f : 2.f) * s,
                        item.alpha);
    UiRect inner{r.min + Vec2(16 * s, 4 * s), r.max - Vec2(16 * s, 4 * s)};
    UiPainter::TextStyle st;
    st.size = fontSize * s;
    st.align = HAlign::Left;
    if (text_.empty()) {
        painter.TextBox(inner, placeholder, textColor.WithAlpha(textColor.a * 0.45f), st, item.alpha);
    } else {
        // Long text scrolls so its end (and the caret) stays in view.
        Vec2 m = painter.MeasureText(text_, st.size, false);
        if (m.x > inner.width()) {
            st.align = HAlign::Right;
        }
        // Right-aligned overflow sticks out on the left, and the clip hides it.
        painter.PushClip(inner);
        painter.TextBox(inner, text_, textColor, st, item.alpha);
        painter.PopClip();
    }
    if (focus && std::fmod(painter.time(), 1.0) < 0.55) {
        // Capped at the inner width: text 420 wide in a 300 wide box puts the caret at the right
        // edge, where the visible end of the text is.
        float w = text_.empty() ? 0.f : std::min(painter.MeasureText(text_, st.size, false).x, inner.width());
        float x = inner.min.x + w + 2 * s;
        painter.Line(Vec2(x, r.center().y - st.size * 0.45f), Vec2(x, r.center().y + st.size * 0.45f), textColor, 2 * s,
                     item.alpha);
    }
}

// --- Trailing fill -------------------------------------------------------------------------------------

void TrailingFill::Update() {
    Image* own = GetComponent<Image>();
    Image* src = source.get();
    if (own == nullptr || src == nullptr) {
        return;
    }
    float dt = static_cast<float>(world().time().unscaledDeltaTime);
    float target = src->fillAmount();
    float cur = own->fillAmount();
    if (target >= cur) {
        own->SetFillAmount(target);
        wait_ = 0;
    } else {
        // A negative last_ means no source fill has been seen yet. The small tolerance keeps
        // rounding noise from restarting the pause.
        if (last_ < 0 || target < last_ - 1e-6f) {
            wait_ = delay; // every new drop restarts the pause
        }
        if (wait_ > 0) {
            wait_ -= dt;
        } else {
            // With a speed of 0.9 and a 0.1 s frame the fill drops 0.09 per update, and max stops
            // it exactly at the target.
            own->SetFillAmount(std::max(target, cur - speed * dt));
        }
    }
    // Recorded after either branch, so the next update compares against this frame's source fill
    // and a steady source lets the pause run out.
    last_ = target;
}

} // namespace cagebreak
