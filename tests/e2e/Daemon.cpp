/*
 * Starts an xscreensaver daemon on a given Xvfb display for end-to-end tests, with a private home
 * whose settings make the program under test the only saver. When the tests run as root, the
 * daemon and each xscreensaver-command call are wrapped to run as uid and gid 65534, and the home
 * is handed to that user first. Commands reuse the daemon's environment, so they reach the same
 * display and home. The destructor asks a running daemon to exit before the process object is
 * dropped.
 */
#include "Daemon.h"

#include "tests/support/Files.h"

#include <stdexcept>
#include <unistd.h>

namespace e2e {

namespace fs = std::filesystem;

// Under a non-root user the argv comes back unchanged; as root it is prefixed with setpriv, which
// sets real and effective ids to 65534 and drops supplementary groups.
std::vector<std::string> asSaverUser(std::vector<std::string> argv) {
    if (geteuid() != 0) {
        return argv;
    }
    std::vector<std::string> wrapped = {"setpriv", "--reuid=65534", "--regid=65534",
                                        "--clear-groups"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

void openUp(const fs::path& path) {
    // Failure to change permissions is swallowed through the error code rather than thrown.
    std::error_code ignored;
    fs::permissions(path,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    ignored);
}

ScreenSaverDaemon::ScreenSaverDaemon(const Xvfb& x, const fs::path& dir, const fs::path& program)
    : logFile_(dir / "daemon.txt") {
    const fs::path home = dir / "home";
    fs::create_directories(home);
    // A long timeout with no lock or fades, and mode one with entry 0 selected, so the single
    // listed program is the one the daemon runs, with --root.
    writeFile(home / ".xscreensaver", "timeout: 0:30:00\n"
                                      "lock: False\n"
                                      "fade: False\n"
                                      "unfade: False\n"
                                      "splash: False\n"
                                      "dpmsEnabled: False\n"
                                      "mode: one\n"
                                      "selected: 0\n"
                                      "programs: GL: " +
                                          program.string() + " --root \\n\n");
    if (geteuid() == 0) {
        // nobody
        if (chown(home.c_str(), 65534, 65534) != 0 ||
            chown((home / ".xscreensaver").c_str(), 65534, 65534) != 0) {
            throw std::runtime_error("cannot give the daemon's home to nobody");
        }
    }
    environment_ = {
        {"DISPLAY", x.name()}, {"HOME", home.string()}, {"XSCREENSAVER_WINDOW", std::nullopt}};
    Launch launch;
    launch.argv = asSaverUser({"xscreensaver", "-no-splash", "-verbose"});
    launch.environment = environment_;
    launch.workingDirectory = home;
    launch.stderrFile = logFile_;
    process_.emplace(launch);
}

ScreenSaverDaemon::~ScreenSaverDaemon() {
    if (process_ && process_->running()) {
        // A polite -exit first, with up to 5s for the command and 2s for the daemon to go.
        command({"-exit"}, 5s);
        process_->waitFor(2s);
    }
    process_.reset();
}

bool ScreenSaverDaemon::ready(Milliseconds timeout) {
    // The daemon counts as ready once a -time query exits with status 0, retried until the
    // timeout.
    return eventually(timeout, [&] { return command({"-time"}) == 0; });
}

int ScreenSaverDaemon::command(const std::vector<std::string>& args, Milliseconds timeout) {
    Launch launch;
    launch.argv = {"xscreensaver-command"};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.argv = asSaverUser(launch.argv);
    launch.environment = environment_;
    return runCommand(launch, timeout);
}

std::string ScreenSaverDaemon::log() const {
    return readFile(logFile_);
}

} // namespace e2e
