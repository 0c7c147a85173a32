// The real program, headless, on a machine where EGL finds no vendor: it
// must fail with the no-device message on standard error, exit 1, and still
// write an image of the failure display, pink text on black.
#include "tests/support/SaverTestSupport.h"

#include <cairo.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace orvane::testing {
namespace {

TEST(HeadlessRunTest, NoUsableEglVendorWritesTheMessageInPinkOnBlackAndExitsOne) {
    TempFolder out;
    const std::filesystem::path image = out.path() / "failure.png";
    const std::filesystem::path errors = out.path() / "stderr.txt";
    // glvnd reads its vendor list from this variable; a file that does not
    // exist leaves it without any EGL implementation.
    const std::string command = "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json '" ORVANE_PROGRAM
                                "' --headless --size 480x160 --frames 3 --output '" +
                                image.string() + "' 2>'" + errors.string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);

    std::stringstream stderrText;
    stderrText << std::ifstream(errors).rdbuf();
    EXPECT_NE(stderrText.str().find("No Metal device is available."), std::string::npos)
        << stderrText.str();

    cairo_surface_t* png = cairo_image_surface_create_from_png(image.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS) << "no image at " << image;
    const int width = cairo_image_surface_get_width(png);
    const int height = cairo_image_surface_get_height(png);
    EXPECT_EQ(width, 480);
    EXPECT_EQ(height, 160);
    const unsigned char* data = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);

    int black = 0, pink = 0, other = 0, pinkTop = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
            const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
            if (r == 0 && g == 0 && b == 0) {
                ++black;
            } else if (std::abs(g - r * 45 / 255) <= 4 && std::abs(b - r * 85 / 255) <= 4) {
                // pink, or pink antialiased over black
                if (r >= 250) {
                    ++pink;
                    pinkTop = std::min(pinkTop, y);
                }
            } else {
                ++other;
            }
        }
    }
    cairo_surface_destroy(png);
    EXPECT_GT(black, width * height * 8 / 10);
    EXPECT_GE(pink, 60);
    EXPECT_LT(pinkTop, 20) << "the text starts at the top of the view";
    EXPECT_EQ(other, 0) << "pixels that are neither black nor pink";
}

} // namespace
} // namespace orvane::testing
