// -samples N: how many samples per pixel the saver draws with. A count the
// GPU cannot draw with is a bad option, refused as the others are (one line,
// status 2) before any runner opens a window or writes an image.
#pragma once

#include <optional>
#include <string>

namespace orvane {

// The line that refuses `samples` when the system's GPU cannot draw with
// that many samples per pixel. None when it can, and when no GPU device can
// be made: the saver then shows that failure itself. Only 2 is tried: 1 is
// always possible, and every OpenGL 4.3 driver makes our colour and depth
// formats with up to GL_MAX_SAMPLES samples, which is at least 4 (a driver
// that still could not would show the failure text, as for any target it
// cannot make). Trying makes a whole GPU device, which would otherwise come
// before every start and delay the connection to the display.
std::optional<std::string> sampleCountRefusal(unsigned samples);

} // namespace orvane
