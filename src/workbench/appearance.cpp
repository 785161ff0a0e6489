/*
 * Turns a workspace's icon position and colour into its symbol, and builds the panel where both
 * are chosen. The panel is drawn from a shared selection: a click derives the next selection from
 * the current one, stores it, reports it to the caller and asks for a redraw. The colour row also
 * shares a magnifier across draws, whose bounds are set while one draw is laid out and size the
 * swatches of the next. Positions outside the tables never reach an array access: they give no
 * icon or leave the selection as it was.
 */
#include "workbench/appearance.h"

#include <string>

#include "components/icon.h"
#include "components/theme/roles.h"
#include "components/tooltip/tooltip.h"
#include "components/ui/mark.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/window/window.h"
#include "workbench/texts.h"

namespace zephrin::workbench {
namespace {

// A workspace refers to its icon by position in this list, so reordering it would change the icons
// of workspaces that already have one. Add new icons at the end and raise the count with them: a
// count larger than the list still compiles and leaves empty paths.
constexpr std::array<std::string_view, kWorkspaceIconCount> kIconAssets{
    "icons/round-fill.svg",        "icons/triangle-fill.svg", "icons/diamond-square-fill.svg",
    "icons/hexagon-fill.svg",      "icons/star-fill.svg",     "icons/code-line.svg",
    "icons/terminal-box-fill.svg", "icons/world-2-fill.svg",  "icons/cellphone-fill.svg",
    "icons/robot-fill.svg",        "icons/storage-fill.svg",  "icons/cloud-fill.svg",
    "icons/rocket-fill.svg",       "icons/flask-fill.svg",    "icons/book-2-fill.svg",
    "icons/game-2-fill.svg",       "icons/palette-fill.svg",
};
// Stays out of the list because having no icon is an empty value, not a position.
constexpr std::string_view kNoIconAsset = "icons/forbid-circle-line.svg";

constexpr size_t kGridColumns = 6;

gui::AnyElement glyph(std::string_view path, float size_px, gui::Hsla color) {
    return components::icon_base()
        .path(std::string(path))
        .size(components::ComponentSize::custom_size(gui::abs_px(size_px)))
        .color(color);
}

// Grid cell `cell`: 0 the no-icon choice, else icon position cell − 1.
gui::AnyElement icon_cell(size_t cell, const AppearanceSelection& s, float unit,
                          std::function<void(gui::Window&, gui::App&)> on_click) {
    // Cell 0 is handled apart because `cell - 1` would wrap around. Cell 7, for example, is
    // position 6.
    const std::optional<uint64_t> icon =
        cell == 0 ? std::nullopt : std::optional<uint64_t>(cell - 1);
    // Two empty values compare equal, so cell 0 is the selected one while no icon is set.
    const bool selected = s.icon == icon;
    const uint32_t current = s.color.value_or(kDefaultWorkspaceColor);
    gui::Hsla tint = gui::rgb(role::muted_text);
    std::optional<gui::Hsla> background;
    // The no-icon cell uses neutral colours when selected; a selected icon previews the
    // workspace's colour on a faint fill of the same colour.
    if (selected && cell == 0) {
        tint = gui::rgb(role::text);
        background = gui::rgba(role::selected_fill);
    } else if (selected) {
        tint = gui::rgb(current);
        background = gui::rgb(current).opacity(0.18f);
    }
    auto button =
        gui::div()
            .id(gui::ElementId("workspace-icon-choice", int64_t(cell)))
            .size(gui::px(28 * unit))
            .flex_none()
            .flex_row()
            .items_center()
            .justify_center()
            .rounded(gui::abs_px(6 * unit))
            .cursor_pointer()
            .child(glyph(cell == 0 ? kNoIconAsset : kIconAssets[cell - 1], 16 * unit, tint))
            .on_click([on_click = std::move(on_click)](const gui::ClickEvent&, gui::Window& w,
                                                       gui::App& a) { on_click(w, a); });
    // Only cells without a fill of their own react to hover, so the selected one keeps its mark
    // under the pointer.
    if (background)
        button = std::move(button).bg(*background);
    else
        button = std::move(button).hover(
            [](gui::Style& st) { st.background = gui::rgba(role::hover_fill); });
    if (cell == 0)
        button = std::move(button).tooltip(components::tooltip::text_tooltip(texts::kNoIcon));
    return button;
}

}  // namespace

std::optional<std::string_view> workspace_icon_asset(std::optional<uint64_t> icon) {
    // The position may be any number, so it is checked before it is used as an index.
    if (!icon || *icon >= kWorkspaceIconCount)
        return std::nullopt;
    return kIconAssets[*icon];
}

// Gives none when there is no icon to draw, which leaves the fallback to the caller. The size is
// set in rems, so 16 means 16 px at a 16 px rem and 20 px at a 20 px rem.
std::optional<gui::AnyElement> render_workspace_symbol(const app_state::Workspace& w,
                                                       float size_px) {
    auto asset = workspace_icon_asset(w.icon);
    if (!asset)
        return std::nullopt;
    return components::icon_base()
        .path(std::string(*asset))
        .size(components::ComponentSize::custom_size(gui::abs_rems(size_px / 16)))
        .color(gui::rgb(workspace_color(w)));
}

// Works on a copy and leaves the icon alone. The table entry is copied as it is, so an empty one
// clears the colour and the default is shown.
AppearanceSelection choose_color(AppearanceSelection s, size_t index) {
    if (index < kWorkspaceColors.size())
        s.color = kWorkspaceColors[index];
    return s;
}

AppearanceSelection choose_icon(AppearanceSelection s, size_t cell) {
    // The bound is inclusive because the no-icon cell makes one cell more than there are icons.
    if (cell <= kWorkspaceIconCount)
        s.icon = cell == 0 ? std::nullopt : std::optional<uint64_t>(cell - 1);
    return s;
}

// Pass the same magnifier to each draw of one chooser: the growth and the row's bounds carry over
// in it.
std::shared_ptr<Magnifier> chooser_magnifier(gui::TimePoint now) {
    auto m = std::make_shared<Magnifier>();
    m->last_frame = now;
    return m;
}

gui::AnyElement workspace_icon_chooser(std::shared_ptr<AppearanceSelection> selection,
                                       std::shared_ptr<Magnifier> magnifier,
                                       AppearanceChoice on_choose, gui::Window& window) {
    const float rem = window.rem_size();
    // Turns sizes meant for a 16 px rem into pixels: at a 20 px rem it is 1.25, so a 28 px cell
    // becomes 35 px.
    const float unit = rem / 16;
    const gui::Point<> pointer = window.mouse_position();
    MagnifierTarget target = magnifier_target::None{};
    // The bounds tested here come from an earlier draw, since this one's row has not been laid out
    // yet.
    if (magnifier->contains(pointer))
        target = magnifier_target::Pointer{pointer.x, pointer.y};
    const auto scales = magnifier->scales(target, kWorkspaceColors.size(), rem, window.app().now());
    // Keeps drawing until the growth has settled, so it also runs on while the pointer stands
    // still.
    if (!magnifier->settled)
        window.request_animation_frame();

    // Each click writes the new choice into the shared cell, then applies it.
    auto choose = [selection, on_choose](AppearanceSelection next, gui::Window& w, gui::App& a) {
        *selection = next;
        on_choose(next, w, a);
        // The swatches and cells read the selection while they are built, so the new mark shows
        // only after a redraw.
        w.refresh();
    };

    auto row = gui::div()
                   .id("workspace-color-row")
                   .relative()
                   .flex_row()
                   .items_center()
                   .justify_center()
                   .h(gui::rems(1.90625f))
                   .mb(gui::rems(0.125f))
                   .gap(gui::rems(0.39285713f));
    for (size_t n = 0; n < kWorkspaceColors.size(); ++n) {
        // An empty entry is painted in the default colour, but the selected mark compares the
        // entries themselves, so an empty choice and the same colour chosen outright stay
        // distinct.
        const uint32_t color = kWorkspaceColors[n].value_or(kDefaultWorkspaceColor);
        row = std::move(row).child(
            ui::color_swatch(gui::ElementId("workspace-color-choice", int64_t(n)), color,
                             selection->color == kWorkspaceColors[n], 18 * unit * scales[n],
                             [selection, choose, n](gui::Window& w, gui::App& a) {
                                 // Reads the selection at the time of the click, so an icon picked
                                 // since this draw is kept.
                                 choose(choose_color(*selection, n), w, a);
                             }));
    }
    // The row's painted bounds steer the magnification; a pointer move over it (or leaving it while
    // the growth still fades) draws the panel again.
    row = std::move(row)
              .child(gui::canvas([magnifier](gui::Bounds<> b, gui::Window&,
                                             gui::App&) { magnifier->bounds = b; },
                                 [](gui::Bounds<>, gui::Window&, gui::App&) {})
                         .absolute_fill())
              .on_mouse_move([magnifier](const gui::MouseMoveEvent& e, gui::Window& w, gui::App&) {
                  if (magnifier->contains(e.position) || !magnifier->at_rest())
                      w.refresh();
              });

    auto grid = gui::div().flex_col().gap(gui::rems(0.25f));
    // The first row holds the no-icon cell and positions 0 to 4; the second starts at cell 6,
    // position 5. The inner loop also stops after the last icon, so the final row may be shorter.
    for (size_t first = 0; first <= kWorkspaceIconCount; first += kGridColumns) {
        auto line = gui::div().flex_row().gap(gui::rems(0.25f));
        for (size_t cell = first; cell < first + kGridColumns && cell <= kWorkspaceIconCount;
             ++cell)
            line = std::move(line).child(icon_cell(
                cell, *selection, unit, [selection, choose, cell](gui::Window& w, gui::App& a) {
                    choose(choose_icon(*selection, cell), w, a);
                }));
        grid = std::move(grid).child(std::move(line));
    }
    // The width fits exactly one grid row: six cells of 28 px and five gaps of 4 px make 188 px,
    // which is 11.75 rem at 16 px. Change it together with the column count, cell size or gap.
    return gui::div()
        .id("workspace-icon-chooser")
        .flex_col()
        .w(gui::rems(11.75f))
        .pb(gui::rems(0.25f))
        .child(std::move(row))
        .child(std::move(grid));
}

}  // namespace zephrin::workbench
