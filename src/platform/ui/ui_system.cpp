/*
 * Lays out the widget trees, finds what the pointer hits, sends events and draws. Layout walks the
 * canvases and flattens their graphics into items_ in drawing order; DrawAll reads that list
 * forwards and Raycast backwards, so the graphic drawn on top is also the first one tested. Input
 * lays out, turns pointer samples into down, drag, up and click calls, then feeds the keyboard to
 * the focused field. Render lays out again, so changes made since Input are shown. Canvases
 * register themselves when enabled, which works only if the world already has its UiSystem. Every
 * use of ImGui here runs under one lock and swaps its own context in and out.
 */
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/render/camera.h"
#include "platform/render/renderer.h"
#include "platform/ui/painter.h"
#include "platform/ui/ui.h"
#include "platform/ui/widgets.h"

#include <backends/imgui_impl_opengl3.h>
#include <epoxy/gl.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <thread>

namespace cagebreak {

// --- RectTransform -------------------------------------------------------------------------

void RectTransform::Place(Vec2 anchor, Vec2 position, Vec2 size, std::optional<Vec2> pivotAt) {
    anchorMin = anchorMax = anchor;
    // Without an explicit pivot the widget hangs inwards from its anchor: at anchor (1, 1) its top
    // right corner is the point that position moves.
    pivot = pivotAt.value_or(anchor);
    anchoredPosition = position;
    sizeDelta = size;
}

void RectTransform::Stretch(float inset) {
    anchorMin = Vec2(0);
    anchorMax = Vec2(1);
    pivot = Vec2(0.5f);
    anchoredPosition = Vec2(0);
    // sizeDelta is added to the span between the anchors, so an inset of 6 on both sides needs
    // -12.
    sizeDelta = Vec2(-2 * inset);
}

// Works in unscaled canvas units. In a 1280 x 720 parent starting at 0, anchors and pivot of 0.5,
// position (0, 100) and size (200, 80) put the pivot at (640, 460) and the rectangle from (540,
// 420) to (740, 500). When the anchors differ, the pivot also picks the point between them that
// the position is measured from.
UiRect RectTransform::Compute(const UiRect& parent) const {
    Vec2 aMin = parent.min + anchorMin * parent.size();
    Vec2 aMax = parent.min + anchorMax * parent.size();
    Vec2 size = (aMax - aMin) + sizeDelta;
    Vec2 pivotPos = aMin + (aMax - aMin) * pivot + anchoredPosition;
    UiRect r;
    r.min = pivotPos - size * pivot;
    r.max = r.min + size;
    return r;
}

// Stores two mappings of the form screen = offset + point * scale. The parent's leaves out this
// object's own scale and serves SetPivotScreenPosition; the object's own includes it and serves
// the other conversions.
void RectTransform::SetLayout(const UiRect& rect, Vec2 parentOffset, Vec2 parentScale, Vec2 offset, Vec2 scale_) {
    rect_ = rect;
    parentOffset_ = parentOffset;
    parentScale_ = parentScale;
    mapOffset_ = offset;
    mapScale_ = scale_;
}

UiRect RectTransform::screenRect() const {
    return UiRect{mapOffset_ + rect_.min * mapScale_, mapOffset_ + rect_.max * mapScale_};
}

Vec2 RectTransform::pivotScreenPosition() const {
    return mapOffset_ + (rect_.min + pivot * rect_.size()) * mapScale_;
}

Vec2 RectTransform::ScreenToLocal(Vec2 screen) const {
    // The small floor keeps a widget scaled to 0 from dividing by zero; the result is then huge
    // but finite.
    Vec2 p = (screen - mapOffset_) / glm::max(glm::abs(mapScale_), Vec2(1e-6f));
    return p - (rect_.min + pivot * rect_.size());
}

void RectTransform::SetPivotScreenPosition(Vec2 screen) {
    // The parent's mapping is enough here: an object scales about its pivot, so its own scale does
    // not move that point. The difference is in the parent's units, which are those of
    // anchoredPosition.
    Vec2 target = (screen - parentOffset_) / glm::max(glm::abs(parentScale_), Vec2(1e-6f));
    Vec2 current = rect_.min + pivot * rect_.size();
    Vec2 move = target - current;
    anchoredPosition += move;
    // Keep the cached layout consistent until the next layout pass.
    rect_.min += move;
    rect_.max += move;
}

void Canvas::OnEnable() {
    // With no UiSystem in the world the canvas stays unregistered and is not laid out until it is
    // enabled again with one present.
    if (UiSystem* ui = GetUi(world())) {
        ui->Add(*this);
    }
}
void Canvas::OnDisable() {
    if (UiSystem* ui = GetUi(world())) {
        ui->Remove(*this);
    }
}

// --- ImGui, for drawing only -------------------------------------------------------------------

namespace {
// ImGui keeps its current context in a global, and even its allocations count into that
// context: whatever touches ImGui holds this, so a font atlas can be built on a worker.
std::mutex& ImGuiLock() {
    // One mutex for the whole process, so several worlds with a UiSystem each also take turns.
    static std::mutex m;
    return m;
}
} // namespace

// Owns one ImGui context with its fonts. The context is current only while this code is using it;
// whatever was current before is put back.
struct UiSystem::Layer {
    ImGuiContext* context = nullptr;
    UiFonts fonts;
    bool gl = false;
    // Rasterising the atlas is most of the first draw's cost and needs no GL: it
    // runs beside the scene's build and first 3D frame, and the first draw joins it.
    std::thread fontBuild;

