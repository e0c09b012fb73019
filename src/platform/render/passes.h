#pragma once
// What the renderer hands the GPU device each frame (private to the renderer).

#include "platform/core/math.h"
#include "platform/core/pool.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/mesh.h"

#include <memory>
#include <vector>

namespace cagebreak::render {

// One instance of the lit shader: 32 floats (eight texels of the instance buffer). A mesh
// of pieces takes one per piece and instance; a piece not drawn has a zero pose, which
// collapses its triangles. The pose is the affine model matrix as three rows, so the
// vertex shader reads three texels and the fragment shader the material.
struct Instance {
    Vec4 rows[3] = {Vec4(1, 0, 0, 0), Vec4(0, 1, 0, 0), Vec4(0, 0, 1, 0)};
    Vec4 color{1};    // base colour (sRGB) and alpha
    Vec4 emissive{0}; // rgb already scaled by intensity; w: pattern scale
    Vec4 pattern{0};  // pattern colour rgb, mix amount
    Vec4 params{0};   // pattern kind, smoothness, unlit, object-space pattern
    Vec4 spare{0};
    void SetModel(const Mat4& m) {
        for (int r = 0; r < 3; ++r) {
            rows[r] = Vec4(m[0][r], m[1][r], m[2][r], m[3][r]);
        }
    }
};
static_assert(sizeof(Instance) == 32 * sizeof(float));

struct Batch {
    MeshPtr mesh;
    size_t first = 0; // into the pass's instances
    size_t count = 0;
    uint32_t pieces = 1; // instances per drawn copy: the mesh's piece count
};

// One billboard: 12 floats.
struct SpriteInstance {
    Vec4 positionSize{0}; // world position, width
    Vec4 color{1};
    Vec4 params{0}; // shape, rotation (radians), facing, height / width
};
static_assert(sizeof(SpriteInstance) == 12 * sizeof(float));

struct ShadowPass {
    bool enabled = false;
    int size = 0;
    Mat4 lightViewProj{1};
    pool::Vector<Instance> instances;
    pool::Vector<Batch> batches;
};

struct CameraPass {
    Mat4 view{1};
    Mat4 projection{1};
    Mat4 viewProj{1};
    Vec3 position{0};
    Vec3 right{1, 0, 0};
    Vec3 up{0, 1, 0};
    Vec4 pixelRect{0}; // in the target, before the render scale
    std::shared_ptr<RenderTexture> target;
    ClearMode clearMode = ClearMode::Sky;
    Color clearColor;
    bool useShadows = false;
    pool::Vector<Instance> instances;
    pool::Vector<Batch> opaque;
    pool::Vector<Batch> transparent;           // far to near, one instance each
    pool::Vector<SpriteInstance> alphaSprites; // far to near
    pool::Vector<SpriteInstance> additiveSprites;
};

struct Lighting {
    Vec3 sunDirection{0, -1, 0}; // the way the light travels
    Vec3 sunColor{1};            // colour times intensity
    float shadowStrength = 0;
    Environment environment;
};

} // namespace cagebreak::render
