/*
 * Wraps each kind of GL object name in a move-only owner, so that GPU objects follow C++
 * lifetimes. One template serves them all: the kind picks the matching create and delete calls at
 * compile time. Zero means empty, and assigning a fresh or empty owner over an old one frees the
 * old object.
 */
#pragma once
// RAII owners of OpenGL object names (private to the renderer and the UI). Each frees
// its name when it goes; the GL context must still be current then (the window
// outlives the world and its systems).

#include <epoxy/gl.h>

#include <string>
#include <utility>

namespace cagebreak::gl {

enum class Kind { Buffer, VertexArray, Texture, Framebuffer, Renderbuffer, Program, Shader };

// At most one owner holds a given nonzero name; wrapping the same id twice would delete it twice.
template <Kind K> class Name {
public:
    Name() = default;
    explicit Name(GLuint id) : id_(id) {}
    ~Name() { Release(); }
    // The source is left at 0, so its destructor deletes nothing.
    Name(Name&& o) noexcept : id_(std::exchange(o.id_, 0)) {}
    Name& operator=(Name&& o) noexcept {
        // Without this test a self-move would delete the object it is meant to keep.
        if (this != &o) {
            Release();
            id_ = std::exchange(o.id_, 0);
        }
        return *this;
    }
    Name(const Name&) = delete;
    Name& operator=(const Name&) = delete;

    GLuint id() const { return id_; }
    explicit operator bool() const { return id_ != 0; }

    // Shader has no branch and would yield 0: glCreateShader needs a stage, so shaders are wrapped
    // through the explicit constructor.
    static Name Create() {
        GLuint id = 0;
        if constexpr (K == Kind::Buffer) {
            glGenBuffers(1, &id);
        } else if constexpr (K == Kind::VertexArray) {
            glGenVertexArrays(1, &id);
        } else if constexpr (K == Kind::Texture) {
            glGenTextures(1, &id);
        } else if constexpr (K == Kind::Framebuffer) {
            glGenFramebuffers(1, &id);
        } else if constexpr (K == Kind::Renderbuffer) {
            glGenRenderbuffers(1, &id);
        } else if constexpr (K == Kind::Program) {
            id = glCreateProgram();
        }
        return Name(id);
    }

private:
    void Release() {
        // Empty and moved-from owners make no GL call, so they may be destroyed without a context.
        if (id_ == 0) {
            return;
        }
        if constexpr (K == Kind::Buffer) {
            glDeleteBuffers(1, &id_);
        } else if constexpr (K == Kind::VertexArray) {
            glDeleteVertexArrays(1, &id_);
        } else if constexpr (K == Kind::Texture) {
            glDeleteTextures(1, &id_);
        } else if constexpr (K == Kind::Framebuffer) {
            glDeleteFramebuffers(1, &id_);
        } else if constexpr (K == Kind::Renderbuffer) {
            glDeleteRenderbuffers(1, &id_);
        } else if constexpr (K == Kind::Program) {
            glDeleteProgram(id_);
        } else if constexpr (K == Kind::Shader) {
            glDeleteShader(id_);
        }
        id_ = 0;
    }
    GLuint id_ = 0;
};

using Buffer = Name<Kind::Buffer>;
using VertexArray = Name<Kind::VertexArray>;
using Texture = Name<Kind::Texture>;
using Framebuffer = Name<Kind::Framebuffer>;
using Renderbuffer = Name<Kind::Renderbuffer>;
using Program = Name<Kind::Program>;
using Shader = Name<Kind::Shader>;

// Compiles and links; logs and returns an empty program on failure.
Program BuildProgram(const char* name, const char* vertexSource, const char* fragmentSource);

} // namespace cagebreak::gl
