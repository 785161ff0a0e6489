#pragma once

// The overlays of the window's modal slot: the terms prompt, the close confirmation and its save
// dialog, the intro cards, the palette and the chat history, each over the shared modal backdrop.
// Their buttons report through the callbacks only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/modal.h"
#include "gui/app/entity.h"
#include "gui/element/element.h"
#include "workbench/chip.h"

namespace gui {
class App;
class Window;
}  // namespace gui

namespace zephrin::save_dialog {
class SaveDialog;
}

namespace zephrin::app {

using ModalSend = std::function<void(ModalAction action, uint8_t argument)>;

gui::AnyElement render_terms(gui::Window& window, gui::App& app, ModalSend send,
                             std::function<void()> quit);

// The save dialog of a close confirmation, over the backdrop.
gui::AnyElement render_save_dialog(const gui::Entity<save_dialog::SaveDialog>& dialog,
                                   gui::Window& window);

// The intro cards at `page` (0 to 4), scaled to fit the window; their buttons send the next page
// or the finish.
gui::AnyElement render_onboarding(uint8_t page, gui::Window& window, gui::App& app, ModalSend send);

// A view of its own (the chat history's picker) centred over the backdrop; a press on the
// backdrop dismisses it.
gui::AnyElement render_hosted(gui::AnyElement view, const char* id, gui::Window& window,
                              std::function<void(gui::Window&, gui::App&)> dismiss);

// One line of the palette: its label, a hint at its end (a key, a folder), whether it is the
// current choice, and what picking it does.
struct PaletteRow {
    std::string id;
    std::string label;
    std::string hint;
    bool current{false};
    std::function<void(gui::Window&, gui::App&)> pick;
};
// The palette's panel: its title over its rows; a press on the backdrop dismisses it.
gui::AnyElement render_palette(std::string title, std::vector<PaletteRow> rows, gui::Window& window,
                               gui::App& app, std::function<void(gui::Window&, gui::App&)> dismiss);

// The palette's panel hosting a view of its own (the workspace switcher) under its title, and
// under the view the palette's inline error text when it has one.
gui::AnyElement render_palette_view(std::string title, gui::AnyElement view, gui::Window& window,
                                    std::function<void(gui::Window&, gui::App&)> dismiss,
                                    const std::optional<std::string>& error = std::nullopt);

// The palette showing the workspace dialog: wider than its list, from the top of the window, at
// most 520·s high; the dialog shows the palette's inline error text under its folder field.
gui::AnyElement render_palette_dialog(gui::AnyElement dialog, gui::Window& window,
                                      std::function<void(gui::Window&, gui::App&)> dismiss);

// What the confirmation's header shows before its title: the save icon when unsaved changes are
// at stake, or the mark of the workspace being closed.
struct CloseMark {
    bool save{false};
    std::optional<workbench::Chip> workspace;
};

// `unsaved`: a document in the target's scope has unsaved changes (the wider panel).
gui::AnyElement render_close_confirmation(const workbench::CloseConfirmation& confirmation,
                                          bool unsaved, const CloseMark& mark, gui::Window& window,
                                          gui::App& app, ModalSend send);

}  // namespace zephrin::app
