/*
 * Measures elements on their own and paints the highlight boxes of a list. The list's render
 * builds its layout from the measured sizes and hands over boxes placed in that layout's
 * coordinates; padding and scrolling are applied only when the layer is painted.
 */
#include "components/list/list_state.h"

namespace zephrin::components::list {

gui::Size<> measure_alone(gui::AnyElement element, gui::Window& window, gui::App& app) {
    if (!element)
        return {};
    gui::LayoutId node = element.request_layout(window, app);
    return window.layout_engine().measure(
        node, {gui::AvailableSpace::min_content(), gui::AvailableSpace::min_content()},
        window.rem_size());
}

gui::AnyElement highlight_layer(HighlightBoxes boxes) {
    return gui::canvas(
               {},
               [boxes = std::move(boxes)](gui::Bounds<> bounds, gui::Window& window,
                                          gui::App& app) {
                   const auto& theme = theme::Theme::global(app);
                   const gui::Pixels rem = window.rem_size();
                   const gui::Pixels w = bounds.size.width, h = bounds.size.height;
                   // Side paddings resolve against the width, top and bottom ones against the
                   // height. The size stops at zero when padding exceeds the space: 10 and 15 in a
                   // width of 20 would otherwise give -5.
                   gui::Bounds<> clip{{bounds.left() + boxes.padding.left.resolve(w, rem),
                                       bounds.top() + boxes.padding.top.resolve(h, rem)},
                                      {std::max(0.f, w - boxes.padding.left.resolve(w, rem) -
                                                         boxes.padding.right.resolve(w, rem)),
                                       std::max(0.f, h - boxes.padding.top.resolve(h, rem) -
                                                         boxes.padding.bottom.resolve(h, rem))}};
                   const float radius = boxes.radius.to_pixels(rem);
                   const float scroll_y = boxes.scroll.offset().y;
                   const float opacity = window.element_opacity();
                   // Cuts boxes that are partly scrolled out at the inner edge of the padding. The
                   // mask has to be popped again below, or it would also cut what is painted
                   // later.
                   window.push_content_mask(clip);
                   // The scroll offset goes negative as the list scrolls down: a box at y 48 with
                   // offset -30 is painted 18 below the clip's top.
                   auto paint = [&](const ItemBox& box, gui::Hsla fill, gui::Hsla border) {
                       window.scene().paint_quad(
                           gui::Quad{{{clip.left(), clip.top() + box.y + scroll_y},
                                      {clip.size.width, box.height}},
                                     gui::Corners<>::all(radius),
                                     fill.opacity(opacity),
                                     gui::Edges<>::all(1),
                                     border.opacity(opacity)});
                   };
                   // Hover is painted first, so the selected box lies over it when both are on one
                   // row.
                   if (boxes.hovered)
                       paint(*boxes.hovered, theme.hover_background, gui::transparent_black());
                   if (boxes.selected)
                       paint(*boxes.selected, theme.active_background, theme.row_border);
                   window.pop_content_mask();
               })
        .absolute_fill();
}

}  // namespace zephrin::components::list
