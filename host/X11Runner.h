// Runs the saver on an X display: in its own window, on the root window or in
// a window the screen-saver host names.
#pragma once

#include "host/Options.h"
#include "host/OrvaneScreenSaverView.h"

namespace orvane {

// Exit status: 0 on a clean end (signal, window closed or destroyed), 1 when
// the display or the window cannot be had.
int runX11(const Options& options, SaverEnvironment environment);

} // namespace orvane
