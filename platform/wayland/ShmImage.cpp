/*
 * Makes a memfd of stride × height bytes, maps it for cairo to paint into as an RGB24 image, and
 * gives the same memory to the compositor as one XRGB8888 wl_buffer. attachTo marks the image busy
 * and the buffer's release event clears it, so a caller can hold off painting until the compositor
 * is done reading. When any step of the constructor fails, buffer_ stays null, which ok() reports,
 * and the destructor frees only what was made.
 */
#include "platform/wayland/ShmImage.h"

#include <cairo.h>

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace orvane {

const wl_buffer_listener ShmImage::bufferListener = {
    .release = onRelease,
};

// The compositor has done reading the buffer.
void ShmImage::onRelease(void* data, wl_buffer*) {
    static_cast<ShmImage*>(data)->busy_ = false;
}

ShmImage::ShmImage(wl_shm* shm, int width, int height) : width_(width), height_(height) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
    if (shm == nullptr || width <= 0 || height <= 0 || stride <= 0) {
        return;
    }
    // For example, a width of 100 gives cairo a stride of 400 bytes, and a height of 50 then gives
    // 20000 bytes.
    size_ = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    const int fd = memfd_create("orvane-shm", MFD_CLOEXEC);
    if (fd < 0) {
        return;
    }
    if (ftruncate(fd, static_cast<off_t>(size_)) != 0) {
        close(fd);
        return;
    }
    memory_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory_ == MAP_FAILED) {
        memory_ = nullptr;
        close(fd);
        return;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size_));
    // The fd can be closed here: the pool has been made from it, and the mapping keeps the memory
    // for cairo.
    close(fd);
    // cairo's RGB24 is XRGB8888 in native byte order, which is what
    // wl_shm's XRGB8888 means on the little-endian machines we run on.
    buffer_ = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps its memory after its pool is destroyed, so only the buffer needs keeping.
    wl_shm_pool_destroy(pool);
    wl_buffer_add_listener(buffer_, &bufferListener, this);
    surface_ = cairo_image_surface_create_for_data(static_cast<unsigned char*>(memory_),
                                                   CAIRO_FORMAT_RGB24, width, height, stride);
}

ShmImage::~ShmImage() {
    if (surface_ != nullptr) {
        cairo_surface_destroy(surface_);
    }
    if (buffer_ != nullptr) {
        wl_buffer_destroy(buffer_);
    }
    if (memory_ != nullptr) {
        munmap(memory_, size_);
    }
}

void ShmImage::attachTo(wl_surface* target) {
    cairo_surface_flush(surface_);
    wl_surface_attach(target, buffer_, 0, 0);
    wl_surface_damage_buffer(target, 0, 0, width_, height_);
    // Stays true until onRelease, which the listener set in the constructor calls.
    busy_ = true;
}

} // namespace orvane
