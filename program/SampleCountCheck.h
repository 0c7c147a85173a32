// -samples N: how many samples per pixel the saver draws with. A count the
// GPU cannot draw with is a bad option, refused as the others are (one line,
// status 2) before any runner opens a window or writes an image.
#pragma once

#include <optional>
#include <string>

namespace orvane {

// The line that refuses `samples` when the system's GPU cannot draw with
// that many samples per pixel. None when it can, for 1 (always possible),
// and when no GPU device can be made: the saver then shows that failure
// itself.
std::optional<std::string> sampleCountRefusal(unsigned samples);

} // namespace orvane
