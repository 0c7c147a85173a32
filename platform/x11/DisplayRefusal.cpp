/*
 * Explains in user-facing words why an X display could not be opened. It checks, in order, for a
 * missing $DISPLAY, then for the server's own refusal text, and only then retries the connection
 * with XCB. The XCB failure code and the errno saved from that retry are turned into one sentence.
 */
#include "platform/x11/DisplayRefusal.h"

#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orvane {

namespace {

// Trims only trailing newlines and spaces, so "No protocol specified\n" becomes "No protocol
// specified"; inner breaks stay.
std::string withoutLineBreaks(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

} // namespace

std::string whyDisplayCannotOpen(const char* name, const std::string& serverSaid) {
    const char* environment = std::getenv("DISPLAY");
    // $DISPLAY matters only when no name was given; an empty value counts as unset.
    if (name == nullptr && (environment == nullptr || *environment == '\0')) {
        return "set DISPLAY, or use --headless to render images without one";
    }
    if (!serverSaid.empty()) {
        return withoutLineBreaks(serverSaid);
    }
    // Cleared first so a stale errno is not blamed; it is saved before xcb_disconnect can change
    // it.
    errno = 0;
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(name, &screen);
    const int systemError = errno;
    const int failure = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    switch (failure) {
    case XCB_CONN_CLOSED_PARSE_ERR:
        return "that is not a display name (it reads \"[host]:number[.screen]\", as \":0\")";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return "the display has no such screen";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
        return "out of memory";
    // Only a plain connection error goes on to the saved system error.
    case XCB_CONN_ERROR:
        break;
    case 0:
        // It opened the second time: whatever stood in the way has passed.
        return "the connection failed, then worked when tried again: start orvane again";
    default:
        return "the X server closed the connection";
    }
    switch (systemError) {
    case ENOENT:
    case ECONNREFUSED:
        return std::string("no X server runs on that display (") + std::strerror(systemError) + ")";
    case EMFILE:
    case ENFILE:
        return std::string("out of file descriptors (") + std::strerror(systemError) +
               "): raise the limit (ulimit -n) or close some files";
    // No system error was recorded by the retry.
    case 0:
        return "the connection failed";
    default:
        return std::strerror(systemError);
    }
}

} // namespace orvane
