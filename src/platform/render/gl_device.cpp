/*
 * Draws prepared passes with OpenGL and owns the GPU copies of meshes, render textures and
 * instance data. A frame runs BeginFrame, RenderShadow, RenderCamera for each camera, then
 * EndFrame; the shadow pass has to come first because cameras sample its map. Screen cameras draw
 * into an offscreen scene buffer, which may be multisampled and of another size than the window,
 * and EndFrame resolves and stretches it onto the window. All passes share one instance texture,
 * so each uploads its instances just before drawing its batches. Meshes and targets are uploaded
 * on first use and dropped some time after their owners die.
 */
#include "platform/render/gl_device.h"

#include "platform/core/log.h"
#include "platform/render/shaders.h"

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cstddef>

namespace cagebreak {

namespace {

// These helpers write to the program in use, so glUseProgram must come first; the program argument
// only finds the location. A name the linker dropped gives location -1, which GL ignores. GL_FALSE
// fits because glm stores matrices by column, as GL does.
void SetUniform(GLuint program, const char* name, const Mat4& m) {
    glUniformMatrix4fv(glGetUniformLocation(program, name), 1, GL_FALSE, glm::value_ptr(m));
}
void SetUniform(GLuint program, const char* name, Vec3 v) {
    glUniform3f(glGetUniformLocation(program, name), v.x, v.y, v.z);
}
void SetUniform(GLuint program, const char* name, float v) {
    glUniform1f(glGetUniformLocation(program, name), v);
}
void SetUniform(GLuint program, const char* name, int v) {
    glUniform1i(glGetUniformLocation(program, name), v);
}
Vec3 Rgb(const Color& c) {
    return Vec3(c.r, c.g, c.b);
}

// With a buffer bound, GL reads the attribute "pointer" as a byte offset into that buffer.
const void* Offset(size_t bytes) {
    return reinterpret_cast<const void*>(bytes);
}

} // namespace

GlDevice::GlDevice() {
    lit_ = gl::BuildProgram("lit", shaders::kLitVertex, shaders::kLitFragment);
    depth_ = gl::BuildProgram("depth", shaders::kDepthVertex, shaders::kDepthFragment);
    sprite_ = gl::BuildProgram("sprite", shaders::kSpriteVertex, shaders::kSpriteFragment);
    sky_ = gl::BuildProgram("sky", shaders::kSkyVertex, shaders::kSkyFragment);
    // One failed program turns off the shadow and camera passes; the frame is then cleared to
    // black in EndFrame.
    ok_ = lit_ && depth_ && sprite_ && sky_;
    emptyVao_ = gl::VertexArray::Create();
    // Instances live in a float texture of kInstanceRowTexels texels a row, read with
    // texelFetch: OpenGL ES 3.0 has no buffer textures.
    instanceTexture_ = gl::Texture::Create();
    glBindTexture(GL_TEXTURE_2D, instanceTexture_.id());
    // The default minifying filter expects mipmaps, and with only level 0 present the texture
    // would be incomplete and unreadable.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Only a starting size; UploadInstances grows it on demand.
    instanceRows_ = 8;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, kInstanceRowTexels, instanceRows_, 0, GL_RGBA, GL_FLOAT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    GLint maxRows = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxRows);
    // Whole instances that fit in the tallest texture the GPU allows. The clamp keeps a negative
    // answer from becoming a huge size_t.
    maxInstances_ = static_cast<size_t>(std::max(maxRows, 0)) * kInstanceRowTexels / kTexelsPerInstance;
    litInstances_ = BindInstanceUniforms(lit_);
    depthInstances_ = BindInstanceUniforms(depth_);

    // Sprites: one quad, instanced.
    spriteVao_ = gl::VertexArray::Create();
    spriteQuad_ = gl::Buffer::Create();
    spriteBuffer_ = gl::Buffer::Create();
    glBindVertexArray(spriteVao_.id());
    // Corners in triangle-strip order, centred on the origin: lower left, lower right, upper left,
    // upper right.
    const float quad[8] = {-0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    glBindBuffer(GL_ARRAY_BUFFER, spriteQuad_.id());
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, spriteBuffer_.id());
    // Attributes 1 to 3 are four floats each, at bytes 0, 16 and 32 of a SpriteInstance, so its
    // field order must match the sprite shader. Divisor 1 advances them once per sprite rather
    // than once per corner.
    for (GLuint i = 0; i < 3; ++i) {
        glEnableVertexAttribArray(1 + i);
        glVertexAttribPointer(1 + i, 4, GL_FLOAT, GL_FALSE, sizeof(render::SpriteInstance), Offset(i * 16));
        glVertexAttribDivisor(1 + i, 1);
    }
    glBindVertexArray(0);