    explicit Layer(bool withGl) : gl(withGl) {
        std::lock_guard lock(ImGuiLock());
        ImGuiContext* previous = ImGui::GetCurrentContext();
        context = ImGui::CreateContext();
        ImGui::SetCurrentContext(context);
        ImGuiIO& io = ImGui::GetIO();
        // Null names keep ImGui from writing its settings and log files.
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        LoadFonts(io);
        if (gl) {
            // Needs a current OpenGL context on the calling thread, so the system must be created
            // after the window's context.
            ImGui_ImplOpenGL3_Init("#version 330 core");
            // The worker waits on the lock until this constructor lets go of it. It captures only
            // the atlas pointer, which the context owns, and the destructor joins the thread
            // before destroying that context.
            fontBuild = std::thread([atlas = io.Fonts] {
                std::lock_guard buildLock(ImGuiLock());
                BuildAtlas(*atlas);
            });
        } else {
            // With no back-end there is nothing to run beside, so the atlas is built at once,
            // under the lock already held.
            BuildAtlas(*io.Fonts);
        }
        ImGui::SetCurrentContext(previous);
    }
    ~Layer() {
        // Must come before the lock is taken: the worker needs the same lock, so joining it while
        // holding the lock would never return.
        WaitForFonts();
        std::lock_guard lock(ImGuiLock());
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(context);
        if (gl) {
            // The back-end keeps its state in the current context, so it has to shut down while
            // that context is current and still alive.
            ImGui_ImplOpenGL3_Shutdown();
        }
        ImGui::DestroyContext(context);
        // A context that was current before but has just been destroyed must not be restored.
        ImGui::SetCurrentContext(previous == context ? nullptr : previous);
    }
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    void WaitForFonts() {
        if (fontBuild.joinable()) {
            fontBuild.join();
        }
    }

    // The RGBA form is the one the GL back-end uploads; asked for now, it is kept.
    static void BuildAtlas(ImFontAtlas& atlas) {
        unsigned char* pixels = nullptr;
        int w = 0;
        int h = 0;
        atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
    }

