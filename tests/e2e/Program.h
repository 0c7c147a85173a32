// The program under test as the tests launch it, in a folder of the test's,
// and what it says when it fails.
#pragma once

#include "Install.h"
#include "tests/support/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

// Temporary folders, child processes, /proc and the private X server come
// from the support that the tests of the platforms share.
using namespace orvane::testing;

// The built program with `args`, run in `dir` with its standard output and
// error kept there (stdout.txt, stderr.txt), on the X display `display` (none
// when empty) and never in a host's window: XSCREENSAVER_WINDOW is unset.
// A test changes what else it needs (more variables, another program).
Launch programIn(const std::filesystem::path& dir, const std::vector<std::string>& args,
                 const std::string& display = "");

// A copy of the built program in `folder` (made when missing), with its
// shader beside it, so that it runs from there: by another user, or where
// nothing else runs it.
std::filesystem::path programCopyIn(const std::filesystem::path& folder);

// What the program launched by programIn() wrote to standard error.
std::string standardErrorIn(const std::filesystem::path& dir);

// Success when `text` is one failure line: "orvane: ", one line break, at the
// end.
testing::AssertionResult isOneFailureLine(const std::string& text);

// A window id as XScreenSaver writes it, on the command line and in
// XSCREENSAVER_WINDOW: "0x2C00007". (The program writes it in lower case.)
std::string hex(unsigned long window);

} // namespace e2e
