// What the Wayland end-to-end tests run the program with: a private sway
// (headless, software rendering, as nobody, since sway refuses root) or
// weston (headless, as us), screenshots of one output, compositor commands,
// and input through the test's own input tool.
#pragma once

#include "Support.h"

#include <csignal>
#include <filesystem>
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

// sway 1.7 with one 1280x720 output, HEADLESS-1; more with createOutput().
class Sway : public Compositor {
  public:
    Sway();
    // swaymsg with `args`; its exit status.
    int message(const std::vector<std::string>& args);
    // A screenshot of one output (grim), or an empty image.
    Image screenshot(const std::string& output = "HEADLESS-1");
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

// Waits until a screenshot of `output` shows the swarm; the last statistics.
Stats waitForSwarm(Sway& sway, const std::string& output = "HEADLESS-1",
                   Milliseconds timeout = 20s);

} // namespace e2e
