/*
 * Helpers for the end-to-end tests that run the real program. Child processes are started in a
 * process group of their own, with a merged environment and standard streams sent to files. Each
 * one is reaped once, its status cached, and on destruction it is stopped together with every
 * descendant found through /proc. Other /proc readers report liveness, zombies, caught signals and
 * open descriptors. The same process code starts a private Xvfb, whose display number arrives
 * through a pipe, and the XScreenSaver daemon, which drops to uid 65534 when the tests run as
 * root. Screenshots and PNG files become RGB images whose pixels are sorted into colour classes.
 */
#include "Support.h"

#include <X11/Xutil.h>
#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// buildEnvironment starts from this, the test runner's own environment, before applying a launch's
// overrides.
extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

TempDir::TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern string holds the created path
    // afterwards.
    std::string pattern = (fs::temp_directory_path() / "orvane-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code form keeps the destructor from throwing; a folder that cannot be removed is
    // left as it is.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string readFile(const fs::path& path) {
    // A file that cannot be opened reads as an empty string, so a vanished /proc entry looks empty
    // to the callers below.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// ---------------------------------------------------------------------------
// Processes

namespace {

std::vector<std::string> buildEnvironment(const Launch& launch) {
    // A map lets an override replace an inherited variable of the same name. It also drops
    // duplicates and emits the result sorted by name.
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        // Entries without '=' are dropped.
        if (equals != std::string::npos) {
            variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    // A value sets the variable and nullopt removes it. For example, {"XSCREENSAVER_WINDOW",
    // nullopt} strips an id the runner may have had.
    for (const auto& [name, value] : launch.environment) {
        if (value) {
            variables[name] = *value;
        } else {
            variables.erase(name);
        }
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : variables) {
        result.push_back(name + "=" + value);
    }
    return result;
}

int openOutput(const fs::path& path) {
    // An empty path sends the stream to /dev/null. O_CLOEXEC keeps these descriptors out of any
    // other child; this child receives them through dup2, which clears that flag.
    return open(path.empty() ? "/dev/null" : path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

std::optional<pid_t> parentOf(pid_t pid) {
    // Field 2 of stat is the command name in parentheses and may itself hold spaces or ')'. The
    // last ')' is therefore the reliable anchor; after it come the state letter and the parent
    // pid, as in ") S 1234".
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) {
        return std::nullopt;
    }
    return parent;
}

} // namespace

Process::Process(const Launch& launch) {
    // These strings must outlive execve, because envp and argv point into their buffers.
    std::vector<std::string> environment = buildEnvironment(launch);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = launch.argv;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const int out = openOutput(launch.stdoutFile);
    const int err = openOutput(launch.stderrFile);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_ = fork();
    if (pid_ == 0) {
        // setpgid is called here and again in the parent, so the group exists whichever side runs
        // first. kill(-pid) then reaches the child and everything it starts in that group.
        setpgid(0, 0);
        // Plain dispositions, whatever the test runner set.
        std::signal(SIGPIPE, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        // The signal mask survives execve, so any signals the runner blocked are unblocked here.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Out of the way of 0 to 3 first, so no dup2 below overwrites another.
        const int high[] = {fcntl(in, F_DUPFD, 10), fcntl(out, F_DUPFD, 10), fcntl(err, F_DUPFD, 10),
                            launch.passAsFd3 >= 0 ? fcntl(launch.passAsFd3, F_DUPFD, 10) : -1};
        dup2(high[0], 0);
        dup2(high[1], 1);
        dup2(high[2], 2);
        if (high[3] >= 0) {
            dup2(high[3], 3);
        }
        // This closes the high copies and every inherited descriptor above the standard ones, or
        // above 3 when a descriptor is passed as fd 3.
        close_range(high[3] >= 0 ? 4 : 3, ~0u, 0);
        if (launch.closeStandardDescriptors) {
            close_range(0, 2, 0);
        }
        // Status 126 stands for a failed chdir and 127 for a failed exec, so runCommand reports
        // both as exit codes.
        if (!launch.workingDirectory.empty() && chdir(launch.workingDirectory.c_str()) != 0) {
            _exit(126);
        }
        // argv[0] is tried as a path first; ENOENT means it is a bare name, and execvpe then
        // searches PATH.
        execve(argv[0], argv.data(), envp.data());
        if (errno == ENOENT) {
            // Not a path: look it up on PATH.
            execvpe(argv[0], argv.data(), envp.data());
        }
        _exit(127);
    }
    setpgid(pid_, pid_);
    // The parent's copies are closed before the fork result is checked, so a failed fork leaks no
    // descriptor.
    close(out);
    close(err);
    close(in);
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
}

// Every Process is stopped when it goes out of scope, so a failing assertion leaves no child
// running.
Process::~Process() { stop(); }

std::optional<int> Process::waitFor(Milliseconds timeout) {
    // waitpid can reap a child only once, so the first status is cached and returned by every
    // later call.
    if (status_) {
        return status_;
    }
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        // WNOHANG polling, every 2 ms, lets the timeout be honoured. With a timeout of 0 the child
        // is checked exactly once.
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = status;
            return status_;
        }
        // A failing waitpid gives up at once rather than spinning until the deadline.
        if (done < 0 || std::chrono::steady_clock::now() >= end) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(2ms);
    }
}

bool Process::running() { return !waitFor(0ms); }

void Process::signal(int number) {
    // Once reaped, the pid may belong to another process, so no signal is sent.
    if (!status_) {
        kill(pid_, number);
    }
}

void Process::stop() {
    // stop sets pid_ to -1 at its end, so the destructor's call after an explicit stop does
    // nothing.
    if (pid_ <= 0) {
        return;
    }
    // Collected first: once a parent dies its children are adopted elsewhere
    // and can no longer be found from it.
    std::vector<pid_t> family = descendantsOf(pid_);
    if (!status_) {
        // The leader joins the list only while unreaped. In the wait loop below it is checked
        // through running(), which also reaps it, not through isAlive.
        family.insert(family.begin(), pid_);
        kill(-pid_, SIGTERM);
    }
    // Descendants are also signalled one by one, because any that moved to another process group
    // would miss the group signal.
    for (pid_t p : family) {
        kill(p, SIGTERM);
    }
    const auto end = std::chrono::steady_clock::now() + 2s;
    // Up to 2 s is allowed for a clean end before SIGKILL.
    while (std::chrono::steady_clock::now() < end &&
           std::any_of(family.begin(), family.end(), [&](pid_t p) { return p == pid_ ? running() : isAlive(p); })) {
        std::this_thread::sleep_for(10ms);
    }
    if (!status_) {
        kill(-pid_, SIGKILL);
    }
    for (pid_t p : family) {
        if (p != pid_ && isAlive(p)) {
            kill(p, SIGKILL);
        }
    }
    // This reaps the leader after SIGKILL, so no zombie outlives the test.
    waitFor(2s);
    pid_ = -1;
}

int runCommand(const Launch& launch, Milliseconds timeout) {
    Process process(launch);
    const auto status = process.waitFor(timeout);
    // A timeout or a death by signal gives -1; otherwise the exit code is returned, for example
    // 127 when the program could not be executed. On timeout, the Process destructor stops it.
    if (!status || !WIFEXITED(*status)) {
        return -1;
    }
    return WEXITSTATUS(*status);
}

bool isAlive(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    // The state letter sits two characters past the last ')'. Z (zombie) and X (dead) count as
    // gone, and an unreadable stat counts as gone too.
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
           stat[close + 2] != 'X';
}

std::vector<pid_t> descendantsOf(pid_t ancestor) {
    // The parent of every process is read once up front, then the tree is walked breadth first
    // from the ancestor.
    std::map<pid_t, pid_t> parents;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) {
            continue;
        }
        const pid_t pid = std::stoi(name);
        if (const auto parent = parentOf(pid)) {
            parents[pid] = *parent;
        }
    }
    std::vector<pid_t> result{ancestor};
    // An index rather than an iterator is used because push_back grows result during the walk. For
    // example, ancestor 100 with child 101 and grandchild 102 yields {101, 102} once the ancestor
    // is erased.
    for (std::size_t i = 0; i < result.size(); ++i) {
        for (const auto& [pid, parent] : parents) {
            if (parent == result[i] && isAlive(pid)) {
                result.push_back(pid);
            }
        }
    }
    result.erase(result.begin());
    return result;
}