    void LoadFonts(ImGuiIO& io) {
        // Pairs of first and last code point, ended by 0. Static because ImGui keeps the pointer
        // and reads it when the atlas is built, after this function has returned.
        static const ImWchar ranges[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0x2010, 0x2027, 0};
        const char* regular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        const char* bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
        auto add = [&](const char* path, float size, std::vector<std::pair<float, ImFont*>>& out) {
            // A missing file is skipped quietly so that the fallback below can take over; ImGui
            // asserts on a font file it cannot open.
            if (!std::filesystem::exists(path)) {
                return;
            }
            ImFontConfig cfg;
            // Sizes 18 and 30 are sampled twice across for smoother placement; 52 and 90 are not,
            // which keeps the atlas smaller.
            cfg.OversampleH = size > 40 ? 1 : 2;
            cfg.OversampleV = 1;
            if (ImFont* f = io.Fonts->AddFontFromFileTTF(path, size, &cfg, ranges)) {
                out.emplace_back(size, f);
            }
        };
        for (float s : {18.f, 30.f, 52.f}) {
            add(regular, s, fonts.regular);
        }
        for (float s : {18.f, 30.f, 52.f, 90.f}) {
            add(bold, s, fonts.bold);
        }
        // Only the regular list is sure to get an entry. The bold list stays empty when its file
        // is missing.
        if (fonts.regular.empty()) {
            log::Warning("ui: DejaVu fonts not found (fonts-dejavu-core); using the built-in font");
            fonts.regular.emplace_back(13.f, io.Fonts->AddFontDefault());
        }
    }
};

// --- UiSystem ------------------------------------------------------------------------------------

void UiSystem::Add(Canvas& c) {
    // A canvas listed twice would have its graphics laid out and drawn twice.
    if (std::find(canvases_.begin(), canvases_.end(), &c) == canvases_.end()) {
        canvases_.push_back(&c);
    }
}
void UiSystem::Remove(Canvas& c) {
    // Removing a canvas that is not listed changes nothing.
    canvases_.erase(std::remove(canvases_.begin(), canvases_.end(), &c), canvases_.end());
}

Vec2 UiSystem::screenSize() const {
    // Without a renderer the reference size is used, so a screen canvas with default settings gets
    // a scale of exactly 1.
    if (Renderer* r = GetRenderer(world_)) {
        return r->screenSize();
    }
    return Vec2(1280, 720);
}

InputField* UiSystem::focused() const {
    Object* o = focused_.get();
    return o != nullptr ? dynamic_cast<InputField*>(o) : nullptr;
}

void UiSystem::Focus(InputField* field) {
    focused_ = Handle<Object>(field);
}

// The state handed down the tree. Each node changes its own copy, so nothing it sets reaches its
// siblings. offset and scale map canvas units to screen pixels.
struct UiSystem::Visit {
    UiRect rootRect;
    Vec2 offset{0};
    Vec2 scale{1};
    float alpha = 1;
    bool blocks = true;
    bool interactable = true;
    bool clipped = false;
    UiRect clip;
    Handle<Camera> camera;
};

struct UiSystem::LayoutEntry {
    Canvas* canvas;
    Visit visit;
    float depth;
};

UiSystem::UiSystem(World& world, UiOptions options) : world_(world), options_(options) {
    // Mode None makes no layer, so ImGui is not touched at all and Render returns early.
    if (options_.draw != UiDrawMode::None) {
        layer_ = std::make_unique<Layer>(options_.draw == UiDrawMode::Gl);
    }
}

// Defined here because Layer is only a forward declaration in the header, and unique_ptr needs the
// full type to delete it.
UiSystem::~UiSystem() = default;

namespace {

// A canvas inside another is already visited as part of the outer tree; starting a second walk at
// it would list its graphics twice. The search begins at the parent so that a canvas does not find
// itself.
bool IsTopLevel(const Canvas& c) {
    for (const GameObject* o = c.gameObject().parent(); o != nullptr; o = o->parent()) {
        if (o->GetComponent<Canvas>() != nullptr) {
            return false;
        }
    }
    return true;
}

UiRect Intersect(const UiRect& a, const UiRect& b) {
    UiRect r{glm::max(a.min, b.min), glm::min(a.max, b.max)};
    // Rectangles that do not overlap collapse to zero size instead of turning inside out: 0 to 10
    // and 20 to 30 give min 20 and max 10, and max is then raised to 20.
    r.max = glm::max(r.max, r.min);
    return r;
}

} // namespace

void UiSystem::Layout() {
    items_.clear();
    Vec2 screen = screenSize();
    Renderer* renderer = GetRenderer(world_);
    using Entry = LayoutEntry;
    std::vector<Entry>& entries = layoutEntries_;
    entries.clear();
    for (Canvas* c : canvases_) {
        if (!IsTopLevel(*c) || !c->isActiveAndEnabled()) {
            continue;
        }
        Visit v;
        RectTransform* rt = c->GetComponent<RectTransform>();
        if (c->renderMode == RenderMode::ScreenSpace) {
            Vec2 ref = glm::max(c->referenceResolution, Vec2(1));
            float m = std::clamp(c->matchWidthOrHeight, 0.f, 1.f);
            // Blends the two ratios by their logarithms, so twice as wide and half as high cancel
            // out. A 2560 x 720 window has ratios 2 and 1, and a match of 0.5 gives 1.414, hence a
            // canvas of about 1810 x 509 units. The lower limit of 1 keeps the logarithms finite.
            float s = std::exp((1 - m) * std::log(std::max(screen.x, 1.f) / ref.x) +
                               m * std::log(std::max(screen.y, 1.f) / ref.y));
            Vec2 size = screen / s;
            c->SetLayoutResult(s, size, true, 0);
            v.rootRect = UiRect{Vec2(0), size};
            v.scale = Vec2(s);
            entries.push_back(Entry{c, v, 0});
            continue;
        }
        Camera* cam = c->worldCamera.get();
        if (cam == nullptr && renderer != nullptr) {
            cam = renderer->mainCamera();
        }
        Vec2 size = rt != nullptr ? rt->sizeDelta : Vec2(100);
        Vec2 pivot = rt != nullptr ? rt->pivot : Vec2(0.5f);
        if (cam == nullptr) {
            // The result is still written, so the canvas reports itself as not visible instead of
            // keeping values from an earlier layout.
            c->SetLayoutResult(0, size, false, 0);
            continue;
        }
        Vec3 p = cam->WorldToScreenPoint(c->transform().position());
        bool visible = p.z > cam->nearClip;
        float ppu = 0;
        float h = cam->pixelRect().w;
        if (cam->orthographic) {
            ppu = h / (2 * std::max(cam->orthographicSize, 1e-3f));
        } else {
            // At distance d the view is 2 * d * tan(fov / 2) world units high. With h 720, a field
            // of view of 90 degrees and d 10 that is 20 units, so 36 pixels per world unit, or
            // 0.36 per canvas unit at worldScale 0.01. The floor on the distance avoids dividing
            // by zero.
            ppu = h / (2 * std::tan(glm::radians(cam->fieldOfView) * 0.5f) * std::max(p.z, 1e-3f));
        }
        float s = c->worldScale * ppu * std::abs(c->transform().lossyScale().x);
        c->SetLayoutResult(s, size, visible, p.z);
        if (!visible) {
            continue;
        }
        // The canvas's own origin is its pivot, so using the projected object position as the
        // offset puts the pivot there. A 200 x 100 canvas with a centred pivot runs from (-100,
        // -50) to (100, 50).
        v.rootRect = UiRect{-pivot * size, (Vec2(1) - pivot) * size};
        v.offset = Vec2(p);
        v.scale = Vec2(s);
        v.camera = Handle<Camera>(cam);
        entries.push_back(Entry{c, v, p.z});
    }
    // World canvases below the screen ones, far before near; then screen canvases by order.
    // The instance id makes the order total, so an unstable sort (no buffer) is enough.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        bool wa = a.canvas->renderMode == RenderMode::WorldSpace;
        bool wb = b.canvas->renderMode == RenderMode::WorldSpace;
        if (wa != wb) {
            return wa;
        }
        if (wa) {
            if (a.depth != b.depth) {
                return a.depth > b.depth;
            }
        } else if (a.canvas->sortOrder != b.canvas->sortOrder) {
            return a.canvas->sortOrder < b.canvas->sortOrder;
        }
        return a.canvas->instanceId() < b.canvas->instanceId();
    });
    for (const Entry& e : entries) {
        VisitNode(e.canvas->gameObject(), e.visit.rootRect, e.visit, true);
    }
}

