// Renders the saver offscreen, without a display, through the same GPU path
// as on screen, with a clock that advances exactly 1/30 s per frame, so the
// same command gives the same images on every run.
#pragma once

#include "platform/common/Options.h"
#include "platform/common/ProgramEnd.h"
#include "saver/OrvaneScreenSaverView.h"

namespace orvane {

// A stop signal (`signals`) ends the run between two frames, as on screen
// (main then ends the process by that signal); an image being written is
// finished or removed.
//
// Exit status: 0 when every image was written, 1 when the view shows a
// failure (its image shows the failure text) or an image cannot be written.
int runHeadless(const Options& options, SaverEnvironment environment, StopSignals& signals);

} // namespace orvane