std::vector<pid_t> findProgram(pid_t ancestor, const fs::path& program) {
    std::vector<pid_t> found;
    std::error_code error;
    // The exe link is compared with the canonical path, so a symlinked or relative program path
    // still matches.
    const fs::path wanted = fs::canonical(program, error);
    for (pid_t pid : descendantsOf(ancestor)) {
        const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
        if (!error && exe == wanted) {
            found.push_back(pid);
        }
    }
    return found;
}

std::vector<pid_t> findZombies(pid_t ancestor, const std::string& name) {
    // descendantsOf() leaves zombies out, so look at the children of the
    // ancestor and of each live descendant.
    std::vector<pid_t> parents = descendantsOf(ancestor);
    parents.insert(parents.begin(), ancestor);
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string pidText = entry.path().filename().string();
        if (pidText.empty() || !std::all_of(pidText.begin(), pidText.end(), ::isdigit)) {
            continue;
        }
        const pid_t pid = std::stoi(pidText);
        const std::string stat = readFile(entry.path() / "stat");
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size() ||
            stat[close + 2] != 'Z') {
            continue;
        }
        const auto parent = parentOf(pid);
        // The name is compared with the command name exactly as /proc shows it between the
        // parentheses.
        if (stat.substr(open + 1, close - open - 1) == name && parent &&
            std::find(parents.begin(), parents.end(), *parent) != parents.end()) {
            found.push_back(pid);
        }
    }
    return found;
}

