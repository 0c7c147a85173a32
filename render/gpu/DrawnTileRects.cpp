/*
 * Turns drawn-tile grids into rectangles for the GPU: nextFrame() decides whether a frame may be
 * done in part, tileRuns() makes each row's runs of marked tiles, upload() turns them into corners
 * in a shader storage buffer that only grows, and drawResolved() covers them with one instanced
 * draw. The previous frame's grids are kept between calls, so frames must pass through nextFrame()
 * in order.
 */
#include "render/gpu/DrawnTileRects.h"

#include <algorithm>

namespace orvane::gpu::detail {

namespace {

// The storage binding the rectangles are read from.
constexpr GLuint kTileRectsBinding = 0;

// Corners are pixels from the bottom left; dividing by frameSize, doubling and subtracting 1 maps
// them to clip space, so on a 1920-wide frame x 960 becomes 0.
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

// Sets `rects` to the runs of neighbouring marked tiles of each row of
// `tiles`, clipped to its frame; room is made only when the tile grid grows.
void tileRuns(const DrawnTiles& tiles, std::vector<TileRect>& rects) {
    // At most every other tile of a row starts a run.
    const std::size_t most = std::size_t{tiles.rows()} * ((tiles.columns() + 1) / 2);
    // A 1920 x 1080 frame has 120 columns and 68 rows, so at most 68 x 60 = 4,080 runs.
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
        // With height 1080, row 0 spans y 1064 to 1080, and row 67 would start at -8, so it is
        // clipped to 0.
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
            // The last column can reach past the frame (1000 wide ends at 1008), so its right edge
            // is clipped to the width.
            const GLint right = std::min(static_cast<GLint>(column) * tile, width);
            rects.push_back({left, bottom, right - left, top - bottom});
        }
    }
}

} // namespace

std::string rectVertexSource() {
    // The #version line must come before the binding's #define.
    return "#version 430 core\n#define TILE_RECTS " + std::to_string(kTileRectsBinding) +
           kRectVertexBody;
}

void DrawnTileRects::release() {
    glDeleteBuffers(1, &buffer_);
    buffer_ = 0;
    capacity_ = 0;
}

bool DrawnTileRects::nextFrame(const DrawnTiles* drawn, const DrawnTiles* depthDrawn,
                               bool bufferKept) {
    const bool inPart = drawn != nullptr && depthDrawn != nullptr && previousKnown_ && allowed_;
    if (inPart) {
        if (bufferKept) {
            // With a kept buffer the last frame's tiles are resolved too, since where it drew and
            // this frame does not, the buffer must now show the clear colour.
            touched_ = *drawn;
            touched_.unite(previous_);
            tileRuns(touched_, resolved_);
        } else {
            tileRuns(*drawn, resolved_);
        }
        upload();
        tileRuns(previous_, staleColor_);
        tileRuns(previousDepth_, staleDepth_);
    }
    // Updated after the test, so a frame that names no tiles leaves the next one whole.
    previousKnown_ = drawn != nullptr && depthDrawn != nullptr;
    if (previousKnown_) {
        previous_ = *drawn;
        previousDepth_ = *depthDrawn;
    }
    return inPart;
}

void DrawnTileRects::resolveOnly(const DrawnTiles& tiles) {
    tileRuns(tiles, resolved_);
    upload();
}

void DrawnTileRects::upload() {
    if (corners_.capacity() < resolved_.capacity()) {
        corners_.reserve(resolved_.capacity());
    }
    corners_.clear();
    for (const TileRect& r : resolved_) {
        corners_.push_back({r[0], r[1], r[0] + r[2], r[1] + r[3]});
    }

    // Sized from capacity rather than size, so the buffer is remade only when tileRuns() reserved
    // more.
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

void DrawnTileRects::drawResolved() const {
    if (corners_.empty()) {
        return;
    }
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kTileRectsBinding, buffer_);
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, static_cast<GLsizei>(corners_.size()));
}

} // namespace orvane::gpu::detail