    // A lit depth texture for frames without shadows: the sampler must see a valid texture.
    dummyShadow_ = gl::Texture::Create();
    glBindTexture(GL_TEXTURE_2D, dummyShadow_.id());
    // Depth 1 is the farthest value, so under the default less-or-equal comparison a reference
    // depth in [0, 1] passes and counts as lit.
    float one = 1;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 1, 1, 0, GL_DEPTH_COMPONENT, GL_FLOAT, &one);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    // BeginFrame caps the requested sample count with this.
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples_);
    if (!ok_) {
        log::Error("renderer: shaders failed; the 3D view stays empty");
    }
}

GlDevice::~GlDevice() = default;

// Points the program's instance sampler at texture unit 1, where UploadInstances binds the
// texture, and looks up the two locations DrawBatches sets per batch. The sampler setting is
// stored in the program, so once is enough. A program that failed to build gets the default
// struct.
GlDevice::InstanceUniforms GlDevice::BindInstanceUniforms(const gl::Program& program) {
    InstanceUniforms u;
    if (!program) {
        return u;
    }
    glUseProgram(program.id());
    glUniform1i(glGetUniformLocation(program.id(), "uInstances"), 1);
    u.first = glGetUniformLocation(program.id(), "uFirst");
    u.pieces = glGetUniformLocation(program.id(), "uPieces");
    glUseProgram(0);
    return u;
}

// Returns the GPU copy of a mesh, uploading it the first time its id is seen. Later calls do not
// look at the mesh data again, so new geometry needs a new id. An upload leaves no vertex array
// bound.
GlDevice::GpuMesh* GlDevice::MeshFor(const MeshPtr& mesh) {
    auto it = meshes_.find(mesh->id());
    if (it != meshes_.end()) {
        return &it->second;
    }
    GpuMesh g;
    // A weak reference: the cache does not keep the mesh alive, and PruneCaches can tell when it
    // is gone.
    g.owner = mesh;
    g.vao = gl::VertexArray::Create();
    g.vbo = gl::Buffer::Create();
    g.ibo = gl::Buffer::Create();
    const MeshData& d = mesh->data();
    glBindVertexArray(g.vao.id());
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo.id());
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(d.vertices.size() * sizeof(Vertex)), d.vertices.data(),
                 GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), Offset(offsetof(Vertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), Offset(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), Offset(offsetof(Vertex, uv)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), Offset(offsetof(Vertex, color)));
    // The index buffer binding is recorded in the vertex array, so it must be made while g.vao is
    // bound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo.id());
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(d.indices.size() * sizeof(uint32_t)),
                 d.indices.data(), GL_STATIC_DRAW);
    // An ordinary mesh leaves the piece attribute off: every vertex reads the constant 0.
    if (!mesh->pieces().empty()) {
        g.pieces = gl::Buffer::Create();
        // Attributes 0 to 3 already remember g.vbo, so rebinding GL_ARRAY_BUFFER does not disturb
        // them.
        glBindBuffer(GL_ARRAY_BUFFER, g.pieces.id());
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh->pieces().size() * sizeof(uint32_t)),
                     mesh->pieces().data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(4);
        glVertexAttribIPointer(4, 1, GL_UNSIGNED_INT, sizeof(uint32_t), nullptr);
    }
    glBindVertexArray(0);
    g.indexCount = static_cast<GLsizei>(d.indices.size());
    return &meshes_.emplace(mesh->id(), std::move(g)).first->second;
}