// Visits an object, then its children, adding graphics to items_ in drawing order. Rectangles stay
// in unscaled canvas units and scale lives only in the mapping, so a scaled parent does not change
// how its children's anchors resolve.
void UiSystem::VisitNode(GameObject& o, const UiRect& parent, const Visit& v, bool root) {
    if (!o.activeInHierarchy()) {
        return;
    }
    RectTransform* rt = o.GetComponent<RectTransform>();
    // The root uses the rectangle Layout worked out. An object without a RectTransform passes its
    // parent's rectangle on to its children.
    UiRect r = root ? v.rootRect : (rt != nullptr ? rt->Compute(parent) : parent);
    Vec2 k = rt != nullptr ? rt->scale : Vec2(1);
    const Button* button = o.GetComponent<Button>();
    bool pressed = button != nullptr && button->isActiveAndEnabled() && button->pressed();
    if (pressed) {
        // Goes into the mapping, so the label and icon shrink together with the held button.
        k *= button->pressedScale;
    }
    Vec2 offset = v.offset;
    Vec2 scale = v.scale;
    if (k != Vec2(1)) {
        Vec2 pivotPoint = r.min + (rt != nullptr ? rt->pivot : Vec2(0.5f)) * r.size();
        // Shifts the offset so that the pivot keeps its pixel. With pivot 100, scale 2, offset 0
        // and k 0.9 the pivot is at 200; the new offset is 20 and the new scale 1.8, and 20 + 180
        // is 200 again.
        offset = offset + pivotPoint * scale - pivotPoint * scale * k;
        scale = scale * k;
    }
    if (rt != nullptr) {
        rt->SetLayout(r, v.offset, v.scale, offset, scale);
    }
    Visit next = v;
    next.offset = offset;
    next.scale = scale;
    if (const CanvasGroup* g = o.GetComponent<CanvasGroup>(); g != nullptr && g->enabled()) {
        // Opacity multiplies down the tree: 0.5 inside 0.5 gives 0.25. The two switches can only
        // be turned off on the way down, unless a group ignores its parents and starts afresh.
        next.alpha = (g->ignoreParentGroups ? 1.f : v.alpha) * std::clamp(g->alpha, 0.f, 1.f);
        next.blocks = (g->ignoreParentGroups || v.blocks) && g->blocksRaycasts;
        next.interactable = (g->ignoreParentGroups || v.interactable) && g->interactable;
    }
    UiRect screen{offset + r.min * scale, offset + r.max * scale};
    for (const auto& c : o.components()) {
        if (c->destroyed() || !c->enabled()) {
            continue;
        }
        if (const auto* g = dynamic_cast<const Graphic*>(c.get())) {
            UiDrawItem item;
            item.graphic = g;
            item.screen = screen;
            item.scale = scale.y;
            item.alpha = next.alpha;
            item.blocks = next.blocks;
            item.interactable = next.interactable;
            // Uses the clip from above, not the one set below: a mask cuts its children but not
            // the graphics on its own object.
            item.clipped = v.clipped;
            item.clip = v.clip;
            item.pressed = pressed;
            item.camera = v.camera;
            items_.push_back(item);
        }
    }
    if (const RectMask* m = o.GetComponent<RectMask>(); m != nullptr && m->enabled()) {
        // Nested masks leave only their common area, so an inner mask cannot show more than the
        // outer one allows.
        next.clip = next.clipped ? Intersect(next.clip, screen) : screen;
        next.clipped = true;
    }
    // By index over the live list: nothing re-parents during the walk, and a copy per node
    // was an allocation per node per frame.
    for (size_t i = 0; i < o.children().size(); ++i) {
        VisitNode(*o.children()[i], r, next, false);
    }
}

