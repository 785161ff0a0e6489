/*
 * Shows a one-line text input as a palette row with a folder icon and turns the input's events
 * into the prompt's own. create() makes the input before subscribing to it, because the
 * subscription needs that entity. The text stays in the input alone: Edited carries none, and
 * Confirmed takes a copy when Enter is pressed.
 */
#include "app/folder_prompt.h"

#include "components/icon.h"
#include "components/input/input.h"
#include "components/ui/builders.h"
#include "gui/element/div.h"
#include "gui/window/window.h"

namespace zephrin::app {

namespace {

constexpr const char* kFolderPlaceholder = "Folder path…";
const gui::Hsla kMuted = gui::rgb(0x9E9E9E);

}  // namespace

gui::Entity<FolderPrompt> FolderPrompt::create(gui::Window& window, gui::App& app) {
    return app.new_entity<FolderPrompt>([&](gui::Context<FolderPrompt>& cx) {
        FolderPrompt prompt;
        prompt.input_ = app.new_entity<components::InputState>(
            [&](gui::Context<components::InputState>& icx) {
                return components::InputState(window, icx).placeholder(kFolderPlaceholder);
            });
        // The callback works on the prompt it is handed as `p`, not on the local `prompt`, which
        // is gone once this function returns.
        prompt.subscriptions_.push_back(cx.template subscribe<components::InputEvent>(
            prompt.input_, [](FolderPrompt& p, const gui::Entity<components::InputState>&,
                              const components::InputEvent& e, gui::Context<FolderPrompt>& pcx) {
                // Event kinds other than these two are dropped.
                if (std::holds_alternative<components::InputEvent::Change>(e.kind))
                    pcx.emit(Edited{});
                else if (std::holds_alternative<components::InputEvent::PressEnter>(e.kind))
                    pcx.emit(Confirmed{pcx.app().read(p.input_).text_string()});
            }));
        return prompt;
    });
}

void FolderPrompt::focus(gui::Window& window, gui::App& app) {
    input_.update(app, [&](components::InputState& i, gui::Context<components::InputState>& c) {
        i.focus(window, c);
    });
}

gui::AnyElement FolderPrompt::render(gui::Window&, gui::Context<FolderPrompt>&) {
    // The icon keeps its size while the input takes the remaining width. The zero minimum width
    // lets the input shrink below its content, so a long path does not widen the row.
    return gui::div()
        .id("palette-folder")
        .flex_row()
        .items_center()
        .gap(gui::rems(0.5f))
        .h(gui::rems(3))
        .p_x(gui::rems(1))
        .font_family("Geist")
        .text_size(gui::abs_rems(0.875f))
        .child(gui::div().flex_none().text_color(kMuted).child(ui::icon("icons/folder-fill.svg", 16)))
        .child(gui::div().flex_1().min_w(gui::px(0)).child(
            components::Input(input_).appearance(false).bordered(false)));
}

}  // namespace zephrin::app
