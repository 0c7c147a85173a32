// What an X server shows of the saver is its whole frame, with the frames
// done in part: on X11, EGL keeps the window's back buffer from frame to
// frame, so a frame resolves into it only its tiles and the last frame's.
// The X11 host runs in this process on a private Xvfb, in a window of its
// own, beside a view drawing offscreen every pixel of every frame of the
// same run; what the screen shows after each frame must be that whole frame,
// pixel for pixel.
// GoogleTest and the project's headers before Xlib, whose macros (None,
// Always) would rename their names.
#include "tests/support/SaverTestSupport.h"

#include "platform/x11/X11Errors.h"
#include "platform/x11/X11Host.h"
#include "tests/support/Xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orvane::testing {
namespace {

SaverEnvironment environment(ManualClock& clock, RandomSource& random) {
    SaverEnvironment env;
    env.resourceDir = shippedResourceDir();
    env.clock = &clock;
    env.random = &random;
    return env;
}

// What the screen shows over the window, as RGBA bytes, top row first.
std::vector<std::uint8_t> shown(Display* display, Window window, int width, int height) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, unsigned(width),
                              unsigned(height), AllPlanes, ZPixmap);
    std::vector<std::uint8_t> rgba;
    if (image == nullptr) {
        return rgba;
    }
    rgba.reserve(std::size_t(width) * height * 4);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const unsigned long pixel = XGetPixel(image, column, row);
            rgba.insert(rgba.end(), {std::uint8_t(pixel >> 16), std::uint8_t(pixel >> 8),
                                     std::uint8_t(pixel), 255});
        }
    }
    XDestroyImage(image);
    return rgba;
}

// The frame's colours, its alpha taken as the screen has it.
std::vector<std::uint8_t> opaque(Frame frame) {
    for (std::size_t i = 3; i < frame.rgba.size(); i += 4) {
        frame.rgba[i] = 255;
    }
    return frame.rgba;
}

TEST(X11Frames, AreTheWholeFramesAndMostAreDoneInPart) {
    installX11ErrorHandlers();
    Xvfb server;
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    constexpr int kFrames = 15;
    int framesThatMoved = 0;
    std::uint64_t inPart = 0;
    {
        X11Host host(display);
        Options options;
        options.width = 640;
        options.height = 360;
        std::string error;
        ASSERT_TRUE(host.attach(options, error)) << error;
        ManualClock clock(2.0), wholeClock(2.0);
        RandomSource random(12345u), wholeRandom(12345u);
        OrvaneScreenSaverView view(host.frame(), false, &host, environment(clock, random));
        host.setView(&view);
        host.adoptGpuSubview();
        ASSERT_FALSE(view.errorMessage()) << *view.errorMessage();
        OrvaneScreenSaverView whole(host.frame(), false, nullptr,
                                    environment(wholeClock, wholeRandom));
        ASSERT_FALSE(whole.errorMessage()) << *whole.errorMessage();
        present(view, view.startAnimation());
        present(whole, whole.startAnimation());

        std::vector<std::uint8_t> last;
        for (int frame = 1; frame <= kFrames; ++frame) {
            SCOPED_TRACE(frame);
            const double now = 2.0 + frame / 15.0;
            clock.set(now);
            wholeClock.set(now);
            XSync(display, False);
            host.processEvents();
            present(view, view.animateOneFrame());
            present(whole, whole.animateOneFrame());
            XSync(display, False);
            const std::vector<std::uint8_t> expected = opaque(readFrame(*whole.metalView()));
            const std::vector<std::uint8_t> screen =
                shown(display, host.window(), int(host.frame().width), int(host.frame().height));
            ASSERT_EQ(screen.size(), expected.size());
            ASSERT_TRUE(screen == expected) << "the screen shows other than the whole frame";
            framesThatMoved += last != expected ? 1 : 0;
            last = expected;
        }
        inPart = view.metalView()->passesInPartCount();
        view.stopAnimation();
        host.setView(nullptr);
    }
    XCloseDisplay(display);
    // The comparison means something only if the picture kept changing and
    // the frames after the first were done in part.
    EXPECT_GE(framesThatMoved, kFrames - 1);
    EXPECT_GE(inPart, std::uint64_t{kFrames - 1});
}

} // namespace
} // namespace orvane::testing
