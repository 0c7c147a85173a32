// Writing one 3840x2160 image as PNG: the headless runner's encoder beside
// cairo's PNG writer (libpng's defaults), in the same run. A stopped run has
// a quarter of a second to finish the image it is writing, so this is the
// figure that matters for a stop at that size.
//
// The image stands in for a frame of the saver: the clear colour nearly
// everywhere, a few thousand star pixels and a few hundred coloured discs,
// from a fixed seed.
#include "platform/headless/PngEncoder.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

// RGBA bytes, as the GPU view reads a frame back.
std::vector<std::uint8_t> frameLikeImage() {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
    auto put = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) {
            return;
        }
        std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * kWidth + x) * 4];
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = 255;
    };
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            put(x, y, 7, 12, 25);
        }
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<int> column(0, kWidth - 1), row(0, kHeight - 1);
    std::uniform_int_distribution<int> channel(40, 255), radius(4, 30);
    for (int star = 0; star < 3000; ++star) {
        const int x = column(random), y = row(random);
        const auto level = static_cast<std::uint8_t>(channel(random));
        for (int dy = 0; dy < 3; ++dy) {
            for (int dx = 0; dx < 3; ++dx) {
                put(x + dx, y + dy, level, level, level);
            }
        }
    }
    for (int disc = 0; disc < 500; ++disc) {
        const int cx = column(random), cy = row(random), r = radius(random);
        const auto red = static_cast<std::uint8_t>(channel(random));
        const auto green = static_cast<std::uint8_t>(channel(random));
        const auto blue = static_cast<std::uint8_t>(channel(random));
        for (int dy = -r; dy <= r; ++dy) {
            for (int dx = -r; dx <= r; ++dx) {
                if (dx * dx + dy * dy <= r * r) {
                    // Shaded, as a lit body is.
                    const int shade = 255 - (dx * dx + dy * dy) * 128 / (r * r);
                    put(cx + dx, cy + dy, static_cast<std::uint8_t>(red * shade / 255),
                        static_cast<std::uint8_t>(green * shade / 255),
                        static_cast<std::uint8_t>(blue * shade / 255));
                }
            }
        }
    }
    return pixels;
}

const std::vector<std::uint8_t>& image() {
    static const std::vector<std::uint8_t> pixels = frameLikeImage();
    return pixels;
}

// A file that each write starts again, so that the figure is the encoding
// and the page cache, not a growing file.
class ScratchFile {
  public:
    ScratchFile() {
        char name[] = "/tmp/orvane-png-benchmark-XXXXXX";
        fd_ = mkstemp(name);
        unlink(name);
    }
    ~ScratchFile() { close(fd_); }
    int rewound() const {
        ftruncate(fd_, 0);
        lseek(fd_, 0, SEEK_SET);
        return fd_;
    }
    long size() const { return lseek(fd_, 0, SEEK_END); }

  private:
    int fd_ = -1;
};

void BM_HeadlessEncoder(benchmark::State& state) {
    const orvane::PixelRows rows{image().data(), kWidth, kHeight, std::size_t{kWidth} * 4,
                                 orvane::PixelRows::Layout::Rgba};
    orvane::PngEncoder encoder;
    ScratchFile file;
    for (auto _ : state) {
        if (encoder.encode(rows, file.rewound()) != 0) {
            state.SkipWithError("the encoder failed");
            return;
        }
    }
    state.counters["bytes"] = static_cast<double>(file.size());
}

cairo_status_t writeToFd(void* closure, const unsigned char* data, unsigned int length) {
    const int fd = *static_cast<int*>(closure);
    return write(fd, data, length) == static_cast<ssize_t>(length) ? CAIRO_STATUS_SUCCESS
                                                                   : CAIRO_STATUS_WRITE_ERROR;
}

void BM_CairoDefaults(benchmark::State& state) {
    // cairo's RGB24 words hold the same pixels.
    std::vector<std::uint32_t> words(static_cast<std::size_t>(kWidth) * kHeight);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::uint8_t* p = &image()[i * 4];
        words[i] = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    }
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(words.data()),
                                            CAIRO_FORMAT_RGB24, kWidth, kHeight, kWidth * 4);
    ScratchFile file;
    for (auto _ : state) {
        int fd = file.rewound();
        if (cairo_surface_write_to_png_stream(surface, writeToFd, &fd) != CAIRO_STATUS_SUCCESS) {
            state.SkipWithError("cairo failed");
            break;
        }
    }
    state.counters["bytes"] = static_cast<double>(file.size());
    cairo_surface_destroy(surface);
}

BENCHMARK(BM_HeadlessEncoder)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_CairoDefaults)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace

BENCHMARK_MAIN();