const Graphic* UiSystem::Raycast(Vec2 p) const {
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        const UiDrawItem& item = *it;
        if (!item.graphic->raycastTarget || !item.blocks) {
            continue;
        }
        if ((item.clipped && !item.clip.Contains(p)) || !item.screen.Contains(p)) {
            continue;
        }
        // The list dates from the last layout, so an object hidden by a handler since then has to
        // be skipped here.
        if (item.graphic->destroyed() || !item.graphic->gameObject().activeInHierarchy()) {
            continue;
        }
        bool vetoed = false;
        // Every enabled filter on the graphic's own object has to accept the point; filters on its
        // parents are not asked. After a veto the search goes on with the graphics underneath.
        for (const auto& c : item.graphic->gameObject().components()) {
            if (const auto* f = dynamic_cast<const HitTestFilter*>(c.get());
                f != nullptr && c->enabled() && !c->destroyed() && !f->IsHitValid(p)) {
                vetoed = true;
                break;
            }
        }
        if (!vetoed) {
            return item.graphic;
        }
    }
    return nullptr;
}

namespace {

template <typename H> bool HasHandler(const GameObject& o) {
    for (const auto& c : o.components()) {
        if (!c->destroyed() && c->enabled() && dynamic_cast<H*>(c.get()) != nullptr) {
            return true;
        }
    }
    return false;
}

// The first object from the hit graphic up to its canvas that handles H.
template <typename H> GameObject* FindHandler(const Graphic& hit) {
    for (GameObject* o = &hit.gameObject(); o != nullptr; o = o->parent()) {
        if (HasHandler<H>(*o)) {
            return o;
        }
        // Tested after the handler check, so the canvas object itself can still handle the event
        // but nothing above it can.
        if (o->GetComponent<Canvas>() != nullptr) {
            break;
        }
    }
    return nullptr;
}

template <typename H, typename F> void SendTo(GameObject* o, F&& fn) {
    if (o == nullptr || !o->activeInHierarchy()) {
        return;
    }
    // Collect first: a handler may add or remove components.
    std::vector<Handle<Component>> targets;
    for (const auto& c : o->components()) {
        if (!c->destroyed() && c->enabled() && dynamic_cast<H*>(c.get()) != nullptr) {
            targets.emplace_back(c.get());
        }
    }
    for (auto& h : targets) {
        Component* c = h.get();
        // Checked again just before each call, because an earlier handler may have destroyed or
        // disabled this one.
        if (c != nullptr && c->isActiveAndEnabled()) {
            fn(*dynamic_cast<H*>(c));
        }
    }
}

} // namespace

