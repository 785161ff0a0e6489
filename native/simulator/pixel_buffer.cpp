/*
 * Wraps a display surface in a C frame whose hidden header counts references. A frame starts with
 * one reference, gains one per retain and is deleted by the release that drops the last, which
 * also lets go of the surface.
 */
#include "simulator/pixel_buffer.h"

#include <atomic>
#include <cstddef>

namespace zephrin::sim_bridge {
namespace {

struct PixelBuffer {
    // First, so the frame's address is the buffer's.
    ZephrinSimFrame frame{};
    std::atomic<int> references{1};
    std::shared_ptr<Surface> surface;
};
// buffer_of casts a frame pointer straight to its buffer, which holds only while the frame sits at
// offset 0.
static_assert(offsetof(PixelBuffer, frame) == 0);

PixelBuffer* buffer_of(ZephrinSimFrame* frame) {
    return reinterpret_cast<PixelBuffer*>(frame);
}

}  // namespace

ZephrinSimFrame* make_pixel_buffer(std::shared_ptr<Surface> surface) {
    if (!surface || !surface->base())
        return nullptr;
    auto* buffer = new PixelBuffer;
    buffer->frame.width = static_cast<int32_t>(surface->width());
    buffer->frame.height = static_cast<int32_t>(surface->height());
    buffer->frame.bytes_per_row = static_cast<int32_t>(surface->bytes_per_row());
    buffer->frame.pixel_format = surface->pixel_format();
    // This pointer is borrowed from the surface; the reference stored below keeps the memory alive
    // as long as the buffer.
    buffer->frame.pixels = surface->base();
    buffer->surface = std::move(surface);
    return &buffer->frame;
}

ZephrinSimFrame* retain_pixel_buffer(ZephrinSimFrame* frame) {
    // Relaxed is enough here, as the caller already holds a reference that keeps the buffer alive.
    if (frame)
        buffer_of(frame)->references.fetch_add(1, std::memory_order_relaxed);
    return frame;
}

PixelBufferRef& PixelBufferRef::operator=(PixelBufferRef&& other) noexcept {
    // Without this check, assigning a ref to itself would release its buffer and leave it empty.
    if (this != &other) {
        reset();
        buffer_ = other.buffer_;
        other.buffer_ = nullptr;
    }
    return *this;
}

void PixelBufferRef::reset() {
    if (buffer_)
        zephrin_sim_frame_release(buffer_);
    // Cleared so that a second reset, or the destructor after one, does not give the same
    // reference back twice.
    buffer_ = nullptr;
}

}  // namespace zephrin::sim_bridge

extern "C" void zephrin_sim_frame_release(ZephrinSimFrame* frame) {
    if (!frame)
        return;
    auto* buffer = zephrin::sim_bridge::buffer_of(frame);
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // Acquire-release makes other threads' earlier use of the buffer happen before the delete.
    if (buffer->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete buffer;
}
