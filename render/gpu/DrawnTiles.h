// The part of a frame that a pass's draws can touch, as a grid of square
// tiles counted from the top-left corner. A pass that names one lets the view
// clear, resolve and present only those tiles and the ones the previous frame
// touched; whatever lies outside them must come out as the clear colour. A
// pass that names none may touch every pixel.
#pragma once

#include <array>
#include <cstdint>

namespace orvane::gpu {

class DrawnTiles {
  public:
    static constexpr unsigned kTileSize = 16; // pixels on a side
    static constexpr unsigned kMaxColumns = 512;
    static constexpr unsigned kMaxRows = 512;

    // Starts a frame of width x height pixels with no tile marked. A frame
    // too large for the grid counts as marked everywhere.
    void reset(unsigned width, unsigned height);
    // Marks every tile.
    void markAll();
    // Marks every tile that the pixels from (left, top) to (right, bottom)
    // reach, in pixels from the top-left corner (fractions widen the rectangle
    // to whole pixels), clipped to the frame. Not-a-number marks every tile.
    void markPixels(double left, double top, double right, double bottom);
    // Adds the tiles of `other`, which must be of the same size.
    void unite(const DrawnTiles& other);

    unsigned width() const noexcept { return width_; }
    unsigned height() const noexcept { return height_; }
    unsigned columns() const noexcept { return columns_; }
    unsigned rows() const noexcept { return rows_; }
    bool everywhere() const noexcept { return everywhere_; }
    bool isMarked(unsigned column, unsigned row) const noexcept {
        return everywhere_ ||
               ((bits_[row * kWordsPerRow + column / 64] >> (column % 64)) & 1u) != 0;
    }
    unsigned markedCount() const noexcept;

  private:
    static constexpr unsigned kWordsPerRow = kMaxColumns / 64;

    unsigned width_ = 0, height_ = 0;
    unsigned columns_ = 0, rows_ = 0;
    bool everywhere_ = true;
    std::array<std::uint64_t, kMaxRows * kWordsPerRow> bits_{};
};

} // namespace orvane::gpu