void UiSystem::PointerDown(const PointerSample& s) {
    // A second down for a pointer still pressed (a lost up) replaces the old press.
    std::erase_if(presses_, [&](const Press& p) { return p.id == s.id; });
    const Graphic* hit = Raycast(s.position);
    InputField* field = focused();
    // Pressing anything but the focused field ends its edit, before the press reaches its own
    // handlers.
    if (field != nullptr && (hit == nullptr || &hit->gameObject() != &field->gameObject())) {
        field->EndEdit();
    }
    Press p;
    p.id = s.id;
    p.pressPosition = s.position;
    p.last = s.position;
    if (hit != nullptr) {
        for (const UiDrawItem& item : items_) {
            if (item.graphic == hit) {
                p.camera = item.camera;
                break;
            }
        }
        // Down, up, click and drag each look for their own handler. A pressed child can take the
        // click while a parent further up takes the drag.
        GameObject* down = FindHandler<PointerDownHandler>(*hit);
        GameObject* up = FindHandler<PointerUpHandler>(*hit);
        // The press belongs to the nearer of the two (they are usually the same object).
        if (down == nullptr || (up != nullptr && up->IsChildOf(*down))) {
            down = up;
        }
        p.down = Handle<GameObject>(down);
        p.click = Handle<GameObject>(FindHandler<PointerClickHandler>(*hit));
        p.drag = Handle<GameObject>(FindHandler<DragHandler>(*hit));
    }
    // Stored even when nothing was hit. Later samples with this id then find a press with empty
    // handles, and SendTo ignores them.
    presses_.push_back(p);
    PointerEvent e;
    e.pointerId = s.id;
    e.position = s.position;
    e.pressPosition = s.position;
    e.camera = p.camera;
    SendTo<PointerDownHandler>(p.down.get(), [&](PointerDownHandler& h) { h.OnPointerDown(e); });
}

