/*
 * Gives scrollbars one interface of offset and content size over three kinds of scroll state. The
 * handle-backed sources add the largest offset to the viewport: 300 visible and 700 to scroll make
 * 1000.
 */
#include "components/scroll/scrollable.h"

#include <algorithm>

namespace zephrin::components::scroll {

gui::Size<> VirtualListScrollSource::content_size() const {
    gui::Size<> viewport = handle_.viewport_size(), max = handle_.max_offset();
    return {viewport.width + max.width, viewport.height + max.height};
}

gui::Size<> PlainScrollSource::content_size() const {
    gui::Size<> viewport = handle_.viewport_size(), max = handle_.max_offset();
    return {viewport.width + max.width, viewport.height + max.height};
}

// The list's pixel offset has the opposite sign to the scrollbar's, so it is negated here and
// again in `set_offset`.
gui::Point<> ListScrollSource::offset() const {
    return {0, -state_.scroll_px_offset_for_scrollbar()};
}

void ListScrollSource::set_offset(gui::Point<> offset) {
    state_.set_offset_from_scrollbar(-offset.y);
}

gui::Size<> ListScrollSource::content_size() const {
    return {width_, std::max(state_.viewport_height(), state_.content_height())};
}

gui::AnyElement scrollbar_layer(gui::ElementId id, std::shared_ptr<ScrollbarHandle> source) {
    return gui::div()
        .absolute()
        .inset(gui::px(0))
        .child(Scrollbar(std::move(source)).id(std::move(id)));
}

}  // namespace zephrin::components::scroll
