// What the Wayland end-to-end tests run the program with: a private sway
// (headless, software rendering, as nobody, since sway refuses root) or
// weston (headless, as us), screenshots of one output, compositor commands,
// and input through the test's own input tool.
#pragma once

#include "Support.h"

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

class Compositor {
  public:
    virtual ~Compositor() = default;
    // What a client needs to connect: the runtime folder, the socket name,
    // and no X display, so that the program cannot fall back to X11.
    Environment clientEnvironment() const;
    // The compositor's socket, as an absolute path.
    std::filesystem::path socketPath() const { return runtime_ / socket_; }
    // Kills the compositor outright (SIGKILL), as a crash would.
    void kill() { process_->signal(SIGKILL); }
    const std::filesystem::path& log() const { return log_; }

  protected:
    TempDir dir_;
    std::filesystem::path runtime_;
    std::string socket_;
    std::filesystem::path log_;
    std::optional<Process> process_;
    Environment extra_;
};

// sway 1.7 with one 1280x720 output, HEADLESS-1; more with `create_output`.
// Its headless outputs cannot be taken away: `output NAME disable` fails
// inside sway while swaymsg reports success. NestedSway's can.
class Sway : public Compositor {
  public:
    Sway();
    // A sway whose outputs (WL-1, WL-2, ...) are windows of `host`, through
    // wlroots' Wayland backend; `create_output` adds one more.
    struct Nested {
        const Sway& host;
        int outputs;
    };
    explicit Sway(Nested nested);
    // A sway with the configuration Debian installs (/etc/sway/config: its
    // wallpaper through swaybg, its bar through swaybar), told only to run
    // headless on one 1280x720 output without Xwayland.
    struct Stock {};
    explicit Sway(Stock);

    // swaymsg with `args`; its exit status.
    int message(const std::vector<std::string>& args);
    // What swaymsg prints for `args` (empty when it fails).
    std::string query(const std::vector<std::string>& args);
    // The output's scale factor as sway has it now; 0 when there is no such output.
    double outputScale(const std::string& output);
    bool hasOutput(const std::string& output) { return outputScale(output) > 0.0; }
    // A screenshot of one output (grim), or an empty image.
    Image screenshot(const std::string& output = "HEADLESS-1");
    // The output's mode as sway reports it ("1280x720"), or "" when sway
    // does not list the output.
    std::string currentMode(const std::string& output = "HEADLESS-1");
    // The processes named `name` that this sway started (swaybg, swaybar):
    // they carry its runtime folder in their environment.
    std::vector<pid_t> clients(const std::string& name) const;

  private:
    void start(const std::vector<std::string>& backend, const std::string& configuration);
};

// sway in sway: the inner one's outputs can be unplugged for real, by
// closing their windows in the outer one. The inner sway then destroys the
// output, and its clients are told global_remove.
struct NestedSway {
    explicit NestedSway(int outputs);
    // Closes the outer window that is the inner output `name` (WL-2).
    int unplug(const std::string& name);

    Sway outer;
    Sway inner; // the one clients use
};

// weston 10, headless, one 1280x720 output; it has no layer-shell.
class Weston : public Compositor {
  public:
    Weston();
};

// The program with `args` on `compositor`, its standard error into `stderrFile`.
Launch waylandSaver(const Compositor& compositor, std::vector<std::string> args,
                    const std::filesystem::path& stderrFile, Environment extra = {});

// Runs the input tool (see WaylandInputTool.cpp) with `actions`; its status.
int injectInput(const Compositor& compositor, std::vector<std::string> actions);

// A screenshot and its statistics.
struct Screen {
    Image image;
    Stats stats;
};

// Takes screenshots of `output` until one satisfies `shows` or `timeout`
// passes; the last one. `shows` is not asked about a failed screenshot.
Screen waitForScreen(Sway& sway, const std::function<bool(const Screen&)>& shows,
                     Milliseconds timeout = 20s, const std::string& output = "HEADLESS-1");

// Waits until a screenshot of `output` shows the swarm; the last statistics.
Stats waitForSwarm(Sway& sway, const std::string& output = "HEADLESS-1",
                   Milliseconds timeout = 20s);

} // namespace e2e
