#include "app/pane_group_host.h"

#include "gui/element/div.h"

namespace zephrin::app {

gui::AnyElement PaneGroupHost::render(gui::Window& window, gui::Context<PaneGroupHost>& cx) {
    if (read_owner)
        read_owner(cx.app());
    if (!build)
        return gui::div();
    ++builds;
    return build(window);
}

}  // namespace zephrin::app