bool catchesSignal(pid_t pid, int signal) {
    const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("\nSigCgt:");
    if (at == std::string::npos) {
        return false;
    }
    // SigCgt is a hex mask in which signal n is bit n-1. For example, SIGTERM (15) is bit 14, that
    // is 0x4000. strtoull skips the tab after the 8-character key.
    const unsigned long long mask = std::strtoull(status.c_str() + at + 8, nullptr, 16);
    return (mask >> (signal - 1) & 1) != 0;
}

std::string descriptorTarget(pid_t pid, int fd) {
    std::error_code error;
    const fs::path target = fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
    // An empty string means the descriptor is not open or the process is gone.
    return error ? std::string() : target.string();
}

// The path is fixed when the tests are built.
fs::path builtProgram() { return ORVANE_PROGRAM; }

int repetitions(int inCi, int full) {
    const char* soak = std::getenv("ORVANE_SOAK");
    // Any ORVANE_SOAK value other than empty or "0" selects the full count. For example, "1" gives
    // full, while unset or "0" gives inCi.
    if (soak != nullptr && *soak != '\0' && std::strcmp(soak, "0") != 0) {
        return full;
    }
    return inCi;
}

fs::path install(const fs::path& prefix, const fs::path& log) {
    Launch launch;
    launch.argv = {ORVANE_CMAKE_COMMAND, "--install", ORVANE_BINARY_DIR, "--prefix", prefix.string()};
    launch.stdoutFile = log;
    launch.stderrFile = log;
    // An empty path tells the caller the install failed or ran past 60 s; the log file holds
    // cmake's output.
    if (runCommand(launch, 60s) != 0) {
        return {};
    }
    return prefix / "libexec" / "xscreensaver" / "orvane";
}

// ---------------------------------------------------------------------------
// Xvfb

Xvfb::Xvfb() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    Launch launch;
    launch.argv = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x720x24", "-nolisten", "tcp", "-noreset"};
    // The write end becomes fd 3 in the server through Launch::passAsFd3. The parent then closes
    // its own copy, so read sees end of file if the server exits without writing.
    launch.passAsFd3 = fds[1];
    server_.emplace(launch);
    close(fds[1]);

    // The server writes its display number once it accepts connections.
    std::string number;
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fds[0], POLLIN, 0};
        // Polls of 100 ms let the 15 s deadline be checked. Reading stops at the first newline or
        // at end of file.
        if (poll(&p, 1, 100) > 0) {
            char buffer[32];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            number.append(buffer, static_cast<std::size_t>(n));
            if (number.find('\n') != std::string::npos) {
                break;
            }
        }
    }
    close(fds[0]);
    // A reply such as "5\n" is trimmed to "5" and becomes display ":5".
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) {
        number.pop_back();
    }
    if (number.empty()) {
        throw std::runtime_error("Xvfb did not start");
    }
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
    if (display_ == nullptr) {
        throw std::runtime_error("cannot connect to Xvfb " + name_);
    }
}

Xvfb::~Xvfb() {
    // The connection is closed before the server is stopped, while the server can still answer
    // XCloseDisplay.
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
    server_.reset();
}

