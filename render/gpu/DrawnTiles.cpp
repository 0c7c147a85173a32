/*
 * Keeps one bit per 16-pixel tile, up to 512 by 512, row by row in eight 64-bit words a row; the
 * everywhere flag stands for every tile and cuts marking, uniting and counting short. reset() must
 * come before marking each frame.
 */
#include "render/gpu/DrawnTiles.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace orvane::gpu {

void DrawnTiles::reset(unsigned width, unsigned height) {
    width_ = width;
    height_ = height;
    // Rounds up, so a 1920 x 1080 frame has 120 columns and 68 rows.
    columns_ = (width + kTileSize - 1) / kTileSize;
    rows_ = (height + kTileSize - 1) / kTileSize;
    everywhere_ = columns_ > kMaxColumns || rows_ > kMaxRows;
    if (everywhere_) {
        // Clamped even when everywhere, so columns_ x rows_ and any loop over rows stay within the
        // grid.
        columns_ = std::min(columns_, kMaxColumns);
        rows_ = std::min(rows_, kMaxRows);
    }
    std::fill_n(bits_.begin(), rows_ * kWordsPerRow, std::uint64_t{0});
}

void DrawnTiles::markAll() {
    everywhere_ = true;
}

void DrawnTiles::markPixels(double left, double top, double right, double bottom) {
    if (everywhere_) {
        return;
    }
    if (std::isnan(left) || std::isnan(top) || std::isnan(right) || std::isnan(bottom)) {
        markAll();
        return;
    }
    // Clipped in double first, so that a rectangle far off screen never
    // overflows the conversion to whole tiles.
    left = std::max(left, 0.0);
    top = std::max(top, 0.0);
    right = std::min(right, double(width_));
    bottom = std::min(bottom, double(height_));
    if (!(left < right) || !(top < bottom)) {
        return;
    }
    // markPixels(10.5, 0, 40.2, 20) gives columns 0 to 41 / 16 = 2 and rows 0 to 1: six tiles.
    const auto firstColumn = static_cast<unsigned>(left) / kTileSize;
    const auto firstRow = static_cast<unsigned>(top) / kTileSize;
    const unsigned lastColumn =
        std::min(static_cast<unsigned>(std::ceil(right)) / kTileSize, columns_ - 1);
    const unsigned lastRow =
        std::min(static_cast<unsigned>(std::ceil(bottom)) / kTileSize, rows_ - 1);
    for (unsigned row = firstRow; row <= lastRow; ++row) {
        for (unsigned column = firstColumn; column <= lastColumn; ++column) {
            bits_[row * kWordsPerRow + column / 64] |= std::uint64_t{1} << (column % 64);
        }
    }
}

void DrawnTiles::unite(const DrawnTiles& other) {
    // Grids of different sizes are not mixed bit by bit: the result counts as marked everywhere.
    everywhere_ =
        everywhere_ || other.everywhere_ || other.columns_ != columns_ || other.rows_ != rows_;
    if (everywhere_) {
        return;
    }
    for (unsigned i = 0; i < rows_ * kWordsPerRow; ++i) {
        bits_[i] |= other.bits_[i];
    }
}

unsigned DrawnTiles::markedCount() const noexcept {
    if (everywhere_) {
        return columns_ * rows_;
    }
    unsigned n = 0;
    for (unsigned i = 0; i < rows_ * kWordsPerRow; ++i) {
        n += static_cast<unsigned>(std::popcount(bits_[i]));
    }
    return n;
}

} // namespace orvane::gpu
