#include "render/gpu/TileDamage.h"

namespace orvane::gpu::detail {

const TileRects* TileDamage::nextFrame(const DrawnTiles* drawn, const DrawnTiles* depthDrawn) {
    lastPartial_ = drawn != nullptr && depthDrawn != nullptr && previousKnown_ && allowed_;
    if (lastPartial_) {
        touched_ = *drawn;
        touched_.unite(previous_);
        rects_.update(touched_);
        tileRuns(previous_, staleColor_);
        tileRuns(previousDepth_, staleDepth_);
    }
    previousKnown_ = drawn != nullptr && depthDrawn != nullptr;
    if (previousKnown_) {
        previous_ = *drawn;
        previousDepth_ = *depthDrawn;
    }
    return lastFrame();
}

} // namespace orvane::gpu::detail
