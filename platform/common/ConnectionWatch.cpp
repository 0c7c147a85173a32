#include "platform/common/ConnectionWatch.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

namespace orvane {

void endForLostConnection(const char* message) {
    static std::atomic<bool> said{false};
    static_assert(std::atomic<bool>::is_always_lock_free, "used in a signal handler");
    if (!said.exchange(true)) {
        // One write, so that the line cannot be split by another writer.
        char prefix[] = "orvane: ";
        char newline[] = "\n";
        iovec parts[3] = {{prefix, sizeof prefix - 1},
                          {const_cast<char*>(message), std::strlen(message)},
                          {newline, 1}};
        [[maybe_unused]] const ssize_t written = writev(STDERR_FILENO, parts, 3);
        _exit(1);
    }
    for (;;) {
        pause();
    }
}

ConnectionWatch::ConnectionWatch(int connection, const char* message) {
    watch_.start([connection, message](int stopFd) {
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
                endForLostConnection(message);
            }
        }
    });
}

} // namespace orvane
