// Encodes pixels as an 8-bit RGB PNG file through libpng, fast: zlib's
// quickest level and no row filter. A frame of the swarm is mostly its flat clear colour, which
// that already packs to a few percent of its raw size: at 3840x2160 about
// 0.9 MB in 60 ms, where libpng's defaults (level 6, every filter tried on
// every row) take 0.37 s for 0.72 MB. A stopped run has a quarter of a
// second to finish the image it is writing; this is what lets it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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
    // Writes `rows` as a PNG file to `fd`. 0, or the system's error of the
    // write that failed (ENOSPC for a write that took nothing, ENOMEM when
    // libpng could not make its state).
    int encode(const PixelRows& rows, int fd);

  private:
    std::vector<std::uint8_t> row_; // one row as RGB, kept from image to image
};

} // namespace orvane
