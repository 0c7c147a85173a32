// Runs the saver on a Wayland compositor: in a window of its own, over every
// output (-root) or behind every output's windows (--background), until it
// is told to stop (`signals`), until its window is closed or, with -root,
// until input comes. The process's exit status.
#pragma once

#include "platform/common/Options.h"
#include "platform/common/ProgramEnd.h"
#include "saver/OrvaneScreenSaverView.h"

namespace orvane {

int runWayland(const Options& options, SaverEnvironment environment, StopSignals& signals);

} // namespace orvane
