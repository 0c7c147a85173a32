// A private X server started with options of the test's choosing (two
// screens, a small client limit), beside the plain one of Support.h.
#pragma once

#include "Support.h"

namespace e2e {

class XvfbWith {
  public:
    // `options` go to Xvfb after its display number; the test's own
    // connection goes to ":N" + `screen` (e.g. ".1").
    explicit XvfbWith(const std::vector<std::string>& options, const std::string& screen = "");
    ~XvfbWith();
    XvfbWith(const XvfbWith&) = delete;
    XvfbWith& operator=(const XvfbWith&) = delete;

    const std::string& name() const { return name_; } // ":N"
    Display* display() const { return display_; }

  private:
    std::optional<Process> server_;
    std::string name_;
    Display* display_ = nullptr;
};

// Two screens, 800x600 and 640x480, both 24-bit; the test's connection on
// the second.
inline std::vector<std::string> twoScreens() {
    return {"-screen", "0", "800x600x24", "-screen", "1", "640x480x24"};
}

} // namespace e2e
