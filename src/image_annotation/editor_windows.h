#pragma once

// The window an editor was opened over, found again by its id: deferred work and menus keep the
// id rather than the window, which may have closed by the time they run.

#include <cstdint>

namespace gui {
class App;
class Window;
}  // namespace gui

namespace zephrin::image_annotation {

gui::Window* window_by_id(gui::App& app, uint64_t id);

}  // namespace zephrin::image_annotation
