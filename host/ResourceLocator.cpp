/*
 * Picks the folder that holds the shader source, checking places relative to the program's own
 * path in a fixed order.
 */
#include "host/ResourceLocator.h"

#include "render/Renderer.h"

#include <system_error>

namespace orvane {

std::filesystem::path findResourceDirFor(const std::filesystem::path& program) {
    const std::filesystem::path bin = program.parent_path();
    // Build tree: copied beside the program. Installed: <prefix>/libexec/xscreensaver/orvane
    // or <prefix>/bin/orvane, with the source in <prefix>/share/orvane.
    const std::filesystem::path candidates[] = {
        bin,
        bin.parent_path().parent_path() / "share" / "orvane",
        bin.parent_path() / "share" / "orvane",
    };
    // For `/usr/libexec/xscreensaver/orvane`, `bin` is `/usr/libexec/xscreensaver` and the second
    // candidate is `/usr/share/orvane`; filesystem errors count as not found.
    for (const auto& dir : candidates) {
        std::error_code ignored;
        if (std::filesystem::exists(dir / kShaderFileName, ignored)) {
            return dir;
        }
    }
    return candidates[1];
}

std::filesystem::path findResourceDir() {
    std::error_code error;
    // If the link cannot be read, a fixed installed path is used.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::filesystem::path("/usr/share/orvane");
    }
    return findResourceDirFor(self);
}

} // namespace orvane
