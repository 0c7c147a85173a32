// The program under test: as built, and installed into a prefix.
#pragma once

#include <filesystem>

namespace e2e {

// The program in the build tree.
std::filesystem::path builtProgram();
// Installs the build into `prefix` (cmake --install), logging to `log`; the
// installed program where XScreenSaver runs it (libexec/xscreensaver/orvane,
// a link to bin/orvane), or an empty path when installing failed.
std::filesystem::path install(const std::filesystem::path& prefix,
                              const std::filesystem::path& log);

} // namespace e2e
