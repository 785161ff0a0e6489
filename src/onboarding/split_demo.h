#pragma once

// The "Split anything" page's demo: a 10 s loop in which the pointer splits a browser pane to the
// right, splits the new chat pane down and closes both new panes again. It uses the real split
// tree for splitting, closing and layout and draws every pane as a mock pane; each frame replays
// the script from the start of the loop, so it never drifts.

#include <cstdint>
#include <vector>

#include "gui/element/element.h"
#include "layout/split_tree.h"

namespace gui {
class App;
class Window;
}  // namespace gui

namespace zephrin::onboarding::split_demo {

inline constexpr double kLoop = 10.0;

struct DemoPaneRect {
    uint32_t pane{0};
    float x{0}, y{0}, width{0}, height{0};
};

struct DemoHeaderReveal {
    uint32_t revealed{0};
    uint32_t pane{0};
    float progress{0};
};

// The header button the pointer is on: 1 split right, 3 split down, 4 close; pressed 0 false,
// 1 true, 2 unset.
struct DemoButtonFocus {
    uint8_t kind{0};
    uint8_t pressed{2};
};

// Everything one frame of the demo shows.
struct SplitFrame {
    layout::Layout layout;
    float pointer_x{0};
    float pointer_y{0};
    DemoHeaderReveal reveal;
    DemoButtonFocus focus;
    bool pointer_pressed() const { return focus.pressed == 1; }
};

// The frame at loop time `t` in a demo area of `width` × `height` px.
SplitFrame split_demo_frame(double t, float width, float height);

// The panes of `layout` laid out in the demo area, in layout order.
std::vector<DemoPaneRect> split_demo_panes(const layout::Layout& layout, float width, float height);

// One laid-out pane with its mock content and header.
gui::AnyElement split_demo_pane(const DemoPaneRect& rect, bool multi,
                                const DemoHeaderReveal& reveal, const DemoButtonFocus& focus,
                                gui::Window& window, gui::App& app);

class SplitDemo {
public:
    SplitDemo(float width, float height) : width_(width), height_(height) {}
    gui::AnyElement render(gui::Window& window, gui::App& app) const;

private:
    float width_;
    float height_;
};

}  // namespace zephrin::onboarding::split_demo
