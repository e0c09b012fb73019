/*
 * Gathers what each camera sees into lists of instances, batches and sprites once a frame, counts
 * the draws, and passes the lists to the GPU device when there is one. Components put themselves
 * on the renderer's lists when enabled and take themselves off when disabled. Render then works in
 * a fixed order: particles step, group pieces get their poses, cameras get their pixel rectangles,
 * the shadow pass is built, and the cameras are drawn one by one. The working lists sit in one
 * Scratch that every pass reuses, so a pass must be finished before the next is gathered. The
 * quality table, the camera's matrix and picking maths, and the particle simulation are here too.
 */
#include "platform/render/renderer.h"

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/render/camera.h"
#include "platform/render/effects.h"
#include "platform/render/gl_device.h"
#include "platform/render/mesh_group.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/window.h"

#include <glm/gtc/matrix_transform.hpp>
#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace cagebreak {

// --- Quality -----------------------------------------------------------------------------

int ClampQualityLevel(int level) {
    // With six levels, -3 becomes 0 and 9 becomes 5. QualityForLevel indexes its table with the
    // result, so the range here must match the table's size.
    return std::clamp(level, 0, kQualityLevelCount - 1);
}

// Looks for known driver names anywhere in the string, ignoring case, because drivers add versions
// and hardware details around the name. The names in the list must be lower case, since they are
// compared with a lowercased copy.
bool IsSoftwareRasteriser(std::string_view glRenderer) {
    std::string name(glRenderer);
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    for (std::string_view cpu : {"llvmpipe", "softpipe", "swiftshader", "swrast", "software rasterizer",
                                 "software renderer", "gdi generic", "microsoft basic render"}) {
        if (name.find(cpu) != std::string::npos) {
            return true;
        }
    }
    return false;
}

int DefaultQualityLevel(std::string_view glRenderer) {
    return IsSoftwareRasteriser(glRenderer) ? kSoftwareQualityLevel : kDefaultQualityLevel;
}

// Rows are found by position, so row n must be the one whose first column is n. A request for
// level 7 is clamped and gets the "Ultra" row.
QualitySettings QualityForLevel(int level) {
    // level, name, shadow map, PCF radius, MSAA, render scale, particle density, sprites
    static const std::array<QualitySettings, kQualityLevelCount> table = {{
        {0, "Lowest", 0, 0, 0, 0.5f, 0.25f, 600},
        {1, "Low", 512, 0, 0, 0.75f, 0.5f, 1200},
        {2, "Medium", 1024, 1, 0, 1.0f, 0.75f, 2000},
        {3, "Good", 1024, 1, 2, 1.0f, 1.0f, 3000},
        {4, "High", 2048, 1, 4, 1.0f, 1.0f, 4096},
        {5, "Ultra", 4096, 2, 8, 1.0f, 1.0f, 8192},
    }};
    return table[static_cast<size_t>(ClampQualityLevel(level))];
}

// --- Registration helpers ----------------------------------------------------------------

namespace {

// Appends the item and stores its slot in registryIndex, which also serves as the "is registered"
// flag: -1 means not listed, and a second add does nothing. The slot lets RemoveFrom work without
// a search.
template <typename T, typename A> void AddTo(std::vector<T*, A>& list, T& item) {
    if (item.registryIndex >= 0) {
        return;
    }
    item.registryIndex = static_cast<int>(list.size());
    list.push_back(&item);
}

// Fills the gap with the last item instead of shifting the rest. Removing slot 1 of A B C D leaves
// A D C, and D's index becomes 1. The list's order therefore changes, and code that needs a stable
// order must sort by instance id.
template <typename T, typename A> void RemoveFrom(std::vector<T*, A>& list, T& item) {
    int i = item.registryIndex;
    // Checking that the slot really holds this item makes a repeated removal, or one on a list it
    // is not in, do nothing.
    if (i < 0 || static_cast<size_t>(i) >= list.size() || list[static_cast<size_t>(i)] != &item) {
        return;
    }
    list[static_cast<size_t>(i)] = list.back();
    list[static_cast<size_t>(i)]->registryIndex = i;
    list.pop_back();
    // Must come after the moved item's index is written: when the item is itself the last one,
    // that write puts i back into it.
    item.registryIndex = -1;
}

// Keeps the order of adding and searches the whole list for a duplicate, which suits the short
// list of cameras. These items carry no registryIndex.
template <typename T, typename A> void AddOrdered(std::vector<T*, A>& list, T& item) {
    if (std::find(list.begin(), list.end(), &item) == list.end()) {
        list.push_back(&item);
    }
}

template <typename T, typename A> void RemoveOrdered(std::vector<T*, A>& list, T& item) {
    list.erase(std::remove(list.begin(), list.end(), &item), list.end());
}

// A point p is on the inner side when dot(n, p) + d is not negative. With n of unit length, that
// sum is the distance to the plane in world units.
struct Plane {
    Vec3 n;
    float d;
};
using Frustum = std::array<Plane, 6>;

// Takes the six planes straight from a view-projection matrix. A point is inside when -w <= x <=
// w, and likewise for y and z, so each plane is the matrix's last row plus or minus another row.
// glm indexes by column first, hence the helper that reads a row.
Frustum FrustumOf(const Mat4& m) {
    auto row = [&](int i) { return Vec4(m[0][i], m[1][i], m[2][i], m[3][i]); };
    Vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    const Vec4 raw[6] = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2};
    Frustum f;
    for (int i = 0; i < 6; ++i) {
        Vec3 n(raw[i]);
        float len = glm::length(n);
        // Dividing d by the same length as n leaves the plane where it is but turns the result
        // into a distance, which the box and sphere tests compare with sizes.
        f[static_cast<size_t>(i)] = Plane{n / len, raw[i].w / len};
    }
    return f;
}

// Rejects a box only when it lies wholly behind one plane. A box outside near a corner of the
// frustum can still pass, which costs a draw but hides nothing.
bool Intersects(const Frustum& f, const Bounds& b) {
    Vec3 c = b.center();
    Vec3 e = b.extents();
    for (const Plane& p : f) {
        // The box's half size measured along the normal. For n = (1, 0, 0) and extents (2, 1, 1)
        // it is 2, so a box whose centre is 3 behind the plane is out and one 1 behind stays.
        float r = glm::dot(glm::abs(p.n), e);
        if (glm::dot(p.n, c) + p.d < -r) {
            return false;
        }
    }
    return true;
}

bool Intersects(const Frustum& f, Vec3 c, float radius) {
    for (const Plane& p : f) {
        if (glm::dot(p.n, c) + p.d < -radius) {
            return false;
        }
    }
    return true;
}

