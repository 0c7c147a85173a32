// What a user is told when the driver's OpenGL is too old for the saver: the
// renderer found, what it offers, and the remedy that fits how that driver
// came to be chosen. Plain text from the driver's own words, so that it can
// be judged without a driver.
#pragma once

#include <functional>
#include <string>

namespace orvane::gpu::detail {

// What to install when EGL or a driver is missing.
inline constexpr const char* kInstallDrivers =
    "install Mesa's EGL and DRI drivers (libegl-mesa0 and libgl1-mesa-dri on Debian) or your "
    "GPU's own driver.";

// The best context the driver made instead of a 4.3 core one: its
// GL_RENDERER and GL_VERSION, both empty when it made none at all.
struct OfferedOpenGl {
    std::string renderer;
    std::string version;
};

// An environment variable's value, or null (std::getenv; a test's table).
using EnvironmentLookup = std::function<const char*(const char*)>;

// The reason a device cannot be made on a driver that offers no OpenGL 4.3
// core context, as a sentence that ends with what to do.
std::string olderOpenGlReason(const OfferedOpenGl& offered, const EnvironmentLookup& environment);

} // namespace orvane::gpu::detail
