// Limits and drivers that leave no GPU device or no shaders: a limit on
// threads, a limit on address space below what the driver needs, and a
// driver that offers only an older OpenGL. Each ends a headless run with one
// line that says why and status 1, never a crash inside the driver or pango,
// and leaves a run on screen showing its message until it is stopped.
// GoogleTest first: Xlib defines macros (None, Bool) that its headers use as names.
#include <gtest/gtest.h>

#include "Support.h"

#include <csignal>
#include <unistd.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;

struct LimitCase {
    const char* name;
    // What goes before the program on the command line: a shell with its
    // limits, or setpriv and prlimit for a limit on threads (root ignores
    // RLIMIT_NPROC, so the run goes to a user of its own).
    std::vector<std::string> wrapper;
    Environment environment;
    std::vector<std::string> says; // in the one line
    // On screen the driver starts three rendering threads instead of one a
    // processor, so some limits are enough there.
    bool failsOnScreen = true;
};

void PrintTo(const LimitCase& c, std::ostream* out) {
    *out << c.name;
}

// RLIMIT_NPROC counts every process of the real user on the machine: a user
// id of this test's own keeps other tests' processes out of the count.
std::vector<std::string> asOwnUserWithThreads(int threads) {
    const std::string id = std::to_string(50000 + getpid() % 10000);
    return {"setpriv",        "--reuid=" + id, "--regid=" + id,
            "--clear-groups", "prlimit",       "--nproc=" + std::to_string(threads)};
}

std::vector<std::string> withAddressSpaceKiB(const std::string& kib) {
    return {"/bin/sh", "-c", "ulimit -v " + kib + "; exec \"$0\" \"$@\""};
}

const std::string kNoDevice = "orvane: No Metal device is available. ";

const LimitCase kCases[] = {
    // llvmpipe takes some threads, then the shader compiler's cannot start;
    // painting the message must not start pango's.
    {"FewThreads",
     asOwnUserWithThreads(4),
     {},
     {"orvane: Cannot load Metal shaders: the shader compiler's thread cannot be started",
      "ulimit -u"}},
    {"SomeThreads",
     asOwnUserWithThreads(16),
     {},
     {"orvane: Cannot load Metal shaders: the shader compiler's thread cannot be started"},
     false},
    // Mesa's llvmpipe crashed inside eglCreateContext anywhere in this range.
    {"AddressSpace600MB", withAddressSpaceKiB("600000"), {}, {kNoDevice, "ulimit -v"}},
    {"AddressSpace1GB",
     withAddressSpaceKiB("1000000"),
     {{"LP_NUM_THREADS", "4"}},
     {kNoDevice, "ulimit -v", "4 rendering threads"}},
    {"AddressSpace1200MB", withAddressSpaceKiB("1200000"), {}, {kNoDevice, "ulimit -v"}, false},
    // A driver that offers no OpenGL 4.3: the line names the renderer, what
    // it offers, and the variable that brought it about, to be unset (the
    // drivers are all installed: nothing to install). The line ends there.
    {"DriverWithOpenGl33",
     {},
     {{"MESA_GL_VERSION_OVERRIDE", "3.3"}},
     {kNoDevice + "The driver offers no OpenGL 4.3 core context: llvmpipe", "offers OpenGL 3.3",
      "; MESA_GL_VERSION_OVERRIDE=3.3 holds it to that version: unset "
      "MESA_GL_VERSION_OVERRIDE.\n"}},
    {"Softpipe",
     {},
     {{"LIBGL_ALWAYS_SOFTWARE", "1"}, {"GALLIUM_DRIVER", "softpipe"}},
     {kNoDevice + "The driver offers no OpenGL 4.3 core context: softpipe offers OpenGL 3.3",
      "; GALLIUM_DRIVER=softpipe chose it: unset GALLIUM_DRIVER (or set it to llvmpipe).\n"}},
};