// Packs a material and pose into the layout of render::Instance. The component order must match
// the field comments there, as flags and kinds travel as plain floats.
render::Instance MakeInstance(const Mat4& model, const Material& m) {
    render::Instance i;
    i.SetModel(model);
    i.color = Vec4(m.baseColor.r, m.baseColor.g, m.baseColor.b, m.baseColor.a);
    // The emissive alpha is an intensity and is multiplied in here, which frees w for the pattern
    // scale: (1, 0.5, 0) with alpha 2 is stored as (2, 1, 0).
    i.emissive =
        Vec4(m.emissive.r * m.emissive.a, m.emissive.g * m.emissive.a, m.emissive.b * m.emissive.a, m.patternScale);
    i.pattern = Vec4(m.patternColor.r, m.patternColor.g, m.patternColor.b, m.patternColor.a);
    i.params = Vec4(static_cast<float>(m.pattern), std::clamp(m.smoothness, 0.f, 1.f), m.unlit ? 1.f : 0.f,
                    m.patternInObjectSpace ? 1.f : 0.f);
    return i;
}

// A mesh renderer that passed culling, with the pose used for the test so it is not computed
// again. The distance is measured along the camera's forward axis; shadow casters leave it at 0.
struct Visible {
    const MeshRenderer* renderer;
    Mat4 model;
    float distance;
};

// Groups renderers by mesh into instanced batches (input sorted by mesh id).
void BuildBatches(pool::Vector<Visible>& items, pool::Vector<render::Instance>& instances,
                  pool::Vector<render::Batch>& batches) {
    // Brings equal meshes together so that each mesh needs one batch. The instance id breaks ties,
    // so the order does not depend on the registration list, which removals shuffle.
    std::sort(items.begin(), items.end(), [](const Visible& a, const Visible& b) {
        uint64_t ia = a.renderer->mesh->id();
        uint64_t ib = b.renderer->mesh->id();
        if (ia != ib) {
            return ia < ib;
        }
        return a.renderer->instanceId() < b.renderer->instanceId();
    });
    for (const Visible& v : items) {
        // A change of mesh opens a batch that starts at the next free instance. Meshes A A B B B
        // on empty lists give A with first 0 and count 2, then B with first 2 and count 3.
        if (batches.empty() || batches.back().mesh != v.renderer->mesh) {
            batches.push_back(render::Batch{v.renderer->mesh, instances.size(), 0});
        }
        instances.push_back(MakeInstance(v.model, v.renderer->material));
        ++batches.back().count;
    }
}

// A group's piece this frame: its renderer when the group draws it, its pose and box.
struct GroupPiece {
    // Null when the group does not draw the piece this frame; the pose and box then hold no usable
    // values and must not be read.
    const MeshRenderer* renderer = nullptr;
    Mat4 model{0};
    Bounds bounds;
};

// A group's pieces in the frame's list, gathered once for every pass.
struct GroupFrame {
    // A slice of the frame's piece list. It includes the pieces not drawn, so that position k in
    // the slice stays piece k of the merged mesh.
    const MeshGroup* group;
    size_t first;
    size_t count;
};

// Marks the pieces a pass draws (`take` decides, for the group's pieces only) and lists
// the groups with any.
template <typename Take>
void PickPieces(const pool::Vector<GroupFrame>& groups, const pool::Vector<GroupPiece>& pieces,
                pool::Vector<uint8_t>& drawn, pool::Vector<const GroupFrame*>& picked, Take take) {
    // One flag per entry of `pieces`, reset because the shadow pass and every camera share this
    // list.
    drawn.assign(pieces.size(), 0);
    picked.clear();
    for (const GroupFrame& g : groups) {
        bool any = false;
        for (size_t i = g.first; i < g.first + g.count; ++i) {
            // The null test comes first because `take` reads the renderer. `take` runs once for
            // each remaining piece, even after one was accepted, and the callers count their
            // statistics in it.
            if (pieces[i].renderer != nullptr && take(pieces[i])) {
                drawn[i] = 1;
                any = true;
            }
        }
        if (any) {
            // Points into `groups`, so that list must not grow while the picked ones are in use.
            // Render fills it before the first pass.
            picked.push_back(&g);
        }
    }
}

// Carries the sort key beside the sprite; the key is dropped when the sorted sprites are copied
// into the pass.
struct SortedSprite {
    float distance;
    render::SpriteInstance s;
};

// Empties `x` to its defaults but keeps the storage of the lists named.
template <typename T, typename... Lists> void ResetKeeping(T& x, Lists T::*... lists) {
    // The lists are moved out before the reset, as assigning T{} would replace their storage.
    // Every other field returns to its default. A list added to a pass must be named by the
    // callers too, or it loses its room each time.
    auto kept = std::make_tuple(std::move(x.*lists)...);
    x = T{};
    std::apply([&](auto&... v) { ((v.clear()), ...); }, kept);
    std::apply([&](auto&... v) { ((x.*lists = std::move(v)), ...); }, kept);
}

// Appends one instance per piece of each group (a zero matrix for a piece the pass does
// not draw), batched by merged mesh.
void BuildGroupBatches(pool::Vector<const GroupFrame*>& items, const pool::Vector<GroupPiece>& pieces,
                       const pool::Vector<uint8_t>& drawn, pool::Vector<render::Instance>& instances,
                       pool::Vector<render::Batch>& batches) {
    std::sort(items.begin(), items.end(), [](const GroupFrame* a, const GroupFrame* b) {
        uint64_t ia = a->group->mesh()->id();
        uint64_t ib = b->group->mesh()->id();
        if (ia != ib) {
            return ia < ib;
        }
        return a->group->instanceId() < b->group->instanceId();
    });
    // A default Instance has an identity pose, so the zero matrix has to be set explicitly for the
    // piece to collapse.
    render::Instance hidden;
    hidden.SetModel(Mat4(0));
    for (const GroupFrame* g : items) {
        const MeshPtr& mesh = g->group->mesh();
        if (batches.empty() || batches.back().mesh != mesh) {
            // The batch's count is in copies of the merged mesh, not in instances. Two groups of
            // the same three-piece mesh append six instances and give count 2 with pieces 3.
            batches.push_back(render::Batch{mesh, instances.size(), 0, mesh->pieceCount()});
        }
        // Undrawn pieces still push an instance. Leaving one out would shift every later piece of
        // the batch onto the wrong pose and material.
        for (size_t i = g->first; i < g->first + g->count; ++i) {
            instances.push_back(drawn[i] != 0 ? MakeInstance(pieces[i].model, pieces[i].renderer->material) : hidden);
        }
        ++batches.back().count;
    }
}

} // namespace

// --- Renderer -------------------------------------------------------------------------------

struct Renderer::Frame {
    // What the passes of one frame share. Render refills it before any camera is gathered.
    render::ShadowPass shadow;
    render::Lighting lighting;
    Camera* main = nullptr;
    pool::Vector<GroupFrame> groups;
    pool::Vector<GroupPiece> pieces;
};

