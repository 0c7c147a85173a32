// An image in shared memory that a Wayland surface can show: cairo paints
// into it, the compositor reads it as an XRGB8888 wl_buffer. For the failure
// text and the frames-per-second counter, which cairo draws on the CPU.
#pragma once

#include "platform/wayland/Protocols.h"

#include <cstddef>

typedef struct _cairo_surface cairo_surface_t;

namespace orvane {

class ShmImage {
  public:
    // ok() is false when the memory or the buffer could not be made.
    ShmImage(wl_shm* shm, int width, int height);
    ~ShmImage();
    ShmImage(const ShmImage&) = delete;
    ShmImage& operator=(const ShmImage&) = delete;

    bool ok() const { return buffer_ != nullptr; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Where to paint; call cairo_surface_flush before attaching the buffer.
    cairo_surface_t* surface() const { return surface_; }
    // The compositor still reads the buffer: painting now could tear it.
    bool busy() const { return busy_; }
    // Attaches the buffer to `target` and marks it busy until released.
    void attachTo(wl_surface* target);

  private:
    static const wl_buffer_listener bufferListener;
    static void onRelease(void* data, wl_buffer* buffer);

    int width_, height_;
    std::size_t size_ = 0;
    void* memory_ = nullptr;
    wl_buffer* buffer_ = nullptr;
    cairo_surface_t* surface_ = nullptr;
    bool busy_ = false;
};

} // namespace orvane
