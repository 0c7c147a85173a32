// The tiles a frame clears and resolves, as rectangles in GL's window
// coordinates (origin at the bottom left): each row's runs of neighbouring
// tiles. They live in a shader storage buffer, and one instanced draw of
// six vertices a rectangle covers them all, through the vertex stage that
// kRectVertexSource holds. Private to the GPU layer.
#pragma once

#include "render/gpu/GlContext.h"

#include <array>
#include <span>
#include <vector>

namespace orvane::gpu::detail {

// The storage binding the rectangles are read from; the vertex stage gets it
// as TILE_RECTS, and the frame's size in pixels as the uniform at location 0.
inline constexpr GLuint kTileRectsBinding = 0;

// A rectangle of tiles: x, y, width, height in GL's window coordinates.
using TileRect = std::array<GLint, 4>;

// Sets `rects` to the runs of neighbouring marked tiles of each row of
// `tiles`, clipped to its frame; room is made only when the tile grid grows.
void tileRuns(const DrawnTiles& tiles, std::vector<TileRect>& rects);

// A vertex stage (without its #version line, which must come before the
// binding's #define) that places vertex gl_VertexID of rectangle
// gl_InstanceID.
extern const char* const kRectVertexBody;

class TileRects {
  public:
    TileRects() = default;
    TileRects(const TileRects&) = delete;
    TileRects& operator=(const TileRects&) = delete;
    // Deletes the buffer; the context must be current.
    void release();

    // The rectangles of `tiles`, uploaded. Room is made only when the frame's
    // tile grid grows.
    void update(const DrawnTiles& tiles);
    // Binds the buffer and draws every rectangle with the program in use;
    // the program's frame size uniform must be set.
    void draw() const;

    // The rectangles, for a present with damage.
    std::span<const TileRect> rectangles() const noexcept { return rects_; }

  private:
    std::vector<TileRect> rects_;
    std::vector<std::array<GLint, 4>> corners_; // x0, y0, x1, y1 as the shader reads them
    GLuint buffer_ = 0;
    GLsizeiptr capacity_ = 0; // bytes
};

// Builds and links a program of two whole stages (#version lines included);
// 0 when either does not compile or they do not link.
GLuint buildProgram(const char* vertexSource, const char* fragmentSource);

// The same with the rectangle vertex stage.
GLuint buildRectProgram(const char* fragmentSource);

} // namespace orvane::gpu::detail
