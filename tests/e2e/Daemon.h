// The real XScreenSaver daemon, run as a user would, and the user it runs
// its savers as.
#pragma once

#include "tests/support/Process.h"
#include "tests/support/Xvfb.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// Temporary folders, child processes, /proc and the private X server come
// from the support that the tests of the platforms share.
using namespace orvane::testing;

// The XScreenSaver daemon on `x`, set up as a user would: a home of its own
// under `dir` whose .xscreensaver runs `program --root` as the only saver,
// with no locking, fading or splash. As root, the daemon and its commands run
// as nobody (the daemon launches no savers as root); `dir` and `program` must
// then be readable by that user. Its standard error (with -verbose, and the
// savers' own) goes to log().
class ScreenSaverDaemon {
  public:
    ScreenSaverDaemon(const Xvfb& x, const std::filesystem::path& dir,
                      const std::filesystem::path& program);
    ~ScreenSaverDaemon();
    ScreenSaverDaemon(const ScreenSaverDaemon&) = delete;
    ScreenSaverDaemon& operator=(const ScreenSaverDaemon&) = delete;

    // True once the daemon answers commands (bounded).
    bool ready(Milliseconds timeout = 15s);
    // xscreensaver-command with `args`; its exit status, or -1.
    int command(const std::vector<std::string>& args, Milliseconds timeout = 10s);
    pid_t pid() const { return process_->pid(); }
    std::string log() const;

  private:
    std::filesystem::path logFile_;
    std::vector<std::pair<std::string, std::optional<std::string>>> environment_;
    std::optional<Process> process_;
};

// Runs `argv` as the user the daemon runs as (nobody, when we are root).
std::vector<std::string> asSaverUser(std::vector<std::string> argv);
// Lets every user enter and read `path` (temporary folders are private).
void openUp(const std::filesystem::path& path);

} // namespace e2e
