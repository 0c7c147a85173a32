// Every way the program ends, in one place: a stop signal from the host,
// the connection to the window system lost, a window taken away while the
// saver starts, the end of main. Whatever ends the run comes through here, so
// the rules hold in every mode and every race:
//
// - SIGTERM, SIGINT, SIGHUP, SIGQUIT and SIGXCPU stop the run. They are
//   caught from the first thing main does (held while it starts itself again
//   for huge pages, see program/ProcessTuning.h). While the saver starts (the GPU device,
//   the surface, the programs, the driver's compiling at the first draw),
//   which takes a few hundred milliseconds on a busy machine and cannot be
//   broken off, a stop ends the process at once: nothing has been written
//   anywhere, and the window system frees our windows when the connection
//   closes. Once it runs, a stop wakes the runner's loop (StopSignals), which
//   ends between two frames and cleans up.
// - A stopped process ends by the signal that stopped it, as a Unix program
//   that catches a signal to clean up does: once it has cleaned up, the
//   signal's own default action ends it. So the host (XScreenSaver's "exited
//   normally with SIGTERM"), a shell (`orvane --headless && next` does not go
//   on after Ctrl-C) and any parent see how it was ended. SIGQUIT and
//   SIGXCPU end it without a core dump: the core of a process that has
//   already cleaned up shows nothing of what it was doing, and writing one
//   (a gigabyte at 4K) would break the half second and leave a file behind.
// - Whatever the loop is stuck in once a stop has come (an X server that is
//   stopped or grabbed, a frame that takes seconds to draw, a write to a slow
//   disk), the process leaves at a deadline shortly after the stop, by the
//   stop's signal: it removes the half-written file named by
//   removeOnForcedEnd() and says the stop note (setStopNote()), if there is
//   one.
// - SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE and SIGXFSZ are ignored from the same
//   moment: a host may send the first three for its own reasons (xsecurelock
//   sends SIGUSR1 to ask for a "reset" when its prompt closes; the swarm simply
//   flies on), and a write into a closed pipe or past the file size limit
//   fails with its error, reported like any other, instead of ending the
//   process without a word.
// - A stop signal that was ignored when the program started (SIGINT and
//   SIGQUIT of a script's background job, SIGHUP under nohup) stays ignored,
//   as in a shell's own commands; SIGTERM, the hosts' way to stop a saver, is
//   always caught.
// - A lost connection (the server or compositor gone, an X I/O error, a
//   compositor's protocol error) ends the run with one line and status 1;
//   once a stop has come, it is part of ending: by the stop's signal and no
//   line (a logout stops the saver and takes the server away within
//   milliseconds).
#pragma once

#include <csignal>
#include <string_view>

namespace orvane {

// Installs the stop handlers and the policy for the other signals. The
// first thing main does once it runs as it will (after the program has
// started itself again, if it does; see program/ProcessTuning.h); it opens
// no descriptor.
void catchStopSignals();

// Ignores the signals a host may send for its own reasons (above), as
// catchStopSignals does; for a moment before it, such as a new start of the
// program, which keeps what is ignored.
void ignoreHostSignals();

// The stop signals, to hold them across a new start of the program: what is
// blocked and pending survives it, and catchStopSignals unblocks them all.
sigset_t stopSignalSet();

// True once a stop signal has come, or one is waiting for delivery.
// Async-signal-safe.
bool stopRequested();

// The stop signals as a runner's loop sees them.
class StopSignals {
  public:
    // Opens the pipe that a stop writes into (after main has made sure that
    // descriptors 0 to 2 are taken, so that it cannot land on them).
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable once a stop has come; -1 when no pipe could be made.
    int fd() const { return fds_[0]; }

    // The saver has started: from now on a stop waits for the loop (until
    // the deadline).
    void running();

    // True once a stop has come; empties the pipe.
    bool received();

  private:
    int fds_[2] = {-1, -1};
};

// The file that a forced end removes before it goes (a half-written image),
// or null for none. `path` must stay valid until it is replaced.
// Async-signal-safe.
void removeOnForcedEnd(const char* path);

// A whole line (its "orvane: " and its line break included) that a forced end
// writes before it goes: what a stopped run has left behind. Null for none.
// `line` must stay valid until it is replaced.
void setStopNote(const char* line);

// The stop note that holds once the file named by removeOnForcedEnd() has
// been renamed into place (an image written whole): a forced end that finds
// that file gone, or named no more, says this line instead. Set just before
// the rename, and null again (on failure, or once setStopNote() has the new
// line), so that the line said always tells what the run has left behind.
// Null for none; `line` must stay valid until it is replaced.
// Async-signal-safe.
void setStopNoteOnceRenamed(const char* line);

// Writes the stop note now, unless a forced end has already written it; it
// is written once either way.
void sayStopNote();

// While a caller catches what a library writes on standard error (its
// descriptor 2 points elsewhere for a moment), the lines of an ending that
// comes meanwhile go to `fd`, the real standard error kept aside; -1 puts
// them back on descriptor 2. Async-signal-safe.
void setEndingLineDescriptor(int fd);

// The window system's connection is gone: "orvane: `message`" as one line
// and status 1, or, once a stop has come, the stop's end and nothing said. Any
// thread; safe in a signal handler. The first caller decides; any other
// waits for the end.
[[noreturn]] void endForLostConnection(const char* message);

// Ends the process now with `status`, without running destructors: what
// remains to clean up is the kernel's (a window destroyed under a saver
// that starts, GPU contexts that a stopped run need not release). Status 0
// once a stop has come is the stop's end: by its signal.
// Async-signal-safe.
[[noreturn]] void endAtOnce(int status);

// An unexpected failure (an exception that nothing else caught): its one
// line and status 1, or, once a stop has come, the stop's end and nothing
// said.
[[noreturn]] void endForFailure(std::string_view message);

// The end of main: standard output flushed and status `status`, after the
// usual clean-up of exit(); or, for status 0 once a stop has come, with the
// standard streams flushed, by the stop's signal.
[[noreturn]] void endProgram(int status);

// Holds the stop signals in the calling thread while it lives: a step that
// must not be cut in half (an earlier image and a new one trading places)
// finishes before a stop is taken.
class StopsHeld {
  public:
    StopsHeld();
    ~StopsHeld();
    StopsHeld(const StopsHeld&) = delete;
    StopsHeld& operator=(const StopsHeld&) = delete;

  private:
    sigset_t previous_;
};

} // namespace orvane
