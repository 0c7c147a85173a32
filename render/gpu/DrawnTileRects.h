// The GPU layer's side of the drawn tiles (DrawnTiles.h): which rectangles
// of its targets a frame must bring up to date, from the tiles its pass names
// and those the previous frame named. A frame done in part clears its
// multisample targets only where the previous frame drew colour and wrote
// depth (everywhere else they still hold the clear values, so that outside
// the frame's own tiles their resolve is the clear colour), and resolves
// them into a buffer that is either kept from frame to frame (the view's own
// offscreen target, or a window's back buffer where EGL keeps it): then only
// its tiles and the previous frame's, which may now show only the clear
// colour; or is not (a window system whose EGL takes two back buffers in
// turn): then the buffer is cleared and only the frame's own tiles
// resolved. The first frame on new targets, and any frame after one that
// named no tiles, is done whole.
//
// The rectangles are each row's runs of neighbouring tiles, in GL's window
// coordinates (origin at the bottom left). Those a frame resolves live in a
// shader storage buffer, and one instanced draw of six vertices a rectangle
// covers them all, through the vertex stage rectVertexSource() gives.
// Private to the GPU layer.
#pragma once

#include "render/gpu/DrawnTiles.h"
#include "render/gpu/GlContext.h"

#include <array>
#include <span>
#include <string>
#include <vector>

namespace orvane::gpu::detail {

// A rectangle of tiles: x, y, width, height in GL's window coordinates.
using TileRect = std::array<GLint, 4>;

// A vertex stage (#version line included) that places vertex gl_VertexID of
// rectangle gl_InstanceID, read from the storage buffer DrawnTileRects binds;
// the frame's size in pixels is the uniform at location 0.
std::string rectVertexSource();

class DrawnTileRects {
  public:
    DrawnTileRects() = default;
    DrawnTileRects(const DrawnTileRects&) = delete;
    DrawnTileRects& operator=(const DrawnTileRects&) = delete;
    // Deletes the rectangles' buffer; the context must be current.
    void release();

    // Whether frames may be done only in their tiles: on a window, or an
    // offscreen view that asks, with targets the resolve program reads.
    void allow(bool allowed) { allowed_ = allowed; }
    // The targets were made again: the next frame is whole.
    void forget() { previousKnown_ = false; }

    // Starts a frame whose pass names `drawn` and, within it, `depthDrawn`
    // (both null: none), resolved into a buffer that still holds the last
    // frame (`bufferKept`) or is cleared first. True when the frame may be
    // done in part; the rectangles it resolves are then uploaded for
    // drawResolved().
    bool nextFrame(const DrawnTiles* drawn, const DrawnTiles* depthDrawn, bool bufferKept);
    // Makes `tiles` the rectangles drawResolved() draws, as for a frame done
    // in part, without a frame: for a pass drawn only so that the driver
    // compiles what it draws with.
    void resolveOnly(const DrawnTiles& tiles);
    // For a frame done in part: one instanced draw of the rectangles it
    // resolves, with the program in use (whose frame size uniform must be
    // set).
    void drawResolved() const;
    // For a frame done in part: the rectangles where the frame before it
    // drew colour, and wrote depth.
    std::span<const TileRect> staleColor() const { return staleColor_; }
    std::span<const TileRect> staleDepth() const { return staleDepth_; }

  private:
    void upload();

    bool allowed_ = false;
    bool previousKnown_ = false; // previous_ holds the last frame's tiles on these targets
    DrawnTiles previous_;
    DrawnTiles previousDepth_;
    DrawnTiles touched_; // this frame's tiles and the last one's
    std::vector<TileRect> resolved_;
    std::vector<TileRect> staleColor_;
    std::vector<TileRect> staleDepth_;
    std::vector<std::array<GLint, 4>> corners_; // x0, y0, x1, y1 as the shader reads them
    GLuint buffer_ = 0;
    GLsizeiptr capacity_ = 0; // bytes
};

} // namespace orvane::gpu::detail