void UiSystem::PointerMove(const PointerSample& s) {
    auto it = std::find_if(presses_.begin(), presses_.end(), [&](const Press& p) { return p.id == s.id; });
    if (it == presses_.end()) {
        return;
    }
    PointerEvent e;
    e.pointerId = s.id;
    e.position = s.position;
    e.delta = s.position - it->last;
    e.pressPosition = it->pressPosition;
    e.camera = it->camera;
    // Updated before the zero check and the handlers, so each delta covers just the movement since
    // the previous sample of this press.
    it->last = s.position;
    if (e.delta == Vec2(0)) {
        return;
    }
    GameObject* drag = it->drag.get();
    SendTo<DragHandler>(drag, [&](DragHandler& h) { h.OnDrag(e); });
}

void UiSystem::PointerUp(const PointerSample& s) {
    auto it = std::find_if(presses_.begin(), presses_.end(), [&](const Press& p) { return p.id == s.id; });
    if (it == presses_.end()) {
        return;
    }
    // Copied and removed before any handler runs, so the press is already over for them and
    // changes to the list cannot affect the rest of this function.
    Press p = *it;
    presses_.erase(it);
    PointerEvent e;
    e.pointerId = s.id;
    e.position = s.position;
    e.delta = s.position - p.last;
    e.pressPosition = p.pressPosition;
    e.camera = p.camera;
    // Movement that arrives with the release is still sent as a drag, so a dragged widget ends at
    // the release point.
    if (e.delta != Vec2(0)) {
        SendTo<DragHandler>(p.drag.get(), [&](DragHandler& h) { h.OnDrag(e); });
    }
    SendTo<PointerUpHandler>(p.down.get(), [&](PointerUpHandler& h) { h.OnPointerUp(e); });
    // The distance counts from the press, not the path taken: pressed at x 100, a release at 108
    // clicks and one at 115 does not. The click goes to the object found at the press, provided
    // the up handlers have not hidden it.
    if (e.IsTap()) {
        SendTo<PointerClickHandler>(p.click.get(), [&](PointerClickHandler& h) { h.OnPointerClick(e); });
    }
}

void UiSystem::Keyboard() {
    InputSystem* input = GetInput(world_);
    InputField* field = focused();
    if (input == nullptr || field == nullptr) {
        return;
    }
    // A hidden field loses the focus without EndEdit being called, and this frame's typing is
    // dropped.
    if (!field->gameObject().activeInHierarchy()) {
        Focus(nullptr);
        return;
    }
    // Text goes in before Enter or Escape is looked at, so characters typed in the same frame
    // belong to the finished edit.
    if (!input->inputString().empty()) {
        field->Type(input->inputString());
    }
    if (input->GetKeyDown(Key::Backspace)) {
        field->Backspace();
    }
    if (input->GetKeyDown(Key::Enter) || input->GetKeyDown(Key::Escape)) {
        field->EndEdit();
    }
}

