// The mock window's tabs: the top tab bar while the sidebar is folded, the tab list beside the
// rail while it opens or is open, with the workspace-name editor in the list's header.

#include <array>

#include "components/theme/roles.h"
#include "gui/element/div.h"
#include "gui/window/window.h"
#include "onboarding/design.h"
#include "onboarding/mock_parts.h"

namespace zephrin::onboarding {
namespace {

// Indexed by tab kind minus one, since kind 0 stands for a file and gets its icon from the title.
// The order is therefore tied to the kind values, and the length to the limit of 7 in
// mock_tab_icon.
constexpr std::array<const char*, 7> MOCK_TAB_ICONS = {
    "icons/terminal-box-fill.svg", "icons/world-2-fill.svg",      "icons/chat-3-fill.svg",
    "icons/file-line.svg",         "icons/terminal-box-line.svg", "icons/world-2-line.svg",
    "icons/chat-3-line.svg",
};

// The zero minimum width is what allows a long title to be cut off; without it a flex item would
// not shrink below its text. Returned as a Div so that name_element can still attach an id.
gui::Div title_box(const std::string& title) {
    return gui::div()
        .flex_1()
        .min_w(gui::px(0))
        .overflow_hidden()
        .whitespace_nowrap()
        .truncate()
        .child(title);
}

// Draws the workspace name in one of three forms chosen by the edit mode: plain title, highlighted
// text, or text followed by a caret. While editing it shows name_editor_text, otherwise
// workspace_name, so the two may differ until the edit is over.
gui::AnyElement name_element(const MockWindowState& state) {
    switch (state.name_edit_mode) {
        case NameEditMode::NotEditing:
            break;
        case NameEditMode::Selected:
            // The highlight sits on an inner box, so it covers the text itself and not the full
            // flexible width of the editor.
            return gui::div()
                .id("demo-name-editor")
                .flex_row()
                .items_center()
                .flex_1()
                .min_w(gui::px(0))
                .child(gui::div().bg(gui::rgb(role::selection)).child(state.name_editor_text));
        case NameEditMode::Typing: {
            auto row = gui::div()
                           .id("demo-name-editor")
                           .flex_row()
                           .items_center()
                           .flex_1()
                           .min_w(gui::px(0));
            // With no text typed yet the text box is left out and the caret stands alone at the
            // start of the row.
            if (!state.name_editor_text.empty())
                row = std::move(row).child(gui::div().child(state.name_editor_text));
            // The caret may not shrink, otherwise a long name could squeeze its width of 1.5 away.
            return std::move(row).child(gui::div()
                                            .id("demo-name-caret")
                                            .w(dp(1.5f))
                                            .h(dp(15))
                                            .flex_none()
                                            .bg(gui::rgb(role::accent)));
        }
    }
    // Reached when nothing is being edited, and also for a mode value outside the enumerators.
    return title_box(state.workspace_name).id("demo-workspace-name");
}

}  // namespace

// Kind 0 has to be handled first, because the table lookup below subtracts one and would wrap
// around for zero.
gui::AnyElement mock_tab_icon(const MockTab& tab, float size) {
    if (tab.kind == 0)
        return file_icon(tab.title, 0, size);
    // Kinds above 7 are clamped to the last icon: kind 1 reads entry 0, kind 7 reads entry 6, and
    // kind 9 also reads entry 6.
    return mock_icon(MOCK_TAB_ICONS[std::min<size_t>(tab.kind, 7) - 1], size);
}

// Everything in the bar is placed absolutely: the sidebar toggle from the left, the tabs at
// computed offsets, and the two buttons from the right edge. Highlights come from the target
// stored in the state, not from a real pointer.
gui::AnyElement render_mock_top_bar(const MockWindowState& state, float radius, gui::Window& window,
                                    gui::App& app) {
    // The toggle sits at 76 and is 26 wide, so it ends at 102, which leaves 6 before the first tab
    // at 108.
    auto bar = gui::div()
                   .id("demo-top-bar")
                   .absolute()
                   .top(dp(0))
                   .left(dp(0))
                   .right(dp(0))
                   .h(dp(32))
                   .rounded(gui::Corners<gui::AbsoluteLength>{dpa(radius), {}, {}, {}})
                   .bg(panel_color())
                   .child(mock_icon_button(
                       "demo-tab-sidebar", "icons/layout-left-fill.svg", 26,
                       state.target == MockTarget::SidebarToggle, window, app,
                       [](gui::Div d) { return std::move(d).absolute().top(dp(3)).left(dp(76)); }));
    // Tabs are spaced 130 apart and are 128 wide, leaving a gap of 2. The third tab, index 2,
    // starts at 108 + 260 = 368.
    for (size_t i = 0; i < state.tabs.size(); ++i) {
        const MockTab& tab = state.tabs[i];
        const bool selected = i == state.selected_tab;
        // Both parts are needed: the target says that a close button is being aimed at, and the
        // index says on which tab.
        const bool hovered = state.target == MockTarget::TabClose && state.target_index == i;
        auto box =
            gui::div()
                .id(gui::ElementId("demo-top-tab", static_cast<int64_t>(i)))
                .absolute()
                .left(dp(108 + 130 * static_cast<float>(i)))
                .top(dp(2))
                .w(dp(128))
                .h(dp(28))
                .flex_row()
                .items_center()
                .pl(dp(10))
                .pr(dp(6))
                .gap(dp(8))
                .rounded(dpa(8))
                .text_size(dpa(12.5f))
                .text_color(gui::rgb(selected || hovered ? role::bright_text : role::muted_text));
        // Selection wins over hovering for the fill, yet a selected tab that is also hovered still
        // gets its close button further down.
        if (selected)
            box = std::move(box).bg(gui::rgba(role::selected_fill));
        else if (hovered)
            box = std::move(box).bg(gui::rgba(role::hover_fill));
        box = std::move(box).child(mock_tab_icon(tab, 14)).child(title_box(tab.title));
        // The close button is added last and so sits at the right end. The title is the flexible
        // item and gives up the room for it.
        if (hovered)
            box = std::move(box).child(
                mock_icon_button(gui::ElementId("demo-close-tab", static_cast<int64_t>(i)),
                                 "icons/close-line.svg", 20, true, window, app));
        bar = std::move(bar).child(std::move(box));
    }
    // The new-tab button stays lit while its menu is open, even when the target has moved on. The
    // tree button lights up as soon as tree_open is above zero, so it is already lit while the
    // panel is partly open.
    return std::move(bar).child(
        gui::div()
            .absolute()
            .top(dp(4))
            .right(dp(6))
            .flex_row()
            .items_center()
            .gap(dp(2))
            .child(mock_icon_button(
                "demo-new-tab", "icons/add-line.svg", 24,
                state.menu == MockMenu::NewTab || state.target == MockTarget::NewTabButton, window,
                app))
            .child(mock_icon_button(
                "demo-file-tree", "icons/layout-right-fill.svg", 24,
                state.tree_open > 0 || state.target == MockTarget::FileTreeToggle, window, app)));
}

// Builds a column of fixed width inside a clipping box whose width follows sidebar_open. The
// column holds the header with the name editor, a search field and one row per tab.
gui::AnyElement render_mock_tab_list(const MockWindowState& state, gui::Window& window,
                                     gui::App& app) {
    // The toggle here answers to the same SidebarToggle target as the one in the top bar, so
    // either is lit when it is drawn.
    auto header =
        gui::div()
            .flex_row()
            .items_center()
            .h(dp(36))
            .pl(dp(9))
            .gap(dp(2))
            .text_size(dpa(13))
            .font_weight(gui::FontWeight::Medium)
            .text_color(gui::rgb(role::bright_text))
            .child(name_element(state))
            .child(gui::div()
                       .id("demo-list-new-tab")
                       .size(dp(28))
                       .flex_none()
                       .flex_row()
                       .items_center()
                       .justify_center()
                       .child(mock_icon("icons/add-line.svg", 16, gui::rgb(role::muted_text))))
            .child(mock_icon_button("demo-list-toggle", "icons/layout-left-fill.svg", 26,
                                    state.target == MockTarget::SidebarToggle, window, app));
    auto search = gui::div()
                      .flex_row()
                      .items_center()
                      .h(dp(30))
                      .mb(dp(6))
                      .p_x(dp(9))
                      .gap(dp(8))
                      .rounded(dpa(8))
                      .bg(gui::rgb(role::raised_surface))
                      .text_size(dpa(13))
                      .text_color(gui::rgb(role::muted_text))
                      .child(mock_icon("icons/search-line.svg", 14))
                      .child(gui::div().whitespace_nowrap().child("Search tabs"));
    auto column = gui::div()
                      .absolute()
                      .top(dp(32))
                      .left(dp(0))
                      .w(dp(172))
                      .flex_col()
                      .p_x(dp(8))
                      .gap(dp(4))
                      .child(std::move(header))
                      .child(std::move(search));
    // Rows are highlighted by selection alone; the close target that the top bar looks at has no
    // effect here.
    for (size_t i = 0; i < state.tabs.size(); ++i) {
        const bool selected = i == state.selected_tab;
        auto row = gui::div()
                       .id(gui::ElementId("demo-list-tab", static_cast<int64_t>(i)))
                       .flex_row()
                       .items_center()
                       .h(dp(30))
                       .pl(dp(8))
                       .pr(dp(7))
                       .gap(dp(8))
                       .rounded(dpa(8))
                       .text_size(dpa(13))
                       .text_color(gui::rgb(selected ? role::bright_text : role::text));
        if (selected)
            row = std::move(row).bg(gui::rgba(role::selected_fill));
        // The icon gets a box with its own text colour, because an unselected row pairs a muted
        // icon with a title in the normal text colour. In a selected row both are bright.
        row = std::move(row)
                  .child(gui::div()
                             .flex_none()
                             .text_color(gui::rgb(selected ? role::bright_text : role::muted_text))
                             .child(mock_tab_icon(state.tabs[i], 16)))
                  .child(title_box(state.tabs[i].title));
        column = std::move(column).child(std::move(row));
    }
    // At a sidebar_open of 0.5 this box is 86 wide and shows the left half of the column, which
    // keeps its 172. The rows are thus uncovered as the list opens, without being laid out again
    // at each width. Both widths have to change together.
    return gui::div()
        .id("demo-tab-list")
        .absolute()
        .left(dp(48))
        .top(dp(0))
        .bottom(dp(0))
        .w(dp(172 * state.sidebar_open))
        .overflow_hidden()
        .child(std::move(column));
}

}  // namespace zephrin::onboarding
