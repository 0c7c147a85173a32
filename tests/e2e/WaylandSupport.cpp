/*
 * Starts private Wayland compositors for the end-to-end tests and runs the tools that talk to
 * them. Sway::start hands a fresh runtime folder to an unprivileged user, writes a configuration,
 * launches sway with a cleared environment, and waits for its Wayland and IPC sockets; Weston does
 * the same for weston as the current user. clientEnvironment points every client at that runtime
 * folder and socket and drops DISPLAY and XSCREENSAVER_WINDOW, so swaymsg, grim, the input tool
 * and the saver all reach one compositor. waitForScreen polls screenshots until a predicate holds.
 */
#include "WaylandSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <stdexcept>

namespace fs = std::filesystem;

namespace e2e {

namespace {

// The same uid and gid that setpriv switches to below; the runtime folder is handed to it.
constexpr uid_t kNobody = 65534;

// The compositor's socket (and sway's IPC socket) once they exist.
bool waitForSocket(const fs::path& runtime, const std::string& prefix, fs::path& found) {
    return eventually(15s, [&] {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(runtime, ignored)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0 && name.find(".lock") == std::string::npos &&
                entry.is_socket(ignored)) {
                found = entry.path();
                return true;
            }
        }
        return false;
    });
}

} // namespace

Environment Compositor::clientEnvironment() const {
    Environment environment = {{"XDG_RUNTIME_DIR", runtime_.string()},
                               {"WAYLAND_DISPLAY", socket_},
                               {"DISPLAY", std::nullopt},
                               {"XSCREENSAVER_WINDOW", std::nullopt}};
    // `extra_` comes last; for sway it holds SWAYSOCK.
    environment.insert(environment.end(), extra_.begin(), extra_.end());
    return environment;
}

// Fixes the headless output at 1280x720 and turns Xwayland off. The Stock constructor appends
// these lines after the system configuration.
constexpr const char* kHeadlessOutput = "output HEADLESS-1 resolution 1280x720\n"
                                        "xwayland disable\n";

Sway::Sway() {
    start({"WLR_BACKENDS=headless"}, std::string(kHeadlessOutput) + "default_border none\n");
}

// sway runs as a client of `host`'s compositor, with as many outputs as `nested.outputs` asks for.
Sway::Sway(Nested nested) {
    start({"WLR_BACKENDS=wayland", "WAYLAND_DISPLAY=" + nested.host.socketPath().string(),
           "WLR_WL_OUTPUTS=" + std::to_string(nested.outputs)},
          std::string(kHeadlessOutput) + "default_border none\n");
}

Sway::Sway(Stock) {
    start({"WLR_BACKENDS=headless"}, readFile("/etc/sway/config") + "\n" + kHeadlessOutput);
}

void Sway::start(const std::vector<std::string>& backend, const std::string& configuration) {
    // sway wants a private runtime folder of its own user, which must be
    // able to reach it and read its configuration.
    openUp(dir_.path());
    runtime_ = dir_.path() / "runtime";
    fs::create_directory(runtime_);
    // sway runs as that user, so the runtime folder must be its own with mode 0700. A failure
    // throws before anything is launched.
    if (chown(runtime_.c_str(), kNobody, kNobody) != 0 || chmod(runtime_.c_str(), 0700) != 0) {
        throw std::runtime_error("cannot hand the runtime folder to nobody");
    }
    const fs::path config = dir_.path() / "sway.conf";
    writeFile(config, configuration);
    // The configuration must be readable by the unprivileged user sway runs as.
    chmod(config.c_str(), 0644);
    log_ = dir_.path() / "sway.log";
    Launch launch;
    // `env -i` clears the environment, so sway gets only the listed variables and the backend's.
    launch.argv = {"setpriv",
                   "--reuid=65534",
                   "--regid=65534",
                   "--clear-groups",
                   "env",
                   "-i",
                   "PATH=/usr/bin:/bin",
                   "HOME=" + runtime_.string(),
                   "XDG_RUNTIME_DIR=" + runtime_.string(),
                   "WLR_RENDERER=pixman",
                   "WLR_LIBINPUT_NO_DEVICES=1"};
    launch.argv.insert(launch.argv.end(), backend.begin(), backend.end());
    launch.argv.insert(launch.argv.end(), {"sway", "-c", config.string()});
    launch.stderrFile = log_;
    process_.emplace(launch);
    fs::path socket, ipc;
    // A missing socket throws with sway's log, so the test shows why it did not start.
    if (!waitForSocket(runtime_, "wayland-", socket) ||
        !waitForSocket(runtime_, "sway-ipc.", ipc)) {
        throw std::runtime_error("sway did not start: " + readFile(log_));
    }
    // Only the file name is kept, because clients find it through XDG_RUNTIME_DIR.
    socket_ = socket.filename().string();
    extra_ = {{"SWAYSOCK", ipc.string()}};
}

int Sway::message(const std::vector<std::string>& args) {
    Launch launch;
    launch.argv = {"swaymsg"};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.environment = clientEnvironment();
    return runCommand(launch, 10s);
}

std::string Sway::query(const std::vector<std::string>& args) {
    const fs::path file = dir_.path() / "query.txt";
    Launch launch;
    launch.argv = {"swaymsg"};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.environment = clientEnvironment();
    launch.stdoutFile = file;
    // Output is returned only on status 0; any failure gives an empty string.
    return runCommand(launch, 10s) == 0 ? readFile(file) : "";
}

