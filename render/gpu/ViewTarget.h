// What a view draws into, one implementation per device kind. Private to the
// GPU layer: the public header only names it.
#pragma once

#include "render/gpu/Gpu.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvane::gpu::detail {

struct TargetSettings {
    unsigned width = 0, height = 0;
    unsigned sampleCount = 1;
    bool depth = false;
    friend bool operator==(const TargetSettings&, const TargetSettings&) = default;
};

class ViewTarget {
  public:
    virtual ~ViewTarget() = default;
    // Makes the targets a pass of this size, sample count and depth draws
    // into, or keeps those already made for them; or says why they cannot be
    // made. A failure is remembered for its settings and answered again
    // without a new attempt. Never called with a zero size.
    virtual Result<void> prepare(const TargetSettings& settings) = 0;
    // Runs one pass into targets prepare() made for it: clear, the commands
    // between BeginPass and EndEncoding, then the resolve into the drawable.
    // True when it was done only in the pass's drawn tiles (and the last
    // frame's).
    virtual bool executePass(const RenderPassDescriptor& pass,
                             std::span<const Command> commands) = 0;
    // Shows the last resolved frame.
    virtual void present() = 0;
    // See View::readPixels; width and height are those of the presented frame.
    virtual bool readPixels(unsigned width, unsigned height, std::uint8_t* rgba) const = 0;
};

} // namespace orvane::gpu::detail
