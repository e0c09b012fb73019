/*
 * Turns GLSL source text into a linked program, with failure reported through the log and an empty
 * result instead of an exception. Both stages go through the same compile helper, and its shaders
 * live only until the link is over. The name passed in serves just to label log messages.
 */
#include "platform/render/gl.h"

#include "platform/core/log.h"

#include <vector>

namespace cagebreak::gl {

namespace {
Shader Compile(const char* name, GLenum type, const char* source) {
    Shader s(glCreateShader(type));
    glShaderSource(s.id(), 1, &source, nullptr);
    glCompileShader(s.id());
    GLint ok = 0;
    glGetShaderiv(s.id(), GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint len = 0;
        glGetShaderiv(s.id(), GL_INFO_LOG_LENGTH, &len);
        // At least one zeroed char, so the text stays a valid empty string when the driver has no
        // log.
        std::vector<char> text(static_cast<size_t>(len > 1 ? len : 1));
        glGetShaderInfoLog(s.id(), len, nullptr, text.data());
        log::Error(std::string("gl: shader '") + name + "' does not compile: " + text.data());
        return Shader();
    }
    return s;
}
} // namespace

Program BuildProgram(const char* name, const char* vertexSource, const char* fragmentSource) {
    Shader vs = Compile(name, GL_VERTEX_SHADER, vertexSource);
    Shader fs = Compile(name, GL_FRAGMENT_SHADER, fragmentSource);
    // Tested after both compiles, so one run logs the errors of both stages.
    if (!vs || !fs) {
        return Program();
    }
    Program p = Program::Create();
    glAttachShader(p.id(), vs.id());
    glAttachShader(p.id(), fs.id());
    glLinkProgram(p.id());
    GLint ok = 0;
    glGetProgramiv(p.id(), GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint len = 0;
        glGetProgramiv(p.id(), GL_INFO_LOG_LENGTH, &len);
        std::vector<char> text(static_cast<size_t>(len > 1 ? len : 1));
        glGetProgramInfoLog(p.id(), len, nullptr, text.data());
        log::Error(std::string("gl: program '") + name + "' does not link: " + text.data());
        return Program();
    }
    // A shader still attached would outlive its deletion; detached, both are freed when vs and fs
    // go out of scope.
    glDetachShader(p.id(), vs.id());
    glDetachShader(p.id(), fs.id());
    return p;
}

} // namespace cagebreak::gl
