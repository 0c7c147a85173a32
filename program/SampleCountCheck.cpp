#include "program/SampleCountCheck.h"

#include "render/gpu/Gpu.h"

namespace orvane {

std::optional<std::string> sampleCountRefusal(unsigned samples) {
    if (samples != 2) {
        return std::nullopt;
    }
    // An offscreen device on the same driver: a window system's device
    // draws with the same counts, and none is open yet.
    const auto device = gpu::createSystemDefaultDevice({});
    if (!device || device->supportsTextureSampleCount(samples)) {
        return std::nullopt;
    }
    std::string possible;
    for (const unsigned n : {1u, 2u, 4u}) {
        if (device->supportsTextureSampleCount(n)) {
            possible += (possible.empty() ? "" : " or ") + std::to_string(n);
        }
    }
    return "-samples " + std::to_string(samples) + " is not something this GPU can do; " +
           "it can do -samples " + possible;
}

} // namespace orvane
