// Faults that come from the host and the X server: signals at any moment,
// the window taken away at any moment, the server dying, the process stopped
// and continued, and a storm of resizes. Each repeated case runs in a few
// workers at once, each with its own Xvfb, with delays from a fixed seed so
// that a failure can be replayed.
// GoogleTest first: Xlib defines macros (None, Bool) that its headers use as names.
#include <gtest/gtest.h>

#include "Support.h"

#include <X11/Xutil.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kGreen = 0x00ff00; // the test windows' own background
constexpr Milliseconds kPromptEnd = 500ms; // how soon after the cause the run must be over

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long lineCount(const std::string& text) {
    return std::count(text.begin(), text.end(), '\n');
}

// One repeated run's outcome, for the report of the failing ones.
struct Outcome {
    int index = 0;
    std::string what;    // how the run was made and what was done to it
    std::string failure; // empty when the run did what it should
};

// Runs `count` repetitions over `workers` threads; each worker makes its own
// context (an Xvfb, usually) and gives it to every run it does. Returns the
// failing outcomes.
template <typename Context>
std::vector<Outcome> repeat(int count, int workers,
                            const std::function<Outcome(Context&, int)>& run) {
    // Each worker has connections of its own; Xlib's shared state must
    // still be guarded.
    static const bool threaded = XInitThreads() != 0;
    (void)threaded;
    std::mutex lock;
    std::vector<Outcome> failures;
    int next = 0;
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            std::optional<Context> context;
            for (;;) {
                int index = 0;
                {
                    std::lock_guard<std::mutex> guard(lock);
                    if (next >= count) {
                        return;
                    }
                    index = next++;
                }
                Outcome outcome;
                try {
                    if (!context) {
                        context.emplace();
                    }
                    outcome = run(*context, index);
                } catch (const std::exception& error) {
                    outcome = {index, "", std::string("the test could not run: ") + error.what()};
                }
                if (!outcome.failure.empty()) {
                    std::lock_guard<std::mutex> guard(lock);
                    failures.push_back(outcome);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    return failures;
}

std::string report(const std::vector<Outcome>& failures) {
    std::ostringstream text;
    for (const auto& f : failures) {
        text << "run " << f.index << " (" << f.what << "): " << f.failure << "\n";
    }
    return text.str();
}

// A moment up to `limit` from a generator seeded by the run's index, so
// each run's moment does not depend on which worker ran it. Half the
// moments fall in the first 300 ms, where the saver makes its GPU device,
// surface and pipelines; the other half anywhere up to `limit`.
Milliseconds delayFor(int index, Milliseconds limit, unsigned salt) {
    std::mt19937 generator(static_cast<unsigned>(index) * 2654435761u + salt);
    const long span =
        std::uniform_int_distribution<int>(0, 1)(generator) == 0 ? 300 : limit.count();
    return Milliseconds(std::uniform_int_distribution<long>(0, span - 1)(generator));
}

// A test server and a connection of its own for each worker.
struct Server {
    Xvfb x;
};

// How a run is put on screen; every way the hosts use.
enum class Placement { Root, WindowIdOption, WindowVariable, OwnWindow };

const char* nameOf(Placement p) {
    switch (p) {
    case Placement::Root:
        return "-root";
    case Placement::WindowIdOption:
        return "-window-id";
    case Placement::WindowVariable:
        return "XSCREENSAVER_WINDOW";
    default:
        return "own window";
    }
}

// Starts the saver the given way, into `window` for the two foreign ones.
Launch placed(Placement placement, const Xvfb& x, const fs::path& dir, Window window, bool fps) {
    std::vector<std::string> args;
    switch (placement) {
    case Placement::Root:
        args = {"-root"};
        break;
    case Placement::WindowIdOption:
        args = {"-window-id", hex(window)};
        break;
    case Placement::WindowVariable:
        args = {"-root"};
        break;
    case Placement::OwnWindow:
        args = {"--size", "320x180"};
        break;
    }
    if (fps) {
        args.push_back("-fps");
    }
    Launch launch = programIn(dir, args, x.name());
    if (placement == Placement::WindowVariable) {
        launch.environment.emplace_back("XSCREENSAVER_WINDOW", hex(window));
    }
    return launch;
}

// Waits until the process has its SIGTERM handler: from then on the signal
// is its own to handle. (Before, while the loader maps the libraries, the
// kernel's default action ends it, which is all a host asks for.)
bool waitForHandler(Process& process) {
    return eventually(5s,
                      [&] { return catchesSignal(process.pid(), SIGTERM) || !process.running(); });
}

// The host's window for the two foreign placements, or none.
Window hostWindowFor(Placement placement, Xvfb& x) {
    const bool foreign =
        placement == Placement::WindowIdOption || placement == Placement::WindowVariable;
    return foreign ? x.createWindow(10, 10, 320, 180, kGreen) : 0;
}

// How a run ended after something that must end it.
struct Ending {
    std::optional<int> status;
    double took = 0; // milliseconds from the cause
    std::string errors;
};

Ending awaitEnd(Process& run, Clock::time_point cause, const fs::path& dir) {
    Ending ending;
    ending.status = run.waitFor(5s);
    ending.took = millisecondsSince(cause);
    ending.errors = standardErrorIn(dir);
    return ending;
}

// Why an ending is not the right one (`rightEnd`: exitedWith or
// endedBySignal of its status) within `limit`, or "" when it is; what the run
// wrote is the caller's to judge.
std::string lateOrWrongEnd(const Ending& ending, const testing::AssertionResult& rightEnd,
                           Milliseconds limit = kPromptEnd) {
    if (!rightEnd) {
        return std::string(rightEnd.message()) + "; stderr: " + ending.errors;
    }
    if (ending.took > static_cast<double>(limit.count())) {
        return "took " + std::to_string(static_cast<int>(ending.took)) + " ms to end";
    }
    return "";
}

// ---------------------------------------------------------------------------
// Signals at random moments, start-up included.

struct SignalCase {
    const char* name;
    int number;
    int inCi, full;
};

void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << c.name;
}

class SignalAtRandomMoments : public testing::TestWithParam<SignalCase> {};

TEST_P(SignalAtRandomMoments, EveryRunEndsBySignalWithinHalfASecond) {
    const SignalCase& c = GetParam();
    const int count = repetitions(c.inCi, c.full);
    RecordProperty("runs", count);
    const auto failures = repeat<Server>(count, 4, [&](Server& server, int index) {
        TempDir dir;
        const auto placement = static_cast<Placement>(index % 4);
        // Up to 1.2 s after the handler is in place: in the start-up (display,
        // GPU device, shader compilation) or in the running swarm.
        const Milliseconds delay = delayFor(index, 1200ms, static_cast<unsigned>(c.number));
        Outcome outcome{index,
                        std::string(nameOf(placement)) + ", " + c.name + " after " +
                            std::to_string(delay.count()) + " ms",
                        ""};
        const Window window = hostWindowFor(placement, server.x);
        Process run(placed(placement, server.x, dir.path(), window, index % 3 == 0));
        if (!waitForHandler(run)) {
            outcome.failure = "never installed its signal handler";
        } else {
            std::this_thread::sleep_for(delay);
            const auto sent = Clock::now();
            run.signal(c.number);
            const Ending ending = awaitEnd(run, sent, dir.path());
            outcome.failure = lateOrWrongEnd(ending, endedBySignal(ending.status, c.number));
            if (outcome.failure.empty() && !ending.errors.empty()) {
                outcome.failure = "wrote to stderr: " + ending.errors;
            }
        }
        if (window != 0) {
            XDestroyWindow(server.x.display(), window);
            XSync(server.x.display(), False);
        }
        return outcome;
    });
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << count << " runs failed:\n"
                                  << report(failures);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalAtRandomMoments,
                         testing::Values(SignalCase{"SIGTERM", SIGTERM, 100, 300},
                                         SignalCase{"SIGINT", SIGINT, 12, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The saver's window destroyed at random moments.

TEST(WindowDestroyedAtRandomMoments, EveryRunEndsWithStatusZeroWithinHalfASecondAndNoErrorStorm) {
    const int count = repetitions(100, 300);
    RecordProperty("runs", count);
    const auto failures = repeat<Server>(count, 4, [&](Server& server, int index) {
        TempDir dir;
        Display* d = server.x.display();
        const auto placement =
            index % 2 == 0 ? Placement::WindowIdOption : Placement::WindowVariable;
        const bool fps = index % 3 == 0;
        // Measured from the moment the saver watches the window, up to 1.2 s:
        // during the GPU start-up and in the running swarm.
        const Milliseconds delay = delayFor(index, 1200ms, 7u);
        Outcome outcome{index,
                        std::string(nameOf(placement)) + (fps ? " -fps" : "") + ", destroyed " +
                            std::to_string(delay.count()) + " ms after the saver watched it",
                        ""};
        const Window window = server.x.createWindow(10, 10, 320, 180, kGreen);
        Process run(placed(placement, server.x, dir.path(), window, fps));
        // The saver has taken the window once it listens for its structure
        // events.
        const bool watching = eventually(10s, [&] {
            XWindowAttributes attributes{};
            XGetWindowAttributes(d, window, &attributes);
            return (attributes.all_event_masks & StructureNotifyMask) != 0 || !run.running();
        });
        if (!watching || !run.running()) {
            outcome.failure = "never took the window; " + describeStatus(run.waitFor(0ms)) +
                              "; stderr: " + standardErrorIn(dir.path());
        } else {
            std::this_thread::sleep_for(delay);
            const auto destroyed = Clock::now();
            XDestroyWindow(d, window);
            XSync(d, False);
            const Ending ending = awaitEnd(run, destroyed, dir.path());
            outcome.failure = lateOrWrongEnd(ending, exitedWith(ending.status, 0));
            if (outcome.failure.empty() && lineCount(ending.errors) > 2) {
                outcome.failure = "an error storm on stderr:\n" + ending.errors;
            }
        }
        return outcome;
    });
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << count << " runs failed:\n"
                                  << report(failures);
}

// ---------------------------------------------------------------------------
// A stop the moment the program starts, on a loaded machine: ended by the
// signal within half a second, whatever it is doing (making the GPU device, compiling).
// Timed from the start, but never before main has begun (the first thing it
// does is to ignore SIGPIPE): before that the loader maps the libraries,
// tens of milliseconds on a loaded machine, and the kernel's default action
// ends the process, which is all a host asks for.

TEST(EarlyStopUnderLoad, EndsBySignalWithinHalfASecond) {
    const int count = repetitions(24, 120);
    RecordProperty("runs", count);
    const Load load;
    const auto failures = repeat<Server>(count, 4, [&](Server& server, int index) {
        TempDir dir;
        const bool headless = index % 3 == 2;
        const Milliseconds delay(30 + (index * 17) % 51);
        const int number = index % 2 == 0 ? SIGTERM : SIGINT;
        Outcome outcome{index,
                        std::string(headless ? "headless" : "-root") + ", " + sigabbrev_np(number) +
                            " " + std::to_string(delay.count()) + " ms after the start",
                        ""};
        const Launch launch =
            headless
                ? programIn(dir.path(), {"--headless", "--size", "320x180", "--frames", "100000",
                                         "--output", (dir.path() / "last.png").string()})
                : placed(Placement::Root, server.x, dir.path(), 0, false);
        const auto started = Clock::now();
        Process run(launch);
        while (!ignoresSignal(run.pid(), SIGPIPE) && run.running() &&
               Clock::now() < started + 10s) {
            std::this_thread::sleep_for(1ms);
        }
        std::this_thread::sleep_until(started + delay);
        const auto sent = Clock::now();
        run.signal(number);
        const Ending ending = awaitEnd(run, sent, dir.path());
        // A headless run may say that it stopped before its first frame.
        const std::string& errors = ending.errors;
        const bool quiet = errors.empty() || (headless && lineCount(errors) == 1 &&
                                              errors.starts_with("orvane: stopped before"));
        outcome.failure = lateOrWrongEnd(ending, endedBySignal(ending.status, number));
        if (outcome.failure.empty() && !quiet) {
            outcome.failure = "wrote to stderr: " + errors;
        }
        return outcome;
    });
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << count << " runs failed:\n"
                                  << report(failures);
}

// The last thread of a process to end frees all its memory. A thread below
// the saver's own priority is that thread on a busy machine, and the saver
// then takes seconds to be gone after a stop.
TEST(RunningSaver, HasNoThreadBelowItsOwnPriority) {
    Xvfb x;
    TempDir dir;
    const Window pane = x.createWindow(0, 0, 320, 180, kGreen);
    Process run(programIn(dir.path(), {"-window-id", hex(pane)}, x.name()));
    ASSERT_TRUE(eventually(10s, [&] {
        return showsSwarm(analyse(grabWindow(x.display(), pane), kGreen));
    })) << standardErrorIn(dir.path());
    const std::vector<ThreadPriority> threads = threadPriorities(run.pid());
    const auto mainThread = std::find_if(
        threads.begin(), threads.end(), [&](const ThreadPriority& t) { return t.id == run.pid(); });
    ASSERT_NE(mainThread, threads.end());
    for (const ThreadPriority& thread : threads) {
        EXPECT_LE(thread.nice, mainThread->nice) << "thread " << thread.name;
    }
}

// Where the kernel gives huge pages only to memory that asks for them, the
// saver starts itself again so that glibc asks for its large blocks: its
// render targets then lie on huge pages, and it keeps its name and the
// user's own tunables.
TEST(RunningSaver, KeepsItsRenderTargetsOnHugePages) {
    if (readFile("/sys/kernel/mm/transparent_hugepage/enabled").find("[madvise]") ==
        std::string::npos) {
        GTEST_SKIP() << "transparent huge pages are not in madvise mode here";
    }
    Xvfb x;
    TempDir dir;
    const Window pane = x.createWindow(0, 0, 1280, 720, kGreen);
    Launch launch = programIn(dir.path(), {"-window-id", hex(pane)}, x.name());
    launch.environment.emplace_back("GLIBC_TUNABLES", "glibc.malloc.perturb=0");
    // Mesa's older spelling of the cache setting is the user's too.
    launch.environment.emplace_back("MESA_GLSL_CACHE_DISABLE", "false");
    Process run(launch);
    ASSERT_TRUE(eventually(10s, [&] {
        return showsSwarm(analyse(grabWindow(x.display(), pane), kGreen));
    })) << standardErrorIn(dir.path());
    EXPECT_EQ(processName(run.pid()), "orvane");
    // glibc cuts the variable at each ':' as it reads it.
    const std::string environment = readFile("/proc/" + std::to_string(run.pid()) + "/environ");
    EXPECT_NE(environment.find("GLIBC_TUNABLES=glibc.malloc.perturb=0"), std::string::npos);
    EXPECT_NE(environment.find("glibc.malloc.hugetlb=1"), std::string::npos);
    EXPECT_EQ(environment.find("MESA_SHADER_CACHE_DISABLE"), std::string::npos);
    // Four samples of colour and depth at 1280x720 are 29 MB.
    EXPECT_GE(hugePagesKiB(run.pid()), 16 * 1024);
}

// Started by naming the dynamic loader, as some debugging and packaging
// tools do, the program runs as it would alone: it must not start the loader
// again with its own arguments as the program.
TEST(RunningSaver, DrawsWhenStartedThroughTheDynamicLoader) {
    // The loader this test itself was started by.
    std::string loader;
    std::istringstream maps(readFile("/proc/self/maps"));
    for (std::string line; std::getline(maps, line) && loader.empty();) {
        const auto slash = line.find('/');
        if (slash != std::string::npos && line.find("/ld-linux", slash) != std::string::npos) {
            loader = line.substr(slash);
        }
    }
    ASSERT_FALSE(loader.empty()) << "no dynamic loader in /proc/self/maps";
    TempDir dir;
    const fs::path image = dir.path() / "out.png";
    Launch launch = programIn(dir.path(), {"--headless", "--size", "320x180", "--frames", "3",
                                           "--output", image.string()});
    launch.argv.insert(launch.argv.begin(), loader);
    EXPECT_EQ(runCommand(launch, 60s), 0) << standardErrorIn(dir.path());
    EXPECT_EQ(standardErrorIn(dir.path()), "");
    EXPECT_TRUE(showsSwarm(analyse(readPng(image))));
}

// ---------------------------------------------------------------------------
// A stop and then the server gone a moment later, as at a logout: an
// ordinary stop, by the signal and nothing said.

TEST(StopThenServerKilled, EndsBySignalAndSaysNothing) {
    const int count = repetitions(24, 100);
    RecordProperty("runs", count);
    struct NoContext {};
    const auto failures = repeat<NoContext>(count, 4, [&](NoContext&, int index) {
        TempDir dir;
        Xvfb x;
        const auto placement = static_cast<Placement>(index % 4);
        const Milliseconds delay = delayFor(index, 1500ms, 23u);
        Outcome outcome{index,
                        std::string(nameOf(placement)) + ", SIGTERM " +
                            std::to_string(delay.count()) +
                            " ms after the handler, the server killed 2 ms later",
                        ""};
        const Window window = hostWindowFor(placement, x);
        Process run(placed(placement, x, dir.path(), window, index % 3 == 0));
        if (!waitForHandler(run)) {
            outcome.failure = "never installed its signal handler";
            return outcome;
        }
        std::this_thread::sleep_for(delay);
        const auto sent = Clock::now();
        run.signal(SIGTERM);
        std::this_thread::sleep_for(2ms);
        x.kill();
        const Ending ending = awaitEnd(run, sent, dir.path());
        outcome.failure = lateOrWrongEnd(ending, endedBySignal(ending.status, SIGTERM));
        if (outcome.failure.empty() && !ending.errors.empty()) {
            outcome.failure = "wrote to stderr: " + ending.errors;
        }
        return outcome;
    });
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << count << " runs failed:\n"
                                  << report(failures);
}

// ---------------------------------------------------------------------------
// The X server killed under a running saver.

TEST(XServerKilled, TheSaverEndsPromptlyWithOneLine) {
    const int count = repetitions(40, 100);
    RecordProperty("runs", count);
    struct NoContext {};
    const auto failures = repeat<NoContext>(count, 4, [&](NoContext&, int index) {
        TempDir dir;
        Xvfb x;
        const auto placement = static_cast<Placement>(index % 4);
        // Mostly in the running swarm; a few while it starts.
        const Milliseconds delay = delayFor(index, 1500ms, 11u);
        Outcome outcome{index,
                        std::string(nameOf(placement)) + ", server killed " +
                            std::to_string(delay.count()) + " ms after the saver's start",
                        ""};
        const Window window = hostWindowFor(placement, x);
        Process run(placed(placement, x, dir.path(), window, index % 3 == 0));
        if (!waitForHandler(run)) {
            outcome.failure = "never installed its signal handler";
            return outcome;
        }
        std::this_thread::sleep_for(delay);
        // Timed from the server's end: only then does its socket close.
        x.kill();
        const Ending ending = awaitEnd(run, Clock::now(), dir.path());
        const std::string& errors = ending.errors;
        outcome.failure = lateOrWrongEnd(ending, exitedWith(ending.status, 1), 1000ms);
        const bool aboutTheServer =
            lineCount(errors) == 1 &&
            (errors.find("lost the connection to the X server") != std::string::npos ||
             errors.find("cannot open display") != std::string::npos);
        if (outcome.failure.empty() && !aboutTheServer) {
            outcome.failure = "not one line about the server:\n" + errors;
        }
        return outcome;
    });
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << count << " runs failed:\n"
                                  << report(failures);
}

// ---------------------------------------------------------------------------
// Stopped for several seconds, then continued.

// Frames shown in `window` during `duration`: each change of the picture is
// one. The window is small so that a screenshot takes far less than a frame.
int framesShown(Display* display, Window window, Milliseconds duration) {
    int frames = 0;
    Image last = grabWindow(display, window);
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
        Image now = grabWindow(display, window);
        if (now.pixels != last.pixels) {
            ++frames;
            last = std::move(now);
        }
        std::this_thread::sleep_for(2ms);
    }
    return frames;
}

TEST(StoppedAndContinued, ResumesAtItsUsualPaceWithoutABurst) {
    Xvfb x;
    TempDir dir;
    Display* d = x.display();
    const Window window = x.createWindow(10, 10, 320, 180, kGreen);
    Process run(programIn(dir.path(), {"-window-id", hex(window)}, x.name()));
    Stats stats;
    ASSERT_TRUE(
        eventually(15s, [&] { return showsSwarm(stats = analyse(grabWindow(d, window), kGreen)); }))
        << stats.describe() << "\n"
        << standardErrorIn(dir.path());

    const int before = framesShown(d, window, 1s);
    ASSERT_GE(before, 5) << "the swarm barely moves before the stop";

    run.signal(SIGSTOP);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(framesShown(d, window, 500ms), 0) << "drew while stopped";
    std::this_thread::sleep_for(4s);

    const auto continued = Clock::now();
    run.signal(SIGCONT);
    const Image still = grabWindow(d, window);
    ASSERT_TRUE(eventually(2s, [&] { return grabWindow(d, window).pixels != still.pixels; }))
        << "did not resume";
    const double resumedAfter = millisecondsSince(continued);
    EXPECT_LT(resumedAfter, 500.0);
    // Missed ticks are not made up for: the second after the stop shows no
    // more frames than the 30 ticks of a second (the 120 ticks missed while
    // stopped would be far more), and about the pace of the second before it
    // (which a busy machine may lower in either second).
    const int after = framesShown(d, window, 1s);
    RecordProperty("frames_per_second_before", before);
    RecordProperty("frames_per_second_after", after);
    EXPECT_LE(after, 33) << "a burst of frames after the stop";
    EXPECT_GE(after, before / 2) << "slow to come back";

    const auto sent = Clock::now();
    run.signal(SIGTERM);
    const auto status = run.waitFor(2s);
    EXPECT_TRUE(endedBySignal(status, SIGTERM));
    EXPECT_LT(millisecondsSince(sent), static_cast<double>(kPromptEnd.count()));
    EXPECT_EQ(standardErrorIn(dir.path()), "");
}

// ---------------------------------------------------------------------------
// Hundreds of resizes within two seconds, then a new size.

struct StormCase {
    const char* name;
    int finalWidth, finalHeight;
    bool fps;
    bool oneSample; // drawn straight into the window, which must follow the storm itself
};

void PrintTo(const StormCase& c, std::ostream* out) {
    *out << c.name;
}

class ResizeStorm : public testing::TestWithParam<StormCase> {};

TEST_P(ResizeStorm, SurvivesAndFillsTheNewSize) {
    const StormCase& c = GetParam();
    Xvfb x;
    TempDir dir;
    Display* d = x.display();
    const Window window = x.createWindow(0, 0, 320, 180, kGreen);
    std::vector<std::string> options{"-window-id", hex(window)};
    if (c.fps) {
        options.push_back("-fps");
    }
    if (c.oneSample) {
        options.insert(options.end(), {"-samples", "1"});
    }
    Process run(programIn(dir.path(), options, x.name()));
    Stats stats;
    ASSERT_TRUE(
        eventually(15s, [&] { return showsSwarm(stats = analyse(grabWindow(d, window), kGreen)); }))
        << stats.describe() << "\n"
        << standardErrorIn(dir.path());

    std::mt19937 generator(42);
    std::uniform_int_distribution<int> width(1, 1000), height(1, 600);
    // One resize every 3 ms, on a schedule from the start, so that a late
    // wake-up on a busy machine does not stretch the whole storm.
    const auto start = Clock::now();
    for (int resizes = 0; resizes < 400; ++resizes) {
        XResizeWindow(d, window, static_cast<unsigned>(width(generator)),
                      static_cast<unsigned>(height(generator)));
        XFlush(d);
        std::this_thread::sleep_until(start + (resizes + 1) * 3ms);
    }
    XResizeWindow(d, window, static_cast<unsigned>(c.finalWidth),
                  static_cast<unsigned>(c.finalHeight));
    XSync(d, False);
    const double stormed = millisecondsSince(start);
    RecordProperty("storm_milliseconds", static_cast<int>(stormed));
    EXPECT_LT(stormed, 2000.0) << "the storm itself was too slow to count";
    ASSERT_TRUE(run.running()) << describeStatus(run.waitFor(0ms)) << "\n"
                               << standardErrorIn(dir.path());

    // Afterwards the swarm fills the whole new area: every quarter of the
    // window shows the clear colour and stars, and none the window's own
    // background.
    const auto quarters = [&] {
        const Image whole = grabWindow(d, window);
        std::vector<Stats> result;
        for (int q = 0; q < 4; ++q) {
            const int w = whole.width / 2, h = whole.height / 2, x0 = (q % 2) * w, y0 = (q / 2) * h;
            Image part;
            part.width = w;
            part.height = h;
            for (int row = y0; row < y0 + h; ++row) {
                for (int column = x0; column < x0 + w; ++column) {
                    part.pixels.push_back(whole.at(column, row));
                }
            }
            result.push_back(analyse(part, kGreen));
        }
        return result;
    };
    std::vector<Stats> parts;
    const bool filled = eventually(5s, [&] {
        parts = quarters();
        return std::all_of(parts.begin(), parts.end(), [](const Stats& s) {
            return s.clearColour >= 0.5 && s.background == 0 && s.stars >= 1;
        });
    });
    std::ostringstream detail;
    for (const auto& s : parts) {
        detail << "  " << s.describe() << "\n";
    }
    EXPECT_TRUE(filled) << "after the storm, by quarter:\n" << detail.str();
    stats = analyse(grabWindow(d, window), kGreen);
    EXPECT_TRUE(showsSwarm(stats)) << stats.describe();

    // Its picture still moves, and it still ends cleanly.
    const Image before = grabWindow(d, window);
    EXPECT_TRUE(eventually(3s, [&] { return difference(before, grabWindow(d, window)) > 0.002; }));
    run.signal(SIGTERM);
    const auto status = run.waitFor(2s);
    EXPECT_TRUE(endedBySignal(status, SIGTERM));
    EXPECT_EQ(standardErrorIn(dir.path()), "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, ResizeStorm,
                         testing::Values(StormCase{"EndsLarger", 1200, 700, false, false},
                                         StormCase{"EndsLargerWithFps", 1100, 650, true, false},
                                         StormCase{"EndsSmaller", 200, 120, false, false},
                                         StormCase{"OneSampleEndsLarger", 1200, 700, false, true},
                                         StormCase{"OneSampleEndsSmaller", 200, 120, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