class Limited : public testing::TestWithParam<LimitCase> {
  protected:
    // The program from a copy that another user may run, in a folder that
    // user may write.
    Launch launch(const TempDir& dir, const std::vector<std::string>& args,
                  const std::string& display = "") {
        const LimitCase& c = GetParam();
        if (!c.wrapper.empty() && c.wrapper.front() == "setpriv" && geteuid() != 0) {
            return {};
        }
        // The other user writes its image there.
        fs::permissions(dir.path(), fs::perms::all);
        Launch launch = programIn(dir.path(), args, display);
        launch.argv[0] = programCopyIn(dir.path() / "bin").string();
        launch.argv.insert(launch.argv.begin(), c.wrapper.begin(), c.wrapper.end());
        launch.environment.insert(launch.environment.end(), c.environment.begin(),
                                  c.environment.end());
        return launch;
    }

    void expectTheLine(const std::string& text) {
        EXPECT_TRUE(isOneFailureLine(text));
        for (const std::string& words : GetParam().says) {
            EXPECT_NE(text.find(words), std::string::npos) << "no \"" << words << "\" in " << text;
        }
    }
};

TEST_P(Limited, HeadlessEndsWithOneLineAndStatusOne) {
    TempDir dir;
    Launch run = launch(dir, {"--headless", "--size", "64x36", "--frames", "2", "--output",
                              (dir.path() / "out.png").string()});
    if (run.argv.empty()) {
        GTEST_SKIP() << "needs root, to run the program as another user";
    }
    // Headless, llvmpipe starts a rendering thread a processor; the limits
    // were chosen where that made eight, and so it does here on any machine
    // (a case's own setting, later in the list, wins).
    run.environment.insert(run.environment.begin(), {"LP_NUM_THREADS", "8"});
    Process program(run);
    const std::optional<int> status = program.waitFor(60s);
    EXPECT_TRUE(exitedWith(status, 1)) << standardErrorIn(dir.path());
    expectTheLine(standardErrorIn(dir.path()));
}

class LimitedOnScreen : public Limited {};

TEST_P(LimitedOnScreen, ShowsTheMessageUntilStopped) {
    Xvfb x;
    TempDir dir;
    const Window pane = x.createWindow(0, 0, 320, 180, 0x00ff00);
    const Launch run = launch(dir, {"-window-id", hex(pane)}, x.name());
    if (run.argv.empty()) {
        GTEST_SKIP() << "needs root, to run the program as another user";
    }
    Process program(run);
    ASSERT_TRUE(eventually(60s, [&] { return !standardErrorIn(dir.path()).empty(); }))
        << "no line; " << describeStatus(program.waitFor(0ms));
    // The message shows: pink on black, or black alone where no thread
    // could be started for the text.
    EXPECT_TRUE(eventually(10s, [&] { return analyse(grabWindow(x.display(), pane)).black > 0.5; }))
        << analyse(grabWindow(x.display(), pane)).describe();
    EXPECT_TRUE(program.running());
    program.signal(SIGTERM);
    EXPECT_TRUE(endedBySignal(program.waitFor(5s), SIGTERM));
    expectTheLine(standardErrorIn(dir.path()));
}

std::vector<LimitCase> casesFailingOnScreen() {
    std::vector<LimitCase> cases;
    for (const LimitCase& c : kCases) {
        if (c.failsOnScreen) {
            cases.push_back(c);
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, Limited, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Cases, LimitedOnScreen, testing::ValuesIn(casesFailingOnScreen()),
                         [](const auto& info) { return std::string(info.param.name); });

// An X screen of 8 bits a pixel, where Mesa's EGL has nothing to draw with:
// the line says so and what to change, and the saver stays until stopped.
TEST(EightBitScreen, SaysWhyInOneLine) {
    Xvfb x({"-screen", "0", "640x480x8"});
    TempDir dir;
    Process run(programIn(dir.path(), {"-root"}, x.name()));
    ASSERT_TRUE(eventually(30s, [&] { return !standardErrorIn(dir.path()).empty(); }))
        << describeStatus(run.waitFor(0ms));
    EXPECT_TRUE(run.running());
    run.signal(SIGTERM);
    EXPECT_TRUE(endedBySignal(run.waitFor(5s), SIGTERM));
    const std::string text = standardErrorIn(dir.path());
    EXPECT_TRUE(isOneFailureLine(text));
    EXPECT_EQ(text.rfind(kNoDevice, 0), 0u) << text;
    EXPECT_NE(text.find("depth of 24 bits"), std::string::npos) << text;
}

} // namespace
} // namespace e2e
