/*
 * Starts a private Xvfb with options of the test's choosing and connects the test to one of its
 * screens. The server picks a free display number and writes it, newline-terminated, to a pipe
 * passed as fd 3; the constructor reads it for up to fifteen seconds, builds ":N" and opens ":N"
 * plus the screen suffix. The destructor closes the connection before releasing the server's
 * Process.
 */
#include "XvfbWith.h"

#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace e2e {

XvfbWith::XvfbWith(const std::vector<std::string>& options, const std::string& screen) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    Launch launch;
    launch.argv = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset"};
    launch.argv.insert(launch.argv.end(), options.begin(), options.end());
    launch.passAsFd3 = fds[1];
    server_.emplace(launch);
    // With the parent's copy of the write end closed, a server that dies makes read return 0 and
    // the loop stop early instead of waiting out the timeout.
    close(fds[1]);
    // The server writes its display number once it accepts connections.
    std::string number;
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buffer[32];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            number.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fds[0]);
    // Trailing newlines and spaces are stripped, e.g. "99\n" gives the name ":99".
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) {
        number.pop_back();
    }
    if (number.empty()) {
        throw std::runtime_error("Xvfb did not start");
    }
    name_ = ":" + number;
    display_ = XOpenDisplay((name_ + screen).c_str());
    if (display_ == nullptr) {
        throw std::runtime_error("cannot connect to Xvfb " + name_ + screen);
    }
}

XvfbWith::~XvfbWith() {
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
    server_.reset();
}

} // namespace e2e
