// A private X server with two screens, 800x600 and 640x480, both 24-bit:
// the saver must draw on the screen its window is on, whatever screen
// $DISPLAY names.
#pragma once

#include "Support.h"

namespace e2e {

class TwoScreenXvfb {
public:
    TwoScreenXvfb();
    ~TwoScreenXvfb();
    TwoScreenXvfb(const TwoScreenXvfb&) = delete;
    TwoScreenXvfb& operator=(const TwoScreenXvfb&) = delete;

    const std::string& name() const { return name_; }  // ":N", screen 0 by default
    // The test's connection to screen 1 (":N.1"): its default root is screen 1's.
    Display* secondScreen() const { return display_; }

private:
    std::optional<Process> server_;
    std::string name_;
    Display* display_ = nullptr;
};

} // namespace e2e