// Working lists that keep their storage between frames. There is a single CameraPass, overwritten
// by each camera in turn, and `drawn` and `picked` serve the shadow pass as well as the cameras.
struct Renderer::Scratch {
    Frame frame;
    pool::Vector<Camera*> order;
    pool::Vector<Visible> casters;
    pool::Vector<Visible> opaque;
    pool::Vector<Visible> transparent;
    pool::Vector<uint8_t> drawn;
    pool::Vector<const GroupFrame*> picked;
    pool::Vector<SortedSprite> alpha;
    render::CameraPass pass;
};

// A null renderer has neither window nor device and takes its screen size from the options, at
// least 1 by 1. With a window the drawable size replaces that.
Renderer::Renderer(World& world, RendererOptions options)
    : world_(world), window_(options.null ? nullptr : options.window),
      screenSize_(static_cast<float>(std::max(options.width, 1)), static_cast<float>(std::max(options.height, 1))) {
    if (window_ != nullptr) {
        gl_ = std::make_unique<GlDevice>();
        screenSize_ = window_->drawableSize();
    } else if (!options.null) {
        log::Warning("renderer: no window given; using the null renderer");
    }
    std::string device = window_ != nullptr ? window_->glRenderer() : "";
    // A level given in the options wins over the one derived from the device string, even on a
    // software rasteriser.
    quality_ = QualityForLevel(options.qualityLevel.value_or(DefaultQualityLevel(device)));
    if (!options.qualityLevel && IsSoftwareRasteriser(device)) {
        log::Info("renderer: " + device + " draws on the CPU, so quality " + std::to_string(quality_.level) + " (" +
                  quality_.name + ") is the default here; the settings can still choose any level");
    }
}

// The scene's renderers register as its objects wake, after the build: its first frame
// sizes the lists.
void Renderer::SceneBuilt(int /*sceneIndex*/) {
    // Sets a flag and leaves the sizing to the next Render, which has the scratch lists to size.
    sizeLists_ = true;
}

// A match spawns shots, wrecks and effects on top of what its scene built. The frame's
// lists get room at its first frame rather than growing at a busy moment of play: the
// mesh lists for twice the scene's renderers, the sprite lists for the sprite budget.
void Renderer::SizeLists() {
    sizeLists_ = false;
    size_t pieces = 0;
    for (const MeshGroup* g : groups_) {
        pieces += g->pieceCount();
    }
    // Pieces are added on top of the renderers because a group pushes an instance for each piece
    // even when that piece is drawn on its own. With 100 renderers, 60 of them in groups, the
    // lists get room for 2 * (100 + 60) = 320.
    const size_t meshes = 2 * (meshRenderers_.size() + pieces);
    // A negative budget would turn into a huge size_t without the floor at 0.
    const auto sprites = static_cast<size_t>(std::max(quality_.maxSprites, 0));
    Scratch& sc = *scratch_;
    for (auto* list : {&sc.casters, &sc.opaque, &sc.transparent}) {
        list->reserve(meshes);
    }
    for (auto* list : {&sc.pass.instances, &sc.frame.shadow.instances}) {
        list->reserve(meshes);
    }
    for (auto* list : {&sc.pass.opaque, &sc.pass.transparent, &sc.frame.shadow.batches}) {
        list->reserve(meshes);
    }
    sc.frame.groups.reserve(2 * groups_.size());
    sc.picked.reserve(2 * groups_.size());
    sc.frame.pieces.reserve(2 * pieces);
    sc.drawn.reserve(2 * pieces);
    sc.alpha.reserve(sprites);
    sc.pass.alphaSprites.reserve(sprites);
    sc.pass.additiveSprites.reserve(sprites);
}

Renderer::~Renderer() {
    // Components outlive nothing here: the world frees objects before systems, but a
    // renderer removed early must not leave components pointing at it.
    for (MeshRenderer* r : meshRenderers_) {
        // Back to -1 means "not registered", so AddTo of a later renderer will accept the
        // component.
        r->registryIndex = -1;
    }
    for (SpriteRenderer* s : sprites_) {
        s->registryIndex = -1;
    }
    for (ParticleSystem* p : particleSystems_) {
        p->registryIndex = -1;
    }
    for (MeshGroup* g : groups_) {
        g->registryIndex = -1;
    }
    // Null if Render never ran, in which case there is nothing to pass on.
    if (scratch_) {
        scratch_->pass.target.reset(); // a texture of this renderer's device
        SpareScratch() = std::move(scratch_);
    }
}

// The frame lists of a renderer gone pass to the next one made on the thread (a new
// world's), so their room outlives one world, as the storage lists' blocks do.
std::unique_ptr<Renderer::Scratch>& Renderer::SpareScratch() {
    // One spare per thread, so no lock is needed. The reference lets the destructor store into it
    // and Render move out of it, which leaves it null.
    thread_local std::unique_ptr<Scratch> spare;
    return spare;
}

void Renderer::SetQualityLevel(int level) {
    // Takes effect at the next Render, which reads the shadow size, sprite budget and particle
    // density from here and gives the settings to the device.
    quality_ = QualityForLevel(level);
    log::Info(std::string("renderer: quality ") + std::to_string(quality_.level) + " (" + quality_.name + ")");
}

void Renderer::Add(MeshRenderer& r) {
    AddTo(meshRenderers_, r);
}
void Renderer::Remove(MeshRenderer& r) {
    RemoveFrom(meshRenderers_, r);
}
void Renderer::Add(MeshGroup& g) {
    AddTo(groups_, g);
}
void Renderer::Remove(MeshGroup& g) {
    RemoveFrom(groups_, g);
}
void Renderer::Add(SpriteRenderer& s) {
    AddTo(sprites_, s);
}
void Renderer::Remove(SpriteRenderer& s) {
    RemoveFrom(sprites_, s);
}
void Renderer::Add(ParticleSystem& p) {
    AddTo(particleSystems_, p);
}
void Renderer::Remove(ParticleSystem& p) {
    RemoveFrom(particleSystems_, p);
}
void Renderer::Add(Camera& c) {
    AddOrdered(cameras_, c);
}
void Renderer::Remove(Camera& c) {
    RemoveOrdered(cameras_, c);
}
void Renderer::Add(Light& l) {
    // Removing first means that adding a listed light moves it to the end, where AddOrdered would
    // leave it in its old place.
    RemoveOrdered(lights_, l);
    lights_.push_back(&l); // the most recently enabled sun wins
}
void Renderer::Remove(Light& l) {
    RemoveOrdered(lights_, l);
}