Window Xvfb::createWindow(int x, int y, int width, int height, std::uint32_t rgb) {
    // A 24-bit TrueColor visual: the pixel value is the colour.
    XSetWindowAttributes attributes{};
    attributes.background_pixel = rgb;
    // override_redirect keeps any window manager from moving or resizing the window.
    attributes.override_redirect = True;
    const Window window =
        XCreateWindow(display_, root(), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    XMapWindow(display_, window);
    // XSync makes sure the window exists and is mapped on the server before its id is handed to a
    // program.
    XSync(display_, False);
    return window;
}

void Xvfb::kill() {
    // The test's connection stays open to the end: closing it would destroy
    // the windows it made, and a saver in one of them would see its window
    // go before it sees the server go.
    if (server_) {
        // SIGKILL gives the server no chance to close its clients first.
        server_->signal(SIGKILL);
        server_->waitFor(5s);
    }
    if (display_ != nullptr) {
        // Xlib cannot close a connection to a dead server without calling
        // its I/O error handler, which ends the process; drop the socket and
        // leave the rest.
        close(ConnectionNumber(display_));
        display_ = nullptr;
    }
}

// ---------------------------------------------------------------------------
// The XScreenSaver daemon

std::vector<std::string> asSaverUser(std::vector<std::string> argv) {
    // Only when running as root is the command wrapped with setpriv. It then runs as uid and gid
    // 65534 with no supplementary groups; otherwise argv is returned unchanged.
    if (geteuid() != 0) {
        return argv;
    }
    std::vector<std::string> wrapped = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

void openUp(const fs::path& path) {
    std::error_code ignored;
    // This sets mode 0755 so the daemon's user can enter and read; errors are ignored.
    fs::permissions(path,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    ignored);
}

ScreenSaverDaemon::ScreenSaverDaemon(const Xvfb& x, const fs::path& dir, const fs::path& program)
    : logFile_(dir / "daemon.txt") {
    const fs::path home = dir / "home";
    fs::create_directories(home);
    // The 30-minute timeout keeps the daemon from blanking by itself. Mode one with selected 0
    // picks the single program listed, and the escaped \n ends that program line in the resource
    // file.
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
        if (chown(home.c_str(), 65534, 65534) != 0 || chown((home / ".xscreensaver").c_str(), 65534, 65534) != 0) {
            throw std::runtime_error("cannot give the daemon's home to nobody");
        }
    }
    // The environment is kept, so xscreensaver-command reaches the same display and home as the
    // daemon. A window id inherited from the runner is removed from both.
    environment_ = {{"DISPLAY", x.name()}, {"HOME", home.string()}, {"XSCREENSAVER_WINDOW", std::nullopt}};
    Launch launch;
    launch.argv = asSaverUser({"xscreensaver", "-no-splash", "-verbose"});
    launch.environment = environment_;
    launch.workingDirectory = home;
    launch.stderrFile = logFile_;
    process_.emplace(launch);
}

ScreenSaverDaemon::~ScreenSaverDaemon() {
    if (process_ && process_->running()) {
        // The daemon is asked to exit before the Process destructor falls back to signals.
        command({"-exit"}, 5s);
        process_->waitFor(2s);
    }
    process_.reset();
}

bool ScreenSaverDaemon::ready(Milliseconds timeout) {
    // The daemon counts as ready once xscreensaver-command -time succeeds against it.
    return eventually(timeout, [&] { return command({"-time"}) == 0; });
}

int ScreenSaverDaemon::command(const std::vector<std::string>& args, Milliseconds timeout) {
    Launch launch;
    launch.argv = {"xscreensaver-command"};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    // The command runs under the same user as the daemon. It returns runCommand's result, -1 on
    // timeout.
    launch.argv = asSaverUser(launch.argv);
    launch.environment = environment_;
    return runCommand(launch, timeout);
}

std::string ScreenSaverDaemon::log() const { return readFile(logFile_); }

// ---------------------------------------------------------------------------
// Pixels

Image grab(Display* display, int x, int y, int width, int height) {
    // The pixels are read from the root window, so whatever is on top shows. A failed XGetImage
    // gives an image of size 0.
    Image image;
    XImage* x11 = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (x11 == nullptr) {
        return image;
    }
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * height);
    // This scales a masked channel to 0..255. For mask 0xf800, shift is 11 and top is 31, so 31
    // maps to 255; for 0xff0000, top is 255 and the value is unchanged.
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        const int shift = __builtin_ctzl(mask);
        const unsigned long top = mask >> shift;
        return static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255 / top);
    };
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const unsigned long p = XGetPixel(x11, column, row);
            image.pixels[static_cast<std::size_t>(row) * width + column] =
                channel(p, x11->red_mask) << 16 | channel(p, x11->green_mask) << 8 | channel(p, x11->blue_mask);
        }
    }
    XDestroyImage(x11);
    return image;
}

