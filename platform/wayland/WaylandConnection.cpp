/*
 * Opens the connection to the compositor, and waits on it with a time limit. connectToCompositor
 * either takes the descriptor in WAYLAND_SOCKET, after checking that it is a number, or first
 * works out the socket path libwayland will use, so that a bad environment or a missing socket is
 * reported in one line naming the cause, with libwayland's kept message added. roundTripBefore
 * sends a sync whose listener sets a local flag, and waitForAnswer runs libwayland's prepare,
 * flush, poll, read and dispatch cycle until that flag is set, the connection fails or the
 * deadline passes.
 */
#include "platform/wayland/WaylandConnection.h"

#include "base/Report.h"
#include "platform/common/TickLoop.h"
#include "platform/wayland/WaylandLog.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvane {

namespace {

// What else to do when no compositor is there. The wallpaper has nowhere
// else to go: --x11 refuses it.
std::string otherWays(bool waylandOnly) {
    // A background run cannot fall back to --x11 or --headless, so only the other modes are told
    // of them.
    return waylandOnly ? "set WAYLAND_DISPLAY to a running compositor's socket; --background is "
                         "for Wayland alone (on X11, orvane without --background draws in a "
                         "window of its own)"
                       : "set WAYLAND_DISPLAY to a running compositor's socket, or use --x11 or "
                         "--headless";
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string cannotConnect(const std::string& why) {
    return "cannot connect to the Wayland compositor " + quotedCompositorName() + ": " + why;
}

// Where libwayland will look for the socket named by WAYLAND_DISPLAY, or why
// it cannot.
Result<std::string> socketPath(bool waylandOnly) {
    // An unset or empty WAYLAND_DISPLAY means wayland-0, as libwayland takes it.
    std::string name = environment("WAYLAND_DISPLAY");
    if (name.empty()) {
        name = "wayland-0";
    }
    std::string path = name;
    // An absolute WAYLAND_DISPLAY is used as it stands, and XDG_RUNTIME_DIR is then not needed.
    if (name.front() != '/') {
        const std::string runtime = environment("XDG_RUNTIME_DIR");
        const char* const fix = "; set it to the session's runtime folder (/run/user/UID), or "
                                "give WAYLAND_DISPLAY as an absolute path";
        if (runtime.empty()) {
            return Failure{cannotConnect("XDG_RUNTIME_DIR, the folder that holds its socket, is "
                                         "not set" +
                                         std::string(fix))};
        }
        if (runtime.front() != '/') {
            return Failure{cannotConnect("XDG_RUNTIME_DIR \"" + printable(runtime) +
                                         "\" is not an absolute path" + fix)};
        }
        path = runtime + "/" + name;
    }
    // sun_path must also hold the terminating NUL, so a 108-byte sun_path takes paths of at most
    // 107 bytes.
    constexpr std::size_t longest = sizeof(sockaddr_un::sun_path) - 1;
    if (path.size() > longest) {
        return Failure{cannotConnect("its socket path is " + std::to_string(path.size()) +
                                     " bytes long, more than the " + std::to_string(longest) +
                                     " a socket path can hold; " + otherWays(waylandOnly))};
    }
    return path;
}

// `error` is the errno left by a failed wl_display_connect; only a missing socket and a refused
// connection come with advice.
std::string whyNotConnected(int error, const std::string& path, bool waylandOnly) {
    const std::string where = " (" + printable(path) + ")";
    switch (error) {
    case ENOENT:
        return "there is no such socket" + where + "; " + otherWays(waylandOnly);
    case ECONNREFUSED:
        return "nobody listens on its socket" + where + ", so it has ended; " +
               otherWays(waylandOnly);
    default:
        return std::strerror(error) + where;
    }
}

// The callback is destroyed here once answered, so roundTripBefore destroys it only while
// `answered` is still false.
void onSyncDone(void* data, wl_callback* callback, std::uint32_t) {
    *static_cast<bool*>(data) = true;
    wl_callback_destroy(callback);
}

const wl_callback_listener syncListener = {
    .done = onSyncDone,
};

// Reads and dispatches events until `answered` turns true, as
// wl_display_roundtrip does, but polls with the deadline.
RoundTrip waitForAnswer(wl_display* display, const bool& answered,
                        std::chrono::steady_clock::time_point deadline) {
    const int fd = wl_display_get_fd(display);
    for (;;) {
        // prepare_read fails while events are already queued; they are dispatched first, and that
        // may run onSyncDone.
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) {
                return RoundTrip::Lost;
            }
        }
        // Checked after the dispatching above, with the read already announced, so it must be
        // cancelled before returning.
        if (answered) {
            wl_display_cancel_read(display);
            return RoundTrip::Answered;
        }
        // A full socket takes the rest once it can.
        const bool flushed = wl_display_flush(display) >= 0;
        // EAGAIN means the socket is full: the wait then also watches for room to write (POLLOUT).
        if (!flushed && errno != EAGAIN) {
            wl_display_cancel_read(display);
            return RoundTrip::Lost;
        }
        const int wait = millisecondsUntil(deadline);
        pollfd watched = {fd, static_cast<short>(POLLIN | (flushed ? 0 : POLLOUT)), 0};
        // Once the deadline has passed, there is no poll: ready stays 0, the read is cancelled,
        // and NoAnswer follows.
        const int ready = wait > 0 ? poll(&watched, 1, wait) : 0;
        // A hang-up or error also goes to read_events, so that it ends as Lost rather than as a
        // wait.
        if (ready > 0 && (watched.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            if (wl_display_read_events(display) < 0) {
                return RoundTrip::Lost;
            }
        } else {
            // Nothing to read (only POLLOUT, a timeout or an interrupted poll): the announced read
            // must still be cancelled.
            wl_display_cancel_read(display);
        }
        if (ready == 0) {
            return RoundTrip::NoAnswer;
        }
        // An interrupted poll (EINTR) goes round again.
        if (ready < 0 && errno != EINTR) {
            return RoundTrip::Lost;
        }
        // The events just read are dispatched so that the next pass sees whether the sync was
        // answered.
        if (wl_display_dispatch_pending(display) < 0) {
            return RoundTrip::Lost;
        }
    }
}

} // namespace