// Picks among the cameras that draw to the screen: a "MainCamera" tag beats no tag, then the lower
// depth wins, then the lower instance id. A tagged camera at depth 5 thus beats an untagged one at
// depth -1. Null when no camera draws to the screen.
Camera* Renderer::mainCamera() const {
    Camera* best = nullptr;
    for (Camera* c : cameras_) {
        if (c->targetTexture) {
            continue;
        }
        bool tagged = c->gameObject().CompareTag("MainCamera");
        if (best == nullptr) {
            best = c;
            continue;
        }
        bool bestTagged = best->gameObject().CompareTag("MainCamera");
        // When just one of the two is tagged, the tag settles it and depth is not looked at.
        if (tagged != bestTagged) {
            if (tagged) {
                best = c;
            }
            continue;
        }
        if (c->depth < best->depth || (c->depth == best->depth && c->instanceId() < best->instanceId())) {
            best = c;
        }
    }
    return best;
}

// Runs one frame. It does all its gathering and counting without a device as well, so the
// statistics can be read from a null renderer.
void Renderer::Render() {
    stats_ = RenderStats{};
    transparentOrder_.clear();
    if (window_ != nullptr) {
        screenSize_ = window_->drawableSize();
    }
    float dt = static_cast<float>(world_.time().deltaTime);
    for (size_t i = 0; i < particleSystems_.size(); ++i) {
        // Stepped once per frame and before any camera, so several cameras see the same particles
        // and none of them ages twice.
        particleSystems_[i]->Simulate(dt, quality_.particleDensity);
        stats_.particles += static_cast<int>(particleSystems_[i]->particleCount());
    }
    if (gl_) {
        gl_->BeginFrame(screenSize_, quality_);
    }

    if (!scratch_) {
        // Takes over the lists left by an earlier renderer on this thread if there are any. Later
        // code relies on scratch_ being set from here on.
        scratch_ = SpareScratch() ? std::move(SpareScratch()) : std::make_unique<Scratch>();
    }
    if (sizeLists_) {
        SizeLists();
    }
    Scratch& sc = *scratch_;
    Frame& frame = sc.frame;
    // Puts `enabled` back to false, so cameras use no shadows in a frame where the shadow block
    // below is skipped.
    ResetKeeping(frame.shadow, &render::ShadowPass::instances, &render::ShadowPass::batches);
    frame.lighting = render::Lighting{};
    frame.groups.clear();
    frame.pieces.clear();
    frame.main = mainCamera();
    frame.lighting.environment = environment_;
    if (Light* s = sun()) {
        frame.lighting.sunDirection = Normalize(s->transform().forward());
        frame.lighting.sunColor = Vec3(s->color.r, s->color.g, s->color.b) * s->intensity;
        frame.lighting.shadowStrength = s->shadows ? s->shadowStrength : 0.f;
    } else {
        // Without a sun the light is black, while the direction keeps its default of straight
        // down.
        frame.lighting.sunColor = Vec3(0);
    }

    // Group pieces: poses and boxes once for every pass. A piece the group does not draw
    // (hidden, transparent, its mesh swapped) stays null here and is drawn on its own.
    for (const MeshGroup* g : groups_) {
        // A group without a merged mesh must be left out here, because BuildGroupBatches reads the
        // mesh's id without a check.
        if (!g->mesh()) {
            continue;
        }
        // The slice's start is taken before its pieces are pushed, and one entry is pushed per
        // piece below, so each group's entries are contiguous.
        frame.groups.push_back(GroupFrame{g, frame.pieces.size(), g->pieces_.size()});
        for (size_t k = 0; k < g->pieces_.size(); ++k) {
            GroupPiece piece;
            const MeshRenderer* r = g->pieces_[k].get();
            // A registryIndex below 0 means the piece is not registered, so it is hidden. The
            // loops over meshRenderers_ skip whatever passes DrawnByGroup, so a piece is not drawn
            // twice.
            if (r != nullptr && r->registryIndex >= 0 && r->DrawnByGroup()) {
                piece.renderer = r;
                piece.model = r->transform().localToWorld();
                piece.bounds = r->mesh->bounds().Transformed(piece.model);
            }
            frame.pieces.push_back(piece);
        }
    }

    // Cameras into textures first (the screen view may show them through the UI).
    pool::Vector<Camera*>& order = sc.order;
    // Sorts a copy and leaves cameras_ in the order of adding. Among cameras with the same kind of
    // target, the lower depth is drawn first and the instance id settles ties.
    order.assign(cameras_.begin(), cameras_.end());
    std::sort(order.begin(), order.end(), [](const Camera* a, const Camera* b) {
        bool ta = a->targetTexture != nullptr;
        bool tb = b->targetTexture != nullptr;
        if (ta != tb) {
            return ta;
        }
        if (a->depth != b->depth) {
            return a->depth < b->depth;
        }
        return a->instanceId() < b->instanceId();
    });
    for (Camera* c : order) {
        Vec4 rect;
        if (c->targetTexture) {
            rect = Vec4(0, 0, static_cast<float>(c->targetTexture->width()),
                        static_cast<float>(c->targetTexture->height()));
        } else {
            rect = Vec4(0, 0, screenSize_.x, screenSize_.y);
        }
        // The viewport is a fraction of the target. On a 1280 x 720 screen, x 0.5, y 0, width 0.5
        // and height 1 give the rectangle (640, 0, 640, 720).
        c->SetPixelRect(Vec4(rect.x + c->viewport.x * rect.z, rect.y + c->viewport.y * rect.w,
                             c->viewport.width * rect.z, c->viewport.height * rect.w));
    }

    // Shadow map, fitted around the part of the main camera's view within shadow distance.
    Light* s = sun();
    if (s != nullptr && s->shadows && quality_.shadowMapSize > 0 && frame.main != nullptr) {
        Camera& cam = *frame.main;
        Vec3 dir = frame.lighting.sunDirection;
        Vec3 camPos = cam.transform().position();
        Vec3 fwd = cam.transform().forward();
        float dist = std::min(s->shadowDistance, cam.farClip);
        // Half the view's height at the far end of the shadowed stretch; an orthographic view has
        // the same height at any distance.
        float halfH = cam.orthographic ? cam.orthographicSize : dist * std::tan(glm::radians(cam.fieldOfView) * 0.5f);
        float halfW = halfH * cam.aspect();
        Vec3 centre = camPos + fwd * (dist * 0.5f);
        // Radius of a sphere, centred halfway along the stretch, that reaches its far corners. For
        // dist 40, halfH 10 and halfW 20 it is sqrt(400 + 100 + 400) = 30. A sphere keeps its size
        // as the camera turns, so the map's texels keep theirs, which the snapping below needs.
        float radius = std::sqrt(dist * dist * 0.25f + halfH * halfH + halfW * halfW);
        float back = radius + 80; // casters up to this far toward the sun still shade
        // lookAt breaks down when the up vector is parallel to the view direction, so a nearly
        // vertical sun uses another one.
        Vec3 up = std::abs(dir.y) > 0.99f ? vec::Forward : vec::Up;
        Mat4 view = glm::lookAt(centre - dir * back, centre, up);
        Mat4 proj = glm::ortho(-radius, radius, -radius, radius, 0.1f, back + radius);
        // Snap to whole texels so the map does not shimmer as the camera moves.
        Mat4 vp = proj * view;
        // Clip space runs from -1 to 1 across the map, so half the map's size converts clip units
        // to texels. For a 2048 map, a world origin at clip x 0.3 lies at texel 307.2; it is
        // rounded to 307 and the projection shifts by -0.2 / 1024.
        float half = static_cast<float>(quality_.shadowMapSize) * 0.5f;
        Vec4 origin = vp * Vec4(0, 0, 0, 1);
        Vec2 texel = Vec2(origin) * half;
        Vec2 snapped = glm::round(texel);
        proj[3][0] += (snapped.x - texel.x) / half;
        proj[3][1] += (snapped.y - texel.y) / half;
        frame.shadow.enabled = true;
        frame.shadow.size = quality_.shadowMapSize;
        // Multiplied again because the shift above changed the projection after vp was computed.
        frame.shadow.lightViewProj = proj * view;
        Frustum lf = FrustumOf(frame.shadow.lightViewProj);
        pool::Vector<Visible>& casters = sc.casters;
        casters.clear();
        for (const MeshRenderer* r : meshRenderers_) {
            // Transparent meshes cast no shadow. Pieces drawn by a group are handled by PickPieces
            // further down.
            if (!r->mesh || !r->castShadows || r->material.IsTransparent() || r->DrawnByGroup()) {
                continue;
            }
            Mat4 model = r->transform().localToWorld();
            if (Intersects(lf, r->mesh->bounds().Transformed(model))) {
                casters.push_back(Visible{r, model, 0});
            }
        }
        BuildBatches(casters, frame.shadow.instances, frame.shadow.batches);
        stats_.shadowCasters = static_cast<int>(casters.size());
        pool::Vector<uint8_t>& drawn = sc.drawn;
        pool::Vector<const GroupFrame*>& groups = sc.picked;
        PickPieces(frame.groups, frame.pieces, drawn, groups, [&](const GroupPiece& p) {
            bool casts = p.renderer->castShadows && Intersects(lf, p.bounds);
            stats_.shadowCasters += casts ? 1 : 0;
            return casts;
        });
        // Appends to the lists BuildBatches has just filled, so ungrouped casters come first and
        // each batch's `first` stays valid.
        BuildGroupBatches(groups, frame.pieces, drawn, frame.shadow.instances, frame.shadow.batches);
        for (const render::Batch& b : frame.shadow.batches) {
            ++stats_.drawCalls;
            // A merged mesh counts in full, pieces with a zero pose included, because the whole
            // mesh is submitted.
            stats_.triangles += static_cast<int64_t>(b.mesh->triangleCount() * b.count);
        }
        if (gl_) {
            gl_->RenderShadow(frame.shadow);
        }
    }

    // Comes after the shadow pass because each camera is drawn with the frame's shadow map.
    for (Camera* c : order) {
        RenderCamera(*c, frame);
    }
    stats_.cameras = static_cast<int>(order.size());
    if (gl_) {
        gl_->EndFrame();
    }
}

