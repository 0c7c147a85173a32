/*
 * Runs a caller's body on a thread of its own with every signal blocked, handing it the read end
 * of a fresh pipe as its stop descriptor; the destructor writes one byte into that pipe, joins the
 * thread, then closes both ends.
 */
#include "platform/common/WatchThread.h"

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <system_error>
#include <unistd.h>

namespace orvane {

bool WatchThread::start(std::function<void(int stopFd)> body) {
    if (pipe2(stop_, O_CLOEXEC) != 0) {
        stop_[0] = stop_[1] = -1;
        return false;
    }
    try {
        thread_ = std::thread([body = std::move(body), stopFd = stop_[0]] {
            sigset_t all;
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, nullptr);
            body(stopFd);
        });
    } catch (const std::system_error&) {
        // The pipe stays open; the destructor closes it.
        return false;
    }
    return true;
}

WatchThread::~WatchThread() {
    if (stop_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(stop_[1], &byte, 1);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    for (int fd : stop_) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

} // namespace orvane
