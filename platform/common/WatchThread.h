// A thread that watches something in the background and sleeps in poll()
// until it has news or is told to stop: the watchers of the X connection and
// of the host's window. It never runs a signal handler (signals are for the
// main thread's loop) and costs nothing while nothing happens.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace orvane {

class WatchThread {
  public:
    WatchThread() = default;
    // Wakes the thread through its stop descriptor and waits for it to end.
    ~WatchThread();
    WatchThread(const WatchThread&) = delete;
    WatchThread& operator=(const WatchThread&) = delete;

    // Runs body(stopFd) on a new thread with every signal blocked; body must
    // return once stopFd becomes readable. False when no thread could be
    // made (the watch is then simply not there).
    bool start(std::function<void(int stopFd)> body);

    // Watches `connection` for the other end hanging up and then calls
    // onHangUp() on the watching thread (it should end the process). POLLRDHUP
    // without POLLIN: told of the hang-up, and never about (nor taking) the
    // replies and events that the connection's owner reads.
    bool watchHangUp(int connection, void (*onHangUp)());

  private:
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

// Milliseconds from now until `deadline`, rounded up so that a wake-up is
// never early; 0 when it has passed.
int millisecondsUntil(std::chrono::steady_clock::time_point deadline);

} // namespace orvane
