#include "render/gpu/TileDamage.h"

namespace orvane::gpu::detail {

const TileRects* TileDamage::nextFrame(const DrawnTiles* drawn) {
    lastPartial_ = drawn != nullptr && previousKnown_ && allowed_;
    if (lastPartial_) {
        touched_ = *drawn;
        touched_.unite(previous_);
        rects_.update(touched_);
    }
    previousKnown_ = drawn != nullptr;
    if (drawn != nullptr) {
        previous_ = *drawn;
    }
    return lastFrame();
}

} // namespace orvane::gpu::detail
