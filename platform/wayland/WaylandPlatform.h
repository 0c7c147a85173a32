// Wayland as the program's table sees it: --wayland, its lines of --help, and
// when a command line and the environment call for it (runWayland runs it).
#pragma once

#include "platform/common/PlatformDescription.h"

namespace orvane {

extern const PlatformDescription kWaylandPlatform;

} // namespace orvane
