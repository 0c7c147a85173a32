// How the saver takes X errors and the loss of the X connection.
//
// A screen-saver host destroys the saver's window when it is done with it,
// often before the saver has seen its SIGTERM, and every request still in
// flight for that window then fails with BadWindow or BadDrawable. Those
// errors mean "the window has gone": they are recorded quietly and the run
// ends with status 0. Any other error is printed (a few, then no more) and
// the run goes on. Losing the connection itself (the server died) prints one
// line and ends the process at once with status 1: Xlib does not allow its
// I/O error handler to return, and there is nothing left to clean up on a
// server that is gone.
#pragma once

namespace orvane {

// Installs the handlers; call before opening the display.
void installX11ErrorHandlers();

// Windows whose BadWindow or BadDrawable means that the saver's window is
// gone (the window drawn into and the saver's own children of it).
void watchX11Window(unsigned long window);

// True once a watched window has been reported gone by an error.
bool x11WindowGone();

} // namespace orvane
