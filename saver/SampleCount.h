// -samples N: how many samples per pixel the saver draws with. A device that
// cannot draw with that many is refused before the view builds anything on
// it, so that the program can end as for any other bad option.
#pragma once

#include "saver/OrvaneScreenSaverView.h"

#include <string>

namespace orvane {

// Sets the view's sample count in `environment` and wraps its device maker:
// a device that cannot do `samples` is dropped (the view gets none), and
// `refusal` then holds the line to print. `refusal` must outlive the view's
// construction.
void requireSampleCount(SaverEnvironment& environment, unsigned samples, std::string& refusal);

} // namespace orvane
