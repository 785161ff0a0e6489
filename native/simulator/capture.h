#pragma once

// Follows a device's built-in display and hands each new frame to the frame callback. The display
// port's descriptors are found on the IO object and their screen callbacks registered; on each
// callback, and on a 200 ms timer besides, the surface that is the device screen is chosen and a
// pixel buffer over it delivered when the surface or its content changed. Until the first frame
// the timer also looks the display port up again every fifth tick, once a second.
//
// Every operation runs on the capture's own serial queue, so its fields need no lock; the timer
// and the screen callbacks hold the capture weakly and never keep a closed session alive.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "simulator/capabilities.h"
#include "simulator/pixel_buffer.h"
#include "simulator/services.h"

namespace zephrin::sim_bridge {

inline constexpr const char* kCaptureQueueLabel = "zephrin.simulator.capture";
inline constexpr const char* kDisplayPortIdentifier = "com.apple.framebuffer.display";
inline constexpr Duration kCaptureTick = std::chrono::milliseconds(200);
// Ticks without a frame between two look-ups of the display port.
inline constexpr int64_t kReattachTicks = 5;

// Which of the surfaces is the device screen: the smallest one whose size is expected (in either
// orientation), else the largest; the earlier one on equal areas. None without a surface of at
// least 1 × 1.
std::optional<size_t> choose_surface(const std::vector<std::pair<int64_t, int64_t>>& sizes,
                                     const std::vector<DisplaySize>& expected);

class Capture : public std::enable_shared_from_this<Capture> {
public:
    // Takes over one reference to the buffer.
    using Deliver = std::function<void(ZephrinSimFrame* buffer)>;

    Capture(std::shared_ptr<SerialQueue> queue, std::shared_ptr<DisplayIO> io,
            std::vector<DisplaySize> expected, Deliver deliver);

    SerialQueue& queue() const { return *queue_; }

    // The operations, each called on the queue.
    void start();
    void attach();
    void refresh();
    void tick();
    void stop();
    void unregister();

    int64_t frames() const { return frames_; }
    int64_t idle_ticks() const { return idle_ticks_; }

private:
    std::weak_ptr<Capture> weak() { return weak_from_this(); }

    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<DisplayIO> io_;
    std::vector<DisplaySize> expected_;
    std::optional<Deliver> deliver_;
    std::vector<std::shared_ptr<Descriptor>> descriptors_;
    std::vector<std::pair<std::shared_ptr<Descriptor>, std::string>> registrations_;
    std::shared_ptr<Surface> surface_;
    PixelBufferRef buffer_;
    uint32_t seed_{0};
    int64_t frames_{0};
    int64_t idle_ticks_{0};
    std::shared_ptr<Scheduled> timer_;
};

}  // namespace zephrin::sim_bridge
