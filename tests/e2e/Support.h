// What the end-to-end tests run the real program with: temporary folders,
// child processes that are always stopped, a private Xvfb, screenshots and
// the few pixel statistics that tell the swarm and the failure text apart.
#pragma once

#include <X11/Xlib.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;
using Milliseconds = std::chrono::milliseconds;

// A fresh folder under /tmp, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct Launch {
    std::vector<std::string> argv;
    // Variables to set, or (with no value) to remove, over this process's
    // environment.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    std::filesystem::path workingDirectory;  // empty: the current one
    std::filesystem::path stdoutFile;        // empty: /dev/null
    std::filesystem::path stderrFile;        // empty: /dev/null
    int passAsFd3 = -1;                      // a descriptor the child gets as 3
    // Starts the child with descriptors 0 to 2 closed (and no output files),
    // as some hosts do.
    bool closeStandardDescriptors = false;
};

// A child process in a process group of its own. Whatever it and its
// descendants still run when the object goes is stopped: SIGTERM, then
// SIGKILL after a short grace.
class Process {
public:
    explicit Process(const Launch& launch);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    // The wait status once the process has ended within `timeout`.
    std::optional<int> waitFor(Milliseconds timeout);
    bool running();
    void signal(int number);
    // Stops the process and every descendant, now.
    void stop();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Runs a command to its end (bounded) and gives its exit status, or -1.
int runCommand(const Launch& launch, Milliseconds timeout = 30s);

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& text);

// The live descendants of `pid`, nearest first.
std::vector<pid_t> descendantsOf(pid_t pid);
// True while `pid` exists and is not a zombie.
bool isAlive(pid_t pid);
// The descendants of `ancestor` running `program` (by /proc/PID/exe).
std::vector<pid_t> findProgram(pid_t ancestor, const std::filesystem::path& program);
// Descendants of `ancestor` that have ended but were never reaped, with the
// name (/proc/PID/comm) `name`.
std::vector<pid_t> findZombies(pid_t ancestor, const std::string& name);
// True once `pid` has a handler for `signal` (its SigCgt in /proc).
bool catchesSignal(pid_t pid, int signal);
// Where descriptor `fd` of `pid` leads (/proc/PID/fd/FD), or "" when closed.
std::string descriptorTarget(pid_t pid, int fd);

// The program in the build tree.
std::filesystem::path builtProgram();
// Installs the build into `prefix` (cmake --install), logging to `log`; the
// installed program, or an empty path when installing failed.
std::filesystem::path install(const std::filesystem::path& prefix, const std::filesystem::path& log);

// A private X server, 1280x720x24, on a display number that the server picks
// itself among the free ones (-displayfd), so parallel tests never collide.
class Xvfb {
public:
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& name() const { return name_; }  // ":N"
    // The test's own connection.
    Display* display() const { return display_; }
    Window root() const { return DefaultRootWindow(display_); }

    // A mapped top-level window with a solid background of `rgb`.
    Window createWindow(int x, int y, int width, int height, std::uint32_t rgb);

    // Kills the server outright (SIGKILL), as a crash would, with the test's
    // own connection and windows still open; display() is null afterwards.
    void kill();

private:
    std::optional<Process> server_;
    std::string name_;
    Display* display_ = nullptr;
};

// Pixels as 0xRRGGBB, row by row.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// What is on screen in a rectangle of the root window (everything visible
// there, whichever window drew it).
Image grab(Display* display, int x, int y, int width, int height);
Image grabWindow(Display* display, Window window);
Image readPng(const std::filesystem::path& path);

struct Stats {
    double clearColour = 0.0;  // fraction in the swarm's clear colour rgb(7,12,25)
    double black = 0.0;        // fraction in pure black
    long stars = 0;            // pixels in the dim blue of a star's core
    long coloured = 0;         // strongly coloured pixels: the agents
    long pink = 0;             // pixels in the failure text's pink rgb(255,45,85)
    long background = 0;       // pixels in the colour asked for (a test window's own)
    std::string describe() const;
};

Stats analyse(const Image& image, std::uint32_t background = 0x00ff00);
bool showsSwarm(const Stats& s);
bool showsFailureText(const Stats& s);
// The fraction of pixels that differ between two images of the same size.
double difference(const Image& a, const Image& b);

// The XScreenSaver daemon on `x`, set up as a user would: a home of its own
// under `dir` whose .xscreensaver runs `program --root` as the only saver,
// with no locking, fading or splash. As root, the daemon and its commands run
// as nobody (the daemon launches no savers as root); `dir` and `program` must
// then be readable by that user. Its standard error (with -verbose, and the
// savers' own) goes to log().
class ScreenSaverDaemon {
public:
    ScreenSaverDaemon(const Xvfb& x, const std::filesystem::path& dir, const std::filesystem::path& program);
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

// How many times a repeated test runs: `inCi` in the ordinary runs, `full`
// when ORVANE_SOAK is set (and not 0), as the `soak` entries set it.
int repetitions(int inCi, int full);

// Polls `condition` every 50 ms until it holds or `timeout` passes.
template <typename Condition> bool eventually(Milliseconds timeout, Condition condition) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
}

} // namespace e2e
