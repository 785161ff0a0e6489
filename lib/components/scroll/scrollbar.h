#pragma once

// Overlay scrollbars drawn by the component library over a scrolling area. A Scrollbar reads the
// position and extent of its scroll source through ScrollbarHandle, paints a thin thumb (and a
// track) along the right edge and, with both axes, along the bottom, fades out after scrolling
// stops, and lets the user drag the thumb or press the strip to jump. What must outlive a frame
// lives in a ScrollbarState kept under the scrollbar's element id.

#include <memory>
#include <optional>
#include <source_location>
#include <vector>

#include "components/theme/theme.h"
#include "gui/element/element.h"
#include "gui/executor/task.h"

namespace zephrin::components::scroll {

using theme::ScrollbarShow;

// A scroll source as a scrollbar sees it. Offsets are 0 at the start and negative when scrolled.
class ScrollbarHandle {
public:
    virtual ~ScrollbarHandle() = default;
    virtual gui::Point<> offset() const = 0;
    virtual void set_offset(gui::Point<> offset) = 0;
    virtual gui::Size<> content_size() const = 0;
    virtual void drag_started() {}
    virtual void drag_ended() {}
};

enum class ScrollbarAxis : uint8_t { Vertical = 0, Horizontal = 1 };

// The geometry of one shown axis.
struct ScrollbarAxisLayout {
    ScrollbarAxis axis{ScrollbarAxis::Vertical};
    gui::Bounds<> bar_bounds;        // the 16 px strip
    gui::Bounds<> thumb_hit_bounds;  // the thumb's span, the whole strip across
    gui::Bounds<> thumb_bounds;      // what is painted
    float thumb_radius{0};
    float travel_start{0};
    float thumb_length{0};
    float travel_range{0};
    float max_offset{0};
    gui::Hsla track_color;
    gui::Hsla thumb_color;
    uint64_t bar_hitbox{0};
};

inline constexpr float kStripWidth = 16;
inline constexpr float kMinThumbLength = 48;
inline constexpr gui::Duration kVisibleFor = std::chrono::seconds(2);
inline constexpr gui::Duration kFadeEnd = std::chrono::seconds(3);

// The strip and thumb of `axis` over `bounds`, before the state decides colours and thickness.
// `shortening` takes the room of the other strip off a horizontal one.
ScrollbarAxisLayout scrollbar_axis_geometry(ScrollbarAxis axis, gui::Bounds<> bounds,
                                            gui::Size<> content, gui::Point<> offset,
                                            float shortening, float thickness);

// The offset along the axis for a pointer at `pointer` (along the axis) grabbing the thumb
// `grab` px from its start.
float scrollbar_drag_target(const ScrollbarAxisLayout& layout, float pointer, float grab);

// Per-id state of a scrollbar across frames.
struct ScrollbarState {
    gui::TimePoint last_drag_update;
    std::optional<gui::TimePoint> last_activity;
    gui::Point<> last_scroll_offset;
    float grab_offset{0};
    bool fade_scheduled{false};
    std::optional<ScrollbarAxis> hovered_axis;
    std::optional<ScrollbarAxis> hovered_thumb;
    std::optional<ScrollbarAxis> dragged_axis;
    gui::Task<void> fade_task;
};

class Scrollbar final : public gui::Element {
public:
    // A vertical scrollbar over `handle`, with an id from the creating call site.
    explicit Scrollbar(std::shared_ptr<ScrollbarHandle> handle,
                       std::source_location where = std::source_location::current());

    Scrollbar&& id(gui::ElementId id) && {
        id_ = std::move(id);
        return std::move(*this);
    }
    Scrollbar&& both_axes() && {
        both_axes_ = true;
        return std::move(*this);
    }
    Scrollbar&& show(ScrollbarShow mode) && {
        show_ = mode;
        return std::move(*this);
    }
    Scrollbar&& content_size(gui::Size<> size) && {
        content_size_ = size;
        return std::move(*this);
    }

    // gui::Element
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override;
    const std::optional<gui::ElementId>& element_id() const override;
    std::string debug_name() const override { return "scrollbar"; }

private:
    // The id from the call site is made only when asked for: a scrollbar is built each frame, and
    // its callers name it themselves.
    mutable std::optional<gui::ElementId> id_;
    std::source_location where_;
    std::shared_ptr<ScrollbarHandle> handle_;
    std::optional<gui::Size<>> content_size_;
    bool both_axes_{false};
    std::optional<ScrollbarShow> show_;

    // Per frame.
    ScrollbarShow mode_{ScrollbarShow::Scrolling};
    std::shared_ptr<ScrollbarState> state_;
    std::vector<ScrollbarAxisLayout> axes_;
    uint64_t hitbox_{0};
};

}  // namespace zephrin::components::scroll
