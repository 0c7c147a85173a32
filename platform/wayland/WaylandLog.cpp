#include "platform/wayland/WaylandLog.h"

#include "base/Report.h"

#include <wayland-client.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string_view>

namespace orvane {

namespace {

std::mutex logMutex;
// A message is a line or two; a longer one is cut rather than grown.
char lastMessage[1024];

void onLibwaylandMessage(const char* format, va_list arguments) {
    std::lock_guard lock(logMutex);
    std::vsnprintf(lastMessage, sizeof lastMessage, format, arguments);
}

} // namespace

void keepWaylandLog() {
    wl_log_set_handler_client(onLibwaylandMessage);
}

std::string takeWaylandLog() {
    std::lock_guard lock(logMutex);
    // Its values are quoted raw: escaped as the program's own quotes are.
    std::string_view message = lastMessage;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.remove_suffix(1);
    }
    std::string line = printable(message);
    lastMessage[0] = '\0';
    return line;
}

std::string withWaylandLog(std::string failure) {
    const std::string said = takeWaylandLog();
    return said.empty() ? failure : failure + " (libwayland: " + said + ")";
}

} // namespace orvane
