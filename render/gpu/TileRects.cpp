/*
 * Describes each frame's drawn tiles as rectangles and draws them all with one instanced call.
 * tileRuns joins each row's neighbouring marked tiles into runs, and TileRects::update turns those
 * runs into corner form and uploads them to a shader storage buffer. The buffer only grows. draw()
 * binds the buffer at kTileRectsBinding, so update must come first, and a program from
 * buildRectProgram with its frameSize uniform set must be in use.
 */
#include "render/gpu/TileRects.h"

#include <string>

namespace orvane::gpu::detail {

// gl_VertexID 0 to 5 picks a corner; for example, vertex 4 is right but not top, so it lands at
// (x1, y0). Pixels map to clip space as corner / frameSize * 2 - 1, so x = frameSize.x gives 1.
const char* const kRectVertexBody = R"(
layout(std430, binding = TILE_RECTS) readonly buffer Rects {
    ivec4 rects[]; // x0, y0, x1, y1
};
layout(location = 0) uniform vec2 frameSize;
void main() {
    ivec4 r = rects[gl_InstanceID];
    // Two triangles: (x0, y0) (x1, y0) (x0, y1), then (x0, y1) (x1, y0) (x1, y1).
    int v = gl_VertexID;
    bool right = v == 1 || v == 4 || v == 5;
    bool top = v == 2 || v == 3 || v == 5;
    vec2 corner = vec2(right ? r.z : r.x, top ? r.w : r.y);
    gl_Position = vec4(corner / frameSize * 2.0 - 1.0, 0.0, 1.0);
}
)";

namespace {

// On a compile failure the shader is deleted and 0 is returned; its info log is not read.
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

} // namespace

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
    // The shaders are deleted whether or not linking happened; GL ignores a name of 0, and an
    // attached shader lasts until its program is deleted.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    return program;
}

GLuint buildRectProgram(const char* fragmentSource) {
    // #version must be the first line, and TILE_RECTS must be defined before the body uses it.
    const std::string vertexSource = "#version 430 core\n#define TILE_RECTS " +
                                     std::to_string(kTileRectsBinding) + kRectVertexBody;
    return buildProgram(vertexSource.c_str(), fragmentSource);
}

void TileRects::release() {
    glDeleteBuffers(1, &buffer_);
    buffer_ = 0;
    // Resetting capacity_ makes the next update allocate storage for the new buffer.
    capacity_ = 0;
}

void tileRuns(const DrawnTiles& tiles, std::vector<TileRect>& rects) {
    // At most every other tile of a row starts a run.
    const std::size_t most = std::size_t{tiles.rows()} * ((tiles.columns() + 1) / 2);
    if (rects.capacity() < most) {
        rects.reserve(most);
    }
    rects.clear();
    const auto tile = static_cast<GLint>(DrawnTiles::kTileSize);
    const auto width = static_cast<GLint>(tiles.width());
    const auto height = static_cast<GLint>(tiles.height());
    for (unsigned row = 0; row < tiles.rows(); ++row) {
        // Rows count from the top; GL's y from the bottom.
        const GLint top = height - static_cast<GLint>(row) * tile;
        // With a height of 100 and 64-pixel tiles, row 0 spans 36 to 100 and row 1 is clamped to 0
        // to 36.
        const GLint bottom = std::max(top - tile, 0);
        unsigned column = 0;
        while (column < tiles.columns()) {
            if (!tiles.isMarked(column, row)) {
                ++column;
                continue;
            }
            const unsigned first = column;
            while (column < tiles.columns() && tiles.isMarked(column, row)) {
                ++column;
            }
            const GLint left = static_cast<GLint>(first) * tile;
            // A run that ends in the last column is clipped to the frame's width.
            const GLint right = std::min(static_cast<GLint>(column) * tile, width);
            rects.push_back({left, bottom, right - left, top - bottom});
        }
    }
}

void TileRects::update(const DrawnTiles& tiles) {
    tileRuns(tiles, rects_);
    // corners_ follows rects_' capacity, so the byte size below changes only when the grid grows.
    if (corners_.capacity() < rects_.capacity()) {
        corners_.reserve(rects_.capacity());
    }
    corners_.clear();
    for (const TileRect& r : rects_) {
        corners_.push_back({r[0], r[1], r[0] + r[2], r[1] + r[3]});
    }

    // The size comes from capacity rather than size, so glBufferData reallocates only on growth;
    // later frames only overwrite the buffer.
    const auto bytes = static_cast<GLsizeiptr>(corners_.capacity() * sizeof corners_[0]);
    if (buffer_ == 0) {
        glGenBuffers(1, &buffer_);
    }
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer_);
    if (capacity_ < bytes) {
        glBufferData(GL_SHADER_STORAGE_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
        capacity_ = bytes;
    }
    if (!corners_.empty()) {
        glBufferSubData(GL_SHADER_STORAGE_BUFFER, 0,
                        static_cast<GLsizeiptr>(corners_.size() * sizeof corners_[0]),
                        corners_.data());
    }
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
}

void TileRects::draw() const {
    // With no rectangles nothing is drawn, which also covers a buffer not yet made.
    if (corners_.empty()) {
        return;
    }
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kTileRectsBinding, buffer_);
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, static_cast<GLsizei>(corners_.size()));
}

} // namespace orvane::gpu::detail
