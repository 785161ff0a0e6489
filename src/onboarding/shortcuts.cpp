/*
 * Shows the commands of a fixed list together with the keys that the live keymap binds to them.
 * shortcut_entries supplies titles and actions, shown_shortcuts looks up each label and drops
 * entries without one, and Shortcuts::render lays the rest out in pairs, with a key cap for each
 * piece of a label. The lookup is repeated on every render, so the page holds no state that a
 * rebinding could leave stale.
 */
#include "onboarding/shortcuts.h"

#include "common/action_keys.h"
#include "common/actions.h"
#include "components/kbd.h"
#include "components/theme/colors.h"
#include "components/theme/roles.h"
#include "gui/element/div.h"
#include "gui/input/keymap.h"
#include "gui/window/window.h"
#include "onboarding/design.h"

namespace zephrin::onboarding::shortcuts {

// Built on the first call and kept for the program's life, so callers may hold the reference. The
// order here is the order on the page, and the two splits differ only in their Side.
const std::vector<ShortcutEntry>& shortcut_entries() {
    static const std::vector<ShortcutEntry> entries = {
        {"Command palette", std::make_shared<OpenPalette>()},
        {"Search files", std::make_shared<SearchFiles>()},
        {"New tab", std::make_shared<NewTab>()},
        {"New workspace", std::make_shared<NewWorkspace>()},
        {"Split right", std::make_shared<SplitPane>(Side::Right)},
        {"Split down", std::make_shared<SplitPane>(Side::Down)},
        {"Close pane", std::make_shared<ClosePane>()},
        {"Reopen closed", std::make_shared<ReopenClosed>()},
        {"Chat history", std::make_shared<OpenHistory>()},
        {"Settings", std::make_shared<OpenSettings>()},
    };
    return entries;
}

std::optional<std::string> shortcut_label(const gui::Keymap& keymap, const gui::Action& action) {
    // The label the shortcuts overlay and every other hint give: one key table, one label.
    return common::action_keys(keymap, action);
}

// A missing keymap gives an empty list, not an error. With nine of the ten commands bound, nine
// entries come back and those after the gap move up.
std::vector<ShownShortcut> shown_shortcuts(const gui::Keymap* keymap) {
    std::vector<ShownShortcut> out;
    if (!keymap)
        return out;
    for (const auto& entry : shortcut_entries())
        if (auto label = shortcut_label(*keymap, *entry.action))
            out.push_back({entry.title, std::move(*label)});
    return out;
}

// The minimum width equals the height, so a narrow letter still gets a square cap, while a word
// such as Shift widens it.
gui::AnyElement shortcut_key_cap(std::string piece) {
    // Fixed colours: they stay while the window background is transparent.
    return gui::div()
        .id("shortcut-key")
        .flex_row()
        .items_center()
        .justify_center()
        .flex_none()
        .whitespace_nowrap()
        .h(gui::rems(1.625f))
        .min_w(gui::rems(1.625f))
        .p_x(gui::rems(0.4375f))
        .rounded(gui::abs_rems(0.375f))
        .bg(components::theme::hsla_from_rgb_hex_opaque(role::surface))
        .text_size(gui::abs_rems(0.8125f))
        .font_weight(gui::FontWeight::Medium)
        .text_color(components::theme::hsla_from_rgb_hex_opaque(role::bright_text))
        .child(std::move(piece));
}

gui::AnyElement Shortcuts::render(gui::Window&, gui::App& app) const {
    auto shown = shown_shortcuts(app.try_global<gui::Keymap>());
    auto grid = gui::div().id("onboarding-shortcuts").flex_col().gap(dp(10));
    // Two columns filled row by row; a lone last entry keeps the column's width.
    for (size_t i = 0; i < shown.size(); i += 2) {
        auto line = gui::div().flex_row().gap(dp(10));
        for (size_t j = i; j < i + 2; ++j) {
            // With nine entries the fifth line has i = 8 and reaches j = 9, where an empty cell
            // takes the second half.
            if (j >= shown.size()) {
                line = std::move(line).child(gui::div().flex_1());
                continue;
            }
            auto keys = gui::div().flex_row().items_center().gap(gui::rems(0.25f));
            // Ctrl+Shift+P becomes three caps: Ctrl, Shift and P.
            for (auto& piece : components::key_cap_pieces(shown[j].label))
                keys = std::move(keys).child(shortcut_key_cap(std::move(piece)));
            // Both cells of a line grow equally, and the zero minimum width lets a long title be
            // cut off instead of pushing the columns apart.
            line = std::move(line).child(
                gui::div()
                    .id(gui::ElementId("shortcut-row", static_cast<int64_t>(j)))
                    .flex_1()
                    .min_w(gui::px(0))
                    .flex_row()
                    .items_center()
                    .h(dp(52))
                    .p_x(dp(16))
                    .gap(dp(12))
                    .rounded(dpa(12))
                    .bg(gui::rgba(role::hover_fill))
                    .child(gui::div()
                               .flex_1()
                               .min_w(gui::px(0))
                               .overflow_hidden()
                               .whitespace_nowrap()
                               .truncate()
                               .text_size(dpa(14))
                               .text_color(gui::rgb(role::bright_text))
                               .child(shown[j].title))
                    .child(std::move(keys)));
        }
        grid = std::move(grid).child(std::move(line));
    }
    return grid;
}

}  // namespace zephrin::onboarding::shortcuts
