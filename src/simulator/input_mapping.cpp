/*
 * Translates mouse, scroll and key events of a simulator pane into touches, scrolls and key usages
 * for an input sink. Positions become fractions of the shown screen and are then turned into the
 * device's own orientation. A press stores its layout in touch_, and moves and releases are mapped
 * with that copy until the touch ends, so a layout change during a drag does not shift the finger.
 * Trackpad scrolling keeps a separate flag, and key presses keep no state.
 */
#include "simulator/input_mapping.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <utility>

namespace zephrin::simulator {
namespace {

constexpr std::string_view kDigits = "1234567890";
// Matches kDigits position by position: '2' and '@' both have index 1 and give usage 31, the
// latter with shift. The zero stands last, at 39.
constexpr std::string_view kShiftedDigits = "!@#$%^&*()";
constexpr std::string_view kPunctuation = "-=[]\\;'`,./";
constexpr std::string_view kShiftedPunctuation = "_+{}|:\"~<>?";
// Indexed by position in either punctuation string, so all three have to keep the same length and
// order.
constexpr std::array<uint32_t, 11> kPunctuationUsages = {0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x33,
                                                         0x34, 0x35, 0x36, 0x37, 0x38};
constexpr std::array<std::pair<std::string_view, uint32_t>, 14> kNamedKeys = {{
    {"enter", 0x28},
    {"escape", 0x29},
    {"backspace", 0x2A},
    {"tab", 0x2B},
    {"space", 0x2C},
    {"delete", 0x4C},
    {"home", 0x4A},
    {"pageup", 0x4B},
    {"end", 0x4D},
    {"pagedown", 0x4E},
    {"right", 0x4F},
    {"left", 0x50},
    {"down", 0x51},
    {"up", 0x52},
}};
// The device edge at the bottom of the shown screen, by quarter turns.
constexpr std::array<TouchEdge, 4> kBottomEdge = {TouchEdge::Bottom, TouchEdge::Right,
                                                  TouchEdge::Top, TouchEdge::Left};

double clamp01(double v) {
    return v <= 0 ? 0 : v > 1 ? 1 : v;
}

}  // namespace

// Divides by the display size without testing layout.valid; the callers here have tested it, or
// use a layout stored after that test.
DevicePoint map_position(Vec2 p, const ScreenLayout& layout, Clamp clamp) {
    double u = static_cast<double>((p.x - layout.display_origin.x) / layout.display_size.x);
    double v = static_cast<double>((p.y - layout.display_origin.y) / layout.display_size.y);
    if (clamp == Clamp::Yes) {
        u = clamp01(u);
        v = clamp01(v);
    }
    // The mask wraps the turns, so 5 acts as 1. With one turn the shown bottom centre (0.5, 1)
    // becomes (1, 0.5), the middle of the device's right edge, in agreement with kBottomEdge[1].
    switch (layout.quarter_turns & 3) {
        case 0:
            return {u, v};
        case 1:
            return {v, 1 - u};
        case 2:
            return {1 - u, 1 - v};
        default:
            return {1 - v, u};
    }
}

// Single characters are tried first, then the named keys, then f1 to f12. The shift flag says that
// the character itself needs shift: 'c' gives 6 without it, 'C' gives 6 with it.
std::optional<KeyUsage> key_usage(std::string_view key) {
    if (key.size() == 1) {
        const char c = key[0];
        if (c >= 'a' && c <= 'z')
            return KeyUsage{4u + static_cast<uint32_t>(c - 'a'), false};
        if (c >= 'A' && c <= 'Z')
            return KeyUsage{4u + static_cast<uint32_t>(c - 'A'), true};
        if (auto i = kDigits.find(c); i != std::string_view::npos)
            return KeyUsage{30u + static_cast<uint32_t>(i), false};
        if (auto i = kShiftedDigits.find(c); i != std::string_view::npos)
            return KeyUsage{30u + static_cast<uint32_t>(i), true};
        if (auto i = kPunctuation.find(c); i != std::string_view::npos)
            return KeyUsage{kPunctuationUsages[i], false};
        if (auto i = kShiftedPunctuation.find(c); i != std::string_view::npos)
            return KeyUsage{kPunctuationUsages[i], true};
        return std::nullopt;
    }
    for (const auto& [name, usage] : kNamedKeys)
        if (name == key)
            return KeyUsage{usage, false};
    // A lone "f" was already handled as a letter. The whole rest has to be a number, so "f1x" and
    // "f13" give nothing, while "f12" gives 69.
    if (key.size() >= 2 && key[0] == 'f') {
        unsigned n = 0;
        auto [ptr, ec] = std::from_chars(key.data() + 1, key.data() + key.size(), n);
        if (ec == std::errc() && ptr == key.data() + key.size() && n >= 1 && n <= 12)
            return KeyUsage{57u + n, false};
    }
    return std::nullopt;
}

void InputMapper::mouse_down(Vec2 p, const ScreenLayout& layout, InputSink* sink) {
    if (!layout.valid)
        return;
    const Vec2 o = layout.display_origin, s = layout.display_size;
    // Both borders count as inside. A press that passes lies within 0 to 1, so it needs no
    // clamping.
    if (p.x < o.x || p.y < o.y || p.x > o.x + s.x || p.y > o.y + s.y)
        return;
    const DevicePoint at = map_position(p, layout, Clamp::No);
    // Measured on the shown screen before turning, so the edge follows what the user sees as the
    // bottom. A press at 190 of 200 gives 0.95 and counts as an edge touch.
    const double v = static_cast<double>((p.y - o.y) / s.y);
    const TouchEdge edge = v >= 0.93 ? kBottomEdge[layout.quarter_turns & 3] : TouchEdge::None;
    if (sink)
        sink->touch(TouchPhase::Began, at.x, at.y, edge);
    // Stored even without a sink, so later moves and the release still belong to this press.
    touch_ = layout;
}

// Requires touch_ to be set, which both callers check. The position is clamped because the pointer
// may have left the screen.
void InputMapper::end_touch(Vec2 p, InputSink* sink) {
    const ScreenLayout layout = *touch_;
    touch_.reset();
    const DevicePoint at = map_position(p, layout, Clamp::Yes);
    if (sink)
        sink->touch(TouchPhase::Ended, at.x, at.y, TouchEdge::None);
}

void InputMapper::mouse_move(Vec2 p, bool left_pressed, InputSink* sink) {
    if (!touch_)
        return;
    if (!left_pressed) {
        // The button came up where no release reached the view: the finger lifts here.
        end_touch(p, sink);
        return;
    }
    // Outside the screen the finger stays at the nearest border and the drag goes on.
    const DevicePoint at = map_position(p, *touch_, Clamp::Yes);
    if (sink)
        sink->touch(TouchPhase::Moved, at.x, at.y, TouchEdge::None);
}

// Ends a touch when no pointer position is at hand.
void InputMapper::release_touch(InputSink* sink) {
    if (!touch_)
        return;
    const ScreenLayout layout = *touch_;
    touch_.reset();
    // The centre of the screen as the press saw it, turned like every other position.
    const Vec2 centre{layout.display_origin.x + layout.display_size.x * 0.5f,
                      layout.display_origin.y + layout.display_size.y * 0.5f};
    const DevicePoint at = map_position(centre, layout, Clamp::Yes);
    if (sink)
        sink->touch(TouchPhase::Ended, at.x, at.y, TouchEdge::None);
}

void InputMapper::mouse_up(Vec2 p, InputSink* sink) {
    // Does nothing if the touch has already ended, for example in mouse_move, so the finger is not
    // lifted twice.
    if (touch_)
        end_touch(p, sink);
}

// Returns true whenever the layout is valid, even if nothing was sent.
bool InputMapper::scroll(Vec2 p, const ScreenLayout& layout, Vec2 delta, bool lines,
                         TrackpadPhase phase, InputSink* sink) {
    if (!layout.valid)
        return false;
    const DevicePoint at = map_position(p, layout, Clamp::Yes);
    // A wheel line counts as 50 units: two lines on a screen 200 high give 2 * 50 / 200 = 0.5 of
    // its height.
    const float scale = lines ? 50.0f : 1.0f;
    const double ndx = static_cast<double>(delta.x * scale) / layout.display_size.x;
    const double ndy = static_cast<double>(delta.y * scale) / layout.display_size.y;
    double dx = ndx, dy = ndy;
    // The same turns as in map_position, but without the "1 -" offsets, because these are
    // distances and not positions.
    switch (layout.quarter_turns & 3) {
        case 1:
            dx = ndy;
            dy = -ndx;
            break;
        case 2:
            dx = -ndx;
            dy = -ndy;
            break;
        case 3:
            dx = -ndy;
            dy = ndx;
            break;
        default:
            break;
    }
    // Wheel steps ignore the phase and leave scrolling_ alone.
    if (lines) {
        if (sink)
            sink->scroll(ScrollPhase::Wheel, dx, dy, at.x, at.y);
        return true;
    }
    switch (phase) {
        case TrackpadPhase::Started:
            scrolling_ = true;
            break;
        case TrackpadPhase::Moved:
        case TrackpadPhase::None:
            // Movement counts only between Started and Ended, so later stray deltas are dropped.
            // Started itself sends nothing.
            if (scrolling_ && (delta.x != 0 || delta.y != 0) && sink)
                sink->scroll(ScrollPhase::Moved, dx, dy, at.x, at.y);
            break;
        case TrackpadPhase::Ended:
            if (scrolling_) {
                scrolling_ = false;
                if (sink)
                    sink->scroll(ScrollPhase::Ended, 0, 0, at.x, at.y);
            }
            break;
    }
    return true;
}

// Sends both the press and the release. False means that no key was sent.
bool InputMapper::key_down(std::string_view key, KeyModifiers modifiers, bool keyboard_capable,
                           InputSink* sink) {
    if (!sink || !keyboard_capable || key.empty())
        return false;
    auto usage = key_usage(key);
    if (!usage)
        return false;
    // Room for four modifiers and the key.
    std::array<uint32_t, 5> press{};
    size_t n = 0;
    if (modifiers.control)
        press[n++] = 0xE0;
    // Held or implied, shift is pressed once: "A" gives 225 and 4 down, then 4 and 225 up.
    if (modifiers.shift || usage->shift)
        press[n++] = 0xE1;
    if (modifiers.alt)
        press[n++] = 0xE2;
    if (modifiers.command)
        press[n++] = 0xE3;
    press[n++] = usage->usage;
    for (size_t i = 0; i < n; ++i)
        sink->key(press[i], true);
    // Released in reverse, so the modifiers are still down when the key comes up.
    for (size_t i = n; i-- > 0;)
        sink->key(press[i], false);
    return true;
}

}  // namespace zephrin::simulator
