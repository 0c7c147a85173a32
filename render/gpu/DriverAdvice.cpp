/*
 * Builds the message for a driver that makes no OpenGL 4.3 core context. When it made no context
 * at all, the user is told to install drivers. Otherwise the message names the renderer and the
 * version it offers, then looks for environment variables that picked that driver or capped its
 * version, and lists each one with how to undo it. Only when none is set does the advice depend on
 * the driver: Mesa's software renderer, a Mesa GPU driver, or another vendor's driver. The
 * environment comes through a lookup, so a table can stand in for the process's own.
 */
#include "render/gpu/DriverAdvice.h"

#include "base/Report.h"

#include <string_view>
#include <vector>

namespace orvane::gpu::detail {

namespace {

// A null from the lookup becomes the empty string, so an unset variable and one set to nothing are
// treated alike below.
std::string variable(const EnvironmentLookup& environment, const char* name) {
    const char* value = environment(name);
    return value != nullptr ? value : "";
}

} // namespace

std::string olderOpenGlReason(const OfferedOpenGl& offered, const EnvironmentLookup& environment) {
    const std::string reason = "The driver offers no OpenGL 4.3 core context";
    // An empty version means the driver made no context of any kind, so there is nothing of its
    // own to quote.
    if (offered.version.empty()) {
        return reason + ": " + kInstallDrivers;
    }
    const std::string_view renderer = offered.renderer;
    // An empty renderer reads as "it offers OpenGL …"; both strings pass through printable before
    // they enter the text.
    const std::string found = (renderer.empty() ? std::string("it") : printable(renderer)) +
                              " offers OpenGL " + printable(offered.version);

    // Mesa has another driver, or a higher version, that a variable kept
    // from it: the user's own setting, or one left over from a test.
    std::vector<std::string> settings;
    const std::string gallium = variable(environment, "GALLIUM_DRIVER");
    // GALLIUM_DRIVER is blamed only when the renderer's name begins with its value:
    // GALLIUM_DRIVER=softpipe with renderer "softpipe" counts, but with renderer "llvmpipe" it is
    // ignored.
    if (!gallium.empty() && renderer.starts_with(gallium)) {
        settings.push_back("GALLIUM_DRIVER=" + printable(gallium) +
                           " chose it: unset GALLIUM_DRIVER (or set it to llvmpipe)");
    }
    const std::string loader = variable(environment, "MESA_LOADER_DRIVER_OVERRIDE");
    // This override and the version override below are blamed whenever they are set, whatever the
    // renderer.
    if (!loader.empty()) {
        settings.push_back("MESA_LOADER_DRIVER_OVERRIDE=" + printable(loader) +
                           " chose it: unset MESA_LOADER_DRIVER_OVERRIDE");
    }
    const std::string version = variable(environment, "MESA_GL_VERSION_OVERRIDE");
    if (!version.empty()) {
        settings.push_back("MESA_GL_VERSION_OVERRIDE=" + printable(version) +
                           " holds it to that version: unset MESA_GL_VERSION_OVERRIDE");
    }
    // Every setting found is listed, joined by "; ", and this advice replaces the driver-specific
    // advice below.
    if (!settings.empty()) {
        std::string text = reason + ": " + found;
        for (const std::string& setting : settings) {
            text += "; " + setting;
        }
        return text + ".";
    }

    // The driver itself goes no further.
    if (renderer.starts_with("llvmpipe") || renderer.starts_with("softpipe")) {
        return reason + ": " + found +
               "; this Mesa's software renderer goes no further: install a newer Mesa "
               "(libgl1-mesa-dri on Debian; the llvmpipe of Debian 12's offers OpenGL 4.5).";
    }
    // Software renderers were handled above, so "Mesa" in the version marks one of Mesa's GPU
    // drivers.
    if (offered.version.find("Mesa") != std::string::npos) {
        return reason + ": " + found +
               "; this GPU's Mesa driver goes no further: set LIBGL_ALWAYS_SOFTWARE=1 to draw "
               "with Mesa's llvmpipe on the processor instead.";
    }
    // Any other driver gets two choices: a newer vendor driver, or Mesa's EGL vendor file and
    // software rendering forced through the environment.
    return reason + ": " + found +
           "; install a newer driver for this GPU, or draw with Mesa's llvmpipe on the processor: "
           "__EGL_VENDOR_LIBRARY_FILENAMES=/usr/share/glvnd/egl_vendor.d/50_mesa.json "
           "LIBGL_ALWAYS_SOFTWARE=1 (with libegl-mesa0 and libgl1-mesa-dri on Debian).";
}

} // namespace orvane::gpu::detail
