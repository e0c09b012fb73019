#pragma once
// The retained UI: widgets are components on scene objects, so a panel is shown or
// hidden by its object's active flag and the game reads and writes widget state
// directly. Layout, hit testing and events are ours (explicit layering); Dear ImGui
// only draws. Widgets behave identically in windowless runs, where nothing is drawn.
//
// Layout: every UI object carries a RectTransform (anchors, pivot, position, size) in
// the units of a 1280 x 720 reference canvas that scales to the window. Canvas space
// and screen space both have y up (screen space in drawable pixels).
//
// Layering: canvases draw in ascending sort order (world-space canvases first, far to
// near); within a canvas, objects draw in hierarchy order (parents before children,
// earlier siblings first). Hit tests go the other way, so the top-most visible widget
// that is a raycast target wins: a shown overlay blocks everything below it, and panels
// above it still work. Hidden objects are neither drawn nor hit.

#include "platform/core/component.h"
#include "platform/core/game_object.h"
#include "platform/core/math.h"
#include "platform/core/world.h"
#include "platform/render/color.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cagebreak {

class Button;
class Camera;
class Canvas;
class InputField;
class UiPainter;
struct PointerSample;
struct UiDrawItem;

struct UiRect {
    Vec2 min{0};
    Vec2 max{0};
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    Vec2 size() const { return max - min; }
    Vec2 center() const { return (min + max) * 0.5f; }
    bool Contains(Vec2 p) const { return p.x >= min.x && p.y >= min.y && p.x <= max.x && p.y <= max.y; }
};

// Where a rectangle sits in its parent: anchors (fractions of the parent), a pivot
// (fraction of itself), the pivot's offset from the anchor point and the size beyond
// the anchors' span, all in canvas units.
class RectTransform : public Component {
public:
    Vec2 anchorMin{0.5f};
    Vec2 anchorMax{0.5f};
    Vec2 pivot{0.5f};
    Vec2 anchoredPosition{0};
    Vec2 sizeDelta{100, 100};
    Vec2 scale{1, 1}; // about the pivot; applies to the children too

    // Anchored at one point of the parent, with the pivot at the same point by default.
    void Place(Vec2 anchor, Vec2 position, Vec2 size, std::optional<Vec2> pivotAt = std::nullopt);
    // Fills the parent, inset on every side.
    void Stretch(float inset = 0);

    // The last layout (the UI system lays out before events and before drawing).
    UiRect rect() const { return rect_; } // canvas units
    UiRect screenRect() const;            // pixels, y up
    Vec2 pivotScreenPosition() const;
    float pixelsPerUnit() const { return mapScale_.y; }
    // A screen point in this rectangle's own units, relative to its pivot.
    Vec2 ScreenToLocal(Vec2 screen) const;
    // Moves the rectangle (its anchored position) so its pivot lies at a screen point.
    void SetPivotScreenPosition(Vec2 screen);

    // Used by the layout.
    void SetLayout(const UiRect& rect, Vec2 parentOffset, Vec2 parentScale, Vec2 offset, Vec2 scale_);
    UiRect Compute(const UiRect& parent) const;

private:
    UiRect rect_;
    Vec2 parentOffset_{0}, parentScale_{1};
    Vec2 mapOffset_{0}, mapScale_{1};
};

enum class RenderMode { ScreenSpace, WorldSpace };

// The root of a widget tree. Screen canvases scale the reference resolution to the
// window (blending width and height matching); world canvases sit at their object's
// position, always face the camera and shrink with distance.
class Canvas : public Component {
public:
    RenderMode renderMode = RenderMode::ScreenSpace;
    int sortOrder = 0;
    Vec2 referenceResolution{1280, 720};
    float matchWidthOrHeight = 0.5f; // 0 width, 1 height
    float worldScale = 0.01f;        // world units per canvas unit (world canvases)
    Handle<Camera> worldCamera;      // empty: the main camera