double Sway::outputScale(const std::string& output) {
    // swaymsg -p lists "Output NAME '...'" and then "  Scale factor: 2.000000".
    const std::string outputs = query({"-p", "-t", "get_outputs"});
    const auto at = outputs.find("Output " + output + " ");
    const std::string field = "Scale factor: ";
    const auto scale = at == std::string::npos ? at : outputs.find(field, at);
    // Returns 0.0 when the output is not listed or no scale follows it. For "Scale factor:
    // 2.000000", stod gives 2.0.
    return scale == std::string::npos ? 0.0 : std::stod(outputs.substr(scale + field.size()));
}

Image Sway::screenshot(const std::string& output) {
    const fs::path file = dir_.path() / ("shot-" + output + ".png");
    std::error_code ignored;
    // The old file is removed so that a failed grim run cannot leave an earlier shot behind.
    fs::remove(file, ignored);
    Launch launch;
    launch.argv = {"grim", "-t", "png", "-o", output, file.string()};
    launch.environment = clientEnvironment();
    if (runCommand(launch, 10s) != 0) {
        // A failed run gives a default Image, which waitForScreen treats as no screenshot.
        return {};
    }
    return readPng(file);
}

NestedSway::NestedSway(int outputs) : inner(Sway::Nested{outer, outputs}) {}

int NestedSway::unplug(const std::string& name) {
    // wlroots titles its output windows "wlroots - WL-1".
    return outer.message({"[title=\"^wlroots - " + name + "$\"]", "kill"});
}

std::string Sway::currentMode(const std::string& output) {
    const fs::path file = dir_.path() / "outputs.json";
    Launch launch;
    launch.argv = {"swaymsg", "-t", "get_outputs"};
    launch.environment = clientEnvironment();
    launch.stdoutFile = file;
    if (runCommand(launch, 10s) != 0) {
        return "";
    }
    // Each output's object names it before its current mode.
    const std::string text = readFile(file);
    const auto named = text.find("\"name\": \"" + output + "\"");
    std::smatch mode;
    const std::regex pattern(R"re("current_mode": \{\s*"width": (\d+),\s*"height": (\d+))re");
    // The search starts at the output's name, so the first current_mode after it is taken, such as
    // "1280x720". Any failure gives an empty string.
    if (named == std::string::npos ||
        !std::regex_search(text.begin() + static_cast<std::ptrdiff_t>(named), text.end(), mode,
                           pattern)) {
        return "";
    }
    return mode[1].str() + "x" + mode[2].str();
}

std::vector<pid_t> Sway::clients(const std::string& name) const {
    // Finds processes whose environment names this sway's runtime folder, which means its clients.
    return findWithVariable(name, "XDG_RUNTIME_DIR=" + runtime_.string());
}

Weston::Weston() {
    runtime_ = dir_.path() / "runtime";
    fs::create_directory(runtime_);
    // weston is given a fixed socket name; its runtime folder gets mode 0700.
    chmod(runtime_.c_str(), 0700);
    socket_ = "orvane-weston";
    log_ = dir_.path() / "weston.log";
    Launch launch;
    launch.argv = {"weston",
                   "--backend=headless-backend.so",
                   "--socket=" + socket_,
                   "--use-pixman",
                   "--width=1280",
                   "--height=720",
                   "--idle-time=0",
                   "--no-config"};
    launch.environment = {{"XDG_RUNTIME_DIR", runtime_.string()},
                          {"WAYLAND_DISPLAY", std::nullopt}};
    launch.stderrFile = log_;
    process_.emplace(launch);
    fs::path socket;
    if (!waitForSocket(runtime_, socket_, socket)) {
        throw std::runtime_error("weston did not start: " + readFile(log_));
    }
}

Launch waylandSaver(const Compositor& compositor, std::vector<std::string> args,
                    const fs::path& stderrFile, Environment extra) {
    // The saver's working folder is the one that holds `stderrFile`. The compositor's environment
    // comes next, then `extra`.
    Launch launch = programIn(stderrFile.parent_path(), args);
    const Environment client = compositor.clientEnvironment();
    launch.environment.insert(launch.environment.end(), client.begin(), client.end());
    launch.environment.insert(launch.environment.end(), extra.begin(), extra.end());
    launch.stderrFile = stderrFile;
    return launch;
}

int injectInput(const Compositor& compositor, std::vector<std::string> actions) {
    Launch launch;
    launch.argv = {ORVANE_WAYLAND_INPUT_TOOL};
    launch.argv.insert(launch.argv.end(), actions.begin(), actions.end());
    launch.environment = compositor.clientEnvironment();
    // Returns the input tool's exit status, with 20 seconds before it is stopped.
    return runCommand(launch, 20s);
}

Screen waitForScreen(Sway& sway, const std::function<bool(const Screen&)>& shows,
                     Milliseconds timeout, const std::string& output) {
    Screen screen;
    // The last screen analysed is returned even when `shows` never held, so callers must check it
    // themselves.
    eventually(timeout, [&] {
        Image image = sway.screenshot(output);
        if (image.width == 0) {
            return false;
        }
        screen.stats = analyse(image);
        screen.image = std::move(image);
        return shows(screen);
    });
    return screen;
}

Stats waitForSwarm(Sway& sway, const std::string& output, Milliseconds timeout) {
    return waitForScreen(
               sway, [](const Screen& screen) { return showsSwarm(screen.stats); }, timeout, output)
        .stats;
}

} // namespace e2e
