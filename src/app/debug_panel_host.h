#pragma once

// DebugPanelHost: the developer tools panel at the window's side while the setting shows it. It
// makes the panel's state when the panel opens (with a sampler reading the frames presented and
// the scenes built once a second) and drops it when the panel closes. It takes the window's
// services.

#include <memory>
#include <optional>

namespace gui {
class AnyElement;
class Window;
}  // namespace gui

namespace zephrin::debug_panel {
struct PanelState;
}

namespace zephrin::app {

class WindowServices;

class DebugPanelHost {
public:
    DebugPanelHost();
    ~DebugPanelHost();
    DebugPanelHost(DebugPanelHost&&) noexcept;
    DebugPanelHost& operator=(DebugPanelHost&&) noexcept;

    void install(WindowServices& window);
    // Opens or drops the panel as the setting says; its width when open, else 0.
    float follow(gui::Window& window);
    // The panel, `height` tall; none while it is closed.
    std::optional<gui::AnyElement> render(float height, gui::Window& window);

private:
    WindowServices* window_{nullptr};
    std::unique_ptr<debug_panel::PanelState> state_;
};

}  // namespace zephrin::app
