// What the end-to-end tests run the real program with: temporary folders,
// child processes that are always stopped, what /proc says about them, the
// program launched in a test's folder, the installed build, a private Xvfb,
// the XScreenSaver daemon, screenshots and their pixel statistics. Each
// subject has a header of its own; the tests include them all through this
// one.
#pragma once

#include "Daemon.h"
#include "Files.h"
#include "Install.h"
#include "Pixels.h"
#include "ProcFs.h"
#include "Process.h"
#include "Program.h"
#include "Xvfb.h"
