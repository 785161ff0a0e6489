#pragma once

// The view that draws the active tab's panes inside the window. The window embeds it as a cached
// view, so a frame the window draws for something else (an animation beside the panes, a toast)
// keeps the panes' tree instead of building it again. Its render reads the window's own entity:
// whatever notifies the window, which every change of a pane group does, builds the tree anew.

#include <cstdint>
#include <functional>
#include <optional>

#include "gui/app/app.h"
#include "gui/element/element.h"
#include "layout/split_tree.h"

namespace zephrin::app {

class PaneGroupHost {
public:
    // Set by the window on each frame that shows panes, for that frame only.
    std::function<gui::AnyElement(gui::Window&)> build;
    // Makes the tree depend on the window's notifications.
    std::function<void(gui::App&)> read_owner;
    // How many times the tree was built.
    uint64_t builds{0};

    gui::AnyElement render(gui::Window& window, gui::Context<PaneGroupHost>& cx);
};

// What the kept tree was built for: any difference builds it again.
struct PaneGroupHostKey {
    uint32_t tab{0};
    uint64_t group{0};
    layout::Rect rect;
    float scale{1};
    float rem{16};
    uint32_t accent{0};
    bool pinned{false};
    friend bool operator==(const PaneGroupHostKey&, const PaneGroupHostKey&) = default;
};

}  // namespace zephrin::app
