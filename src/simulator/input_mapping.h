#pragma once

// The pane's pointer, wheel and keyboard as the device's input: a left-button drag on the shown
// screen is one finger, scrolling is a scroll gesture, keys are USB HID keyboard usages with their
// modifiers. Positions become the device's own unrotated screen coordinates, 0..1. The calls go
// to an `InputSink` (the native bridge, or a recorder in tests).

#include <cstdint>
#include <optional>
#include <string_view>

#include "simulator/screen_layout.h"

namespace zephrin::simulator {

enum class TouchPhase : uint8_t { Began = 0, Moved = 1, Ended = 2 };
enum class TouchEdge : uint8_t { None = 0, Left = 1, Top = 2, Bottom = 3, Right = 4 };
enum class ScrollPhase : uint8_t { Moved = 0, Ended = 1, Wheel = 2 };
enum class TrackpadPhase : uint8_t { None, Started, Moved, Ended };

struct InputSink {
    virtual ~InputSink() = default;
    virtual void touch(TouchPhase phase, double x, double y, TouchEdge edge) = 0;
    virtual void scroll(ScrollPhase phase, double dx, double dy, double x, double y) = 0;
    virtual void key(uint32_t usage, bool down) = 0;
};

struct DevicePoint {
    double x{0};
    double y{0};
    friend bool operator==(const DevicePoint&, const DevicePoint&) = default;
};

enum class Clamp : uint8_t { No, Yes };
DevicePoint map_position(Vec2 p, const ScreenLayout& layout, Clamp clamp);

struct KeyUsage {
    uint32_t usage{0};
    bool shift{false};
    friend bool operator==(const KeyUsage&, const KeyUsage&) = default;
};
// The usage of a key name as the framework reports it, or nothing when the device has none.
std::optional<KeyUsage> key_usage(std::string_view key);

struct KeyModifiers {
    bool control{false};
    bool shift{false};
    bool alt{false};
    bool command{false};
};

// The gesture state of one view: the layout a touch began with, and a trackpad scroll in
// progress. `sink` may be null (no native handle): the state still follows the input.
class InputMapper {
public:
    // A left press; a touch begins when it lands on the shown screen.
    void mouse_down(Vec2 p, const ScreenLayout& layout, InputSink* sink);
    void mouse_move(Vec2 p, bool left_pressed, InputSink* sink);
    void mouse_up(Vec2 p, InputSink* sink);
    // Returns whether the event was consumed. `lines` deltas are 50 px a line.
    bool scroll(Vec2 p, const ScreenLayout& layout, Vec2 delta, bool lines, TrackpadPhase phase,
                InputSink* sink);
    // Returns whether the key went to the device.
    bool key_down(std::string_view key, KeyModifiers modifiers, bool keyboard_capable,
                  InputSink* sink);

    // The pane closes with a touch still held: the finger lifts at the screen's centre.
    void release_touch(InputSink* sink);

    bool touching() const { return touch_.has_value(); }
    bool scrolling() const { return scrolling_; }

private:
    void end_touch(Vec2 p, InputSink* sink);

    std::optional<ScreenLayout> touch_;
    bool scrolling_{false};
};

}  // namespace zephrin::simulator
