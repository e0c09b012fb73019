#pragma once
// Cameras: perspective or orthographic views from their object's pose, onto the screen
// or into a RenderTexture (the minimap), and the screen-to-world ray for mouse aiming.
//
// Screen coordinates are drawable pixels with the origin at the bottom-left and y up.

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/render/color.h"

#include <memory>

namespace cagebreak {

// Intersection of a ray with the horizontal plane y = height; false when parallel or behind.
bool RayPlaneY(const Ray& ray, float height, Vec3& hit);

// A colour texture a camera renders into and the UI can show. Created on the GPU when
// first rendered; size fixed at construction.
class RenderTexture {
public:
    RenderTexture(int width, int height) : width_(width < 1 ? 1 : width), height_(height < 1 ? 1 : height) {}
    int width() const { return width_; }
    int height() const { return height_; }
    // The GPU texture name (0 until first rendered, or with the null renderer).
    unsigned nativeTexture() const { return nativeTexture_; }
    void SetNativeTexture(unsigned id) { nativeTexture_ = id; }

private:
    int width_;
    int height_;
    unsigned nativeTexture_ = 0;
};

struct ViewportRect {
    float x = 0, y = 0, width = 1, height = 1; // fractions of the target
};

enum class ClearMode { Sky, SolidColor };

class Camera : public Component {
public:
    float fieldOfView = 60; // vertical, degrees
    float nearClip = 0.3f;
    float farClip = 300;
    bool orthographic = false;
    float orthographicSize = 10; // half the view height in world units
    int depth = 0;               // cameras render in increasing depth
    ClearMode clearMode = ClearMode::Sky;
    Color clearColor = Color::Hex(0x1d2433);
    uint32_t cullingMask = 0xffffffffu;           // layers drawn
    bool renderSprites = true;                    // billboards and particles
    std::shared_ptr<RenderTexture> targetTexture; // null: the screen
    ViewportRect viewport;

    // Engine axes: the camera looks along its object's +Z with +Y up.
    Mat4 ViewMatrix() const;
    Mat4 ProjectionMatrix() const;
    Mat4 ViewProjection() const { return ProjectionMatrix() * ViewMatrix(); }

    // Pixel rectangle the camera draws into (set by the renderer every frame).
    Vec4 pixelRect() const { return pixelRect_; } // x, y, width, height
    float aspect() const { return pixelRect_.w > 0 ? pixelRect_.z / pixelRect_.w : 1.f; }
    void SetPixelRect(Vec4 rect) { pixelRect_ = rect; }

    // Through a screen point (pixels, y up): origin on the near plane, unit direction.
    Ray ScreenPointToRay(Vec2 screen) const;
    // x, y in screen pixels (y up); z the distance in front of the camera (negative behind).
    Vec3 WorldToScreenPoint(Vec3 world) const;
    // A screen point at `distance` in front of the camera.
    Vec3 ScreenToWorldPoint(Vec2 screen, float distance) const;

    void OnEnable() override;
    void OnDisable() override;

private:
    Vec4 pixelRect_{0, 0, 1280, 720};
};

} // namespace cagebreak
