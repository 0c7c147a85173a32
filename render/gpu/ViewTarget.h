// What a view draws into, one implementation per device kind. Private to the
// GPU layer: the public header only names it.
#pragma once

#include "render/gpu/Gpu.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvane::gpu::detail {

class ViewTarget {
  public:
    virtual ~ViewTarget() = default;
    // False when there is nothing to present to (a window surface that could
    // not be made).
    virtual bool canPresent() const = 0;
    // Runs one pass: clear, the commands between BeginPass and EndEncoding,
    // then the resolve into the drawable.
    virtual void executePass(const RenderPassDescriptor& pass,
                             std::span<const Command> commands) = 0;
    // Shows the last resolved frame.
    virtual void present() = 0;
    // See View::readPixels; width and height are those of the presented frame.
    virtual bool readPixels(unsigned width, unsigned height, std::uint8_t* rgba) const = 0;
};

} // namespace orvane::gpu::detail
