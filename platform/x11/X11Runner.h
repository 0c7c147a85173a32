// Runs the saver on an X display: in its own window, on the root window or in
// a window the screen-saver host names.
#pragma once

#include "platform/common/Options.h"
#include "platform/common/ProgramEnd.h"
#include "saver/OrvaneScreenSaverView.h"

namespace orvane {

// Ticks the view at its animation interval until a stop signal
// (`signals`), until its window is destroyed, or until its own window is
// closed (q, Esc or the window manager's close).
//
// Exit status: 0 on any of those ends (main ends a stopped run by its
// signal, see ProgramEnd.h); 1 when there is no display or the named window
// does not exist. Losing the connection to the X server ends
// the process from inside Xlib with status 1 (see X11Errors.h).
int runX11(const Options& options, SaverEnvironment environment, StopSignals& signals);

} // namespace orvane
