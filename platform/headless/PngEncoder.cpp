#include "platform/headless/PngEncoder.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <unistd.h>

namespace orvane {

namespace {

// zlib's quickest level.
constexpr int kFastestCompression = 1;
// Compressed bytes per IDAT chunk: few chunks, few writes.
constexpr std::size_t kChunkBytes = 256 * 1024;

// Where libpng's bytes go, and the error of the write that failed.
struct Sink {
    int fd = -1;
    int error = 0;
};

void writeToFd(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    while (length > 0) {
        const ssize_t written = write(sink->fd, data, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            sink->error = written < 0 ? errno : ENOSPC;
            png_error(png, "the write failed");
        }
        data += written;
        length -= static_cast<png_size_t>(written);
    }
}

// The file is flushed when it is closed.
void flushNothing(png_structp) {}

// libpng's failures come back through setjmp; its warnings are not ours to
// print.
void onError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void onWarning(png_structp, png_const_charp) {}

// Row `y` of `rows` as R, G, B bytes.
void scanline(const PixelRows& rows, int y, std::uint8_t* out) {
    const std::uint8_t* in = rows.data + static_cast<std::size_t>(y) * rows.stride;
    if (rows.layout == PixelRows::Layout::Rgba) {
        for (int x = 0; x < rows.width; ++x, in += 4, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
        return;
    }
    for (int x = 0; x < rows.width; ++x, in += 4, out += 3) {
        std::uint32_t word = 0;
        std::memcpy(&word, in, sizeof word);
        out[0] = static_cast<std::uint8_t>(word >> 16);
        out[1] = static_cast<std::uint8_t>(word >> 8);
        out[2] = static_cast<std::uint8_t>(word);
    }
}

} // namespace

int PngEncoder::encode(const PixelRows& rows, int fd) {
    row_.resize(static_cast<std::size_t>(rows.width) * 3);
    Sink sink;
    sink.fd = fd;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (png == nullptr) {
        return ENOMEM;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return ENOMEM;
    }
    // Nothing below holds a resource of its own that the jump would skip.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return sink.error != 0 ? sink.error : ENOMEM;
    }
    png_set_write_fn(png, &sink, writeToFd, flushNothing);
    png_set_compression_level(png, kFastestCompression);
    png_set_compression_buffer_size(png, kChunkBytes);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(rows.width),
                 static_cast<png_uint_32>(rows.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    for (int y = 0; y < rows.height; ++y) {
        scanline(rows, y, row_.data());
        png_write_row(png, row_.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 0;
}

} // namespace orvane
