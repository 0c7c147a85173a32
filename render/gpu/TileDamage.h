// Which part of the window a frame must bring up to date when the window
// keeps its back buffer from one frame to the next: the tiles the pass's
// draws can touch and those the previous frame touched, which may now show
// only the clear colour. The first frame on new targets, and any frame after
// one that named no tiles, is done whole. Private to the GPU layer.
#pragma once

#include "render/gpu/DrawnTiles.h"
#include "render/gpu/TileRects.h"

namespace orvane::gpu::detail {

class TileDamage {
  public:
    TileDamage() = default;
    TileDamage(const TileDamage&) = delete;
    TileDamage& operator=(const TileDamage&) = delete;
    // Deletes the rectangles' buffer; the context must be current.
    void release() { rects_.release(); }

    // Whether frames may be done only in their tiles: a window whose back
    // buffer is kept, or an offscreen view that asks.
    void allow(bool allowed) { allowed_ = allowed; }
    // The targets were made again: the next frame is whole.
    void forget() { previousKnown_ = false; }

    // Starts a frame whose pass names `drawn` (null: none). The rectangles
    // to resolve when the frame may be done only there, else null (whole).
    const TileRects* nextFrame(const DrawnTiles* drawn);
    // The rectangles the last frame brought up to date, or null when it was
    // done whole.
    const TileRects* lastFrame() const { return lastPartial_ ? &rects_ : nullptr; }

  private:
    bool allowed_ = false;
    bool previousKnown_ = false; // previous_ holds the last frame's tiles on these targets
    DrawnTiles previous_;
    DrawnTiles touched_; // this frame's tiles and the last one's
    TileRects rects_;
    bool lastPartial_ = false;
};

} // namespace orvane::gpu::detail
