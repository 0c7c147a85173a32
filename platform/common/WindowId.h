// A window id as screen-saver hosts pass one to the saver, on its command
// line (-window-id) or in $XSCREENSAVER_WINDOW: XScreenSaver writes it in
// hex ("0x%lX"), xsecurelock in decimal ("%lu").
#pragma once

#include <optional>
#include <string>

namespace orvane {

// A window id in hex (0x... or 0X...) or decimal, digits only; nothing when
// malformed, zero or wider than an X resource id.
std::optional<unsigned long> parseWindowId(const std::string& text);

} // namespace orvane
