#pragma once
// The renderer: the 3D view of every enabled camera, then (through the UI system) the
// interface. One lit shader (sun with a shadow map, hemispheric ambient, specular),
// instancing of renderers that share a mesh, frustum culling, a sorted transparent
// pass, billboards and particles.
//
// The null renderer (windowless runs) runs the same scene code: it gathers, culls,
// batches and simulates particles exactly like the GL one, and only skips the GPU, so
// its statistics are those the GL renderer would have.

#include "platform/core/math.h"
#include "platform/core/pool.h"
#include "platform/core/world.h"
#include "platform/render/light.h"
#include "platform/render/quality.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cagebreak {

class Camera;
class MeshRenderer;
class MeshGroup;
class SpriteRenderer;
class ParticleSystem;
class Window;
class GlDevice;

struct RenderStats {
    int drawCalls = 0;     // every GPU draw this frame: shadow, opaque, transparent, sprites, sky
    int64_t triangles = 0; // triangles submitted by those draws
    int batches = 0;       // instanced opaque batches in the camera passes
    int visible = 0;       // mesh renderers drawn after culling (over all cameras), group pieces included
    int culled = 0;        // mesh renderers outside a camera's frustum
    int shadowCasters = 0; // renderers drawn into the shadow map
    int sprites = 0;       // billboards and particles drawn
    int particles = 0;     // living particles (after simulation)
    int cameras = 0;
};

struct RendererOptions {
    // Windowless: no GL, no window. Otherwise `window` must outlive the world.
    bool null = false;
    Window* window = nullptr;
    int width = 1280; // screen size of the null renderer
    int height = 720;
    // Unset: nobody chose one, and the device decides (DefaultQualityLevel: lower on a
    // software rasteriser, which the log then says once).
    std::optional<int> qualityLevel;
};

class Renderer : public System {
public:
    explicit Renderer(World& world, RendererOptions options);
    ~Renderer() override;

    void Render() override;
    void SceneBuilt(int sceneIndex) override;

    bool isNull() const { return gl_ == nullptr; }
    Window* window() const { return window_; }

    // --- Quality -------------------------------------------------------------------
    // Clamped to 0-5; applies from the next frame.
    void SetQualityLevel(int level);
    int qualityLevel() const { return quality_.level; }
    const QualitySettings& quality() const { return quality_; }

    // --- Screen and cameras ----------------------------------------------------------
    // Drawable size in pixels.
    Vec2 screenSize() const { return screenSize_; }
    // The enabled screen camera tagged "MainCamera", else the one of lowest depth.
    Camera* mainCamera() const;
    Environment& environment() { return environment_; }
    const RenderStats& stats() const { return stats_; }
    // Order of the transparent renderers drawn last frame by the main camera (far first).
    const std::vector<const MeshRenderer*>& lastTransparentOrder() const { return transparentOrder_; }

    // Writes the current back buffer (3D view and UI) to a PNG. Call after a frame has
    // been rendered and before the buffers are swapped. False with the null renderer.
    bool CaptureScreenshot(const std::string& path);
    // Reads the back buffer as RGBA8 rows from the top; empty with the null renderer.
    std::vector<uint8_t> ReadPixels(int& width, int& height);

    // --- Registration (components call these from OnEnable/OnDisable) --------------------
    void Add(MeshRenderer& r);
    void Remove(MeshRenderer& r);
    void Add(MeshGroup& g);
    void Remove(MeshGroup& g);
    void Add(SpriteRenderer& s);
    void Remove(SpriteRenderer& s);
    void Add(ParticleSystem& p);
    void Remove(ParticleSystem& p);
    void Add(Camera& c);
    void Remove(Camera& c);
    void Add(Light& l);
    void Remove(Light& l);

    // Used by the UI when drawing with GL.
    GlDevice* glDevice() const { return gl_.get(); }

private:
    struct Frame;
    struct Scratch;
    struct View;
    // One camera's pass: gathered, counted in the statistics, then drawn by the device.
    void RenderCamera(Camera& cam, Frame& frame);
    void CollectMeshes(View& v, Frame& frame);
    void CollectSprites(View& v);
    void CountDraws(const View& v);
    void SizeLists();
    static std::unique_ptr<Scratch>& SpareScratch();
    Light* sun() const { return lights_.empty() ? nullptr : lights_.back(); }

    World& world_;
    Window* window_;
    QualitySettings quality_;
    Environment environment_;
    RenderStats stats_;
    Vec2 screenSize_;
    std::unique_ptr<GlDevice> gl_;

    pool::Vector<MeshRenderer*> meshRenderers_;
    pool::Vector<MeshGroup*> groups_;
    pool::Vector<SpriteRenderer*> sprites_;
    pool::Vector<ParticleSystem*> particleSystems_;
    std::vector<Camera*> cameras_;
    pool::Vector<Light*> lights_;
    std::vector<const MeshRenderer*> transparentOrder_;
    // A frame's lists, kept between frames so a steady frame allocates none.
    std::unique_ptr<Scratch> scratch_;
    bool sizeLists_ = true;
};

Renderer& InstallRenderer(World& world, RendererOptions options);
// The installed renderer, or null.
Renderer* GetRenderer(const World& world);

} // namespace cagebreak
