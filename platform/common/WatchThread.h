// A thread that watches something in the background and sleeps in poll()
// until it has news or is told to stop: the watch on the connection to the
// window system (ConnectionWatch) and the X11 host's window while the saver
// starts. It never runs a signal handler (signals are for the main thread's
// loop) and costs nothing while nothing happens.
#pragma once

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

  private:
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

} // namespace orvane
