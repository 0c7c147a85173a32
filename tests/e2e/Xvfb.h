// A private X server for one test.
#pragma once

#include "Process.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>

namespace e2e {

// A private X server, 1280x720x24, on a display number that the server picks
// itself among the free ones (-displayfd), so parallel tests never collide.
class Xvfb {
  public:
    Xvfb();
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

} // namespace e2e