void UiSystem::Input() {
    Layout();
    InputSystem* input = GetInput(world_);
    if (input == nullptr) {
        return;
    }
    // With ignorePointers the loop gets an empty list, but the layout above and the keyboard below
    // still run.
    for (const PointerSample& s : ignorePointers ? std::vector<PointerSample>{} : input->pointerEvents()) {
        switch (s.phase) {
        case PointerPhase::Down:
            PointerDown(s);
            Layout(); // handlers may have shown or hidden widgets
            break;
        case PointerPhase::Move:
            // Drags go to the object chosen at the press, so no fresh layout is needed to find a
            // target.
            PointerMove(s);
            break;
        case PointerPhase::Up:
            PointerUp(s);
            Layout();
            break;
        }
    }
    // Comes last, so a focus change made by this frame's pointer events decides which field gets
    // this frame's text.
    Keyboard();
}

void UiSystem::Render() {
    if (!layer_) {
        return;
    }
    Layout();
    DrawAll();
}

void UiSystem::DrawAll() {
    // Joined before the lock is taken, as the worker needs that lock to finish. Only the first
    // draw can wait here; later the thread is no longer joinable and the call returns at once.
    layer_->WaitForFonts();
    std::lock_guard lock(ImGuiLock());
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(layer_->context);
    Vec2 screen = screenSize();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(std::max(screen.x, 1.f), std::max(screen.y, 1.f));
    io.DisplayFramebufferScale = ImVec2(1, 1);
    // ImGui requires a time step above zero, so a frame with no elapsed time gets a tiny one.
    io.DeltaTime = std::max(static_cast<float>(world_.time().unscaledDeltaTime), 1e-4f);
    if (layer_->gl) {
        // The back-end's part of the new frame goes first, since it creates the GL objects that
        // drawing needs.
        ImGui_ImplOpenGL3_NewFrame();
    }
    ImGui::NewFrame();
    {
        // The background list needs no ImGui window. The enclosing block ends the painter's life
        // before ImGui::Render closes the draw lists.
        UiPainter painter(ImGui::GetBackgroundDrawList(), screen.y, layer_->fonts, world_.time().unscaledTime);
        for (const UiDrawItem& item : items_) {
            // The clip is pushed and popped for each item, so one graphic's clip does not carry
            // over to the next.
            if (item.clipped) {
                painter.PushClip(item.clip);
            }
            item.graphic->Draw(painter, item);
            if (item.clipped) {
                painter.PopClip();
            }
        }
    }
    ImGui::Render();
    drawCalls_ = 0;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; i < data->CmdListsCount; ++i) {
        for (const ImDrawCmd& cmd : data->CmdLists[i]->CmdBuffer) {
            // Callbacks and commands without elements draw nothing and are left out. The count is
            // also made in CpuOnly mode, where nothing is submitted.
            drawCalls_ += cmd.UserCallback == nullptr && cmd.ElemCount > 0 ? 1 : 0;
        }
    }
    if (layer_->gl) {
        // The 3D view may have left another framebuffer or viewport set, so both are reset to the
        // window before drawing.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, static_cast<GLsizei>(screen.x), static_cast<GLsizei>(screen.y));
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    }
    // If this layer's context was already current on entry, none is left current afterwards.
    ImGui::SetCurrentContext(previous == layer_->context ? nullptr : previous);
}

UiSystem& InstallUi(World& world, UiOptions options) {
    // A second call returns the existing system and ignores the options passed this time.
    if (UiSystem* ui = world.GetSystem<UiSystem>()) {
        return *ui;
    }
    // Events come after input sampling in the same step, so input goes first.
    InstallInput(world);
    return world.AddSystem<UiSystem>(world, options);
}

UiSystem* GetUi(const World& world) {
    return world.GetSystem<UiSystem>();
}

} // namespace cagebreak
