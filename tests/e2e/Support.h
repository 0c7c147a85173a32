// What the end-to-end tests run the real program with: temporary folders,
// child processes that are always stopped, what /proc says about them, the
// program launched in a test's folder, the installed build, a private Xvfb,
// the XScreenSaver daemon, screenshots and their pixel statistics. Each
// subject has a header of its own (folders, processes, /proc and Xvfb in
// tests/support, shared with the X11 host's tests); the tests include them
// all through this one.
#pragma once

#include "Daemon.h"
#include "Install.h"
#include "Pixels.h"
#include "Program.h"
#include "tests/support/Files.h"
#include "tests/support/ProcFs.h"
#include "tests/support/Process.h"
#include "tests/support/Xvfb.h"

namespace e2e {

// Temporary folders, child processes, /proc and the private X server come
// from the support that the tests of the platforms share.
using namespace orvane::testing;

} // namespace e2e
