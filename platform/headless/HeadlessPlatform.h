// Offscreen frames as the program's table sees them: --headless, its lines of
// --help, and that nothing but --headless calls for them (runHeadless runs
// them).
#pragma once

#include "platform/common/PlatformDescription.h"

namespace orvane {

extern const PlatformDescription kHeadlessPlatform;

} // namespace orvane
