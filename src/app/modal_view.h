#pragma once

// The overlays of the window's modal slot: the terms prompt and the close confirmation, each over
// the shared modal backdrop. Their buttons report through the callbacks only.

#include <cstdint>
#include <functional>

#include "app/modal.h"
#include "gui/element/element.h"

namespace gui {
class App;
class Window;
}  // namespace gui

namespace zephrin::app {

using ModalSend = std::function<void(ModalAction action, uint8_t argument)>;

gui::AnyElement render_terms(gui::Window& window, gui::App& app, ModalSend send,
                             std::function<void()> quit);

gui::AnyElement render_close_confirmation(const workbench::CloseConfirmation& confirmation,
                                          bool wide, gui::Window& window, gui::App& app,
                                          ModalSend send);

}  // namespace zephrin::app
