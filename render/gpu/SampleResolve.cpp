#include "render/gpu/SampleResolve.h"

#include "render/gpu/DrawnTileRects.h"

#include <charconv>
#include <string>

namespace orvane::gpu::detail {

namespace {

// The texture unit the program reads the samples from; the fragment source
// gets it as SAMPLES_UNIT.
constexpr GLuint kSamplesUnit = 0;

// One triangle that covers the viewport.
constexpr const char* kVertexSource = R"(#version 430 core
void main() {
    vec2 corner = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
    gl_Position = vec4(corner, 0.0, 1.0);
}
)";

// The fragment stage for `samples` samples per pixel, #version line and all.
// Unrolled: a loop over the sample count was slower on llvmpipe. The scale,
// one over a power of two, is exact in any float notation.
std::string fragmentSource(unsigned samples) {
    std::string source = "#version 430 core\n#define SAMPLES_UNIT " + std::to_string(kSamplesUnit);
    source += R"(
layout(binding = SAMPLES_UNIT) uniform sampler2DMS samples;
layout(location = 0) out vec4 color;
void main() {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec4 sum = texelFetch(samples, pixel, 0);
)";
    for (unsigned i = 1; i < samples; ++i) {
        source += "    sum += texelFetch(samples, pixel, " + std::to_string(i) + ");\n";
    }
    char scale[32];
    const auto written = std::to_chars(scale, scale + sizeof scale, 1.0f / float(samples));
    return source + "    color = sum * " + std::string(scale, written.ptr) + ";\n}\n";
}

GLuint compile(GLenum stage, const char* source) {
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Builds and links a program of two whole stages (#version lines included);
// 0 when either does not compile or they do not link.
GLuint buildProgram(const char* vertexSource, const char* fragmentSource) {
    const GLuint vertex = compile(GL_VERTEX_SHADER, vertexSource);
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, fragmentSource);
    GLuint program = 0;
    if (vertex != 0 && fragment != 0) {
        program = glCreateProgram();
        glAttachShader(program, vertex);
        glAttachShader(program, fragment);
        glLinkProgram(program);
        GLint ok = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE) {
            glDeleteProgram(program);
            program = 0;
        }
    }
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    return program;
}

} // namespace

void SampleResolve::build(unsigned samples) {
    release();
    samples_ = samples;
    const std::string fragment = fragmentSource(samples);
    program_ = buildProgram(kVertexSource, fragment.c_str());
    rectProgram_ = program_ != 0 ? buildProgram(rectVertexSource().c_str(), fragment.c_str()) : 0;
    failed_ = program_ == 0 || rectProgram_ == 0;
}

void SampleResolve::release() {
    glDeleteProgram(program_);
    glDeleteProgram(rectProgram_);
    program_ = rectProgram_ = 0;
    samples_ = 0;
    failed_ = false;
}

bool SampleResolve::resolve(GLuint texture, unsigned samples, GLsizei width, GLsizei height,
                            const DrawnTileRects* rects) {
    if (samples != samples_) {
        build(samples);
    }
    if (failed_) {
        return false;
    }
    glViewport(0, 0, width, height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glActiveTexture(GL_TEXTURE0 + kSamplesUnit);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, texture);
    if (rects == nullptr) {
        glUseProgram(program_);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    } else {
        glUseProgram(rectProgram_);
        glUniform2f(0, static_cast<float>(width), static_cast<float>(height));
        rects->drawResolved();
    }
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
    return true;
}

} // namespace orvane::gpu::detail
