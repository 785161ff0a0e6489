#pragma once

// ChoicePicker: the small floating chooser beside the chat composer (model and harness) and in the
// commit-message UI. From top to bottom: an optional title, an optional row of tabs, the
// searchable choice list, and optional setting rows that each open a list of options beside the
// picker like a submenu. Its owner fills it (title, tabs, settings, the list) and reacts to its
// events; the picker never changes the tabs or settings itself.
//
//   auto picker = app.new_entity<ChoicePicker>(ChoicePicker(180, choice_list(list_state)));
//   picker.update(app, [&](ChoicePicker& p, auto&) { p.tabs = {{std::move(tabs), 1}}; });
//   subscribe to ChoicePickerEvent (TabSelected, OptionChosen) and gui::DismissEvent.
//
// The picker is laid out at 0.9 of the window's rem size; every length below is in that unit.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "components/list/list.h"
#include "components/menu/aim.h"
#include "components/ui/segmented.h"
#include "gui/app/app.h"
#include "gui/element/element.h"
#include "gui/input/focus_handle.h"

namespace zephrin::chat::picker {

struct PickerTab {
    // Empty: an icon-only tab.
    std::string label;
    std::optional<std::string> tooltip;
    std::string icon;
    bool enabled{true};
};

struct PickerOption {
    std::string label;
    std::string value;
    std::optional<uint32_t> color;
    std::optional<std::string> icon;
    bool selected{false};
};

struct PickerSetting {
    std::string label;
    std::vector<PickerOption> options;
    std::optional<uint32_t> color;
    std::string icon;
    // The owner's tag, returned with every choice; options of kind 2 are never tinted.
    uint8_t kind{0};
};

struct TabSelected {
    size_t index{0};
};
struct OptionChosen {
    uint8_t kind{0};
    std::string value;
};
using ChoicePickerEvent = std::variant<TabSelected, OptionChosen>;

// The choice list's height: fixed (with tabs, so that switching tabs never resizes the picker)
// or as tall as its content up to a maximum.
struct ChoiceListHeight {
    bool fixed{false};
    float px{0};
};
using ChoiceListRender = std::function<gui::AnyElement(ChoiceListHeight, gui::Window&, gui::App&)>;

// The searchable list over a list state, as the picker shows it.
template <typename D>
ChoiceListRender choice_list(gui::Entity<components::list::ListState<D>> state) {
    return [state](ChoiceListHeight height, gui::Window&, gui::App&) -> gui::AnyElement {
        auto list = components::list::List<D>(state).search_placeholder("Search");
        if (height.fixed)
            return std::move(list).h(gui::px(height.px));
        return std::move(list).max_h(gui::px(height.px));
    };
}

class ChoicePicker {
public:
    ChoicePicker(float width, ChoiceListRender list, gui::FocusHandle focus)
        : focus(std::move(focus)), list(std::move(list)), width(width) {}

    gui::FocusHandle focus;
    // The setting whose option list is open.
    std::optional<size_t> open;
    std::optional<std::string> title;
    std::vector<PickerSetting> settings;
    std::optional<std::pair<std::vector<PickerTab>, size_t>> tabs;
    // The submenu aim of the setting rows.
    components::menu::MenuAim aim;
    ChoiceListRender list;
    ui::Segmented segmented;
    std::shared_ptr<gui::Bounds<>> picker_bounds{std::make_shared<gui::Bounds<>>()};
    std::shared_ptr<std::optional<gui::Bounds<>>> open_list_bounds{
        std::make_shared<std::optional<gui::Bounds<>>>()};
    // Design width in pixels at a 16 px rem.
    float width{180};

    const gui::FocusHandle& focus_handle() const { return focus; }
    gui::AnyElement render(gui::Window& window, gui::Context<ChoicePicker>& cx);
};

// The rem size the picker is laid out at: 0.9 of the window's.
float picker_rem(float window_rem);

// The picker's element (laid out at `picker_rem`).
gui::AnyElement picker_with_tabs(ChoicePicker& picker, gui::Window& window,
                                 gui::Context<ChoicePicker>& cx);

// The panel width: the design width at rem r, never wider than the window less 16 px, never
// negative.
float picker_panel_width(float design_width, float r, float viewport_width);
// The choice list's height for `settings` setting rows (see ChoiceListHeight).
ChoiceListHeight picker_list_height(bool with_tabs, size_t settings, float r,
                                    float viewport_height);

// Where an option list opens, horizontally, relative to the picker (x, width P): its corner and
// offset from the picker's left edge.
struct OptionListPlacement {
    gui::AnchorCorner corner{gui::AnchorCorner::BottomLeft};
    float offset{0};
};
float option_list_width(float r, float viewport_width);
OptionListPlacement option_list_placement(float picker_x, float picker_width, float list_width,
                                          float r, float viewport_width);

// The backgrounds of an option tinted with its colour: normal, hover, pressed (0xRRGGBB).
struct TintedOption {
    uint32_t background;
    uint32_t hover;
    uint32_t pressed;
};
TintedOption tinted_option(uint32_t color);

gui::AnyElement render_picker_setting(std::optional<size_t> open, const PickerSetting& setting,
                                      size_t index, float r, gui::Context<ChoicePicker>& cx);
gui::AnyElement render_setting_option(uint8_t kind, const PickerOption& option, size_t index,
                                      float r, gui::Window& window, gui::Context<ChoicePicker>& cx);

}  // namespace zephrin::chat::picker