// Copies a pass's instances into the texture as a run of RGBA float texels that wraps from row to
// row. This overwrites the previous pass's data, so batches must be drawn before the next upload.
// An Instance has to be exactly kTexelsPerInstance * 4 tightly packed floats.
void GlDevice::UploadInstances(const pool::Vector<render::Instance>& instances) {
    const size_t texels = instances.size() * kTexelsPerInstance;
    // Rounds up. If a row held 12 texels, 30 texels would need (30 + 11) / 12 = 3 rows: 2 full
    // ones and 6 texels in the third.
    const auto rows = static_cast<GLsizei>((texels + kInstanceRowTexels - 1) / kInstanceRowTexels);
    const auto* data = reinterpret_cast<const float*>(instances.data());
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, instanceTexture_.id());
    if (rows > instanceRows_) {
        // At least doubles, so a slowly rising count does not reallocate each time: from 8 rows, a
        // need of 9 gives 16 and a need of 40 gives 40. The old contents are lost, which is fine
        // since everything is written again below.
        instanceRows_ = std::max(rows, instanceRows_ * 2);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, kInstanceRowTexels, instanceRows_, 0, GL_RGBA, GL_FLOAT, nullptr);
    }
    // Whole rows, then what is left of the last one.
    const auto fullRows = static_cast<GLsizei>(texels / kInstanceRowTexels);
    if (fullRows > 0) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kInstanceRowTexels, fullRows, GL_RGBA, GL_FLOAT, data);
    }
    if (const auto rest = static_cast<GLsizei>(texels % kInstanceRowTexels); rest > 0) {
        // The remainder is sent as its own narrow strip, because a full-width row would read past
        // the end of the vector. Four floats per texel give the source offset.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, fullRows, rest, 1, GL_RGBA, GL_FLOAT,
                        data + static_cast<size_t>(fullRows) * kInstanceRowTexels * 4);
    }
    // Back to unit 0, so that textures bound later by other code do not replace the instance
    // texture on unit 1.
    glActiveTexture(GL_TEXTURE0);
    instanceCount_ = instances.size();
    // The piece attribute's constant, for meshes without pieces (context state, not the VAO's).
    glVertexAttribI4ui(4, 0, 0, 0, 0);
}

// Draws each batch with one instanced call. The caller must have the matching program in use and
// this pass's instances uploaded, since u holds that program's locations and b.first indexes that
// upload.
void GlDevice::DrawBatches(const pool::Vector<render::Batch>& batches, const InstanceUniforms& u) {
    for (const render::Batch& b : batches) {
        // A batch reads count * pieces consecutive instances: first 10, count 3 and pieces 4 cover
        // 10 to 21, so at least 22 must be present. A batch that does not fit is skipped whole,
        // and later ones are still tried.
        if (b.first + b.count * b.pieces > std::min(instanceCount_, maxInstances_)) {
            // Logged once, since the same overflow would probably return every frame.
            if (!instanceLimitLogged_) {
                instanceLimitLogged_ = true;
                log::Error("renderer: more instances in a pass than the GPU's instance texture holds (" +
                           std::to_string(maxInstances_) + "); the rest are not drawn");
            }
            continue;
        }
        // Looked up before binding, because a first upload unbinds the vertex array.
        GpuMesh* g = MeshFor(b.mesh);
        glBindVertexArray(g->vao.id());
        // gl_InstanceID starts at 0 in every draw, so the batch's start has to be passed as a
        // uniform.
        glUniform1i(u.first, static_cast<GLint>(b.first));
        glUniform1i(u.pieces, static_cast<GLint>(b.pieces));
        glDrawElementsInstanced(GL_TRIANGLES, g->indexCount, GL_UNSIGNED_INT, nullptr, static_cast<GLsizei>(b.count));
    }
    glBindVertexArray(0);
}

// Stores the frame's settings and rebuilds the scene buffers when their size or sample count
// changes. Must run before any screen camera, which draws into these buffers.
void GlDevice::BeginFrame(Vec2 screen, const QualitySettings& quality) {
    ++frame_;
    screen_ = screen;
    renderScale_ = quality.renderScale;
    shadowRadius_ = quality.shadowFilterRadius;
    sceneDrawn_ = false;
    // Rounds to the nearest pixel: 1366 x 768 at scale 0.75 gives 1024.5 and 576, so 1025 x 576.
    // The minimum of 1 keeps the attachments valid when the window has no area.
    int w = std::max(1, static_cast<int>(screen.x * quality.renderScale + 0.5f));
    int h = std::max(1, static_cast<int>(screen.y * quality.renderScale + 0.5f));
    int samples = std::min(quality.msaaSamples, maxSamples_);
    if (w != sceneW_ || h != sceneH_ || samples != sceneSamples_) {
        sceneW_ = w;
        sceneH_ = h;
        sceneSamples_ = samples;
        // Assigning new owners frees the old objects, so the whole set is replaced together and
        // the sizes cannot get out of step.
        resolveFbo_ = gl::Framebuffer::Create();
        resolveColor_ = gl::Texture::Create();
        resolveDepth_ = gl::Renderbuffer::Create();
        glBindTexture(GL_TEXTURE_2D, resolveColor_.id());
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glBindRenderbuffer(GL_RENDERBUFFER, resolveDepth_.id());
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
        glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo_.id());
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, resolveColor_.id(), 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, resolveDepth_.id());
        if (samples > 0) {
            msFbo_ = gl::Framebuffer::Create();
            msColor_ = gl::Renderbuffer::Create();
            msDepth_ = gl::Renderbuffer::Create();
            glBindRenderbuffer(GL_RENDERBUFFER, msColor_.id());
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
            glBindRenderbuffer(GL_RENDERBUFFER, msDepth_.id());
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, w, h);
            glBindFramebuffer(GL_FRAMEBUFFER, msFbo_.id());
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msColor_.id());
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msDepth_.id());
        } else {
            // Emptied on purpose: RenderCamera and EndFrame test msFbo_ to learn whether
            // multisampling is on.
            msFbo_ = gl::Framebuffer();
            msColor_ = gl::Renderbuffer();
            msDepth_ = gl::Renderbuffer();
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    if (frame_ % 120 == 0) {
        PruneCaches();
    }
}

