#include "WaylandSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace fs = std::filesystem;

namespace e2e {

namespace {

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
    environment.insert(environment.end(), extra_.begin(), extra_.end());
    return environment;
}

Sway::Sway() {
    // sway wants a private runtime folder of its own user, which must be
    // able to reach it and read its configuration.
    openUp(dir_.path());
    runtime_ = dir_.path() / "runtime";
    fs::create_directory(runtime_);
    if (chown(runtime_.c_str(), kNobody, kNobody) != 0 || chmod(runtime_.c_str(), 0700) != 0) {
        throw std::runtime_error("cannot hand the runtime folder to nobody");
    }
    const fs::path config = dir_.path() / "sway.conf";
    writeFile(config, "output HEADLESS-1 resolution 1280x720\n"
                      "xwayland disable\n"
                      "default_border none\n");
    chmod(config.c_str(), 0644);
    log_ = dir_.path() / "sway.log";
    Launch launch;
    launch.argv = {"setpriv",
                   "--reuid=65534",
                   "--regid=65534",
                   "--clear-groups",
                   "env",
                   "-i",
                   "PATH=/usr/bin:/bin",
                   "HOME=" + runtime_.string(),
                   "XDG_RUNTIME_DIR=" + runtime_.string(),
                   "WLR_BACKENDS=headless",
                   "WLR_RENDERER=pixman",
                   "WLR_LIBINPUT_NO_DEVICES=1",
                   "sway",
                   "-c",
                   config.string()};
    launch.stderrFile = log_;
    process_.emplace(launch);
    fs::path socket, ipc;
    if (!waitForSocket(runtime_, "wayland-", socket) ||
        !waitForSocket(runtime_, "sway-ipc.", ipc)) {
        throw std::runtime_error("sway did not start: " + readFile(log_));
    }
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

Image Sway::screenshot(const std::string& output) {
    const fs::path file = dir_.path() / ("shot-" + output + ".png");
    std::error_code ignored;
    fs::remove(file, ignored);
    Launch launch;
    launch.argv = {"grim", "-t", "png", "-o", output, file.string()};
    launch.environment = clientEnvironment();
    if (runCommand(launch, 10s) != 0) {
        return {};
    }
    return readPng(file);
}

Weston::Weston() {
    runtime_ = dir_.path() / "runtime";
    fs::create_directory(runtime_);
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
    return runCommand(launch, 20s);
}

Stats waitForSwarm(Sway& sway, const std::string& output, Milliseconds timeout) {
    Stats stats;
    eventually(timeout, [&] {
        const Image image = sway.screenshot(output);
        if (image.width == 0) {
            return false;
        }
        stats = analyse(image);
        return showsSwarm(stats);
    });
    return stats;
}

} // namespace e2e
