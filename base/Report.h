// How the program says what went wrong: one line on standard error that
// starts with "orvane: ", whatever the message holds. A host reads that line
// into its log, so a value echoed in it (an option, a display name, a path)
// must not be able to break it into two lines or start a forged one.
#pragma once

#include <string>
#include <string_view>

namespace orvane {

// `value` as it can be echoed inside a line: control characters (C0, DEL and
// the C1 range), bytes that are not UTF-8 and the backslash itself are
// written as escapes (\n, \t, \\, \xNN); everything else is kept.
std::string printable(std::string_view value);

// A message of several lines (a compiler's log) as one: the lines, trimmed,
// joined by "; ", empty ones dropped, and control characters and bytes that
// are not UTF-8 escaped as printable() does (a backslash is left alone: the
// values quoted in a message are printable() already).
std::string oneLine(std::string_view message);

// Writes "orvane: " + oneLine(message) to standard error in one write,
// starting on a fresh line if something (a progress bar) left one open.
void reportFailure(std::string_view message);

// Whether standard error's current line holds unfinished output (a progress
// bar redrawn with '\r'), after which a report must start on a new line.
void setStandardErrorLineOpen(bool open);

// Ends that unfinished line, if there is one.
void endStandardErrorLine();

} // namespace orvane
