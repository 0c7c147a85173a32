#include "platform/common/WatchThread.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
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
        return false;
    }
    return true;
}

bool WatchThread::watchHangUp(int connection, void (*onHangUp)()) {
    return start([connection, onHangUp](int stopFd) {
        for (;;) {
            pollfd watched[2] = {{connection, POLLRDHUP, 0}, {stopFd, POLLIN, 0}};
            if (poll(watched, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (watched[1].revents != 0 || (watched[0].revents & POLLNVAL) != 0) {
                return;
            }
            if ((watched[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
                onHangUp();
            }
        }
    });
}

int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
        return 0;
    }
    return static_cast<int>(std::ceil(std::chrono::duration<double, std::milli>(left).count()));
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
