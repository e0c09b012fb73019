// The renderer stays inside OpenGL ES 3.0, so the game can move to phones: every shader,
// with its desktop version line swapped for GLSL ES 3.00's and default precisions, must
// compile for ES with the reference compiler (glslangValidator).

#include "../core/temp_dir.h"
#include "platform/render/shaders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace cagebreak {
namespace {

// The ES form of a desktop "#version 330 core" shader; empty when the line is missing.
std::string AsGlslEs300(const std::string& desktop) {
    const std::string version = "#version 330 core";
    if (desktop.rfind(version, 0) != 0) {
        return "";
    }
    return "#version 300 es\n"
           "precision highp float;\n"
           "precision highp int;\n"
           "precision highp sampler2D;\n"
           "precision highp sampler2DShadow;\n" +
           desktop.substr(version.size());
}

// glslangValidator's exit status and its output for one file.
int Validate(const std::string& file, std::string& output) {
    std::string command = "glslangValidator " + file + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) {
        return -1;
    }
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p) != nullptr) {
        output += buffer;
    }
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Shaders, EveryShaderCompilesAsGlslEs300) {
    if (std::system("command -v glslangValidator > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "glslangValidator is not installed (Debian: glslang-tools, which tools/setup.sh installs)";
    }
    struct Shader {
        const char* name;
        const char* source;
        const char* stage; // the file extension glslangValidator reads the stage from
    };
    const Shader shaders[] = {
        {"lit", shaders::kLitVertex, "vert"},       {"lit", shaders::kLitFragment, "frag"},
        {"depth", shaders::kDepthVertex, "vert"},   {"depth", shaders::kDepthFragment, "frag"},
        {"sprite", shaders::kSpriteVertex, "vert"}, {"sprite", shaders::kSpriteFragment, "frag"},
        {"sky", shaders::kSkyVertex, "vert"},       {"sky", shaders::kSkyFragment, "frag"},
    };
    test::TempDir dir;
    for (const Shader& s : shaders) {
        std::string es = AsGlslEs300(s.source);
        ASSERT_FALSE(es.empty()) << s.name << "." << s.stage << " does not start with #version 330 core";
        std::string file = dir.File(std::string(s.name) + "." + s.stage);
        std::ofstream(file) << es;
        std::string output;
        EXPECT_EQ(Validate(file, output), 0) << s.name << "." << s.stage << ":\n" << output;
    }

    // The check itself: a desktop-only construct is refused.
    std::string file = dir.File("desktop_only.frag");
    std::ofstream(file) << AsGlslEs300(
        "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(gl_ClipDistance[0]); }\n");
    std::string output;
    EXPECT_NE(Validate(file, output), 0) << output;
}

} // namespace
} // namespace cagebreak