Image grabWindow(Display* display, Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    int x = 0, y = 0;
    Window child = 0;
    // The window's origin is translated to root coordinates, because grab reads from the root
    // window; the border is not included.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return grab(display, x, y, attributes.width, attributes.height);
}

Image readPng(const fs::path& path) {
    Image image;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    // On failure cairo returns an error surface, which gives an empty image and is still destroyed
    // below.
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        image.width = cairo_image_surface_get_width(surface);
        image.height = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        for (int row = 0; row < image.height; ++row) {
            // The stride can exceed width times 4, so each row starts at its own offset. Each
            // native-endian ARGB32 word keeps RGB in its low 24 bits, and masking drops alpha.
            const auto* line = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(row) * stride);
            for (int column = 0; column < image.width; ++column) {
                image.pixels.push_back(line[column] & 0xffffff);
            }
        }
    }
    cairo_surface_destroy(surface);
    return image;
}

namespace {

bool near(std::uint32_t pixel, int r, int g, int b, int tolerance) {
    const int pr = static_cast<int>(pixel >> 16 & 0xff), pg = static_cast<int>(pixel >> 8 & 0xff),
              pb = static_cast<int>(pixel & 0xff);
    // Each channel must lie within the tolerance on its own.
    return std::abs(pr - r) <= tolerance && std::abs(pg - g) <= tolerance && std::abs(pb - b) <= tolerance;
}

} // namespace

Stats analyse(const Image& image, std::uint32_t background) {
    Stats s;
    long clear = 0, black = 0;
    // Each pixel lands in the first class that fits, so order matters. For example, (255, 50, 90)
    // counts as pink, not coloured. A pixel that fits no class is not counted.
    for (std::uint32_t p : image.pixels) {
        const int r = static_cast<int>(p >> 16 & 0xff), g = static_cast<int>(p >> 8 & 0xff),
                  b = static_cast<int>(p & 0xff);
        const int high = std::max({r, g, b}), low = std::min({r, g, b});
        if (near(p, 7, 12, 25, 2)) {
            ++clear;
        } else if (p == 0) {
            ++black;
        } else if (p == background) {
            ++s.background;
        } else if (near(p, 255, 45, 85, 12)) {
            ++s.pink;
        } else if (high - low >= 60 && high >= 90) {
            ++s.coloured;
        } else if (b > g && g > r && b >= 60 && b <= 120 && high - low <= 60) {
            // A star: its colour rgb(0.56, 0.68, 1.0) at a third strength
            // over the clear colour, softened at its rim.
            ++s.stars;
        }
    }
    // An empty image divides by 1, so both fractions come out 0.
    const double total = image.pixels.empty() ? 1.0 : static_cast<double>(image.pixels.size());
    // clearColour and black are fractions of the image; the other fields are pixel counts.
    s.clearColour = static_cast<double>(clear) / total;
    s.black = static_cast<double>(black) / total;
    return s;
}

bool showsSwarm(const Stats& s) {
    // At least half of the image must be the clear colour, with at least 10 star pixels, at least
    // 100 coloured pixels, and no pixel of the window background.
    return s.clearColour >= 0.5 && s.stars >= 10 && s.coloured >= 100 && s.background == 0;
}

bool showsFailureText(const Stats& s) {
    // At least 90% must be black, with at least 20 pink pixels and none of the clear colour or the
    // window background.
    return s.black >= 0.9 && s.pink >= 20 && s.background == 0 && s.clearColour == 0.0;
}

double difference(const Image& a, const Image& b) {
    // Images of different sizes, or two empty ones, count as wholly different (1.0).
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) {
        return 1.0;
    }
    long differing = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        differing += a.pixels[i] != b.pixels[i];
    }
    // This is the fraction of positions whose pixels differ, so 0.0 means identical.
    return static_cast<double>(differing) / static_cast<double>(a.pixels.size());
}

std::string Stats::describe() const {
    char text[200];
    // The text is cut to 200 characters if longer.
    std::snprintf(text, sizeof text,
                  "clear colour %.3f, black %.3f, star pixels %ld, coloured %ld, pink %ld, window background %ld",
                  clearColour, black, stars, coloured, pink, background);
    return text;
}

} // namespace e2e