// Renders depth as seen from the light into a square map that is kept between frames and rebuilt
// only when its size changes. Leaves depth testing and depth writes on, and blending and culling
// off.
void GlDevice::RenderShadow(const render::ShadowPass& pass) {
    if (!pass.enabled || !ok_) {
        return;
    }
    if (pass.size != shadowSize_) {
        shadowSize_ = pass.size;
        shadowMap_ = gl::Texture::Create();
        glBindTexture(GL_TEXTURE_2D, shadowMap_.id());
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, pass.size, pass.size, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                     nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Lookups return the result of a depth comparison instead of the depth; with linear
        // filtering the GPU may blend neighbouring results, which softens edges.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        shadowFbo_ = gl::Framebuffer::Create();
        glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_.id());
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowMap_.id(), 0);
        // There is no colour attachment, so colour output is switched off; older desktop GL calls
        // the framebuffer incomplete otherwise. The setting belongs to this framebuffer alone.
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_.id());
    glViewport(0, 0, pass.size, pass.size);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    // Both sides of a surface cast shadows, so thin or open meshes do too.
    glDisable(GL_CULL_FACE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Pushes stored depths slightly away from the light, so a surface does not shadow itself in
    // stripes through rounding.
    glPolygonOffset(1.5f, 3.0f);
    glUseProgram(depth_.id());
    SetUniform(depth_.id(), "uViewProj", pass.lightViewProj);
    UploadInstances(pass.instances);
    DrawBatches(pass.batches, depthInstances_);
    // This is global state and would otherwise shift the depths of the camera passes too.
    glDisable(GL_POLYGON_OFFSET_FILL);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Returns the framebuffer for a render texture, creating it on first use and publishing its colour
// texture through SetNativeTexture.
GlDevice::Target& GlDevice::TargetFor(const std::shared_ptr<RenderTexture>& rt) {
    auto it = targets_.find(rt.get());
    // The key is an address, and a new RenderTexture may land where a dead one was. Comparing the
    // locked owner tells them apart, and a stale entry is replaced below.
    if (it != targets_.end() && it->second.owner.lock() == rt) {
        return it->second;
    }
    Target t;
    t.owner = rt;
    t.fbo = gl::Framebuffer::Create();
    t.color = gl::Texture::Create();
    t.depth = gl::Renderbuffer::Create();
    glBindTexture(GL_TEXTURE_2D, t.color.id());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rt->width(), rt->height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindRenderbuffer(GL_RENDERBUFFER, t.depth.id());
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, rt->width(), rt->height());
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo.id());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color.id(), 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth.id());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    rt->SetNativeTexture(t.color.id());
    targets_[rt.get()] = std::move(t);
    return targets_[rt.get()];
}

