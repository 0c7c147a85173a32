/*
 * Renders the saver offscreen for a set number of frames and writes them as PNG files through
 * cairo. runHeadless puts a ManualClock into the environment, builds the view, and then, before
 * each animateOneFrame, sets the clock to k/30 s, so the output does not depend on how fast the
 * machine renders. A frame that is saved is read back from the view's metalView as RGBA and copied
 * into a cairo RGB24 image. An output ending in ".png" receives only the last frame, and any other
 * output is a folder of numbered frames. A view that starts with an error message has its failure
 * display written instead, and the run returns 1.
 */
#include "host/HeadlessRunner.h"

#include "host/SampleCount.h"

#include <cairo.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace orvane {

namespace {

// Owns a single cairo image surface and destroys it once; copying is deleted so that no two Images
// destroy the same surface.
class Image {
public:
    // On failure cairo hands back an error surface rather than null, so callers test ok() before
    // they use the image.
    Image(int width, int height)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)) {}
    ~Image() { cairo_surface_destroy(surface_); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    bool ok() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }

    // From tightly packed RGBA rows, top row first.
    void fillFromRgba(const std::uint8_t* rgba, int width, int height) {
        // Cairo requires a flush before its pixel data is touched directly and mark_dirty
        // afterwards; without these calls it could keep stale cached contents.
        cairo_surface_flush(surface_);
        unsigned char* data = cairo_image_surface_get_data(surface_);
        const int stride = cairo_image_surface_get_stride(surface_);
        for (int y = 0; y < height; ++y) {
            // Rows are addressed by cairo's stride, which can be wider than width * 4, while the
            // input rows are packed at exactly width * 4 bytes.
            auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
            const std::uint8_t* in = rgba + static_cast<std::size_t>(y) * width * 4;
            for (int x = 0; x < width; ++x, in += 4) {
                // RGB24 keeps each pixel as a native 32-bit word with red in bits 16–23, green in
                // 8–15 and blue in 0–7. The input's alpha byte in[3] is dropped, so for example
                // (255, 128, 0, 255) becomes 0x00FF8000.
                row[x] = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
            }
        }
        cairo_surface_mark_dirty(surface_);
    }

    // The view's failure display, painted over the whole image.
    void paintFailure(OrvaneScreenSaverView& view) {
        // The context is lent to the view only for the length of drawRect and is taken back before
        // it is destroyed, so the view never holds a context that has been freed.
        cairo_t* context = cairo_create(surface_);
        view.setGraphicsContext(context);
        view.drawRect(view.bounds());
        view.setGraphicsContext(nullptr);
        cairo_destroy(context);
    }

    bool writePng(const std::string& path, std::string& error) {
        cairo_surface_flush(surface_);
        const cairo_status_t status = cairo_surface_write_to_png(surface_, path.c_str());
        if (status != CAIRO_STATUS_SUCCESS) {
            error = "cannot write " + path + ": " + cairo_status_to_string(status);
            return false;
        }
        return true;
    }

private:
    cairo_surface_t* surface_;
};

// The match is case-sensitive, so "shot.PNG" counts as a folder name.
bool endsWithPng(const std::string& path) {
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".png") == 0;
}

class Progress {
public:
    // The bar is drawn only when there is more than one frame and stderr is a terminal.
    explicit Progress(long total) : total_(total), shown_(total > 1 && isatty(STDERR_FILENO) == 1) {}
    void update(long done) {
        if (!shown_) {
            return;
        }
        constexpr int kWidth = 40;
        // The multiplication comes before the division: 40 * 45 / 90 gives 20 '#' characters. The
        // precision prints that many from the 40-character run, and the width pads the rest with
        // spaces.
        const int filled = static_cast<int>(kWidth * done / total_);
        std::fprintf(stderr, "\r[%-*.*s] %ld/%ld frames", kWidth, filled,
                     "########################################", done, total_);
        if (done == total_) {
            std::fputc('\n', stderr);
        }
    }

private:
    long total_;
    bool shown_;
};

} // namespace

int runHeadless(const Options& options, SaverEnvironment environment) {
    const bool everyFrame = !endsWithPng(options.output);
    if (everyFrame) {
        std::error_code error;
        // create_directories reports no error when the folder already exists.
        std::filesystem::create_directories(options.output, error);
        if (error) {
            std::fprintf(stderr, "orvane: cannot create folder %s: %s\n", options.output.c_str(),
                         error.message().c_str());
            return 1;
        }
    }

    ManualClock clock(0.0);
    environment.clock = &clock;
    std::string refusal;
    // Any refusal is only reported after the view has been built from the environment.
    requireSampleCount(environment, options.samples, refusal);
    const Rect frame{0.0, 0.0, static_cast<double>(options.width), static_cast<double>(options.height)};
    OrvaneScreenSaverView view(frame, false, nullptr, std::move(environment));
    if (!refusal.empty()) {
        std::fprintf(stderr, "orvane: %s\n", refusal.c_str());
        return 2;
    }

    Image image(options.width, options.height);
    if (!image.ok()) {
        std::fprintf(stderr, "orvane: cannot make a %dx%d image\n", options.width, options.height);
        return 1;
    }
    std::string writeError;

    // In folder mode the failure image takes the name of the first frame, so it matches the names
    // a successful run would produce.
    if (view.errorMessage) {
        std::fprintf(stderr, "orvane: %s\n", view.errorMessage->c_str());
        image.paintFailure(view);
        const std::string path =
            everyFrame ? (std::filesystem::path(options.output) / "frame-00001.png").string() : options.output;
        if (!image.writePng(path, writeError)) {
            std::fprintf(stderr, "orvane: %s\n", writeError.c_str());
        }
        return 1;
    }

    // The size is computed in size_t; at the 16384 x 16384 limit this comes to 1 GiB.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(options.width) * options.height * 4);
    Progress progress(options.frames);
    view.startAnimation();
    for (long k = 1; k <= options.frames; ++k) {
        // Frame k is drawn at k/30 s, so with the default 90 frames the last one is drawn at 3.0
        // s.
        clock.set(static_cast<double>(k) / 30.0);
        view.animateOneFrame();
        // In single-file mode only the last frame is read back and encoded; the frames before it
        // only advance the animation and the bar.
        if (!everyFrame && k != options.frames) {
            progress.update(k);
            continue;
        }
        if (!view.metalView->readPixels(pixels.data(), pixels.size())) {
            std::fprintf(stderr, "orvane: the frame could not be read back\n");
            return 1;
        }
        image.fillFromRgba(pixels.data(), options.width, options.height);
        char name[32];
        // With five padded digits, frame 7 is named frame-00007.png; frames past 99999 get wider
        // names.
        std::snprintf(name, sizeof name, "frame-%05ld.png", k);
        const std::string path =
            everyFrame ? (std::filesystem::path(options.output) / name).string() : options.output;
        if (!image.writePng(path, writeError)) {
            std::fprintf(stderr, "orvane: %s\n", writeError.c_str());
            return 1;
        }
        progress.update(k);
    }
    view.stopAnimation();
    return 0;
}

} // namespace orvane
