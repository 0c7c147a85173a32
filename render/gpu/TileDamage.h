// Which part of the window a frame must bring up to date when the window
// keeps its back buffer from one frame to the next: the tiles the pass's
// draws can touch and those the previous frame touched, which may now show
// only the clear colour. The first frame on new targets, and any frame after
// one that named no tiles, is done whole. It also keeps where the last frame
// drew into the multisample targets, which is all a frame done in part must
// clear there. Private to the GPU layer.
#pragma once

#include "render/gpu/DrawnTiles.h"
#include "render/gpu/TileRects.h"

#include <span>
#include <vector>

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

    // Starts a frame whose pass names `drawn` and, within it, `depthDrawn`
    // (both null: none). The rectangles to resolve when the frame may be
    // done only there, else null (whole).
    const TileRects* nextFrame(const DrawnTiles* drawn, const DrawnTiles* depthDrawn);
    // The rectangles the last frame brought up to date, or null when it was
    // done whole.
    const TileRects* lastFrame() const { return lastPartial_ ? &rects_ : nullptr; }
    // For a frame done in part: the rectangles where the frame before it
    // drew colour, and wrote depth. Everywhere else the targets still hold
    // the clear values.
    std::span<const TileRect> staleColor() const { return staleColor_; }
    std::span<const TileRect> staleDepth() const { return staleDepth_; }

  private:
    bool allowed_ = false;
    bool previousKnown_ = false; // previous_ holds the last frame's tiles on these targets
    DrawnTiles previous_;
    DrawnTiles previousDepth_;
    DrawnTiles touched_; // this frame's tiles and the last one's
    TileRects rects_;
    bool lastPartial_ = false;
    std::vector<TileRect> staleColor_;
    std::vector<TileRect> staleDepth_;
};

} // namespace orvane::gpu::detail
