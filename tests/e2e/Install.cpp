/*
 * Gives the program under test either as built, at the path fixed at compile time, or after `cmake
 * --install` into a prefix, returning where XScreenSaver runs it or an empty path.
 */
#include "Install.h"

#include "tests/support/Process.h"

namespace e2e {

using namespace orvane::testing;
namespace fs = std::filesystem;

fs::path builtProgram() {
    return ORVANE_PROGRAM;
}

fs::path install(const fs::path& prefix, const fs::path& log) {
    Launch launch;
    launch.argv = {ORVANE_CMAKE_COMMAND, "--install", ORVANE_BINARY_DIR, "--prefix",
                   prefix.string()};
    launch.stdoutFile = log;
    launch.stderrFile = log;
    if (runCommand(launch, 60s) != 0) {
        return {};
    }
    return prefix / "libexec" / "xscreensaver" / "orvane";
}

} // namespace e2e
