// The failure display painted into a cairo image: black over the rectangle to
// redraw, the message in pink laid out from the top left of the bounds and
// wrapped at their width, nothing at all without a message.
#include "tests/support/SaverTestSupport.h"

#include "saver/ViewPainting.h"

#include <cairo.h>

#include <cstdint>
#include <memory>

namespace orvane::testing {
namespace {

class Canvas {
  public:
    Canvas(int width, int height)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)) {
        cairo_t* context = cairo_create(surface_);
        cairo_set_source_rgb(context, 1, 1, 1); // white: untouched
        cairo_paint(context);
        cairo_destroy(context);
    }
    ~Canvas() { cairo_surface_destroy(surface_); }
    cairo_surface_t* surface() const { return surface_; }
    int width() const { return cairo_image_surface_get_width(surface_); }
    int height() const { return cairo_image_surface_get_height(surface_); }
    Rgb at(int x, int y) const {
        cairo_surface_flush(surface_);
        const unsigned char* row =
            cairo_image_surface_get_data(surface_) +
            static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface_);
        const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[x];
        return {static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF),
                static_cast<int>(p & 0xFF)};
    }

  private:
    cairo_surface_t* surface_;
};

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

// The system pink, (1.0, 0.176, 0.333), as 8-bit sRGB.
bool isPink(Rgb c) {
    return c.r >= 250 && std::abs(c.g - 45) <= 6 && std::abs(c.b - 85) <= 6;
}
// Pink text antialiased over black: every channel a share of the pink.
bool pinkOverBlack(Rgb c) {
    return std::abs(c.g - c.r * 45 / 255) <= 4 && std::abs(c.b - c.r * 85 / 255) <= 4;
}
// Pink text antialiased over the untouched white.
bool pinkOverWhite(Rgb c) {
    return c.r >= 250 && std::abs((255 - c.g) * 170 - (255 - c.b) * 210) <= 6 * 255;
}

std::unique_ptr<OrvaneScreenSaverView> failedView(Clock& clock, Rect frame, std::string message) {
    SaverEnvironment env;
    env.clock = &clock;
    env.makeDevice = [](const gpu::DeviceOptions&) { return std::unique_ptr<gpu::Device>(); };
    auto view = std::make_unique<OrvaneScreenSaverView>(frame, false, nullptr, std::move(env));
    parts(*view).errorMessage() = std::move(message);
    return view;
}

void paint(OrvaneScreenSaverView& view, Canvas& canvas, Rect dirty) {
    paintView(view, canvas.surface(), dirty);
}

bool inside(Rect r, int x, int y) {
    return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

TEST(ErrorDisplayTest, WithoutAMessageNothingIsPainted) {
    ManualClock clock;
    auto view = makeRecordingView(clock, {0, 0, 120, 40});
    Canvas canvas(120, 40);
    paint(*view, canvas, view->bounds());
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            ASSERT_EQ(canvas.at(x, y), kWhite) << x << "," << y;
        }
    }
}

// A part redrawn goes black under pink text; outside it nothing turns black.
TEST(ErrorDisplayTest, RedrawnPartTurnsBlackUnderPinkText) {
    struct Case {
        const char* name;
        Rect dirty;
    };
    const Case cases[] = {
        {"whole view", {0, 0, 400, 120}},
        {"top band holding the text", {0, 0, 400, 50}},
        {"lower right quarter", {200, 60, 200, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        auto view = failedView(clock, {0, 0, 400, 120}, "No Metal device is available.");
        Canvas canvas(400, 120);
        paint(*view, canvas, c.dirty);

        int pinkInside = 0, black = 0, strayInside = 0, strayOutside = 0;
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                const Rgb p = canvas.at(x, y);
                if (inside(c.dirty, x, y)) {
                    pinkInside += isPink(p) ? 1 : 0;
                    black += p == kBlack ? 1 : 0;
                    strayInside += pinkOverBlack(p) ? 0 : 1;
                } else {
                    strayOutside += (p == kWhite || pinkOverWhite(p)) ? 0 : 1;
                }
            }
        }
        EXPECT_EQ(strayInside, 0) << "pixels in the redrawn part that are neither black nor pink";
        EXPECT_EQ(strayOutside, 0) << "pixels outside the redrawn part that were painted over";
        EXPECT_GT(black, c.dirty.width * c.dirty.height / 2);
        // The first line of text lies within the top 30 rows.
        if (c.dirty.y == 0) {
            EXPECT_GE(pinkInside, 40);
        }
    }
}

// The text is laid out in the view's bounds from their top left corner and
// wraps at their width.
TEST(ErrorDisplayTest, LongMessageWrapsAtTheViewWidth) {
    ManualClock clock;
    const std::string message =
        "Cannot load Metal shaders: The file \"/usr/share/orvane/Shaders.glsl\" couldn't be read: "
        "No such file or directory.";
    auto view = failedView(clock, {0, 0, 200, 300}, message);
    Canvas canvas(260, 300); // wider than the view
    paint(*view, canvas, view->bounds());

    int top = canvas.height(), bottom = -1, right = -1, left = canvas.width();
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            if (const Rgb p = canvas.at(x, y); p.r > 128 && p.g < 100) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    ASSERT_GE(bottom, 0) << "no text";
    EXPECT_LT(top, 10);
    EXPECT_LT(left, 5);
    EXPECT_LT(right, 200);
    EXPECT_GT(right, 150) << "lines should fill most of the width";
    // Over a hundred characters in a 200-pixel column: at least six lines of
    // a 14-point face.
    EXPECT_GT(bottom - top, 6 * 15);
    EXPECT_LT(bottom, 300);
}

} // namespace
} // namespace orvane::testing
