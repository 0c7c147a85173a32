#include "base/Report.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace orvane {

namespace {

bool lineOpen = false;

// The length of the UTF-8 sequence at the start of `text`, or 0 when it is
// not a well-formed one (overlong forms, surrogates and values past U+10FFFF
// included).
std::size_t sequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

void appendEscaped(std::string& out, unsigned char c) {
    switch (c) {
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\\':
        out += "\\\\";
        return;
    default: {
        static const char digits[] = "0123456789abcdef";
        out += "\\x";
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    }
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// With `backslash`, the backslash is escaped too, so that an escape in the
// result always stands for a byte of the value.
std::string escape(std::string_view value, bool backslash) {
    std::string out;
    out.reserve(value.size());
    while (!value.empty()) {
        const auto c = static_cast<unsigned char>(value[0]);
        const std::size_t length = sequenceLength(value);
        // U+0080 to U+009F, encoded C2 80 to C2 9F, are control characters
        // too: some terminals act on them as on ESC sequences.
        const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(value[1]) < 0xA0;
        if (length == 0 || c < 0x20 || c == 0x7F || (backslash && c == '\\')) {
            appendEscaped(out, c);
            value.remove_prefix(1);
        } else if (c1) {
            appendEscaped(out, c);
            appendEscaped(out, static_cast<unsigned char>(value[1]));
            value.remove_prefix(2);
        } else {
            out.append(value.substr(0, length));
            value.remove_prefix(length);
        }
    }
    return out;
}

} // namespace

std::string printable(std::string_view value) {
    return escape(value, true);
}

std::string oneLine(std::string_view message) {
    std::string out;
    while (!message.empty()) {
        const std::size_t end = message.find('\n');
        std::string_view line = message.substr(0, end);
        message.remove_prefix(end == std::string_view::npos ? message.size() : end + 1);
        while (!line.empty() && isBlank(line.front())) {
            line.remove_prefix(1);
        }
        while (!line.empty() && isBlank(line.back())) {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            continue;
        }
        if (!out.empty()) {
            out += "; ";
        }
        // The values in a message are printable() already; their escapes
        // stay as they are.
        out += escape(line, false);
    }
    return out;
}

void reportFailure(std::string_view message) {
    std::string line = (lineOpen ? "\norvane: " : "orvane: ") + oneLine(message) + "\n";
    lineOpen = false;
    std::fflush(stderr);
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t written = write(STDERR_FILENO, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return; // nowhere left to say it
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

void setStandardErrorLineOpen(bool open) {
    lineOpen = open;
}

void endStandardErrorLine() {
    if (lineOpen) {
        lineOpen = false;
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
}

} // namespace orvane
