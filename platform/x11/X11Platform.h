// X11 as the program's table sees it: --x11, its lines of --help, and when a
// command line and the environment call for it (runX11 runs it).
#pragma once

#include "platform/common/PlatformDescription.h"

namespace orvane {

extern const PlatformDescription kX11Platform;

} // namespace orvane
