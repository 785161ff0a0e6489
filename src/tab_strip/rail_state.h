#pragma once

// The rail's state between frames, and the arithmetic of its animations: the live order of a
// dragged workspace tile with the column's auto-scroll and the tiles' settle motion, the alerts
// bell's reveal, badge and ring, and what the floating label next to a collapsed rail names.
// Everything here is computed from instants handed in, so a test steps it with a fake clock.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "gui/core/geometry.h"
#include "gui/executor/dispatcher.h"

namespace zephrin::tab_strip {

// A 0.45 s smoothstep fade toward on (1) or off (0), from wherever it stood when retargeted.
struct Fade {
    gui::TimePoint start{};
    float from{0};
    bool target{false};
    float value(gui::TimePoint now) const;
    bool moving(gui::TimePoint now) const { return value(now) != (target ? 1.f : 0.f); }
    // Whether the target changed.
    bool retarget(bool to, gui::TimePoint now);
};

// The distance from one rail item's top to the next, and a tile's side, in rem.
inline constexpr float kRailPitchRem = 2.375f;
inline constexpr float kRailTileRem = 2.f;

// A tile sliding to its slot: 180 ms, fifth-power ease-out, in the tile group's coordinates.
struct TileMotion {
    gui::Bounds<> from;
    gui::Bounds<> to;
    std::optional<gui::TimePoint> start;
    bool finished(gui::TimePoint now) const;
    // Heads for `target` from where the tile is drawn at `now` (a new record starts there), and
    // gives where it is drawn.
    gui::Bounds<> follow(gui::Bounds<> target, gui::TimePoint now);
};

// A workspace tile being dragged, and after the drop until its tiles have settled.
struct RailDrag {
    // The live order of workspace ids.
    std::vector<uint32_t> order;
    gui::Point<> pointer;
    // The pointer's offset inside the grabbed tile.
    gui::Point<> grab_offset;
    gui::Size<> tile_size;
    uint32_t dragged{0};
    // The drop has been turned into the dragged tile's motion.
    bool settled{false};
    gui::TimePoint last_tick{};
};

// One auto-scroll step of the tile column while a tile is dragged with the pointer at
// `pointer_y`: within 1.5 rem of the viewport's top or bottom edge the column scrolls toward that
// edge, up to 15 rem a second at the edge itself. `offset_y` is the scroll offset (0 or negative);
// the result stays within [−max_offset, 0]. `dt` is capped at 50 ms.
float rail_autoscroll(float offset_y, float max_offset, float pointer_y, float viewport_top,
                      float viewport_bottom, float dt_seconds, float rem);

// The slot under the pointer (`pointer_y` less the group's top, in rows of `pitch`), clamped to
// the tiles; moves the dragged id there in the live order. Whether the order changed.
bool rail_drag_reorder(RailDrag& drag, float pointer_y, float group_top, float pitch);

// The workspace the dragged one goes before when dropped: the id after it in the live order, none
// when it is last.
std::optional<uint32_t> rail_drop_before(const RailDrag& drag);

// What the floating label beside a collapsed rail names.
enum class RailLabel : uint8_t { Home = 0, Workspace = 1, Update = 2, None = 3 };
struct RailHover {
    RailLabel label{RailLabel::None};
    uint32_t workspace{0};
    friend bool operator==(const RailHover&, const RailHover&) = default;
};

// The alerts bell: its badge of unread alerts and the ring of a new one.
struct AlertsBadge {
    std::optional<uint64_t> last_key;
    gui::TimePoint badge_start{};
    float badge_from{0};
    bool badge_hidden{true};
    std::optional<gui::TimePoint> ring_start;
    // The count shown, kept while the badge fades out.
    uint64_t shown_count{0};

    // Takes this frame's newest alert and unread count.
    void update(std::optional<uint64_t> latest, uint64_t count, gui::TimePoint now);
    // The badge's eased presence, 0 to 1.
    float badge(gui::TimePoint now) const;
    // The ring's scale (1 at rest) and the bell's wiggle in radians (0 at rest), over 0.7 s.
    float ring_scale(gui::TimePoint now) const;
    float wiggle(gui::TimePoint now) const;
    bool moving(gui::TimePoint now) const;
};

// The alerts panel as the pointer opens it from the bell and closes it by wandering off.
struct AlertsHover {
    // Opened by a click: pointer moves never close it.
    bool pinned_open{false};
    // The pointer is over the panel, the bell or the gap between them.
    bool pointer_over{false};
    // The pointer left the bell since the panel last closed by itself, so resting there opens it.
    bool rearmed{true};
};
enum class AlertsHoverStep : uint8_t {
    None,
    // Over the panel, the bell or the gap: a pending close is dropped.
    Keep,
    // Onto a workspace tile: the panel goes at once.
    CloseNow,
    // Elsewhere: the panel goes after 50 ms unless the pointer comes back.
    CloseSoon,
};
inline constexpr gui::Duration kAlertsCloseDelay = std::chrono::milliseconds(50);

// A pointer move anywhere in the window, at `p`; `over_tiles` when it lies on the visible
// workspace tiles.
AlertsHoverStep alerts_pointer_moved(AlertsHover& hover, gui::Point<> p,
                                     const std::optional<gui::Bounds<>>& bell,
                                     const std::optional<gui::Bounds<>>& panel, bool panel_open,
                                     bool over_tiles);
// Whether resting on the bell opens the panel: none open, re-armed, no menu shown, nothing dragged.
bool alerts_hover_opens(const AlertsHover& hover, bool panel_open, bool menu_shown, bool dragging);

}  // namespace zephrin::tab_strip
