// SIGTERM and SIGINT: how a host ends the saver, with status 0, promptly.
//
// Their handler only writes a byte into a pipe; a runner's loop polls the
// pipe beside whatever else it waits for, so a signal wakes it at once, and
// the run ends between two frames with everything cleaned up.
//
// Until the runner says it is running, a signal ends the process at once
// with status 0 instead: starting (the GPU device, the surface, compiling
// the programs, and the driver's own compiling at the first draw) takes a
// few hundred milliseconds on a busy machine and cannot be broken off,
// while a host expects us gone within half a second. Nothing is lost:
// nothing has been written anywhere, and the X server frees our windows
// (and whatever they showed) when the connection closes.
//
// And whatever the loop is stuck in once a signal has come (an X server
// that is stopped or grabbed, a frame that takes seconds to draw, a write to
// a slow disk), the process leaves at a deadline shortly after the first
// signal, with status 0: it removes the file named by removeOnForcedEnd()
// (the headless image being written), so that nothing half-written stays,
// and owes no clean-up to a server that does not answer.
//
// Either way the kernel's freeing of the process's memory, which takes
// tenths of a second at the largest screens, comes after the host has seen
// it end (see LateMemoryRelease.h).
#pragma once

namespace orvane {

class StopSignals {
  public:
    // Installs the handlers for the rest of the process's life (a second
    // signal during the clean-up must not end it by the default action).
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable once a signal has come; -1 when no pipe could be made.
    int fd() const { return fds_[0]; }

    // From now on a signal waits for the loop (until the deadline).
    void running();

    // True once a signal has come; empties the pipe.
    bool received();

  private:
    int fds_[2] = {-1, -1};
};

// The file that a forced end removes before it goes (a half-written image),
// or null for none. `path` must stay valid until it is replaced.
void removeOnForcedEnd(const char* path);

} // namespace orvane