std::string quotedCompositorName() {
    const std::string name = environment("WAYLAND_DISPLAY");
    std::string quoted = "\"";
    quoted += printable(name.empty() ? "wayland-0" : name);
    quoted += '"';
    return quoted;
}

Result<wl_display*> connectToCompositor(bool waylandOnly) {
    // Set before connecting, so whatever libwayland says while connecting can be quoted in the
    // failure.
    keepWaylandLog();
    // WAYLAND_SOCKET, when set, is used ahead of WAYLAND_DISPLAY.
    const std::string inherited = environment("WAYLAND_SOCKET");
    if (!inherited.empty()) {
        // Handed down by the compositor that started us: nothing to find.
        // libwayland refuses what is not a descriptor number without saying
        // why (errno stays 0), so that is checked here first.
        const std::string refused = "cannot use the Wayland connection in WAYLAND_SOCKET \"" +
                                    printable(inherited) + "\": ";
        char* end = nullptr;
        errno = 0;
        const long fd = std::strtol(inherited.c_str(), &end, 10);
        // For example "7" passes; "", "7x", "-1" and a number above INT_MAX are refused.
        if (errno != 0 || end == inherited.c_str() || *end != '\0' || fd < 0 || fd > INT_MAX) {
            return Failure{refused + "it is not a descriptor number"};
        }
        // Cleared so that a failure which leaves errno alone is not reported with an older errno.
        errno = 0;
        wl_display* display = wl_display_connect(nullptr);
        if (display == nullptr) {
            return Failure{withWaylandLog(
                refused + (errno != 0 ? std::strerror(errno) : "libwayland could not use it"))};
        }
        return display;
    }
    // The path serves only the checks and messages; wl_display_connect below looks the socket up
    // itself.
    const Result<std::string> path = socketPath(waylandOnly);
    if (!path) {
        return Failure{path.error()};
    }
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return Failure{
            withWaylandLog(cannotConnect(whyNotConnected(errno, path.value(), waylandOnly)))};
    }
    return display;
}

RoundTrip roundTripBefore(wl_display* display, std::chrono::steady_clock::time_point deadline) {
    bool answered = false;
    wl_callback* sync = wl_display_sync(display);
    wl_callback_add_listener(sync, &syncListener, &answered);
    const RoundTrip result = waitForAnswer(display, answered, deadline);
    // Still unanswered means the callback is alive with a pointer to this local flag, so it is
    // destroyed before the flag goes out of scope.
    if (!answered) {
        wl_callback_destroy(sync);
    }
    return result;
}

} // namespace orvane
