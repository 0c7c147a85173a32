#include "tests/support/Xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

#include <csignal>

namespace orvane::testing {

Xvfb::Xvfb() : Xvfb({"-screen", "0", "1280x720x24"}) {}

Xvfb::Xvfb(const std::vector<std::string>& options, const std::string& screen) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    Launch launch;
    launch.argv = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset"};
    launch.argv.insert(launch.argv.end(), options.begin(), options.end());
    launch.passAsFd3 = fds[1];
    server_.emplace(launch);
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

Xvfb::~Xvfb() {
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
    server_.reset();
}

Window Xvfb::createWindow(int x, int y, int width, int height, std::uint32_t rgb) {
    // A 24-bit TrueColor visual: the pixel value is the colour.
    XSetWindowAttributes attributes{};
    attributes.background_pixel = rgb;
    attributes.override_redirect = True;
    const Window window = XCreateWindow(
        display_, root(), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
        CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    XMapWindow(display_, window);
    XSync(display_, False);
    return window;
}

void Xvfb::kill() {
    // The test's connection stays open to the end: closing it would destroy
    // the windows it made, and a saver in one of them would see its window
    // go before it sees the server go.
    if (server_) {
        server_->signal(SIGKILL);
        server_->waitFor(5s);
    }
    if (display_ != nullptr) {
        // Xlib cannot close a connection to a dead server without calling
        // its I/O error handler, which ends the process; drop the socket and
        // leave the rest.
        close(ConnectionNumber(display_));
        display_ = nullptr;
    }
}

} // namespace orvane::testing
