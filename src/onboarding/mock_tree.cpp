// The mock window's file tree: a header naming the workspace, then the rows with indentation,
// guide lines, chevrons, file icons and names.

#include <algorithm>

#include "components/theme/roles.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/window/window.h"
#include "onboarding/design.h"
#include "onboarding/mock_parts.h"

namespace zephrin::onboarding {

// Paints one column per flag. A set flag in a column before the last draws a line through the full
// row height and a clear one draws nothing. The last column connects to the row's content, as a
// tee if its flag is set and as a rounded elbow if not. No flags means nothing to paint.
void paint_tree_guides(const std::vector<uint8_t>& flags, float content_start, gui::Bounds<> bounds,
                       gui::Window& window) {
    const size_t n = flags.size();
    if (n == 0)
        return;
    // Turns design units into window units, so the lines scale with the root font size: 16 gives 1
    // and 20 gives 1.25.
    const float k = window.rem_size() / 16.0f;
    const float u = 1.5f * k;
    const gui::Hsla color = gui::rgb(role::tree_guide);
    const float x = bounds.origin.x, y = bounds.origin.y, h = bounds.size.height;
    const float centre = y + h / 2;
    const float end = x + k * content_start;
    auto fill = [&](float left, float top, float width, float height) {
        gui::Quad q;
        q.bounds = {{left, top}, {width, height}};
        q.background = color;
        window.scene().paint_quad(std::move(q));
    };
    for (size_t j = 0; j < n; ++j) {
        // Subtracting half the thickness centres the line on its column. For column 1 at scale 1
        // that is 12.5 + 16 - 0.75 = 27.75 from the row's left edge.
        const float g = x + k * (12.5f + 16 * static_cast<float>(j)) - u / 2;
        if (j + 1 < n) {
            if (flags[j])
                fill(g, y, u, h);
            continue;
        }
        if (flags[j]) {
            fill(g, y, u, h);
            fill(g, centre - u / 2, end - g, u);
        } else {
            // One quad with two borders and a rounded corner forms the bend. Its height is half
            // the row plus half the line, 11.75 for a row of 22, so its lower edge matches that of
            // the tee's horizontal stroke.
            gui::Quad elbow;
            elbow.bounds = {{g, y}, {end - g, h / 2 + u / 2}};
            elbow.border_widths = {0, 0, u, u};
            elbow.border_color = color;
            elbow.corner_radii = {0, 0, 0, 5 * k};
            window.scene().paint_quad(std::move(elbow));
        }
    }
}

// Produces the header and then one box per visible row, in the order of state.tree_rows. The guide
// flags are worked out for all rows beforehand, from their depths.
gui::AnyElement render_mock_file_tree(const MockWindowState& state, gui::Window& window,
                                      gui::App& app) {
    // An index above 2 falls back to the third workspace, which keeps the lookup inside the range
    // used here.
    const DemoWorkspace& ws = DEMO_WORKSPACES[std::min<size_t>(state.selected_workspace, 2)];
    auto header =
        gui::div()
            .flex_row()
            .items_center()
            .h(dp(38))
            .flex_none()
            .gap(dp(2))
            .pl(dp(8))
            .pr(dp(6))
            .child(gui::div()
                       .id("demo-tree-name")
                       .flex_row()
                       .items_center()
                       .flex_1()
                       .h(dp(26))
                       .min_w(gui::px(0))
                       .gap(dp(5))
                       .p_x(dp(6))
                       .text_color(gui::rgb(role::bright_text))
                       .child(gui::div().whitespace_nowrap().child(ws.name))
                       .child(mock_icon("icons/down-fill.svg", 11, gui::rgb(role::muted_text))))
            .child(mock_icon_button("demo-tree-collapse", "icons/fold-vertical-fill.svg", 24, false,
                                    window, app))
            .child(mock_icon_button("demo-tree-settings", "icons/settings-3-fill.svg", 24, false,
                                    window, app));
    // Each row contributes exactly one depth, in row order, since the loop below reads the guides
    // with the same index.
    std::vector<uint32_t> depths;
    depths.reserve(state.tree_rows.size());
    for (const auto& row : state.tree_rows)
        depths.push_back(row.depth);
    auto guides = new_row_states(depths);
    auto rows = gui::div().flex_col().p_x(dp(6));
    for (size_t i = 0; i < state.tree_rows.size(); ++i) {
        const MockTreeRow& row = state.tree_rows[i];
        const bool selected = state.tree_selection == i;
        const bool hovered = state.target == MockTarget::TreeRow && state.target_index == i;
        const auto depth = static_cast<float>(row.depth);
        // Zero marks an unselected folder, whose colour is a translucent veil and is chosen
        // further down. A real colour of 0 could therefore not be used here.
        uint32_t text = selected ? role::bright_text : row.is_folder ? 0 : role::text;
        auto box = gui::div()
                       .id(gui::ElementId("demo-tree-row", static_cast<int64_t>(i)))
                       .flex_row()
                       .items_center()
                       .relative()
                       .h(dp(22))
                       .gap(dp(6))
                       .pl(dp(16 * depth + 4))
                       .pr(dp(10))
                       .rounded(dpa(6))
                       .whitespace_nowrap()
                       .text_color(text ? gui::rgb(text) : gui::rgba(role::directory_text_veil));
        // The empty check must come first, as front() on an empty string is undefined.
        if (!row.name.empty() && row.name.front() == '.')
            box = std::move(box).opacity(0.55f);
        if (selected || hovered)
            box = std::move(box).bg(gui::rgba(role::hover_fill));
        if (row.depth > 0) {
            // The point where the guides stop, just short of the row's content. At depth 2 the
            // content starts at 36, so the guides end at 35.5 for a folder and at 33 for a file.
            float start = 16 * depth + 4 - (row.is_folder ? 0.5f : 3.0f);
            // The flags are copied into the callback because it runs when the canvas is painted,
            // by which time the local guides are gone. The canvas fills the row, and rows follow
            // each other without a gap, so vertical lines join up from row to row.
            box = std::move(box).child(
                gui::canvas({}, [flags = guides[i], start](gui::Bounds<> b, gui::Window& w,
                                                           gui::App&) {
                    paint_tree_guides(flags, start, b, w);
                }).absolute_fill());
        }
        // Files get no chevron and no spacer in its place, so their icon starts right at the
        // indent.
        if (row.is_folder)
            box = std::move(box).child(
                gui::div().flex_row().items_center().justify_center().w(dp(16)).flex_none().child(
                    mock_icon(row.expanded ? "icons/down-fill.svg" : "icons/right-fill.svg", 11,
                              gui::rgb(role::muted_text))));
        // The second argument to file_icon is 0 for a file, 1 for a closed folder and 2 for an
        // expanded one.
        box = std::move(box)
                  .child(gui::div().size(dp(14)).flex_none().child(
                      file_icon(row.name, row.is_folder ? (row.expanded ? 2 : 1) : 0, 14)))
                  .child(gui::div().min_w(gui::px(0)).overflow_hidden().truncate().child(row.name));
        rows = std::move(rows).child(std::move(box));
    }
    return gui::div()
        .flex_col()
        .w(dp(240))
        .h_full()
        .text_size(dpa(12.5f))
        .child(std::move(header))
        .child(std::move(rows));
}

}  // namespace zephrin::onboarding