// Draws one camera in a fixed order: clear, sky, opaque batches, transparent batches, alpha
// sprites, additive sprites. Opaque geometry goes first so that its depth hides the blended things
// behind it. Sets the GL state it depends on itself, as earlier passes leave it changed.
void GlDevice::RenderCamera(const render::CameraPass& pass, const render::Lighting& lighting,
                            const render::ShadowPass& shadow) {
    if (!ok_) {
        return;
    }
    Vec4 r = pass.pixelRect;
    if (pass.target) {
        Target& t = TargetFor(pass.target);
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo.id());
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, msFbo_ ? msFbo_.id() : resolveFbo_.id());
        // The rectangle is in window pixels while the scene buffer is scaled: at 0.5, a width of
        // 1280 becomes 640. A render texture keeps its own size, so its rectangle is used as
        // given.
        r *= renderScale_;
        // Tells EndFrame that there is a scene to show; cameras drawing into textures do not
        // count.
        sceneDrawn_ = true;
    }
    GLint x = static_cast<GLint>(r.x);
    GLint y = static_cast<GLint>(r.y);
    GLsizei w = std::max(1, static_cast<GLsizei>(r.z + 0.5f));
    GLsizei h = std::max(1, static_cast<GLsizei>(r.w + 0.5f));
    glViewport(x, y, w, h);
    // glClear ignores the viewport, so the scissor keeps it from wiping what other cameras drew
    // outside this rectangle.
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    glClearColor(pass.clearColor.r, pass.clearColor.g, pass.clearColor.b, 1);
    // glClear obeys the depth mask, so with writes off the old depth would remain.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    const Environment& env = lighting.environment;

    if (pass.clearMode == ClearMode::Sky) {
        // The sky neither tests nor writes depth, so the depth buffer stays cleared and everything
        // drawn later can cover it.
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glDisable(GL_BLEND);
        glUseProgram(sky_.id());
        SetUniform(sky_.id(), "uInvViewProj", glm::inverse(pass.viewProj));
        SetUniform(sky_.id(), "uCamPos", pass.position);
        SetUniform(sky_.id(), "uSky", Rgb(env.skyColor));
        SetUniform(sky_.id(), "uHorizon", Rgb(env.horizonColor));
        SetUniform(sky_.id(), "uGround", Rgb(env.groundColor));
        SetUniform(sky_.id(), "uSunDir", lighting.sunDirection);
        SetUniform(sky_.id(), "uSunColor", lighting.sunColor);
        // The three vertices carry no attributes, but a core profile still requires a bound vertex
        // array.
        glBindVertexArray(emptyVao_.id());
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindVertexArray(0);
    }

    // The engine's view matrix mirrors Z, so outward faces wind clockwise on screen.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);
    glDisable(GL_BLEND);
    glUseProgram(lit_.id());
    GLuint p = lit_.id();
    SetUniform(p, "uViewProj", pass.viewProj);
    SetUniform(p, "uLightViewProj", shadow.lightViewProj);
    SetUniform(p, "uSunDir", lighting.sunDirection);
    SetUniform(p, "uSunColor", lighting.sunColor);
    SetUniform(p, "uShadowStrength", lighting.shadowStrength);
    SetUniform(p, "uSky", Rgb(env.skyColor));
    SetUniform(p, "uGround", Rgb(env.groundColor));
    SetUniform(p, "uAmbient", env.ambientIntensity);
    SetUniform(p, "uCamPos", pass.position);
    SetUniform(p, "uFogColor", Rgb(env.fogColor));
    SetUniform(p, "uFogDensity", env.fogDensity);
    // shadowMap_ is empty until RenderShadow has run once with shadows enabled.
    bool shadows = pass.useShadows && shadow.enabled && shadowMap_;
    SetUniform(p, "uShadows", shadows ? 1 : 0);
    SetUniform(p, "uShadowRadius", shadowRadius_);
    // The width of one shadow texel in texture coordinates, 1/2048 for a 2048 map; 0 avoids
    // dividing by zero when there is no size.
    SetUniform(p, "uShadowTexel", shadow.size > 0 ? 1.f / static_cast<float>(shadow.size) : 0.f);
    SetUniform(p, "uShadowMap", 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, shadows ? shadowMap_.id() : dummyShadow_.id());

    // One upload serves both the opaque and the transparent batches. It works on unit 1, so the
    // shadow map on unit 0 stays bound.
    UploadInstances(pass.instances);
    DrawBatches(pass.opaque, litInstances_);

    if (!pass.alphaSprites.empty() || !pass.additiveSprites.empty() || !pass.transparent.empty()) {
        glEnable(GL_BLEND);
        // Alpha has its own factors so that coverage builds up: 0.5 drawn over 0.5 leaves 0.5 +
        // 0.5 * 0.5 = 0.75.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        // Blended surfaces are still hidden by opaque ones, but do not write depth and so cannot
        // cut holes in each other.
        glDepthMask(GL_FALSE);
        if (!pass.transparent.empty()) {
            glUseProgram(lit_.id());
            DrawBatches(pass.transparent, litInstances_);
        }
        // Sprites are single quads and may face either way, so neither side is culled.
        glDisable(GL_CULL_FACE);
        DrawSprites(pass.alphaSprites, false, pass);
        DrawSprites(pass.additiveSprites, true, pass);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Streams the sprites into one shared buffer and draws them as instances of the quad, in the order
// given. Expects blending on and depth writes off, as RenderCamera sets them; it changes only the
// blend function.
void GlDevice::DrawSprites(const pool::Vector<render::SpriteInstance>& sprites, bool additive,
                           const render::CameraPass& pass) {
    if (sprites.empty()) {
        return;
    }
    glUseProgram(sprite_.id());
    SetUniform(sprite_.id(), "uViewProj", pass.viewProj);
    SetUniform(sprite_.id(), "uCamRight", pass.right);
    SetUniform(sprite_.id(), "uCamUp", pass.up);
    if (additive) {
        // Adds light scaled by the sprite's alpha and leaves the target's own alpha as it was.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
    } else {
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
    glBindBuffer(GL_ARRAY_BUFFER, spriteBuffer_.id());
    size_t bytes = sprites.size() * sizeof(render::SpriteInstance);
    if (bytes > spriteCapacity_) {
        // Grows to at least double: with room for 3000 bytes, a need of 4800 gives 6000.
        spriteCapacity_ = std::max(bytes, spriteCapacity_ * 2);
    }
    // Fresh storage on each call lets the driver keep the old block for draws still in flight,
    // instead of waiting for them before the write below.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(spriteCapacity_), nullptr, GL_STREAM_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), sprites.data());
    glBindVertexArray(spriteVao_.id());
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(sprites.size()));
    glBindVertexArray(0);
}

// Brings the scene to the window and leaves the window's framebuffer bound with its depth cleared.
void GlDevice::EndFrame() {
    int sw = static_cast<int>(screen_.x);
    int sh = static_cast<int>(screen_.y);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, sw, sh);
    // No screen camera ran, so the scene buffer holds an old or undefined image; the window is
    // cleared to black instead.
    if (!sceneDrawn_) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return;
    }
    // A multisampled blit cannot change size, so samples are first resolved at scene size and the
    // plain copy is then stretched.
    if (msFbo_) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, msFbo_.id());
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo_.id());
        glBlitFramebuffer(0, 0, sceneW_, sceneH_, 0, 0, sceneW_, sceneH_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, resolveFbo_.id());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // An equal size is copied exactly; any other size is smoothed.
    glBlitFramebuffer(0, 0, sceneW_, sceneH_, 0, 0, sw, sh, GL_COLOR_BUFFER_BIT,
                      sceneW_ == sw && sceneH_ == sh ? GL_NEAREST : GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClear(GL_DEPTH_BUFFER_BIT);
}