    float scaleFactor() const { return scaleFactor_; } // pixels per canvas unit
    Vec2 size() const { return size_; }                // canvas units
    bool visible() const { return visible_; }          // world canvases: in front of the camera
    float depth() const { return depth_; }

    void OnEnable() override;
    void OnDisable() override;

    // Used by the layout.
    void SetLayoutResult(float scale, Vec2 size, bool visible, float depth) {
        scaleFactor_ = scale;
        size_ = size;
        visible_ = visible;
        depth_ = depth;
    }

private:
    float scaleFactor_ = 1;
    Vec2 size_{1280, 720};
    bool visible_ = true;
    float depth_ = 0;
};

// Opacity and input switches for a whole subtree.
class CanvasGroup : public Component {
public:
    float alpha = 1;
    bool interactable = true;   // buttons, sliders, input fields below respond
    bool blocksRaycasts = true; // false: pointer hits pass through everything below it
    bool ignoreParentGroups = false;
};

// Children are drawn and hit only inside this object's rectangle.
class RectMask : public Component {};

// --- Pointer events ----------------------------------------------------------------------

struct PointerEvent {
    int pointerId = -1; // -1 the mouse, 0.. fingers
    Vec2 position{0};   // screen pixels, y up
    Vec2 delta{0};      // since the previous event of this press, pixels
    Vec2 pressPosition{0};
    Handle<Camera> camera; // the camera of a world-space canvas, else empty
    // Less than 10 px from the press position: a tap when released here.
    bool IsTap() const;
};

inline constexpr float kTapSlop = 10; // pixels

class PointerDownHandler {
public:
    virtual ~PointerDownHandler() = default;
    virtual void OnPointerDown(const PointerEvent& e) = 0;
};
class PointerUpHandler {
public:
    virtual ~PointerUpHandler() = default;
    virtual void OnPointerUp(const PointerEvent& e) = 0;
};
class DragHandler {
public:
    virtual ~DragHandler() = default;
    virtual void OnDrag(const PointerEvent& e) = 0;
};
class PointerClickHandler {
public:
    virtual ~PointerClickHandler() = default;
    virtual void OnPointerClick(const PointerEvent& e) = 0;
};
// A component on a graphic's object that can veto hits on it.
class HitTestFilter {
public:
    virtual ~HitTestFilter() = default;
    virtual bool IsHitValid(Vec2 screen) const = 0;
};

// Accepts hits only while its own object is active in the hierarchy.
class ActiveInHierarchyFilter : public Component, public HitTestFilter {
public:
    bool IsHitValid(Vec2) const override { return gameObject().activeInHierarchy(); }
};

// --- Events --------------------------------------------------------------------------------

// Listeners of a widget event: plain functions, functions tied to an owner (dropped
// once the owner is destroyed), or an operation name sent to an object through the
// world's message table ("_GoHome").
template <typename... A> class UiEvent {
public:
    void AddListener(std::function<void(A...)> fn) { listeners_.push_back(Listener{std::move(fn), {}, false, {}, {}}); }
    void AddListener(Component& owner, std::function<void(A...)> fn) {
        listeners_.push_back(Listener{std::move(fn), Handle<Object>(&owner), true, {}, {}});
    }
    void AddMessage(GameObject& target, std::string name) {
        listeners_.push_back(Listener{{}, {}, false, Handle<GameObject>(&target), std::move(name)});
    }
    void RemoveAllListeners() { listeners_.clear(); }
    size_t listenerCount() const { return listeners_.size(); }

    void Invoke(A... args) const {
        // Copy: a listener may add or remove listeners.
        std::vector<Listener> now = listeners_;
        for (const Listener& l : now) {
            if (!l.message.empty()) {
                if (GameObject* t = l.target.get()) {
                    t->SendMessage(l.message);
                }
            } else if (!l.owned || l.owner.get() != nullptr) {
                l.fn(args...);
            }
        }
    }

private:
    struct Listener {
        std::function<void(A...)> fn;
        Handle<Object> owner;
        bool owned;
        Handle<GameObject> target;
        std::string message;
    };
    std::vector<Listener> listeners_;
};

