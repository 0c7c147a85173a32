// A saver window nobody can see costs next to nothing: covered by another
// window or unmapped, the program keeps its timer but draws no frames, and
// draws again as soon as it shows.
// GoogleTest first: Xlib defines macros (None, Bool) that its headers use as names.
#include <gtest/gtest.h>

#include "Support.h"

#include <csignal>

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

} // namespace
} // namespace e2e
