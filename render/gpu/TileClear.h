// Sets the colour and depth of the bound draw framebuffer to clear values
// within a frame's tile rectangles only, by drawing them: a clear with a
// scissor box would be drawn the same way by the driver, one box at a time.
// Private to the GPU layer.
#pragma once

#include "render/gpu/GlContext.h"

namespace orvane::gpu::detail {

class TileRects;

class TileClear {
  public:
    TileClear() = default;
    TileClear(const TileClear&) = delete;
    TileClear& operator=(const TileClear&) = delete;
    // Deletes the program; the context must be current.
    void release();

    // Writes `color` and `depth` into every sample within `rects` (of a frame
    // of width x height), whatever was there, and leaves blending off, the
    // depth test on with LESS and depth writes on. False, with nothing
    // drawn, when the program cannot be built.
    bool clear(const TileRects& rects, GLsizei width, GLsizei height, const ClearColor& color,
               double depth);

  private:
    GLuint program_ = 0;
    bool failed_ = false;
};

} // namespace orvane::gpu::detail
