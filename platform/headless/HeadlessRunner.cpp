#include "platform/headless/HeadlessRunner.h"

#include "base/Report.h"
#include "pacing/Constants.h"
#include "platform/common/ProgramEnd.h"
#include "platform/headless/ImageFiles.h"
#include "saver/ViewPainting.h"

#include <cairo.h>

#include <array>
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

// What a run ended by a stop says it has left behind, kept up to date frame
// by frame, so that a stop at any moment (the forced end included, see
// ProgramEnd.h) says it in one line: "stopped after frame 41 of 90; 41 frames
// written to "out"". Two buffers, so that the line being said is never the
// one being rewritten; both are made before the first frame.
class StopNote {
  public:
    StopNote(long total, const std::filesystem::path& where, bool afterProgressBar)
        : total_(total), where_(printable(where.string())),
          lineBreak_(afterProgressBar ? "\n" : "") {
        for (auto& line : lines_) {
            line.resize(where_.size() + 160);
        }
        update(0, 0);
    }
    ~StopNote() { setStopNote(nullptr); }
    StopNote(const StopNote&) = delete;
    StopNote& operator=(const StopNote&) = delete;

    void update(long rendered, long written) {
        auto& line = lines_[current_ ^= 1];
        if (rendered == 0) {
            std::snprintf(line.data(), line.size(),
                          "orvane: stopped before the first of %ld frames; no frame written\n",
                          total_);
        } else if (written == 0) {
            std::snprintf(line.data(), line.size(),
                          "%sorvane: stopped after frame %ld of %ld; no frame written\n",
                          lineBreak_, rendered, total_);
        } else {
            std::snprintf(
                line.data(), line.size(),
                "%sorvane: stopped after frame %ld of %ld; %ld frame%s written to \"%s\"\n",
                lineBreak_, rendered, total_, written, written == 1 ? "" : "s", where_.c_str());
        }
        setStopNote(line.data());
    }

  private:
    long total_;
    std::string where_;
    const char* lineBreak_;
    std::array<std::vector<char>, 2> lines_;
    unsigned current_ = 0;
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
                  progress.shown());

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

    // A frame as it is read back: RGBA, top row first, written from here.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(options.width) * options.height * 4);
    PixelRows rows;
    rows.data = pixels.data();
    rows.width = options.width;
    rows.height = options.height;
    rows.stride = static_cast<std::size_t>(options.width) * 4;
    PngEncoder encoder;
    // Each frame drawn is presented: it becomes the one read back.
    const auto present = [&view](FrameResult frame) {
        if (frame.drawn) {
            view.metalView()->present();
        }
    };
    const auto writeFrame = [&](long k) {
        if (!view.metalView()->readPixels(pixels.data(), pixels.size())) {
            writeError = "the frame could not be read back";
            return false;
        }
        return writePngFile(rows, destination->pathFor(k), encoder, writeError);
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
        note.update(rendered, everyFrame ? k - 1 : 0);
        if (!everyFrame && k != options.frames) {
            progress.update(k);
            continue;
        }
        if (!writeFrame(k)) {
            reportFailure(writeError);
            return 1;
        }
        note.update(rendered, everyFrame ? k : 1);
        progress.update(k);
    }
    if (rendered < options.frames) {
        // Stopped: what was made is kept, and a single image is the last
        // frame finished (unless the deadline comes first).
        if (!everyFrame && rendered > 0) {
            if (!writeFrame(rendered)) {
                reportFailure(writeError);
                return 1;
            }
            note.update(rendered, 1);
        }
        setStandardErrorLineOpen(false);
        sayStopNote();
    }
    view.stopAnimation();
    return 0;
}

} // namespace orvane
