// What a Wayland compositor shows of the saver is its whole frame, although
// Mesa's EGL on Wayland keeps no back buffer from one frame to the next (two
// buffers taken in turn) and the frames are done in part: the Wayland host
// runs in this process on a private headless sway, beside a view drawing
// offscreen every pixel of every frame of the same run, and each frame sway
// shows (grim's screenshot, once the frame's callback came) must be that
// whole frame, pixel for pixel.
// The project's headers come before the tests' X11 ones, whose macros
// (None, Always) would otherwise rename their enumerators.
#include "platform/wayland/WaylandSaverSurface.h"
#include "tests/support/SaverTestSupport.h"

#include "WaylandSupport.h"

#include <wayland-client.h>

#include <chrono>
#include <thread>

namespace {

using orvane::ManualClock;
using orvane::OrvaneScreenSaverView;
using orvane::RandomSource;
using orvane::SaverEnvironment;
using orvane::WaylandDisplay;
using orvane::WaylandSaverSurface;
namespace testing = orvane::testing;

SaverEnvironment environment(ManualClock& clock, RandomSource& random) {
    SaverEnvironment env;
    env.resourceDir = testing::shippedResourceDir();
    env.clock = &clock;
    env.random = &random;
    return env;
}

// Dispatches the compositor's events until `done` holds or ten seconds
// pass; whether it holds.
template <typename Done>
bool pumpUntil(wl_display* connection, WaylandSaverSurface& surface, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (wl_display_roundtrip(connection) < 0) {
            return false;
        }
        surface.update();
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// The frame's colours as a screenshot holds them (0xRRGGBB).
std::vector<std::uint32_t> rgb(const testing::Frame& frame) {
    std::vector<std::uint32_t> pixels;
    pixels.reserve(frame.rgba.size() / 4);
    for (std::size_t i = 0; i < frame.rgba.size(); i += 4) {
        pixels.push_back(std::uint32_t{frame.rgba[i]} << 16 |
                         std::uint32_t{frame.rgba[i + 1]} << 8 | frame.rgba[i + 2]);
    }
    return pixels;
}

TEST(WaylandFrames, AreTheWholeFramesAndMostAreDoneInPart) {
    e2e::Sway sway;
    wl_display* connection = wl_display_connect(sway.socketPath().c_str());
    ASSERT_NE(connection, nullptr);
    // The display owns the connection from here.
    constexpr int kFrames = 15;
    int framesThatMoved = 0;
    std::uint64_t inPart = 0;
    {
        WaylandDisplay display(connection);
        ASSERT_EQ(display.bindGlobals(std::chrono::steady_clock::now() + std::chrono::seconds(5)),
                  orvane::RoundTrip::Answered);
        ManualClock clock(2.0), wholeClock(2.0);
        RandomSource random(12345u), wholeRandom(12345u);
        // A window of its own: sway tiles it over the whole output.
        WaylandSaverSurface surface(display, WaylandSaverSurface::Role::Window, nullptr, 1280, 720,
                                    false, environment(clock, random));
        // The first configure makes the view and starts it, with one frame.
        ASSERT_TRUE(pumpUntil(connection, surface, [&] { return surface.readyToDraw(); }));
        const OrvaneScreenSaverView& shown = *surface.view();
        ASSERT_FALSE(shown.errorMessage()) << *shown.errorMessage();
        const orvane::gpu::Size size = shown.metalView()->drawableSize();
        OrvaneScreenSaverView whole({0, 0, size.width, size.height}, false, nullptr,
                                    environment(wholeClock, wholeRandom));
        ASSERT_FALSE(whole.errorMessage()) << *whole.errorMessage();
        testing::present(whole, whole.startAnimation());

        std::vector<std::uint32_t> last;
        for (int frame = 1; frame <= kFrames; ++frame) {
            SCOPED_TRACE(frame);
            const double now = 2.0 + frame / 15.0;
            clock.set(now);
            wholeClock.set(now);
            surface.drawFrame();
            testing::present(whole, whole.animateOneFrame());
            // The frame's callback comes once sway has shown it.
            ASSERT_TRUE(pumpUntil(connection, surface, [&] { return surface.readyToDraw(); }));
            ASSERT_EQ(shown.metalView()->drawableSize(), size);
            const e2e::Image screen = sway.screenshot("HEADLESS-1");
            const std::vector<std::uint32_t> expected = rgb(testing::readFrame(*whole.metalView()));
            ASSERT_EQ(screen.width, int(size.width));
            ASSERT_EQ(screen.height, int(size.height));
            ASSERT_TRUE(screen.pixels == expected) << "sway shows other than the whole frame";
            framesThatMoved += last != expected ? 1 : 0;
            last = expected;
        }
        inPart = shown.metalView()->passesInPartCount();
    }
    // The comparison means something only if the picture kept changing and
    // the frames after the first were done in part.
    EXPECT_GE(framesThatMoved, kFrames - 1);
    EXPECT_GE(inPart, std::uint64_t{kFrames - 1});
}

} // namespace
