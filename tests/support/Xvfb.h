// A private X server for one test.
#pragma once

#include "tests/support/Process.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::testing {

// A private X server on a display number that the server picks itself among
// the free ones (-displayfd), so parallel tests never collide.
class Xvfb {
  public:
    // One screen, 1280x720x24.
    Xvfb();
    // `options` go to Xvfb after its display number (two screens, a small
    // client limit); the test's own connection goes to ":N" + `screen`
    // (e.g. ".1").
    explicit Xvfb(const std::vector<std::string>& options, const std::string& screen = "");
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& name() const { return name_; } // ":N"
    // The test's own connection.
    Display* display() const { return display_; }
    Window root() const { return DefaultRootWindow(display_); }

    // A mapped top-level window with a solid background of `rgb`.
    Window createWindow(int x, int y, int width, int height, std::uint32_t rgb);

    // Kills the server outright (SIGKILL), as a crash would, with the test's
    // own connection and windows still open; display() is null afterwards.
    void kill();

  private:
    std::optional<Process> server_;
    std::string name_;
    Display* display_ = nullptr;
};

// Two screens, 800x600 and 640x480, both 24-bit.
inline std::vector<std::string> twoScreens() {
    return {"-screen", "0", "800x600x24", "-screen", "1", "640x480x24"};
}

} // namespace orvane::testing
