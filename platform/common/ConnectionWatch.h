// Losing the connection to the window system ends the run at once (see
// ProgramEnd.h for how). Nothing is left to clean up with a server that is
// gone, and the GPU driver may be stuck waiting on the connection inside a
// frame (Mesa's EGL waits in eglSwapBuffers for a buffer that a dead server
// never frees), so the main thread may never come back to notice.
#pragma once

#include "platform/common/WatchThread.h"

namespace orvane {

// While it lives, a thread that watches `connection` for the other end
// hanging up and then calls endForLostConnection(message). It never reads
// from the connection (POLLRDHUP without POLLIN), so the replies and events
// stay for the connection's owner. `message` must outlive the watch.
class ConnectionWatch {
  public:
    ConnectionWatch(int connection, const char* message);

  private:
    WatchThread watch_;
};

} // namespace orvane
