// Averages the four samples of a multisample colour texture into the bound
// draw framebuffer with a small program of its own, in place of
// glBlitFramebuffer. The sum runs in sample order and is then scaled by a
// quarter, which gives exactly the bytes of Mesa's blit resolve, and on
// llvmpipe costs less: the blit goes through a general path that reads each
// sample through a loop. Private to the GPU layer.
#pragma once

#include "render/gpu/GlContext.h"

namespace orvane::gpu::detail {

class DrawnTileRects;

class SampleResolve {
  public:
    SampleResolve() = default;
    SampleResolve(const SampleResolve&) = delete;
    SampleResolve& operator=(const SampleResolve&) = delete;
    // Deletes the program; the context must be current.
    void release();

    // Draws `width` x `height` pixels of the resolve of `texture` (four
    // samples, RGBA8) into the bound draw framebuffer, and leaves depth test
    // and blending off. False, with nothing drawn, when the program cannot be
    // built; the caller then resolves another way.
    bool resolve(GLuint texture, GLsizei width, GLsizei height);
    // The same within the rectangles a frame done in part changes (of a
    // frame of this size); the rest of the draw framebuffer is left as it was.
    bool resolve(GLuint texture, GLsizei width, GLsizei height, const DrawnTileRects& rects);

  private:
    bool build();
    // What both resolves set first: the program built, the viewport, depth
    // test and blending off, `texture` bound to the samples' unit. False when
    // the program cannot be built.
    bool begin(GLuint texture, GLsizei width, GLsizei height);

    GLuint program_ = 0;
    GLuint rectProgram_ = 0; // the same fragment stage over the tile rectangles
    bool failed_ = false;
};

} // namespace orvane::gpu::detail
