// A saver window nobody can see costs next to nothing: covered by another
// window, unmapped, never mapped yet or inside a window that is not, the
// program keeps its timer but draws no frames, and draws again as soon as it
// shows. A host that destroys the window the saver draws into gets one line
// and status 1, not a saver that ticks on drawing nothing.
// GoogleTest first: Xlib defines macros (None, Bool) that its headers use as names.
#include <gtest/gtest.h>

#include "Support.h"

#include <csignal>
#include <iostream>

namespace e2e {
namespace {

constexpr std::uint32_t kGreen = 0x00ff00;

// Cores the process uses over `span`.
double coresOver(pid_t pid, Milliseconds span) {
    const double before = cpuSeconds(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(span);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return (cpuSeconds(pid) - before) / took.count();
}

bool drawsTheMovingSwarm(Display* display, Window window) {
    if (!eventually(10s,
                    [&] { return showsSwarm(analyse(grabWindow(display, window), kGreen)); })) {
        return false;
    }
    const Image before = grabWindow(display, window);
    return eventually(3s, [&] { return difference(before, grabWindow(display, window)) > 0.002; });
}

enum class Hidden { CoveredByAnotherWindow, Unmapped };

void PrintTo(Hidden h, std::ostream* out) {
    *out << (h == Hidden::Unmapped ? "Unmapped" : "CoveredByAnotherWindow");
}

class HiddenWindow : public testing::TestWithParam<Hidden> {};

// The settings program's preview pane: a window of someone else's, named by
// -window-id, behind another window or hidden.
TEST_P(HiddenWindow, DrawsNothingWhileHiddenAndAgainOnceShown) {
    Xvfb x;
    TempDir dir;
    const Window pane = x.createWindow(100, 100, 640, 360, kGreen);
    Process run(programIn(dir.path(), {"-window-id", hex(pane)}, x.name()));
    ASSERT_TRUE(drawsTheMovingSwarm(x.display(), pane)) << standardErrorIn(dir.path());
    const double drawing = coresOver(run.pid(), 1500ms);

    Window cover = 0;
    if (GetParam() == Hidden::Unmapped) {
        XUnmapWindow(x.display(), pane);
    } else {
        cover = x.createWindow(50, 50, 800, 500, 0x0000ff);
    }
    XSync(x.display(), False);
    std::this_thread::sleep_for(300ms); // a frame under way when it went
    const double hidden = coresOver(run.pid(), 2000ms);
    EXPECT_LT(hidden, 0.05) << "while drawing: " << drawing << " cores";
    EXPECT_GT(drawing, 0.05) << "the measure cannot tell drawing from not";

    if (cover != 0) {
        XDestroyWindow(x.display(), cover);
    } else {
        XMapWindow(x.display(), pane);
    }
    XSync(x.display(), False);
    EXPECT_TRUE(drawsTheMovingSwarm(x.display(), pane));
    EXPECT_TRUE(run.running());
    run.signal(SIGTERM);
    EXPECT_TRUE(run.waitFor(2s).has_value());
    EXPECT_EQ(standardErrorIn(dir.path()), "");
}

INSTANTIATE_TEST_SUITE_P(Ways, HiddenWindow,
                         testing::Values(Hidden::CoveredByAnotherWindow, Hidden::Unmapped),
                         [](const auto& info) {
                             return std::string(info.param == Hidden::Unmapped ? "Unmapped"
                                                                               : "Covered");
                         });

// ---------------------------------------------------------------------------
// A host window that is not on screen when the saver starts: never mapped,
// or mapped inside a window that is not.

enum class NotViewable { NeverMapped, InsideAnUnmappedWindow };

class NotViewableAtStart : public testing::TestWithParam<NotViewable> {};

// The windows `window` holds.
unsigned childCount(Display* display, Window window) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
        return 0;
    }
    if (children != nullptr) {
        XFree(children);
    }
    return count;
}

TEST_P(NotViewableAtStart, CostsNothingUntilShown) {
    Xvfb x;
    TempDir dir;
    Display* display = x.display();
    const Window top = XCreateSimpleWindow(display, x.root(), 100, 100, 640, 360, 0, 0, kGreen);
    Window pane = top;
    if (GetParam() == NotViewable::InsideAnUnmappedWindow) {
        pane = XCreateSimpleWindow(display, top, 0, 0, 640, 360, 0, 0, kGreen);
        XMapWindow(display, pane);
    }
    XSync(display, False);
    Process run(programIn(dir.path(), {"-window-id", hex(pane)}, x.name()));
    // The view has made its GPU window in the pane once it has started.
    ASSERT_TRUE(eventually(30s, [&] { return childCount(display, pane) > 0; }))
        << standardErrorIn(dir.path());
    // Its first frame (drawn at start, with the driver's compiling) may still
    // be under way: once a whole second has passed idle, it stays idle.
    double cores = 0.0;
    ASSERT_TRUE(eventually(20s, [&] { return (cores = coresOver(run.pid(), 1000ms)) < 0.05; }))
        << "drawing while nobody can see it: " << cores << " cores";
    const double idle = coresOver(run.pid(), 1000ms);
    EXPECT_LT(idle, 0.05);

    XMapWindow(display, top);
    XSync(display, False);
    EXPECT_TRUE(drawsTheMovingSwarm(display, pane));
    const double drawing = coresOver(run.pid(), 1000ms);
    EXPECT_GT(drawing, 0.05) << "the measure cannot tell drawing from not";
    std::cout << "idle: " << idle << " cores, then drawing: " << drawing << " cores\n";
    run.signal(SIGTERM);
    EXPECT_TRUE(endedBySignal(run.waitFor(2s), SIGTERM));
    EXPECT_EQ(standardErrorIn(dir.path()), "");
}

INSTANTIATE_TEST_SUITE_P(Ways, NotViewableAtStart,
                         testing::Values(NotViewable::NeverMapped,
                                         NotViewable::InsideAnUnmappedWindow),
                         [](const auto& info) {
                             return std::string(info.param == NotViewable::NeverMapped
                                                    ? "NeverMapped"
                                                    : "InsideAnUnmappedWindow");
                         });

// ---------------------------------------------------------------------------
// The host destroys the saver's GPU window (XDestroySubwindows) and keeps its
// own: one line, status 1, and no X errors, with or without the frame rate
// (whose window and pictures go too).

class ChildDestroyed : public testing::TestWithParam<bool> {};

TEST_P(ChildDestroyed, EndsWithOneLineAndStatusOne) {
    Xvfb x;
    TempDir dir;
    const Window pane = x.createWindow(100, 100, 640, 360, kGreen);
    std::vector<std::string> args = {"-window-id", hex(pane)};
    if (GetParam()) {
        args.push_back("-fps");
    }
    Process run(programIn(dir.path(), args, x.name()));
    ASSERT_TRUE(drawsTheMovingSwarm(x.display(), pane)) << standardErrorIn(dir.path());
    XDestroySubwindows(x.display(), pane);
    XSync(x.display(), False);
    EXPECT_TRUE(exitedWith(run.waitFor(5s), 1)) << standardErrorIn(dir.path());
    const std::string text = standardErrorIn(dir.path());
    EXPECT_TRUE(isOneFailureLine(text));
    EXPECT_NE(text.find("destroyed by another program"), std::string::npos) << text;
}

// Xlib's Bool macro hides testing::Bool().
INSTANTIATE_TEST_SUITE_P(FrameRate, ChildDestroyed, testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "WithFps" : "WithoutFps");
                         });

} // namespace
} // namespace e2e