// One camera's pass as it is gathered: the camera, its pass and what culls against it.
struct Renderer::View {
    // Holds references into RenderCamera's arguments and the shared pass, so it must not outlive
    // that call.
    Camera& cam;
    render::CameraPass& pass;
    Frustum frustum;
    Vec3 forward;
};

void Renderer::RenderCamera(Camera& cam, Frame& frame) {
    render::CameraPass& pass = scratch_->pass;
    ResetKeeping(pass, &render::CameraPass::instances, &render::CameraPass::opaque, &render::CameraPass::transparent,
                 &render::CameraPass::alphaSprites, &render::CameraPass::additiveSprites);
    pass.view = cam.ViewMatrix();
    pass.projection = cam.ProjectionMatrix();
    pass.viewProj = pass.projection * pass.view;
    pass.position = cam.transform().position();
    pass.right = cam.transform().right();
    pass.up = cam.transform().up();
    pass.pixelRect = cam.pixelRect();
    pass.target = cam.targetTexture;
    pass.clearMode = cam.clearMode;
    pass.clearColor = cam.clearColor;
    // Every camera uses the one map, although it is fitted to the main camera's view.
    pass.useShadows = frame.shadow.enabled;
    View v{cam, pass, FrustumOf(pass.viewProj), cam.transform().forward()};
    CollectMeshes(v, frame);
    // A camera with sprites off leaves both sprite lists empty, so CountDraws adds nothing for
    // them.
    if (cam.renderSprites) {
        CollectSprites(v);
    }
    CountDraws(v);
    if (gl_) {
        gl_->RenderCamera(pass, frame.lighting, frame.shadow);
    }
}

// Visible meshes: opaque ones batched by mesh and material (mesh groups by their pieces),
// transparent ones back to front.
void Renderer::CollectMeshes(View& v, Frame& frame) {
    Scratch& sc = *scratch_;
    Camera& cam = v.cam;
    render::CameraPass& pass = v.pass;
    const Frustum& f = v.frustum;
    Vec3 fwd = v.forward;
    pool::Vector<Visible>& opaque = sc.opaque;
    pool::Vector<Visible>& transparent = sc.transparent;
    opaque.clear();
    transparent.clear();
    for (const MeshRenderer* r : meshRenderers_) {
        // The culling mask has one bit per layer: a mask of binary 101 shows layers 0 and 2.
        // Renderers skipped here count as neither visible nor culled.
        if (!r->mesh || ((cam.cullingMask >> r->gameObject().layer()) & 1u) == 0 || r->DrawnByGroup()) {
            continue;
        }
        Mat4 model = r->transform().localToWorld();
        Bounds b = r->mesh->bounds().Transformed(model);
        if (!Intersects(f, b)) {
            ++stats_.culled;
            continue;
        }
        ++stats_.visible;
        // Depth of the box's centre along the view direction, not the straight-line distance. It
        // orders the transparent meshes.
        float d = glm::dot(b.center() - pass.position, fwd);
        (r->material.IsTransparent() ? transparent : opaque).push_back(Visible{r, model, d});
    }
    BuildBatches(opaque, pass.instances, pass.opaque);
    pool::Vector<uint8_t>& drawn = sc.drawn;
    pool::Vector<const GroupFrame*>& groups = sc.picked;
    PickPieces(frame.groups, frame.pieces, drawn, groups, [&](const GroupPiece& p) {
        // The mask is tested per piece, so parts of one group may sit on different layers.
        if (((cam.cullingMask >> p.renderer->gameObject().layer()) & 1u) == 0) {
            return false;
        }
        bool inside = Intersects(f, p.bounds);
        (inside ? stats_.visible : stats_.culled) += 1;
        return inside;
    });
    BuildGroupBatches(groups, frame.pieces, drawn, pass.instances, pass.opaque);
    // Farthest first, so nearer surfaces blend over those behind them. The instance id keeps the
    // order of equal distances the same from frame to frame.
    std::sort(transparent.begin(), transparent.end(), [](const Visible& a, const Visible& b) {
        if (a.distance != b.distance) {
            return a.distance > b.distance;
        }
        return a.renderer->instanceId() < b.renderer->instanceId();
    });
    for (const Visible& t : transparent) {
        // One batch per mesh, even for neighbours with the same mesh, and the instances go after
        // all opaque ones in the shared list.
        pass.transparent.push_back(render::Batch{t.renderer->mesh, pass.instances.size(), 1});
        pass.instances.push_back(MakeInstance(t.model, t.renderer->material));
    }
    // Recorded for the main camera alone; Render empties the list at the start of each frame.
    if (&cam == frame.main) {
        for (const Visible& t : transparent) {
            transparentOrder_.push_back(t.renderer);
        }
    }
}

