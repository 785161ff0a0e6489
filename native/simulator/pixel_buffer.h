#pragma once

// The display's pixel buffer as the frame callback receives it: a reference-counted
// `ZephrinSimFrame` over a display surface, made without copying a pixel. The bridge hands out one
// reference per delivered frame; `zephrin_sim_frame_release` gives one back.

#include <memory>

#include "simulator/services.h"
#include "simulator/simulator_bridge.h"

namespace zephrin::sim_bridge {

// A buffer over the surface with one reference, or null when the surface has no pixel memory.
ZephrinSimFrame* make_pixel_buffer(std::shared_ptr<Surface> surface);
// One more reference to the same buffer.
ZephrinSimFrame* retain_pixel_buffer(ZephrinSimFrame* buffer);

// Holds one reference, giving it back when dropped.
class PixelBufferRef {
public:
    PixelBufferRef() = default;
    explicit PixelBufferRef(ZephrinSimFrame* adopted) : buffer_(adopted) {}
    PixelBufferRef(PixelBufferRef&& other) noexcept : buffer_(other.buffer_) {
        other.buffer_ = nullptr;
    }
    PixelBufferRef& operator=(PixelBufferRef&& other) noexcept;
    PixelBufferRef(const PixelBufferRef&) = delete;
    PixelBufferRef& operator=(const PixelBufferRef&) = delete;
    ~PixelBufferRef() { reset(); }

    ZephrinSimFrame* get() const { return buffer_; }
    explicit operator bool() const { return buffer_ != nullptr; }
    void reset();

private:
    ZephrinSimFrame* buffer_{nullptr};
};

}  // namespace zephrin::sim_bridge
