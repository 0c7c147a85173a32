// Runs a case in a forked child of its own, and tells how that child ended
// and what it said on standard error: for a case that ends its process (a
// stop signal, a lost connection), or one that leaves process-wide state
// behind (the X11 host's record of a lost window). Also runs the checks of a
// case that moves the process's ending state on for good (a loop that has
// ticked has told StopSignals that the saver runs), so that the cases after
// it in the same test process still start from a process that is starting.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace orvane::test {

struct ChildEnd {
    int status = -1; // the exit status; -1 when it did not exit (ended by a signal, or too slow)
    int signal = 0;  // the signal that ended it; 0 when it exited
    bool coreDumped = false;
    std::string said; // its standard error
    std::chrono::steady_clock::duration took{};
};

// `body` runs in a forked child; a body that returns ends the child with
// status 99. The child is killed (SIGKILL) if it has not ended after `limit`.
ChildEnd inChild(const std::function<void()>& body,
                 std::chrono::milliseconds limit = std::chrono::seconds(20));

// `body`, with its EXPECT and ASSERT checks, runs in a forked child; a check
// that fails there prints as usual and fails the calling test.
void checkInChild(const std::function<void()>& body);

} // namespace orvane::test
