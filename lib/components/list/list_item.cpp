#include "components/list/list_item.h"

#include <fmt/format.h>

#include "components/theme/theme.h"

namespace zephrin::components::list {

using gui::px;

namespace {

// The row's padding and gaps are 3.5 px and 10.5 px exactly: a 14 px row text's quarter and
// three quarters.
constexpr float kGap = 3.5f;
constexpr float kPaddingY = 3.5f;
constexpr float kPaddingX = 10.5f;
constexpr float kTextSize = 14;

}  // namespace

ListItem::ListItem(const IndexPath& path) {
    base_ = gui::div().id(element_name(path)).flex_row().items_center();
}

std::string ListItem::element_name(const IndexPath& path) {
    return fmt::format("index-path({},{},{})", path.section, path.row, path.column);
}

gui::AnyElement ListItem::build(gui::App& app) {
    const auto& theme = theme::Theme::global(app);
    // A row spans its list: its hover and selection fill and whatever its content pushes to the
    // end reach the list's right edge, not just as far as its text.
    gui::Div outer = std::move(base_)
                         .w_full()
                         .relative()
                         .gap_x(px(kGap))
                         .p_y(px(kPaddingY))
                         .p_x(px(kPaddingX))
                         .text_size(gui::abs_px(kTextSize))
                         // Every row of a list is as tall as the first one measured: one line.
                         .whitespace_nowrap()
                         .text_color(theme.foreground)
                         .items_center()
                         .justify_between()
                         .cursor_pointer();
    for (const auto& f : style_)
        f(outer.style());
    if (radius_)
        outer.style().corner_radii = gui::Corners<gui::AbsoluteLength>::all(*radius_);
    if (hoverable_ && !selected_ && !highlighted_by_list_) {
        gui::Hsla hover = theme.hover_background;
        outer = std::move(outer).hover([hover](gui::Style& s) { s.background = hover; });
    }
    outer = std::move(outer).child(
        gui::div().flex_row().w_full().items_center().justify_between().gap_x(px(kGap)).child(
            gui::div().w_full().children(std::move(children_))));
    std::optional<gui::Hsla> background;
    if (selected_ && !highlighted_by_list_)
        background = theme.active_background;
    else if (context_selected_)
        background = theme.selected_background;
    if (background) {
        gui::Corners<gui::AbsoluteLength> radii = outer.style().corner_radii;
        outer = std::move(outer)
                    .bg(*background)
                    .child(gui::div()
                               .absolute()
                               .inset(px(0))
                               .border(1)
                               .border_color(theme.row_border)
                               .rounded(radii));
    }
    return outer;
}

gui::LayoutId ListItem::request_layout(gui::Window& window, gui::App& app) {
    if (!built_)
        built_ = build(app);
    return built_.request_layout(window, app);
}

void ListItem::prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) {
    built_.prepaint(bounds, window, app);
}

void ListItem::paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) {
    built_.paint(bounds, window, app);
}

}  // namespace zephrin::components::list