// Returns the window's pixels as RGBA8, top row first. Call it after EndFrame and before the
// buffers are swapped, since the back buffer is undefined after a swap.
std::vector<uint8_t> GlDevice::ReadBackBuffer(int width, int height) {
    std::vector<uint8_t> rows(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<uint8_t> flipped(rows.size());
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
    size_t stride = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        // GL returns the bottom row first, so rows are reversed: at height 720, output row 0 comes
        // from row 719.
        std::copy_n(flipped.data() + static_cast<size_t>(height - 1 - y) * stride, stride,
                    rows.data() + static_cast<size_t>(y) * stride);
    }
    for (size_t i = 3; i < rows.size(); i += 4) {
        rows[i] = 255; // the back buffer's alpha is meaningless on screen
    }
    return rows;
}

// Erasing an entry runs its owners' destructors, which delete GL objects, so the context must be
// current. BeginFrame calls this every 120 frames; until then a dead mesh still takes up GPU
// memory.
void GlDevice::PruneCaches() {
    // Meshes and render textures belong to the scene: free GPU copies whose owner is gone.
    for (auto it = targets_.begin(); it != targets_.end();) {
        it = it->second.owner.expired() ? targets_.erase(it) : std::next(it);
    }
    for (auto it = meshes_.begin(); it != meshes_.end();) {
        it = it->second.owner.expired() ? meshes_.erase(it) : std::next(it);
    }
}

} // namespace cagebreak
