#pragma once
// The GPU side of the renderer (private): shaders, mesh buffers, the shadow map, the
// scene framebuffer (render scale, MSAA), render textures, read-back.

#include "platform/render/gl.h"
#include "platform/render/passes.h"
#include "platform/render/quality.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace cagebreak {

class GlDevice {
public:
    GlDevice();
    ~GlDevice();
    bool ok() const { return ok_; }

    // Screen size in pixels; allocates the scene framebuffer for the quality level.
    void BeginFrame(Vec2 screen, const QualitySettings& quality);
    void RenderShadow(const render::ShadowPass& pass);
    void RenderCamera(const render::CameraPass& pass, const render::Lighting& lighting,
                      const render::ShadowPass& shadow);
    // Resolves and scales the 3D view onto the window's back buffer.
    void EndFrame();
    // RGBA8 rows from the top.
    std::vector<uint8_t> ReadBackBuffer(int width, int height);

private:
    struct GpuMesh {
        std::weak_ptr<const Mesh> owner;
        gl::VertexArray vao;
        gl::Buffer vbo;
        gl::Buffer ibo;
        gl::Buffer pieces; // meshes of pieces only
        GLsizei indexCount = 0;
    };
    // Where a program reads its instances.
    struct InstanceUniforms {
        GLint first = -1;
        GLint pieces = -1;
    };
    struct Target {
        std::weak_ptr<RenderTexture> owner;
        gl::Framebuffer fbo;
        gl::Texture color;
        gl::Renderbuffer depth;
    };

    GpuMesh* MeshFor(const MeshPtr& mesh);
    void UploadInstances(const pool::Vector<render::Instance>& instances);
    void DrawBatches(const pool::Vector<render::Batch>& batches, const InstanceUniforms& u);
    InstanceUniforms BindInstanceUniforms(const gl::Program& program);
    void DrawSprites(const pool::Vector<render::SpriteInstance>& sprites, bool additive,
                     const render::CameraPass& pass);
    Target& TargetFor(const std::shared_ptr<RenderTexture>& rt);
    void PruneCaches();

    bool ok_ = false;
    gl::Program lit_;
    gl::Program depth_;
    gl::Program sprite_;
    gl::Program sky_;
    gl::VertexArray emptyVao_;
    // Every instance of a pass, read by the shaders from a float texture (texture unit 1).
    gl::Texture instanceTexture_;
    static constexpr GLsizei kInstanceRowTexels = 1024; // a power of two: the shaders split by shift and mask
    static constexpr size_t kTexelsPerInstance = sizeof(render::Instance) / (4 * sizeof(float));
    GLsizei instanceRows_ = 0;
    size_t instanceCount_ = 0; // uploaded for the current pass
    size_t maxInstances_ = 0;
    bool instanceLimitLogged_ = false;
    InstanceUniforms litInstances_;
    InstanceUniforms depthInstances_;
    gl::VertexArray spriteVao_;
    gl::Buffer spriteQuad_;
    gl::Buffer spriteBuffer_;
    size_t spriteCapacity_ = 0;

    // Shadow map.
    gl::Framebuffer shadowFbo_;
    gl::Texture shadowMap_;
    int shadowSize_ = 0;
    gl::Texture dummyShadow_;

    // Scene framebuffer: multisampled colour + depth (when MSAA), resolved into a texture.
    gl::Framebuffer msFbo_;
    gl::Renderbuffer msColor_;
    gl::Renderbuffer msDepth_;
    gl::Framebuffer resolveFbo_;
    gl::Texture resolveColor_;
    gl::Renderbuffer resolveDepth_;
    int sceneW_ = 0, sceneH_ = 0, sceneSamples_ = -1;
    int maxSamples_ = 0;
    Vec2 screen_{0};
    float renderScale_ = 1;
    int shadowRadius_ = 1;
    bool sceneDrawn_ = false;

    std::unordered_map<uint64_t, GpuMesh> meshes_;
    std::unordered_map<const RenderTexture*, Target> targets_;
    int frame_ = 0;
};

} // namespace cagebreak
