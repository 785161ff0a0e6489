#pragma once

// Turns the view's touches, scrolls, keys, hardware buttons and turns into input of the simulated
// device: single-finger touches at screen fractions, scrolling played as a finger dragged across
// the screen, keys as HID keyboard usages, buttons as button or consumer-control messages (the
// home button brings the home screen forward by launching it), and orientation as a Mach message
// to the device. Coordinates are fractions of the unturned screen, x from the left, y from the top.
//
// Touch, scroll, key and press work runs on the input's own serial queue, one item at a time in
// call order, so the scroll finger's state is touched only there; the orientation message goes
// out on the caller's thread.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "simulator/services.h"

namespace zephrin::sim_bridge {

inline constexpr const char* kInputQueueLabel = "zephrin.simulator.input";
inline constexpr uint32_t kMouseTarget = 50;
inline constexpr int32_t kPress = 1;    // a press or a move
inline constexpr int32_t kRelease = 2;  // a release
// The scroll finger stays inside this band of the screen on both axes.
inline constexpr double kBandLow = 0.08;
inline constexpr double kBandHigh = 0.92;
inline constexpr Duration kFingerSettle = std::chrono::milliseconds(8);
inline constexpr Duration kVolumeHold = std::chrono::milliseconds(50);
inline constexpr Duration kWheelEnd = std::chrono::milliseconds(100);

struct Point {
    double x{0.5};
    double y{0.5};
    friend bool operator==(const Point&, const Point&) = default;
};

// A coordinate kept in the scroll band; one that is not a number is the middle.
double clamp_to_band(double v);
// The device's orientation value for quarter turns (only the low two bits count).
uint32_t orientation_value(uint32_t quarter_turns);
// The orientation message to the device's workspace port.
std::array<uint8_t, 112> orientation_message(uint32_t port, uint32_t value);
// This process's environment with DEVELOPER_DIR set to `developer_dir`.
std::vector<std::string> launch_environment(char** environment, const std::string& developer_dir);

class Input : public std::enable_shared_from_this<Input> {
public:
    // None when the device's HID client or the mouse message function cannot be had.
    static std::shared_ptr<Input> create(std::shared_ptr<SerialQueue> queue,
                                         std::shared_ptr<Device> device, std::string udid,
                                         std::string developer_dir,
                                         std::shared_ptr<Services> services);

    bool keyboard_supported() const { return keyboard_supported_; }

    // Queued: they return at once and run on the queue in call order.
    void touch(int32_t phase, double x, double y, uint32_t edge);
    void scroll(int32_t phase, double x, double y, double dx, double dy);
    // Queued only when the device takes keys.
    void key(uint32_t usage, bool down);
    void press(int32_t code);
    // On the caller's thread; true when the message was sent.
    bool orient(uint32_t quarter_turns);

    // The scroll finger, for tests (read on the queue).
    bool dragging() const { return dragging_; }
    Point finger() const { return finger_; }
    Point anchor() const { return anchor_; }

private:
    Input(std::shared_ptr<SerialQueue> queue, std::shared_ptr<Device> device, std::string udid,
          std::string developer_dir, std::shared_ptr<Services> services)
        : queue_(std::move(queue)),
          device_(std::move(device)),
          udid_(std::move(udid)),
          developer_dir_(std::move(developer_dir)),
          services_(std::move(services)) {}

    // The work on the queue.
    void send(HidMessage message);
    void mouse(Point p, int32_t event_type, uint32_t edge);
    void run_touch(int32_t phase, double x, double y, uint32_t edge);
    void run_scroll(int32_t phase, double x, double y, double dx, double dy);
    void run_press(int32_t code);
    void lift();
    void put_down(Point p);
    void move_finger(double dx, double dy);

    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<Device> device_;
    std::string udid_;
    std::string developer_dir_;
    std::shared_ptr<Services> services_;
    std::shared_ptr<HidClient> client_;
    MessageFunctions functions_;
    bool keyboard_supported_{false};
    bool dragging_{false};
    Point finger_;
    Point anchor_;
    std::shared_ptr<Scheduled> wheel_end_;
};

}  // namespace zephrin::sim_bridge
