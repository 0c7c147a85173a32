// How the saver takes X errors and the loss of the X connection.
//
// A screen-saver host destroys the saver's window when it is done with it,
// often before the saver has seen its SIGTERM, and every request still in
// flight for that window then fails with BadWindow or BadDrawable. Those
// errors mean "the window has gone": they are recorded quietly and the run
// ends with status 0. Any other error is printed (a few, then no more) and
// the run goes on; printing waits until the events read before the error
// have been handled, since the window's DestroyNotify may be among them and
// the loss of a window also takes the pictures and GCs made on it; once a
// stop signal has come, no error is printed. Losing the connection itself
// (the server died) ends the process at once, with one line and status 1, or
// quietly by the stop's signal after a stop (see ProgramEnd.h): Xlib does not allow
// its I/O error handler to return, and there is nothing left to clean up on
// a server that is gone.
//
// Xlib only notices the loss when it next reads or writes. Mesa's software
// rasteriser (22.3) presents a frame through the same connection with XCB
// and, once the connection has failed, loops forever inside
// eglSwapBuffers without ever returning to Xlib. So a small thread also
// watches the connection for the server hanging up (X11ConnectionWatch);
// and a crash inside Mesa after the server has hung up counts as that loss
// too, since Mesa's EGL dereferences a missing reply when the connection
// dies while it makes a window surface.
#pragma once

#include "platform/common/ConnectionWatch.h"

namespace orvane {

// Installs the handlers; call before opening the display.
void installX11ErrorHandlers();

// Windows whose BadWindow or BadDrawable means that the saver's window is
// gone (the window drawn into and the saver's own children of it).
void watchX11Window(unsigned long window);

// True once a watched window has been reported gone by an error, or by
// noteX11WindowGone().
bool x11WindowGone();

// The host saw its window's DestroyNotify: the errors that follow, and any
// not yet reported, are the window's loss and are not shown.
void noteX11WindowGone();

// While it lives, a thread that ends the process the way the I/O error
// handler does as soon as the server closes the connection `connection`
// (the display's ConnectionNumber), and a SIGSEGV or SIGBUS handler that
// does the same when the connection has gone. Destroy it before closing the
// display.
class X11ConnectionWatch {
  public:
    explicit X11ConnectionWatch(int connection);
    ~X11ConnectionWatch();
    X11ConnectionWatch(const X11ConnectionWatch&) = delete;
    X11ConnectionWatch& operator=(const X11ConnectionWatch&) = delete;

  private:
    ConnectionWatch watch_;
};

// Prints the errors recorded since the last call, unless the window has
// gone. Call once the events read so far have been handled.
void reportX11Errors();

} // namespace orvane
