/*
 * requireSampleCount wraps the environment's device maker with a check on the sample count. The
 * view then gets no device when the GPU cannot do that count, and `refusal` says which counts it
 * can do.
 */
#include "saver/SampleCount.h"

#include <utility>

namespace orvane {

void requireSampleCount(SaverEnvironment& environment, unsigned samples, std::string& refusal) {
    environment.sampleCount = samples;
    // The old maker moves into the wrapper; when it is empty, the system default device is used
    // instead.
    auto make = std::move(environment.makeDevice);
    environment.makeDevice =
        [make = std::move(make), samples,
         &refusal](const gpu::DeviceOptions& options) -> std::unique_ptr<gpu::Device> {
        auto device = make ? make(options) : gpu::createSystemDefaultDevice(options);
        if (device && !device->supportsTextureSampleCount(samples)) {
            std::string possible;
            // Only 1, 2 and 4 are offered, for example "1 or 4".
            for (const unsigned n : {1u, 2u, 4u}) {
                if (device->supportsTextureSampleCount(n)) {
                    possible += (possible.empty() ? "" : " or ") + std::to_string(n);
                }
            }
            // `refusal` is captured by reference and written when the view is built.
            refusal = "-samples " + std::to_string(samples) +
                      " is not something this GPU can do; " + "it can do -samples " + possible;
            return nullptr;
        }
        return device;
    };
}

} // namespace orvane
