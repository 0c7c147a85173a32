// libwayland's own messages. Left alone, libwayland writes them to standard
// error as lines of their own, unescaped (a socket path holding the user's
// WAYLAND_DISPLAY verbatim), ahead of the saver's line. Once keepWaylandLog()
// has run they are kept instead, and the failure they come before quotes
// them in its one "orvane:" line: a protocol error says which request the
// compositor refused.
#pragma once

#include <string>

namespace orvane {

// Routes libwayland's messages here; call before connecting.
void keepWaylandLog();

// The last message libwayland gave since the previous call, escaped as
// printable() does; empty when it said nothing.
std::string takeWaylandLog();

// `failure`, followed by what libwayland said about it, if anything.
std::string withWaylandLog(std::string failure);

} // namespace orvane
