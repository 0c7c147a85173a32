/*
 * Runs a thread that polls the connection for a hang-up alongside the stop descriptor handed to
 * it. A readable stop descriptor or an invalid connection ends the loop quietly, while a hang-up
 * or error ends the process.
 */
#include "platform/common/ConnectionWatch.h"

#include "platform/common/ProgramEnd.h"

#include <cerrno>
#include <poll.h>

namespace orvane {

ConnectionWatch::ConnectionWatch(int connection, const char* message) {
    watch_.start([connection, message](int stopFd) {
        for (;;) {
            pollfd watched[2] = {{connection, POLLRDHUP, 0}, {stopFd, POLLIN, 0}};
            // An interrupted poll is retried; any other poll failure ends only the thread.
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
