// Averages the samples of a multisample colour texture into the bound draw
// framebuffer with a small program of its own, in place of
// glBlitFramebuffer: the sum runs in sample order and is then scaled by one
// over the count, which gives exactly the bytes of Mesa's blit resolve and on
// llvmpipe costs less (the blit goes through a general path that reads each
// sample through a loop). Either over the whole frame or only within the
// rectangles a frame done in part resolves. Private to the GPU layer.
#pragma once

#include "render/gpu/GlContext.h"

namespace orvane::gpu::detail {

class DrawnTileRects;

class SampleResolve {
  public:
    SampleResolve() = default;
    SampleResolve(const SampleResolve&) = delete;
    SampleResolve& operator=(const SampleResolve&) = delete;
    // Deletes the programs; the context must be current.
    void release();

    // Draws `width` x `height` pixels of the resolve of `texture` (RGBA8,
    // `samples` samples per pixel) into the bound draw framebuffer, or with
    // `rects` only within the rectangles a frame done in part resolves (of a
    // frame of this size), leaving the rest as it was. Leaves depth test and
    // blending off. False, with nothing drawn, when the program cannot be
    // built; the caller then resolves another way.
    bool resolve(GLuint texture, unsigned samples, GLsizei width, GLsizei height,
                 const DrawnTileRects* rects = nullptr);

  private:
    // Builds the programs for `samples`, in place of any others.
    void build(unsigned samples);

    unsigned samples_ = 0;   // what the programs are built for; 0: none
    GLuint program_ = 0;     // over one triangle that covers the viewport
    GLuint rectProgram_ = 0; // the same fragment stage over the rectangles
    bool failed_ = false;
};

} // namespace orvane::gpu::detail