// Sprites and particles within the camera's budget: additive ones in any order, the
// others back to front.
void Renderer::CollectSprites(View& v) {
    Scratch& sc = *scratch_;
    render::CameraPass& pass = v.pass;
    const Frustum& f = v.frustum;
    Vec3 fwd = v.forward;
    Camera& cam = v.cam;
    pool::Vector<SortedSprite>& alpha = sc.alpha;
    alpha.clear();
    // One budget for sprites and particles together, spent in list order with sprite renderers
    // first. What comes after it runs out is dropped, however near it is. Culled sprites cost
    // nothing.
    int budget = quality_.maxSprites;
    auto push = [&](Vec3 p, float w, float h, const Color& c, SpriteShape shape, float rotationDeg, Facing facing,
                    bool additive) {
        // The larger side serves as the radius. Half the diagonal is at most about 0.71 of it, so
        // the sphere holds the sprite at any rotation.
        if (budget <= 0 || !Intersects(f, p, std::max(w, h))) {
            return;
        }
        --budget;
        render::SpriteInstance s;
        s.positionSize = Vec4(p, w);
        s.color = Vec4(c.r, c.g, c.b, c.a);
        // The shader data holds the height as a ratio to the width, so a zero width needs the
        // fallback of 1 to avoid a division by zero.
        s.params =
            Vec4(static_cast<float>(shape), glm::radians(rotationDeg), static_cast<float>(facing), w > 0 ? h / w : 1.f);
        // Adding light gives the same sum in any order, so these skip the sort.
        if (additive) {
            pass.additiveSprites.push_back(s);
        } else {
            alpha.push_back(SortedSprite{glm::dot(p - pass.position, fwd), s});
        }
    };
    for (const SpriteRenderer* sr : sprites_) {
        if (((cam.cullingMask >> sr->gameObject().layer()) & 1u) == 0) {
            continue;
        }
        // Mirrored objects have a negative scale, and the absolute value keeps their sprites'
        // sizes positive. The offset is added in world space and does not turn with the object.
        Vec3 scale = sr->transform().lossyScale();
        push(sr->transform().position() + sr->offset, sr->size.x * std::abs(scale.x), sr->size.y * std::abs(scale.y),
             sr->color, sr->shape, sr->rotation, sr->facing, sr->additive);
    }
    for (const ParticleSystem* ps : particleSystems_) {
        if (((cam.cullingMask >> ps->gameObject().layer()) & 1u) == 0) {
            continue;
        }
        const ParticleSettings& st = ps->settings;
        for (const Particle& p : ps->particles()) {
            // Goes from 0 at birth to 1 at the end of the particle's life.
            float t = p.life > 0 ? std::clamp(p.age / p.life, 0.f, 1.f) : 1.f;
            // With a palette the particle keeps the colour it drew at spawn and only its alpha
            // fades: from 1 to 0, t = 0.25 gives 0.75. Without one the whole colour blends from
            // start to end.
            Color c = st.palette.empty() ? LerpColor(st.startColor, st.endColor, t)
                                         : p.color.WithAlpha(st.startColor.a + (st.endColor.a - st.startColor.a) * t);
            // endSize is a factor on the particle's own size. Size 2 with endSize 0.5 is 1.5 at
            // half its life.
            float size = p.size * (1 + (st.endSize - 1) * t);
            push(p.position, size, size, c, st.shape, p.rotation, Facing::Camera, st.additive);
        }
    }
    std::sort(alpha.begin(), alpha.end(),
              [](const SortedSprite& a, const SortedSprite& b) { return a.distance > b.distance; });
    for (const SortedSprite& a : alpha) {
        pass.alphaSprites.push_back(a.s);
    }
    stats_.sprites += static_cast<int>(pass.alphaSprites.size() + pass.additiveSprites.size());
}

void Renderer::CountDraws(const View& v) {
    const render::CameraPass& pass = v.pass;
    // Counters mirror exactly the draws the GPU device issues for this pass.
    if (v.cam.clearMode == ClearMode::Sky) {
        // The sky counts as one draw of a single triangle.
        ++stats_.drawCalls;
        ++stats_.triangles;
    }
    for (const render::Batch& b : pass.opaque) {
        ++stats_.drawCalls;
        ++stats_.batches;
        stats_.triangles += static_cast<int64_t>(b.mesh->triangleCount() * b.count);
    }
    for (const render::Batch& b : pass.transparent) {
        ++stats_.drawCalls;
        stats_.triangles += static_cast<int64_t>(b.mesh->triangleCount());
    }
    for (const auto* list : {&pass.alphaSprites, &pass.additiveSprites}) {
        if (!list->empty()) {
            ++stats_.drawCalls;
            // Each billboard is a quad of two triangles, and each non-empty list is one draw.
            stats_.triangles += static_cast<int64_t>(list->size() * 2);
        }
    }
}

// Without a device the result is empty and both sizes are 0. CaptureScreenshot takes an empty
// result to mean there is nothing to write.
std::vector<uint8_t> Renderer::ReadPixels(int& width, int& height) {
    width = static_cast<int>(screenSize_.x);
    height = static_cast<int>(screenSize_.y);
    if (!gl_) {
        width = height = 0;
        return {};
    }
    return gl_->ReadBackBuffer(width, height);
}