// --- Graphics ----------------------------------------------------------------------------------

// Something drawn in a rectangle; with raycastTarget it can be hit by pointers.
class Graphic : public Component {
public:
    Color color{1, 1, 1, 1};
    bool raycastTarget = true;

    RectTransform* rectTransform() const { return GetComponent<RectTransform>(); }
    virtual void Draw(UiPainter& painter, const UiDrawItem& item) const = 0;
};

// Buttons, sliders and input fields: respond only while interactable (their own flag
// and every canvas group above them).
class Selectable {
public:
    virtual ~Selectable() = default;
    bool interactable = true;
    bool IsInteractable(const GameObject& self) const;
};

// --- The system -----------------------------------------------------------------------------------

// One drawn graphic of the last layout.
struct UiDrawItem {
    const Graphic* graphic = nullptr;
    UiRect screen;      // pixels, y up
    float scale = 1;    // pixels per canvas unit
    float alpha = 1;    // canvas groups' alpha
    bool blocks = true; // canvas groups let it be hit
    bool interactable = true;
    bool clipped = false;
    UiRect clip;           // pixels, when clipped
    bool pressed = false;  // a button on its object is held down
    Handle<Camera> camera; // world canvases
};

enum class UiDrawMode {
    None,    // windowless: layout and events only
    CpuOnly, // builds ImGui draw lists but submits nothing (benchmarks)
    Gl,      // draws with OpenGL over the 3D view
};

struct UiOptions {
    UiDrawMode draw = UiDrawMode::None;
};

class UiSystem : public System {
public:
    UiSystem(World& world, UiOptions options);
    ~UiSystem() override;

    // Frame step 4 (after input sampling): layout, then pointer and keyboard events.
    void Input() override;
    // Frame step 10 (after the 3D view): layout, then drawing.
    void Render() override;

    // Lays out every canvas now.
    void Layout();
    // The top-most graphic a pointer at `screen` would hit (after the last layout).
    const Graphic* Raycast(Vec2 screen) const;
    const std::vector<UiDrawItem>& drawItems() const { return items_; }

    Vec2 screenSize() const;
    InputField* focused() const;
    void Focus(InputField* field);

    UiDrawMode drawMode() const { return options_.draw; }
    // GPU draws of the last frame's interface (one per ImGui draw command: a change of
    // clip rectangle or texture starts a new one); 0 when nothing is drawn (None).
    int drawCalls() const { return drawCalls_; }

    void Add(Canvas& c);
    void Remove(Canvas& c);

    // Told of every button click the pointer makes, before the button acts (a recorder
    // keeps them).
    std::function<void(Button&)> onButtonClick;
    // Pointer events of the input are not dispatched (a replay presses the buttons itself).
    bool ignorePointers = false;

private:
    struct Press {
        int id;
        Vec2 pressPosition;
        Vec2 last;
        Handle<GameObject> down;
        Handle<GameObject> click;
        Handle<GameObject> drag;
        Handle<Camera> camera;
    };
    struct Visit;
    struct LayoutEntry;
    void LayoutCanvas(Canvas& c, Vec2 screen);
    void VisitNode(GameObject& o, const UiRect& parent, const Visit& v, bool root);
    void PointerDown(const PointerSample& s);
    void PointerMove(const PointerSample& s);
    void PointerUp(const PointerSample& s);
    void Keyboard();
    void DrawAll();

    World& world_;
    UiOptions options_;
    std::vector<Canvas*> canvases_;
    std::vector<UiDrawItem> items_;
    std::vector<LayoutEntry> layoutEntries_; // kept between frames: no allocation per layout
    std::vector<Press> presses_;
    Handle<Object> focused_;
    struct Layer;
    std::unique_ptr<Layer> layer_;
    int drawCalls_ = 0;
};

UiSystem& InstallUi(World& world, UiOptions options = {});
UiSystem* GetUi(const World& world);

} // namespace cagebreak
