#include "render/gpu/TileClear.h"

#include "render/gpu/TileRects.h"

namespace orvane::gpu::detail {

namespace {

constexpr const char* kFragmentSource = R"(#version 430 core
layout(location = 1) uniform vec4 clearColor;
layout(location = 2) uniform float clearDepth;
layout(location = 0) out vec4 color;
void main() {
    color = clearColor;
    gl_FragDepth = clearDepth;
}
)";

} // namespace

void TileClear::release() {
    glDeleteProgram(program_);
    program_ = 0;
    failed_ = false;
}

bool TileClear::clear(const TileRects& rects, GLsizei width, GLsizei height,
                      const ClearColor& color, double depth) {
    if (failed_) {
        return false;
    }
    if (program_ == 0) {
        program_ = buildRectProgram(kFragmentSource);
        failed_ = program_ == 0;
        if (failed_) {
            return false;
        }
    }
    glViewport(0, 0, width, height);
    glDisable(GL_BLEND);
    // The depth test must be on for the depth to be written at all.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    glUseProgram(program_);
    glUniform2f(0, static_cast<float>(width), static_cast<float>(height));
    glUniform4f(1, static_cast<float>(color.red), static_cast<float>(color.green),
                static_cast<float>(color.blue), static_cast<float>(color.alpha));
    glUniform1f(2, static_cast<float>(depth));
    rects.draw();
    glDepthFunc(GL_LESS);
    return true;
}

} // namespace orvane::gpu::detail