bool Renderer::CaptureScreenshot(const std::string& path) {
    int w = 0;
    int h = 0;
    std::vector<uint8_t> pixels = ReadPixels(w, h);
    if (pixels.empty()) {
        log::Warning("screenshot: the null renderer has no pixels; nothing written to " + path);
        return false;
    }
    // Four bytes per pixel with no padding between rows, so a row of 1280 pixels takes 5120 bytes.
    // stb returns 0 when it fails to write.
    if (stbi_write_png(path.c_str(), w, h, 4, pixels.data(), w * 4) == 0) {
        log::Error("screenshot: cannot write " + path);
        return false;
    }
    log::Info("screenshot: " + path + " (" + std::to_string(w) + "x" + std::to_string(h) + ")");
    return true;
}

// A world has one renderer: if it is already there it is returned as it is and the new options are
// ignored.
Renderer& InstallRenderer(World& world, RendererOptions options) {
    if (Renderer* r = world.GetSystem<Renderer>()) {
        return *r;
    }
    return world.AddSystem<Renderer>(world, options);
}

Renderer* GetRenderer(const World& world) {
    return world.GetSystem<Renderer>();
}

// --- Components ------------------------------------------------------------------------------

Bounds MeshRenderer::WorldBounds() const {
    return mesh ? mesh->bounds().Transformed(transform().localToWorld()) : Bounds{};
}

// Registers only if the world has a renderer at this moment. The renderer's constructor does not
// look for components already enabled, so it should be installed before objects wake.
void MeshRenderer::OnEnable() {
    if (Renderer* r = GetRenderer(world())) {
        r->Add(*this);
    }
}
void MeshRenderer::OnDisable() {
    if (Renderer* r = GetRenderer(world())) {
        r->Remove(*this);
    }
}

void SpriteRenderer::OnEnable() {
    if (Renderer* r = GetRenderer(world())) {
        r->Add(*this);
    }
}
void SpriteRenderer::OnDisable() {
    if (Renderer* r = GetRenderer(world())) {
        r->Remove(*this);
    }
}

void Light::OnEnable() {
    if (Renderer* r = GetRenderer(world())) {
        r->Add(*this);
    }
}
void Light::OnDisable() {
    if (Renderer* r = GetRenderer(world())) {
        r->Remove(*this);
    }
}

void Camera::OnEnable() {
    if (Renderer* r = GetRenderer(world())) {
        Vec2 s = r->screenSize();
        // Sets the rectangle at once, so that picking works before the first Render. Cameras with
        // a target texture get theirs in Render.
        if (!targetTexture) {
            pixelRect_ = Vec4(viewport.x * s.x, viewport.y * s.y, viewport.width * s.x, viewport.height * s.y);
        }
        r->Add(*this);
    }
}
void Camera::OnDisable() {
    if (Renderer* r = GetRenderer(world())) {
        r->Remove(*this);
    }
}

// Inverts the camera's pose: move the camera to the origin, then undo its rotation, for which the
// conjugate of a unit quaternion is enough. The object's scale plays no part. For an unrotated
// camera at z = -10, the world origin ends up at z = -10 in view space, in front of it.
Mat4 Camera::ViewMatrix() const {
    Vec3 p = transform().position();
    Quat q = transform().rotation();
    Mat4 worldToCamera = glm::mat4_cast(glm::conjugate(q)) * glm::translate(Mat4(1), -p);
    // Engine cameras look along +Z; OpenGL's look along -Z.
    return glm::scale(Mat4(1), Vec3(1, 1, -1)) * worldToCamera;
}

// orthographicSize is half the view's height, so size 5 with aspect 2 shows 20 by 10 units.
// fieldOfView is the vertical angle in degrees.
Mat4 Camera::ProjectionMatrix() const {
    float a = aspect();
    if (orthographic) {
        return glm::ortho(-orthographicSize * a, orthographicSize * a, -orthographicSize, orthographicSize, nearClip,
                          farClip);
    }
    return glm::perspective(glm::radians(fieldOfView), a, nearClip, farClip);
}

// Carries the pixel back through the inverse matrix at the near and far planes and joins the two
// points. The ray therefore starts on the near plane, not at the camera. Screen y grows upward
// from the bottom of the pixel rectangle.
Ray Camera::ScreenPointToRay(Vec2 screen) const {
    // For the rectangle (0, 0, 1280, 720), the pixel (640, 180) gives (0, -0.5). The floor of 1
    // avoids dividing by an empty rectangle.
    Vec2 ndc(2 * (screen.x - pixelRect_.x) / std::max(pixelRect_.z, 1.f) - 1,
             2 * (screen.y - pixelRect_.y) / std::max(pixelRect_.w, 1.f) - 1);
    Mat4 inv = glm::inverse(ViewProjection());
    Vec4 n = inv * Vec4(ndc, -1, 1);
    Vec4 f = inv * Vec4(ndc, 1, 1);
    Vec3 nearP = Vec3(n) / n.w;
    Vec3 farP = Vec3(f) / f.w;
    Ray r;
    r.origin = nearP;
    r.direction = Normalize(farP - nearP);
    return r;
}

// Returns pixels in x and y, and the distance along the camera's forward axis in z. A negative z
// means the point is behind the camera, where x and y do not give a place on screen, so callers
// should check it.
Vec3 Camera::WorldToScreenPoint(Vec3 world) const {
    Vec4 clip = ViewProjection() * Vec4(world, 1);
    float w = std::abs(clip.w) > 1e-6f ? clip.w : 1e-6f;
    Vec2 ndc = Vec2(clip) / w;
    Vec2 s = Vec2(pixelRect_.x, pixelRect_.y) + (ndc * 0.5f + 0.5f) * Vec2(pixelRect_.z, pixelRect_.w);
    float z = glm::dot(world - transform().position(), transform().forward());
    return Vec3(s, z);
}

// Undoes WorldToScreenPoint when given its z as the distance. All points at one distance along the
// forward axis share a depth, so projecting the point on the axis finds it. A perspective camera
// needs a distance other than 0, since clip.w equals it.
Vec3 Camera::ScreenToWorldPoint(Vec2 screen, float distance) const {
    Vec4 clip = ProjectionMatrix() * Vec4(0, 0, -distance, 1);
    float ndcZ = clip.z / clip.w;
    Vec2 ndc(2 * (screen.x - pixelRect_.x) / std::max(pixelRect_.z, 1.f) - 1,
             2 * (screen.y - pixelRect_.y) / std::max(pixelRect_.w, 1.f) - 1);
    Vec4 p = glm::inverse(ViewProjection()) * Vec4(ndc, ndcZ, 1);
    return Vec3(p) / p.w;
}

// Leaves `hit` untouched when it returns false, which happens for a ray nearly parallel to the
// plane or one that points away from it.
bool RayPlaneY(const Ray& ray, float height, Vec3& hit) {
    if (std::abs(ray.direction.y) < 1e-6f) {
        return false;
    }
    // From y = 10 with direction y = -0.5 and height 0, t is 20.
    float t = (height - ray.origin.y) / ray.direction.y;
    if (t < 0) {
        return false;
    }
    hit = ray.GetPoint(t);
    return true;
}

