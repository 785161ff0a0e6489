/*
 * Draws a still picture of the application window from one MockWindowState and works out where its
 * parts lie, so that a pointer can be aimed at them. render_mock_window stacks absolutely placed
 * layers, while mock_target_point repeats the same layout as plain arithmetic without rendering.
 * The two share no constants, so a size or gap changed in one has to be carried into the other.
 */
#include "onboarding/mock_window.h"

#include <algorithm>

#include "components/theme/roles.h"
#include "components/ui/mark.h"
#include "gui/element/svg.h"
#include "gui/window/window.h"
#include "onboarding/design.h"
#include "onboarding/mock_pane.h"
#include "onboarding/mock_parts.h"

namespace zephrin::onboarding {

// The last number indexes WORKSPACE_ICONS, so 12 gives website the rocket; an empty colour makes
// the rail fall back to kDefaultAccent.
const std::array<DemoWorkspace, 3> DEMO_WORKSPACES = {{
    {std::nullopt, "zephrin", 5},
    {0x59D38C, "website", 12},
    {0xF3B94C, "api", 10},
}};

const std::array<const char*, 17> WORKSPACE_ICONS = {
    "icons/round-fill.svg",        "icons/triangle-fill.svg", "icons/diamond-square-fill.svg",
    "icons/hexagon-fill.svg",      "icons/star-fill.svg",     "icons/code-line.svg",
    "icons/terminal-box-fill.svg", "icons/world-2-fill.svg",  "icons/cellphone-fill.svg",
    "icons/robot-fill.svg",        "icons/storage-fill.svg",  "icons/cloud-fill.svg",
    "icons/rocket-fill.svg",       "icons/flask-fill.svg",    "icons/book-2-fill.svg",
    "icons/game-2-fill.svg",       "icons/palette-fill.svg",
};

const std::array<std::optional<uint32_t>, 8> WORKSPACE_COLORS = {
    std::nullopt, 0x00D3CE, 0x59D38C, 0xAED561, 0xF3B94C, 0xFF8CBC, 0xC29CFA, 0xB3B8BF,
};

// Kinds 0 to 3 map to rows 3, 1, 2 and 0. Larger kinds are clamped to 3 and land on row 0, which
// also keeps the index inside the table.
size_t new_tab_menu_row(MockTabKind kind) {
    constexpr std::array<size_t, 4> rows = {3, 1, 2, 0};
    return rows[std::min<size_t>(kind, 3)];
}

// Walks the rows from the bottom up, with running[k] telling whether a row at depth k follows
// below before any shallower one. For depths 0, 1, 2, 0 the last row sets running to {1}, so the
// row of depth 2 gets {1, 0} and the row of depth 1 gets {1}; rows of depth 0 have no flags.
std::vector<std::vector<uint8_t>> new_row_states(const std::vector<uint32_t>& depths) {
    std::vector<std::vector<uint8_t>> out(depths.size());
    std::vector<uint8_t> running;
    for (size_t i = depths.size(); i-- > 0;) {
        size_t d = depths[i];
        out[i].assign(d, 0);
        for (size_t k = 0; k < d && k < running.size(); ++k)
            out[i][k] = running[k];
        // Cutting to d + 1 forgets the deeper levels, since this row ends their lines for the rows
        // above it; levels not seen yet are filled with 0.
        running.resize(d + 1, 0);
        running[d] = 1;
    }
    return out;
}

std::pair<float, float> mock_target_point(const MockWindowState& state, MockTarget kind,
                                          size_t index, float width) {
    const float p = state.sidebar_open, q = state.tree_open;
    const auto i = static_cast<float>(index);
    switch (kind) {
        case MockTarget::NewTabButton:
            return {width - 44, 16};
        case MockTarget::MenuRow:
            // The workspace menu moves down 38 px per workspace: workspace 0, row 0 gives y = 38 +
            // 215 + 13 = 266. Other menu states use the new-tab menu's rows.
            if (state.menu == MockMenu::Workspace)
                return {92, 38 * (static_cast<float>(state.menu_workspace) + 1) + 215 +
                                26 * (i + 0.5f)};
            return {width - 137.6f, 38 + 28 * (i + 0.5f)};
        case MockTarget::RailMark:
            // The index counts workspaces and not the home mark above them, hence i + 1; workspace
            // 1 lies at y = 132.
            return {24, 56 + 38 * (i + 1)};
        case MockTarget::TabClose:
            return {220 + 130 * i, 16};
        case MockTarget::SidebarToggle:
            // Any opening moves the toggle from the top bar to the sidebar, where it follows the
            // sliding edge: p = 0.5 gives x = 113.
            return p > 0 ? std::pair{172 * p + 27, 50.0f} : std::pair{89.0f, 16.0f};
        case MockTarget::FileTreeToggle:
            return {width - 18, 16};
        case MockTarget::TreeRow:
        case MockTarget::Nothing:
            break;
    }
    float depth =
        index < state.tree_rows.size() ? static_cast<float>(state.tree_rows[index].depth) : 0;
    // The x follows the tree's left edge as it slides in, and the y rises by up to 33 px as the
    // top bar folds away. With width 700, p = 0 and q = 1, row 1 at depth 1 lies at (534, 104).
    return {width - 240 * q + 58 + 16 * depth, 38 + 33 * (1 - p) + 22 * (i + 0.5f)};
}

// The offsets scale with s, so the tip stays on (x, y) when a press shrinks the drawing. At 18 px
// the box starts about 5.0 px left of the tip and 1.9 px above it.
gui::AnyElement render_demo_cursor(bool pressed, float x, float y) {
    const float s = pressed ? 15.3f : 18.0f;
    auto layer = [s](const char* path, gui::Hsla color) {
        return gui::div().absolute().left(dp(0)).top(dp(0)).size(dp(s)).child(
            gui::svg().path(path).size(dp(s)).color(color));
    };
    return gui::div()
        .id("demo-cursor")
        .absolute()
        .left(dp(x - 0.27916667f * s))
        .top(dp(y - 0.10416667f * s))
        .size(dp(s))
        .child(layer("icons/cursor-fill.svg", gui::rgb(role::black)))
        .child(layer("icons/cursor-line.svg", gui::rgb(role::white)));
}

namespace {

gui::AnyElement rail(const MockWindowState& state, gui::Window& window, gui::App& app) {
    const float rem = window.rem_size();
    auto column = gui::div()
                      .absolute()
                      .top(dp(32))
                      .left(dp(0))
                      .w(dp(48))
                      .flex_col()
                      .items_center()
                      .pt(dp(8))
                      .gap(dp(6))
                      .child(ui::workspace_mark(role::text, false, 1, rem)
                                 .id("demo-home")
                                 .child(mock_icon("icons/home-4-fill.svg", 18)));
    for (size_t i = 0; i < DEMO_WORKSPACES.size(); ++i) {
        const DemoWorkspace& ws = DEMO_WORKSPACES[i];
        column = std::move(column).child(
            ui::workspace_mark(ws.color.value_or(kDefaultAccent), i == state.selected_workspace, 1,
                               rem)
                .id(gui::ElementId("demo-workspace", static_cast<int64_t>(i)))
                .child(mock_icon(WORKSPACE_ICONS[ws.icon], 16)));
    }
    return std::move(column).child(
        mock_icon_button("demo-new-workspace", "icons/add-line.svg", 32, false, window, app,
                         [](gui::Div d) { return std::move(d).rounded(dpa(8.96f)); }));
}

}  // namespace

gui::AnyElement render_mock_window(const MockWindowState& state, gui::Window& window, gui::App& app,
                                   float width, float height, float radius) {
    const float p = state.sidebar_open, q = state.tree_open;
    const float sidebar = 48 + 172 * p;
    const float top_bar = 33 * (1 - p);
    auto root = gui::div()
                    .id("mock-window")
                    .relative()
                    .w(dp(width))
                    .h(dp(height))
                    .overflow_hidden()
                    .bg(gui::rgb(role::raised_surface))
                    .child(gui::div()
                               .id("mock-sidebar")
                               .absolute()
                               .top(dp(0))
                               .bottom(dp(0))
                               .left(dp(0))
                               .w(dp(sidebar))
                               .rounded(gui::Corners<gui::AbsoluteLength>{dpa(radius), {}, {}, {}})
                               .bg(panel_color()));
    // The test is for exactly 0: from the first frame of opening the tab list replaces the bar,
    // even though top_bar still takes up height.
    root = std::move(root).child(p == 0 ? render_mock_top_bar(state, radius, window, app)
                                        : render_mock_tab_list(state, window, app));
    auto buttons = gui::div().absolute().top(dp(0)).left(dp(0));
    for (int i = 0; i < 3; ++i)
        buttons = std::move(buttons).child(gui::div()
                                               .absolute()
                                               .left(dp(14 + 20.0f * static_cast<float>(i)))
                                               .top(dp(10))
                                               .size(dp(12))
                                               .rounded(gui::abs_px(9999))
                                               .bg(gui::rgb(role::window_dot)));
    root = std::move(root).child(std::move(buttons)).child(rail(state, window, app));
    // Leaves 1 px beside the sidebar, q px beside the tree and 8 px on either side of the pane.
    // Width 700 with everything closed gives 635, so the pane spans 57 to 692.
    const float pane_width = width - sidebar - 1 - 240 * q - q - 16;
    // A selection past the end falls back to the last tab, and without tabs the pane shows kind 3.
    // The empty check also keeps size() - 1 from wrapping around.
    const size_t tab = std::min(state.selected_tab, state.tabs.empty() ? 0 : state.tabs.size() - 1);
    const MockTabKind kind = state.tabs.empty() ? 3 : state.tabs[tab].kind;
    root = std::move(root).child(
        gui::div()
            .id("mock-pane")
            .absolute()
            .left(dp(sidebar + 9))
            .top(dp(top_bar + 8))
            .w(dp(pane_width))
            .h(dp(height - top_bar - 16))
            .overflow_hidden()
            .bg(panel_color())
            .child(render_mock_pane_content(mock_pane_kind(kind), 0, pane_width, window, app)));
    if (240 * q > 0)
        root = std::move(root).child(gui::div()
                                         .id("mock-tree")
                                         .absolute()
                                         .top(dp(top_bar))
                                         .right(dp(0))
                                         .bottom(dp(0))
                                         .w(dp(240 * q))
                                         .overflow_hidden()
                                         .bg(panel_color())
                                         .child(render_mock_file_tree(state, window, app)));
    // Later children lie on top: the pointer over the menus and tooltip, and last the shield,
    // which keeps the mouse from the mock buttons below.
    return std::move(root)
        .child(render_mock_overlay(state, width))
        .child(render_demo_cursor(state.pressed && state.target != MockTarget::Nothing,
                                  state.cursor_x, state.cursor_y))
        .child(gui::div().id("mock-shield").absolute().inset(dp(0)).block_mouse());
}

}  // namespace zephrin::onboarding
