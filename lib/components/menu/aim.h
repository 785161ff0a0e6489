#pragma once

// Submenu aim: while a submenu is open, a pointer heading for it (inside the triangle from the
// last pointer position to the submenu's near edge) does not select the rows it crosses at once;
// the crossed row is selected only if, 300 ms after the last such move, the pointer is not inside
// the submenu. Any other move selects the row under the pointer at once.

#include <chrono>
#include <functional>
#include <optional>

#include "gui/app/app.h"
#include "gui/core/geometry.h"
#include "gui/executor/task.h"
#include "gui/window/window.h"

namespace zephrin::components::menu {

inline constexpr gui::Duration kAimDelay = std::chrono::milliseconds(300);

// Whether a move to `pointer` from `last` heads for `submenu`; edges of the triangle count.
bool is_aiming(std::optional<gui::Bounds<>> submenu, std::optional<gui::Point<>> last,
               gui::Point<> pointer);
// Whether `point` lies in `bounds`, its border included.
bool contains_inclusive(gui::Bounds<> bounds, gui::Point<> point);

struct MenuAim {
    // The pending delay; dropping it cancels it.
    std::optional<gui::Task<void>> delay_task;
    // Where the previous pointer move over an item of the host was.
    std::optional<gui::Point<>> last_position;

    void cancel() {
        delay_task.reset();
        last_position.reset();
    }

    // One pointer move over an item of host H, called inside an update of the host, which holds
    // `aim`. `activate` makes the candidate the host's active item.
    template <typename H>
    static void hover(H& host, gui::Context<H>& cx, MenuAim& aim, bool already_active,
                      std::optional<gui::Bounds<>> submenu, gui::Point<> pointer,
                      uint64_t window_id, std::function<void(H&, gui::Context<H>&)> activate) {
        if (already_active) {
            aim.last_position = pointer;
            aim.delay_task.reset();
            return;
        }
        bool aiming = is_aiming(submenu, aim.last_position, pointer);
        aim.last_position = pointer;
        aim.delay_task.reset();
        if (!aiming) {
            activate(host, cx);
            return;
        }
        gui::Bounds<> rect = *submenu;
        aim.delay_task = cx.spawn(
            [rect, window_id, activate](gui::WeakEntity<H> weak, gui::App& app) -> gui::Task<void> {
                co_await gui::timer(kAimDelay);
                settle<H>(weak, app, rect, window_id, activate);
            });
    }

    // The end of the delay: activate the candidate unless the pointer is inside the submenu.
    template <typename H>
    static void settle(const gui::WeakEntity<H>& weak, gui::App& app, gui::Bounds<> submenu,
                       uint64_t window_id,
                       const std::function<void(H&, gui::Context<H>&)>& activate) {
        gui::Window* window = gui::find_window(app, window_id);
        auto host = weak.upgrade();
        if (!window || !host)
            return;
        gui::Point<> pointer = window->mouse_position();
        if (contains_inclusive(submenu, pointer))
            return;
        app.update(*host, [&](H& h, gui::Context<H>& cx) { activate(h, cx); });
    }
};

}  // namespace zephrin::components::menu
