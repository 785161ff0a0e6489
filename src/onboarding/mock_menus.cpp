// The mock window's overlays: the new-tab menu, a workspace's menu with its icon grid, colours
// and rows, and the tooltip beside a rail mark.

#include <algorithm>
#include <array>

#include "components/theme/roles.h"
#include "gui/element/div.h"
#include "onboarding/design.h"
#include "onboarding/mock_parts.h"

namespace zephrin::onboarding {
namespace {

// What a new-tab row shows. The table below is indexed by tab kind, so its order must follow the
// kind numbers.
struct MenuKind {
    const char* label;
    const char* icon;
};
// By tab kind: file, terminal, browser, chat.
constexpr std::array<MenuKind, 4> kKinds = {{
    {"File", "icons/file-fill.svg"},
    {"Terminal", "icons/terminal-box-fill.svg"},
    {"Browser", "icons/world-2-fill.svg"},
    {"Chat", "icons/chat-3-fill.svg"},
}};
// Display order as indices into kKinds: Chat, Terminal, Browser, File. Hover indices and the
// number hints follow this order, not the kind number.
constexpr std::array<MockTabKind, 4> NEW_TAB_MENU = {3, 1, 2, 0};

struct MenuItem {
    const char* label;
    const char* icon;
    const char* hint;
};
// The position in this array is the row number that the hover state is compared with, so
// reordering the entries also changes which one a given target_index highlights.
constexpr std::array<MenuItem, 3> WORKSPACE_MENU_ITEMS = {{
    {"Rename workspace", "icons/pencil-fill.svg", "R"},
    {"Change folder\u2026", "icons/folder-fill.svg", "F"},
    {"Close Workspace", "icons/close-line.svg", "W"},
}};

// Shared look of both menus. It is absolutely positioned but has no place of its own, so each
// caller adds the id, left, top and padding.
gui::Div mock_menu_panel() {
    return gui::div()
        .absolute()
        .flex_col()
        .rounded(dpa(12))
        .bg(gui::rgb(role::raised_surface))
        .shadow(soft_shadows())
        .text_size(dpa(13))
        .text_color(gui::rgb(role::bright_text));
}

// Does not ask which menu the row belongs to. That works because render_mock_overlay builds at
// most one menu at a time.
bool row_hovered(const MockWindowState& state, size_t row) {
    return state.target == MockTarget::MenuRow && state.target_index == row;
}

// One row: icon, label, then a muted hint. The label takes the spare width, which pushes the hint
// to the right edge. The id pairs the menu's own name with the row number, keeping rows of the two
// menus apart.
gui::Div menu_row(const char* id, size_t r, float height, const MockWindowState& state,
                  const char* icon, const char* label, std::string hint) {
    auto row = gui::div()
                   .id(gui::ElementId(id, static_cast<int64_t>(r)))
                   .flex_row()
                   .items_center()
                   .h(dp(height))
                   .p_x(dp(8))
                   .gap(dp(8))
                   .rounded(dpa(8))
                   .child(mock_icon(icon, 16))
                   .child(gui::div().flex_1().whitespace_nowrap().child(label))
                   .child(gui::div()
                              .text_size(dpa(11))
                              .text_color(gui::rgb(role::muted_text))
                              .child(std::move(hint)));
    if (row_hovered(state, r))
        row = std::move(row).bg(gui::rgba(role::selected_fill));
    return row;
}

// Scales each channel to 95/255 of its value, rounding down, so 255 becomes 95 and 128 becomes 47.
// A result never exceeds 95, so no channel spills into the next when they are joined.
uint32_t darkened(uint32_t rgb) {
    auto channel = [&](int shift) { return (((rgb >> shift) & 0xFF) * 95 / 255) << shift; };
    return channel(16) | channel(8) | channel(0);
}

// With a width of 176, the left offset of width - 208 leaves 32 units between the panel and the
// right edge of the given width.
gui::AnyElement new_tab_menu(const MockWindowState& state, float width) {
    auto panel = mock_menu_panel()
                     .id("demo-new-tab-menu")
                     .left(dp(width - 208))
                     .top(dp(34))
                     .w(dp(176))
                     .p(dp(4));
    for (size_t r = 0; r < NEW_TAB_MENU.size(); ++r) {
        const MenuKind& kind = kKinds[NEW_TAB_MENU[r]];
        panel = std::move(panel).child(menu_row("demo-new-tab-item", r, 28, state, kind.icon,
                                                kind.label, std::to_string(r + 1)));
    }
    return panel;
}

gui::AnyElement workspace_menu(const MockWindowState& state) {
    // Clamped to the last of the three workspaces, so an index of 7 opens the menu for workspace 2
    // instead of reading further into the table.
    const size_t w = std::min<size_t>(state.menu_workspace, 2);
    const DemoWorkspace& ws = DEMO_WORKSPACES[w];
    const uint32_t tint = ws.color.value_or(kDefaultAccent);
    auto section = gui::div().flex_col().w(dp(190)).pt(dp(6)).pb(dp(6)).gap(dp(8));
    // The no-icon choice first, then every workspace icon.
    for (size_t start = 0; start < 18; start += 6) {
        auto row = gui::div().flex_row().justify_between();
        for (size_t c = start; c < start + 6; ++c) {
            // Cell 0 is the no-icon choice, so icon n sits in cell n + 1. Testing c > 0 first
            // matters because c - 1 would wrap around at 0. The three rows of six therefore use
            // icons 0 to 16.
            const bool current = c > 0 && c - 1 == ws.icon;
            auto cell = gui::div()
                            .id(gui::ElementId("demo-icon-choice", static_cast<int64_t>(c)))
                            .size(dp(28))
                            .flex_row()
                            .items_center()
                            .justify_center()
                            .rounded(dpa(6))
                            .child(mock_icon(
                                c == 0 ? "icons/forbid-circle-line.svg" : WORKSPACE_ICONS[c - 1],
                                14, gui::rgb(tint)));
            if (current)
                cell = std::move(cell).bg(gui::rgba(role::selected_fill));
            row = std::move(row).child(std::move(cell));
        }
        section = std::move(section).child(std::move(row));
    }
    auto colours = gui::div().flex_row().items_center().gap(dp(2));
    for (size_t i = 0; i < WORKSPACE_COLORS.size(); ++i) {
        const uint32_t swatch = WORKSPACE_COLORS[i].value_or(kDefaultAccent);
        auto dot = gui::div()
                       .id(gui::ElementId("demo-color-choice", static_cast<int64_t>(i)))
                       .size(dp(22))
                       .rounded(gui::abs_px(9999))
                       .flex_row()
                       .items_center()
                       .justify_center()
                       .bg(gui::rgb(swatch));
        // Compares the optional colours themselves, not the resolved swatches. A workspace without
        // a colour ticks the entry without one, even if another entry happened to equal the
        // default accent.
        if (WORKSPACE_COLORS[i] == ws.color)
            dot = std::move(dot).child(
                mock_icon("icons/check-line.svg", 14, gui::rgb(darkened(swatch))));
        colours = std::move(colours).child(std::move(dot));
    }
    section = std::move(section).child(std::move(colours));
    // The top offset moves down 38 per workspace: 96 for the first, 134 for the second and 172 for
    // the third.
    auto panel =
        mock_menu_panel()
            .id("demo-workspace-menu")
            .left(dp(26))
            .top(dp(38 * (static_cast<float>(w) + 1) + 58))
            .p(dp(6))
            .child(std::move(section))
            .child(gui::div().h(gui::px(1)).mt(dp(4)).mb(dp(4)).bg(gui::rgba(role::hover_fill)));
    for (size_t r = 0; r < WORKSPACE_MENU_ITEMS.size(); ++r) {
        const MenuItem& item = WORKSPACE_MENU_ITEMS[r];
        panel = std::move(panel).child(
            menu_row("demo-workspace-item", r, 26, state, item.icon, item.label, item.hint));
    }
    return panel;
}

gui::AnyElement rail_tooltip(const MockWindowState& state) {
    const size_t i = std::min<size_t>(state.target_index, 2);
    // The selected workspace takes its name from the live state, so a changed name shows here; the
    // others use their fixed demo names.
    std::string text =
        i == state.selected_workspace ? state.workspace_name : DEMO_WORKSPACES[i].name;
    // The 13 is half the tooltip's height of 26, which centres it on 56 + 38 * (i + 1). For the
    // first mark that is a centre of 94 and a top of 81.
    return gui::div()
        .id("demo-rail-tooltip")
        .absolute()
        .left(dp(52))
        .top(dp(56 + 38 * (static_cast<float>(i) + 1) - 13))
        .h(dp(26))
        .p_x(dp(10))
        .flex_row()
        .items_center()
        .rounded(dpa(8))
        .bg(gui::rgb(role::tooltip))
        .shadow({gui::BoxShadow{role::card_shadow, {0, 4}, 6, -1},
                 gui::BoxShadow{role::card_shadow, {0, 2}, 4, -2}})
        .text_size(dpa(13))
        .font_weight(gui::FontWeight::Medium)
        .text_color(gui::rgb(role::bright_text))
        .whitespace_nowrap()
        .child(std::move(text));
}

}  // namespace

// Picks at most one overlay. An open menu wins over the tooltip, even while the pointer target is
// a rail mark. With neither, the returned element is empty.
gui::AnyElement render_mock_overlay(const MockWindowState& state, float width) {
    if (state.target == MockTarget::RailMark && state.menu == MockMenu::None)
        return rail_tooltip(state);
    if (state.menu == MockMenu::NewTab)
        return new_tab_menu(state, width);
    if (state.menu == MockMenu::Workspace)
        return workspace_menu(state);
    return {};
}

}  // namespace zephrin::onboarding
