// SIGTERM while the X server does not answer (stopped, or grabbed by
// another client) or while a frame takes seconds: the saver still ends
// within half a second, by the signal; no clean-up is owed to a server that
// does not answer.
// GoogleTest first: Xlib defines macros (None, Bool) that its headers use as names.
#include <gtest/gtest.h>

#include "Support.h"

#include <csignal>
#include <unistd.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

enum class Stall { ServerStopped, ServerGrabbed, SlowFrame };

struct StallCase {
    const char* name;
    Stall stall;
};

void PrintTo(const StallCase& c, std::ostream* out) {
    *out << c.name;
}

class StalledServer : public testing::TestWithParam<StallCase> {};

TEST_P(StalledServer, SigtermEndsTheSaverWithinHalfASecond) {
    const StallCase& c = GetParam();
    Xvfb x;
    TempDir dir;
    Display* d = x.display();
    const std::vector<pid_t> servers = findProgram(getpid(), "/usr/bin/Xvfb");
    ASSERT_EQ(servers.size(), 1u);
    const pid_t server = servers.front();

    // A 2560x2560 window takes llvmpipe about a second a frame. The others
    // draw on the whole screen, whose frames soon fill the connection's
    // buffer once the server stops reading.
    std::vector<std::string> args{"-root"};
    if (c.stall == Stall::SlowFrame) {
        args = {"-window-id", hex(x.createWindow(0, 0, 2560, 2560, 0x00ff00))};
    }
    Process run(programIn(dir.path(), args, x.name()));
    // Running once its first frame shows: the window's green is gone.
    Stats stats;
    ASSERT_TRUE(eventually(60s,
                           [&] {
                               stats = analyse(grab(d, 0, 0, 320, 180), 0x00ff00);
                               return stats.background == 0 && stats.clearColour > 0.5;
                           }))
        << stats.describe() << "\n"
        << standardErrorIn(dir.path());

    switch (c.stall) {
    case Stall::ServerStopped:
        kill(server, SIGSTOP);
        break;
    case Stall::ServerGrabbed:
        XGrabServer(d);
        XSync(d, False);
        break;
    case Stall::SlowFrame:
        break;
    }
    // Let the saver get stuck: its frames fill the connection's buffer and
    // then wait on the server (or one is being drawn).
    std::this_thread::sleep_for(1s);

    const auto sent = Clock::now();
    run.signal(SIGTERM);
    const auto status = run.waitFor(6s);
    const auto took = Clock::now() - sent;

    if (c.stall == Stall::ServerStopped) {
        kill(server, SIGCONT);
    } else if (c.stall == Stall::ServerGrabbed) {
        XUngrabServer(d);
        XSync(d, False);
    }
    EXPECT_TRUE(endedBySignal(status, SIGTERM));
    EXPECT_LT(took, 500ms) << std::chrono::duration_cast<Milliseconds>(took).count() << " ms";
    EXPECT_EQ(standardErrorIn(dir.path()), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, StalledServer,
                         testing::Values(StallCase{"ServerStopped", Stall::ServerStopped},
                                         StallCase{"ServerGrabbed", Stall::ServerGrabbed},
                                         StallCase{"SlowFrame", Stall::SlowFrame}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
