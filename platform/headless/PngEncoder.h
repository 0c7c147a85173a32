// Encodes pixels as an 8-bit RGB PNG file, fast: zlib's quickest level and no
// row filter. A frame of the swarm is mostly its flat clear colour, which
// that already packs to a few percent of its raw size: at 3840x2160 about
// 0.9 MB in 60 ms, where libpng's defaults (level 6, every filter tried on
// every row) take 0.37 s for 0.72 MB. A stopped run has a quarter of a
// second to finish the image it is writing; this is what lets it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

typedef struct z_stream_s z_stream;

namespace orvane {

// `height` rows of `width` pixels, the first row at `data`, `stride` bytes
// apart.
struct PixelRows {
    enum class Layout {
        Rgba,       // bytes R, G, B, A: a frame as the GPU view reads it back
        CairoRgb24, // native-endian 32-bit 0x00RRGGBB words: a cairo RGB24 image
    };
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    Layout layout = Layout::Rgba;
};

class PngEncoder {
  public:
    // The compressor's state is made once, here, and reset for each image.
    PngEncoder();
    ~PngEncoder();
    PngEncoder(const PngEncoder&) = delete;
    PngEncoder& operator=(const PngEncoder&) = delete;

    // Writes `rows` as a PNG file to `fd`. 0, or the system's error of the
    // write that failed (ENOSPC for a write that took nothing, ENOMEM when
    // the compressor could not be made).
    int encode(const PixelRows& rows, int fd);

  private:
    int put(const std::uint8_t* bytes, std::size_t length);
    int putChunk(const char type[4], const std::uint8_t* data, std::size_t length);
    int flushCompressed(bool last);

    z_stream* stream_ = nullptr;
    std::vector<std::uint8_t> row_;  // one row: its filter byte, then RGB
    std::vector<std::uint8_t> out_;  // compressed bytes for one IDAT chunk
    std::vector<std::uint8_t> pack_; // a chunk: length, type, data and CRC
    int fd_ = -1;
};

} // namespace orvane