// --- Particles ---------------------------------------------------------------------------------

void ParticleSystem::Awake() {
    // Mixing in the instance id gives systems with the same settings different sequences, each
    // repeatable for the same id.
    random_.Seed(0x9e3779b97f4a7c15ULL ^ instanceId());
}

void ParticleSystem::OnEnable() {
    if (Renderer* r = GetRenderer(world())) {
        r->Add(*this);
    }
    if (settings.playOnEnable) {
        Play();
    }
}

// Off the list, the system is neither simulated nor drawn. Its live particles are kept and carry
// on when it is enabled again.
void ParticleSystem::OnDisable() {
    if (Renderer* r = GetRenderer(world())) {
        r->Remove(*this);
    }
}

// Starts the emission over but keeps the particles still alive. A burst is only marked here and is
// spawned by the next Simulate, which knows the current density.
void ParticleSystem::Play() {
    emitting_ = true;
    elapsed_ = 0;
    burstPending_ = settings.burst > 0;
    // destroyQueued_ stops a second Play from queueing the destruction again.
    if (settings.destroyWhenDone && !settings.looping && !destroyQueued_) {
        // Timed on scaled time from the settings alone, so particle density cannot move it.
        destroyQueued_ = true;
        // The last particle can appear at the end of the duration and live for the longest
        // lifetime: 2 seconds plus 1.5 gives 3.5.
        world().Destroy(gameObject(), settings.duration + settings.lifetime.y);
    }
}

// Ends the emission; particles already in flight live out their time unless `clear` is set.
void ParticleSystem::Stop(bool clear) {
    emitting_ = false;
    burstPending_ = false;
    if (clear) {
        particles_.clear();
    }
}

// Works whether or not the system is emitting, at the density the last Simulate stored.
void ParticleSystem::Emit(int count) {
    Spawn(Scaled(static_cast<float>(count)));
}

int ParticleSystem::Scaled(float count) {
    if (count <= 0) {
        return 0;
    }
    // A requested effect never vanishes entirely at low quality.
    return std::max(1, static_cast<int>(std::lround(count * density_)));
}

// Takes a count already scaled for density. Particles beyond maxParticles are dropped, not
// postponed.
void ParticleSystem::Spawn(int count) {
    const ParticleSettings& s = settings;
    Vec3 origin = transform().position();
    Quat rot = transform().rotation();
    float cosSpread = std::cos(glm::radians(std::clamp(s.spreadAngle, 0.f, 180.f)));
    for (int i = 0; i < count && particles_.size() < static_cast<size_t>(std::max(s.maxParticles, 0)); ++i) {
        Particle p;
        // Picks the cosine evenly, which spreads directions evenly over the cone's cap; picking
        // the angle evenly would crowd them around the axis. The axis is the object's +Z. A spread
        // of 0 shoots straight ahead and 180 covers the whole sphere.
        float z = random_.Range(cosSpread, 1.f);
        float phi = random_.Range(0.f, 2 * std::numbers::pi_v<float>);
        // Rounding can push 1 - z * z just below 0, which would make the root NaN.
        float rxy = std::sqrt(std::max(0.f, 1 - z * z));
        Vec3 dir = rot * Vec3(rxy * std::cos(phi), rxy * std::sin(phi), z);
        Vec3 offset(0);
        if (s.shapeRadius > 0) {
            offset = Vec3(random_.Range(-1.f, 1.f), random_.Range(-1.f, 1.f), random_.Range(-1.f, 1.f));
            // Picks from a cube and pulls points outside the unit sphere onto its surface: (1, 1,
            // 1), of length 1.73, is shortened to length 1.
            offset = ClampMagnitude(offset, 1.f) * s.shapeRadius;
        }
        p.position = origin + offset;
        p.velocity = dir * random_.Range(s.speed.x, s.speed.y);
        p.life = std::max(random_.Range(s.lifetime.x, s.lifetime.y), 0.01f);
        p.size = random_.Range(s.size.x, s.size.y);
        p.rotation = random_.Range(0.f, 360.f);
        p.spin = random_.Range(s.spin.x, s.spin.y);
        p.color = s.palette.empty() ? s.startColor : s.palette[random_.Below(static_cast<uint32_t>(s.palette.size()))];
        particles_.push_back(p);
    }
}

// Emits first and then ages every particle, so new ones move by dt in the step that spawned them.
// A step of 0 can still release a pending burst.
void ParticleSystem::Simulate(float dt, float density) {
    density_ = std::clamp(density, 0.01f, 1.f);
    if (emitting_) {
        if (burstPending_) {
            burstPending_ = false;
            Spawn(Scaled(static_cast<float>(settings.burst)));
        }
        elapsed_ += dt;
        if (settings.rateOverTime > 0) {
            // Keeps the fraction left over between steps. At rate 10, dt 0.25 and density 1, the
            // first step makes 2.5, spawns 2 and keeps 0.5; the next reaches 3 and spawns 3.
            // Density is applied here rather than by Scaled, whose minimum of 1 does not suit a
            // steady rate.
            emitAccumulator_ += settings.rateOverTime * dt * density_;
            int n = static_cast<int>(emitAccumulator_);
            emitAccumulator_ -= static_cast<float>(n);
            Spawn(n);
        }
        if (elapsed_ >= settings.duration) {
            if (settings.looping) {
                // Carries the overshoot into the next loop: 2.25 with a duration of 2 restarts at
                // 0.25. The lower bound avoids fmod by zero, which is NaN.
                elapsed_ = std::fmod(elapsed_, std::max(settings.duration, 1e-3f));
                burstPending_ = settings.burst > 0;
            } else {
                emitting_ = false;
            }
        }
    }
    if (dt <= 0) {
        return;
    }
    // Held at 0 so that strong drag in a long step stops a particle instead of reversing it: drag
    // 4 with dt 0.5 would give -1.
    float keep = std::max(0.f, 1 - settings.drag * dt);
    // Packs the survivors toward the front in their old order. `out` never passes i, so no
    // particle is overwritten before it is read.
    size_t out = 0;
    for (size_t i = 0; i < particles_.size(); ++i) {
        Particle p = particles_[i];
        p.age += dt;
        if (p.age >= p.life) {
            continue;
        }
        // The velocity changes before the position, so each move already includes this step's
        // gravity and drag.
        p.velocity = (p.velocity + settings.gravity * dt) * keep;
        p.position += p.velocity * dt;
        p.rotation += p.spin * dt;
        particles_[out++] = p;
    }
    particles_.resize(out);
}

} // namespace cagebreak
