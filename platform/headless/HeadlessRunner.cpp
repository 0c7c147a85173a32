#include "platform/headless/HeadlessRunner.h"

#include "base/Report.h"
#include "pacing/Constants.h"
#include "platform/common/ProgramEnd.h"
#include "platform/headless/FrameWriter.h"
#include "platform/headless/ImageFiles.h"
#include "saver/ViewPainting.h"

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

class Image {
  public:
    Image(int width, int height)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)) {}
    ~Image() { cairo_surface_destroy(surface_); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    bool ok() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }

    // The view's failure display, painted over the whole image.
    void paintFailure(OrvaneScreenSaverView& view) { paintView(view, surface_, view.bounds()); }

    bool writePng(const std::filesystem::path& path, std::string& error) {
        return writePngFile(surface_, path, error);
    }

  private:
    cairo_surface_t* surface_;
};

class Progress {
  public:
    explicit Progress(long total)
        : total_(total), shown_(total > 1 && isatty(STDERR_FILENO) == 1) {}
    // A run that ends early leaves the bar on a line of its own.
    ~Progress() { endStandardErrorLine(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void update(long done) {
        if (!shown_) {
            return;
        }
        constexpr int kWidth = 40;
        const int filled = static_cast<int>(kWidth * done / total_);
        std::fprintf(stderr, "\r[%-*.*s] %ld/%ld frames", kWidth, filled,
                     "########################################", done, total_);
        std::fflush(stderr);
        setStandardErrorLineOpen(true);
        if (done == total_) {
            endStandardErrorLine();
        }
    }

    bool shown() const { return shown_; }

  private:
    long total_;
    bool shown_;
};

} // namespace

int runHeadless(const Options& options, SaverEnvironment environment, StopSignals& signals) {
    // Before any frame is rendered: a destination that cannot take the
    // images would otherwise be found only after rendering all of them.
    std::string writeError;
    const std::optional<ImageDestination> destination =
        ImageDestination::check(options.output, options.frames, writeError);
    if (!destination) {
        reportFailure(writeError);
        return 1;
    }
    const bool everyFrame = destination->everyFrame();
    Progress progress(options.frames);
    StopNote note(options.frames,
                  everyFrame ? destination->pathFor(1).parent_path() : destination->pathFor(1),
                  everyFrame, progress.shown());

    ManualClock clock(0.0);
    environment.clock = &clock;
    const Rect frame{0.0, 0.0, static_cast<double>(options.width),
                     static_cast<double>(options.height)};
    OrvaneScreenSaverView view(frame, false, nullptr, std::move(environment));

    if (view.errorMessage()) {
        reportFailure(*view.errorMessage());
        // The image shows the failure too, except when the size itself is
        // what failed: an image that large would cost seconds and memory
        // that the system may not have, only to repeat the line above.
        if (view.targetsFailed()) {
            return 1;
        }
        Image image(options.width, options.height);
        if (!image.ok()) {
            return 1; // the line above has said what failed
        }
        image.paintFailure(view);
        if (!image.writePng(destination->pathFor(1), writeError)) {
            reportFailure(writeError);
        }
        return 1;
    }

    // A frame as it is read back (RGBA, top row first), traded with the
    // writer's buffer as it goes to be written.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(options.width) * options.height * 4);
    FrameWriter writer(*destination, options.width, options.height, note);
    // Each frame drawn is presented: it becomes the one read back.
    const auto present = [&view](FrameResult frame) {
        if (frame.drawn) {
            view.metalView()->present();
        }
    };
    // Frame k to the writer, once it is free.
    const auto writeFrame = [&](long k) {
        if (!writer.finish(writeError)) {
            return false;
        }
        if (!view.metalView()->readPixels(pixels.data(), pixels.size())) {
            writeError = "the frame could not be read back";
            return false;
        }
        writer.write(k, pixels);
        return true;
    };
    present(view.startAnimation());
    signals.running();
    long rendered = 0;
    for (long k = 1; k <= options.frames; ++k) {
        if (signals.received()) {
            break;
        }
        clock.set(static_cast<double>(k) / kFramesPerSecond);
        present(view.animateOneFrame());
        rendered = k;
        note.rendered(k);
        // A folder gets every frame. A single image is kept on disk ahead of
        // a stop: the newest frame goes to the writer whenever it has rested
        // (see FrameWriter.h), and the last one always.
        if ((everyFrame || k == options.frames || writer.rested()) && !writeFrame(k)) {
            reportFailure(writeError);
            return 1;
        }
        progress.update(k);
    }
    // Stopped: the newest frame finished is written too, unless the deadline
    // comes first (the image before it then stays).
    if (rendered > writer.latest() && !writeFrame(rendered)) {
        reportFailure(writeError);
        return 1;
    }
    if (!writer.finish(writeError)) {
        reportFailure(writeError);
        return 1;
    }
    if (rendered < options.frames) {
        setStandardErrorLineOpen(false);
        sayStopNote();
    }
    view.stopAnimation();
    return 0;
}

} // namespace orvane
