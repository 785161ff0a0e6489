/*
 * Builds the element tree of a segmented control and links it to state that outlives the frame.
 * Each segment carries an invisible canvas that stores its rectangle in the shared `bounds` during
 * prepaint; the highlight canvas reads the chosen rectangle during paint and lets animated_bounds
 * move it there. Clicks go out through one shared callback, and the selection itself is only ever
 * an input.
 */
#include "components/ui/segmented.h"

#include "components/theme/roles.h"
#include "components/tooltip/tooltip.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/window/window.h"

namespace zephrin::ui {
namespace {}  // namespace

// All lengths are multiples of `unit`, the caller's rem or else the window's, and are handed on as
// pixels, so the control can follow a rem size other than the window's.
gui::AnyElement Segmented::render(std::string id, std::vector<SegmentedItem> items, size_t selected,
                                  SegmentedChange on_change, float height, gui::Window& window,
                                  gui::App&, std::optional<float> rem) {
    const float unit = rem.value_or(window.rem_size());
    auto R = [unit](float x) { return gui::px(x * unit); };
    // Sized before any canvas runs, so each segment of this frame has a slot to write to and the
    // highlight's range check matches the current items.
    bounds->resize(items.size());
    // Each clickable segment has its own handler; sharing the pointer lets them all use the one
    // callback that was moved in.
    auto shared_change = std::make_shared<SegmentedChange>(std::move(on_change));

    // The highlight reads the rectangles the segments recorded in this frame's prepaint, which
    // runs before any paint, so it always follows the current layout.
    auto highlight = gui::canvas(nullptr, [indicator = indicator, rects = bounds, selected, unit](
                                              gui::Bounds<> layer, gui::Window& w, gui::App& app) {
                         // Covers an empty control as well as a selection past the end. Dropping
                         // the start means that no slide begins from a highlight that is no longer
                         // shown.
                         if (selected >= rects->size()) {
                             indicator->start.reset();
                             return;
                         }
                         // The recorded rectangles are in window coordinates. Passing the layer's
                         // origin lets a move of the whole control be told apart from a new
                         // selection, which alone should slide.
                         gui::Bounds<> shown = animated_bounds(*indicator, (*rects)[selected],
                                                               layer.origin, app.now(), &w);
                         gui::Quad quad;
                         quad.bounds = shown;
                         quad.corner_radii = gui::Corners<>::all(0.375f * unit);
                         quad.background = gui::rgba(role::selected_fill);
                         w.scene().paint_quad(quad);
                     }).absolute_fill();

    // The highlight is the first child, so it paints behind the segments, and being absolutely
    // placed it takes no room or gap in the row.
    auto track =
        gui::div()
            .id(gui::ElementId(std::move(id)))
            .relative()
            .flex_row()
            .p(R(0.1875f))
            .gap(R(0.125f))
            .rounded(gui::abs_px(0.5f * unit))
            .bg(gui::rgb(role::raised_surface))
            .on_mouse_down(gui::MouseButton::Left, [](const gui::MouseDownEvent&, gui::Window& w,
                                                      gui::App&) { w.stop_propagation(); })
            .child(std::move(highlight));

    // `height` is given for a 16 px rem: 28 becomes 1.75 rem, which is 28 px at a unit of 16 and
    // 35 px at 20.
    float height_rem = height / 16.f;
    for (size_t i = 0; i < items.size(); ++i) {
        SegmentedItem& item = items[i];
        bool chosen = i == selected;
        auto segment = gui::div()
                           .id(gui::ElementId("segment", static_cast<int64_t>(i)))
                           .relative()
                           .flex_row()
                           .items_center()
                           .justify_center()
                           .min_w(gui::px(0))
                           .gap(R(0.375f))
                           .text_size(gui::abs_px(0.78125f * unit))
                           .text_color(gui::rgb(chosen ? role::bright_text : role::muted_text))
                           .h(R(height_rem));
        // Labelled segments share the free width and may shrink; an icon-only one gets its height
        // as a fixed width and stays square.
        if (item.label) {
            segment = std::move(segment).flex_grow(1).flex_shrink(1).p_x(R(0.625f));
        } else {
            segment = std::move(segment).w(R(height_rem)).flex_grow(0).flex_shrink(0);
        }
        // The chosen segment gets neither a click handler nor dimming, even if it is disabled;
        // only the others are split by `enabled`.
        if (!chosen && item.enabled) {
            segment = std::move(segment)
                          .cursor_pointer()
                          .hover([](gui::Style& s) { s.text.color = gui::rgb(role::bright_text); })
                          .on_click([shared_change, i](const gui::ClickEvent&, gui::Window& w,
                                                       gui::App& app) {
                              // The callback may be empty, and calling an empty std::function
                              // throws.
                              if (*shared_change)
                                  (*shared_change)(i, w, app);
                          });
        } else if (!chosen) {
            segment = std::move(segment).opacity(0.4f);
        }
        // Fills the segment, which is `relative` for this purpose, so the bounds it receives are
        // the segment's own.
        auto recorder = gui::canvas(
                            [rects = bounds, i](gui::Bounds<> b, gui::Window&, gui::App&) {
                                // The vector is shared with later renders, which may have resized
                                // it to fewer items.
                                if (i < rects->size())
                                    (*rects)[i] = b;
                            },
                            nullptr)
                            .absolute_fill();
        segment = std::move(segment).child(std::move(recorder)).child(std::move(item.icon));
        if (item.label) {
            segment = std::move(segment).child(gui::div()
                                                   .min_w(gui::px(0))
                                                   .overflow_hidden()
                                                   .whitespace_nowrap()
                                                   .truncate()
                                                   .child(*item.label));
        }
        if (item.tooltip)
            segment = std::move(segment).tooltip(components::tooltip::text_tooltip(*item.tooltip));
        track = std::move(track).child(std::move(segment));
    }
    return track;
}

}  // namespace zephrin::ui
