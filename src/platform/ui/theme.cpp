/*
 * Builds the interface's widgets as small object trees. Apart from the two canvas builders, which
 * start a tree, the builders hang a new child under the given parent through CreateNode, which
 * gives it a RectTransform filled from the Layout, then add the graphic or control and return the
 * part a caller is likely to change. Composite widgets call the simpler builders for their inner
 * parts. Creation order matters: siblings made later draw on top and are hit first.
 */
#include "platform/ui/theme.h"

namespace cagebreak::theme {

void Apply(RectTransform& rt, const Layout& l) {
    rt.anchorMin = l.anchorMin;
    rt.anchorMax = l.anchorMax;
    rt.pivot = l.pivot;
    rt.anchoredPosition = l.position;
    rt.sizeDelta = l.size;
}

GameObject& CreateCanvas(World& world, const std::string& name, int sortOrder) {
    GameObject& o = world.CreateObject(name);
    // The default rectangle is enough here: the layout sizes a screen canvas from the window, not
    // from its own anchors.
    o.AddComponent<RectTransform>();
    Canvas& c = o.AddComponent<Canvas>();
    c.sortOrder = sortOrder;
    return o;
}

GameObject& CreateWorldCanvas(World& world, const std::string& name, Vec2 size, float worldScale, GameObject* parent) {
    GameObject& o = world.CreateObject(name, parent);
    RectTransform& rt = o.AddComponent<RectTransform>();
    // The layout reads sizeDelta directly as the size of a world canvas. At worldScale 0.01 and
    // object scale 1, 300 units wide covers 3 world units.
    rt.sizeDelta = size;
    Canvas& c = o.AddComponent<Canvas>();
    c.renderMode = RenderMode::WorldSpace;
    c.worldScale = worldScale;
    return o;
}

GameObject& CreateNode(GameObject& parent, const std::string& name, const Layout& l) {
    GameObject& o = parent.world().CreateObject(name, &parent);
    Apply(o.AddComponent<RectTransform>(), l);
    return o;
}

GameObject& CreatePanel(GameObject& parent, const std::string& name, const Layout& l, Color color) {
    GameObject& o = CreateNode(parent, name, l);
    o.AddComponent<Image>(Sprite::MakePanel(), color);
    return o;
}

GameObject& CreateOverlay(GameObject& parent, const std::string& name, Color color) {
    GameObject& o = CreateNode(parent, name, Layout::Fill());
    // The image keeps raycastTarget on, which is what stops the pointer. Siblings created after
    // the overlay stay reachable.
    o.AddComponent<Image>(Sprite::Solid(), color);
    return o;
}

Text& CreateText(GameObject& parent, const std::string& name, const std::string& text, const Layout& l, float fontSize,
                 Color color, bool bold, HAlign align) {
    GameObject& o = CreateNode(parent, name, l);
    Text& t = o.AddComponent<Text>(text);
    t.fontSize = fontSize;
    t.color = color;
    t.bold = bold;
    t.align = align;
    return t;
}

Text& CreateNumber(GameObject& parent, const std::string& name, const std::string& text, const Layout& l,
                   float fontSize, Color color) {
    Text& t = CreateText(parent, name, text, l, fontSize, color, true);
    t.outline = 2.5f;
    t.outlineColor = Color(0.05f, 0.07f, 0.15f, 0.85f);
    t.shadow = true;
    return t;
}

Image& CreateImage(GameObject& parent, const std::string& name, const Sprite& sprite, const Layout& l, Color color) {
    GameObject& o = CreateNode(parent, name, l);
    return o.AddComponent<Image>(sprite, color);
}

Button& CreateButton(GameObject& parent, const std::string& name, const std::string& label, const Layout& l,
                     Color color, float fontSize) {
    GameObject& o = CreateNode(parent, name, l);
    // The sprite's argument is 30% of the height, capped at 26: a height of 60 gives 18, a height
    // of 100 gives 26 instead of 30.
    o.AddComponent<Image>(Sprite::MakeButton(std::min(l.size.y * 0.3f, 26.f)), color);
    Button& b = o.AddComponent<Button>();
    // An empty label makes no text object. CreateIconButton depends on this, since it adds its own
    // icon and label afterwards.
    if (!label.empty()) {
        Text& t = CreateText(o, "Label", label, Layout::Fill(6), fontSize, kText, true);
        t.rectTransform()->anchoredPosition = Vec2(0, 3); // sits on the raised face, above the lip
        t.outline = 2;
        t.outlineColor = color.Lighter(-0.45f).WithAlpha(0.9f);
        t.bestFit = true;
    }
    return b;
}

Button& CreateIconButton(GameObject& parent, const std::string& name, Icon icon, const Layout& l, Color color,
                         const std::string& label) {
    Button& b = CreateButton(parent, name, "", l, color);
    // The icon is a square taken from the shorter side, so it fits both ways: a 200 x 80 button
    // gives 46.4.
    float side = std::min(l.size.x, l.size.y) * 0.58f;
    if (label.empty()) {
        CreateImage(b.gameObject(), "Icon", Sprite::MakeIcon(icon), Layout::Center(Vec2(side), Vec2(0, 3)));
    } else {
        // At puts the pivot on the left edge, so it is moved back to the middle and the x position
        // then means the icon's centre. With side 46.4 the centre is at 37.2 and the left edge at
        // 14.
        CreateImage(b.gameObject(), "Icon", Sprite::MakeIcon(icon),
                    Layout::At(Vec2(0, 0.5f), Vec2(side * 0.5f + 14, 3), Vec2(side)))
            .rectTransform()
            ->pivot = Vec2(0.5f);
        // Stretched over the button, then narrowed and shifted to clear the icon: it runs from
        // side + 25 to 9 short of the right edge, so 71.4 to 191 on a 200 wide button with side
        // 46.4.
        Text& t = CreateText(b.gameObject(), "Label", label,
                             Layout{Vec2(0), Vec2(1), Vec2(0.5f), Vec2(side * 0.5f + 8, 3), Vec2(-side - 34, -8)}, 30,
                             kText, true);
        t.outline = 2;
        t.outlineColor = color.Lighter(-0.45f).WithAlpha(0.9f);
        t.bestFit = true;
    }
    return b;
}

Slider& CreateSlider(GameObject& parent, const std::string& name, const Layout& l, float min, float max,
                     bool wholeNumbers) {
    GameObject& o = CreateNode(parent, name, l);
    Slider& s = o.AddComponent<Slider>();
    s.SetRange(min, max);
    s.SetWholeNumbers(wholeNumbers);
    return s;
}

InputField& CreateInputField(GameObject& parent, const std::string& name, const std::string& placeholder,
                             const Layout& l) {
    GameObject& o = CreateNode(parent, name, l);
    InputField& f = o.AddComponent<InputField>();
    f.placeholder = placeholder;
    return f;
}

Image& CreateBar(GameObject& parent, const std::string& name, const Layout& l, Color fill, Color back, bool trailing) {
    GameObject& bar = CreateNode(parent, name, l);
    // Half the height rounds the ends fully. This needs size.y to be the bar's real height, so use
    // a layout anchored at one point vertically.
    float radius = l.size.y * 0.5f;
    bar.AddComponent<Image>(Sprite::Rounded(radius), back);
    Image* trail = nullptr;
    if (trailing) {
        // Made before the main fill so that it draws behind it.
        trail = &CreateImage(bar, "Trail", Sprite::Rounded(radius), Layout::Fill(2), Color(1, 0.93f, 0.75f, 0.95f));
        trail->fillMethod = FillMethod::Horizontal;
        trail->raycastTarget = false;
    }
    Image& main = CreateImage(bar, "Fill", Sprite::Rounded(radius), Layout::Fill(2), fill);
    main.fillMethod = FillMethod::Horizontal;
    main.raycastTarget = false;
    if (trail != nullptr) {
        // Linked only now because the source is the main fill, which did not exist when the trail
        // was made.
        trail->gameObject().AddComponent<TrailingFill>().source = Handle<Image>(&main);
    }
    bar.GetComponent<Image>()->raycastTarget = false;
    // The caller gets the fill, not the whole bar; the bar's root is the parent of this image's
    // object.
    return main;
}

} // namespace cagebreak::theme
