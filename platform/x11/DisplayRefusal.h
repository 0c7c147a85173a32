// Why the X display could not be opened, in words a user can act on. Xlib
// says only that it failed, so the reason comes from a second try with XCB,
// which keeps what went wrong (a name it cannot read, a screen the display
// lacks, the system's error for the socket).
#pragma once

#include <string>

namespace orvane {

// The reason after "cannot open display "NAME": ". `name` is what was asked
// for (-display), or null for $DISPLAY; `serverSaid` is the server's own
// refusal, caught from standard error, if any: it is the reason then.
std::string whyDisplayCannotOpen(const char* name, const std::string& serverSaid);

} // namespace orvane
