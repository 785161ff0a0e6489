#include "chat/tool_log/working_title.h"

#include <algorithm>

#include "gui/element/div.h"
#include "gui/element/text.h"

namespace zephrin::chat {

gui::Duration working_title_cycle(std::string_view text) {
    std::size_t chars = 0;
    for (unsigned char c : text)
        chars += (c & 0xC0) != 0x80 ? 1 : 0;
    return std::min<gui::Duration>(std::chrono::milliseconds(1000 + 125 * static_cast<long>(chars)),
                                   std::chrono::milliseconds(2500));
}

gui::AnyElement working_title(std::string text, gui::ElementId id, gui::Hsla base) {
    const gui::Duration cycle = working_title_cycle(text);
    gui::Hsla band = base;
    band.l = std::min(1.0f, base.l + 0.35f);
    // Every working title sweeps in step with the others: the band's clock starts at the clock's
    // origin rather than when the element first showed.
    return gui::div()
        .id(std::move(id))
        .text_color(base)
        .child(gui::text(std::move(text))
                   .shimmer(gui::TextShimmer{gui::TimePoint{}, cycle, 48, band}));
}

}  // namespace zephrin::chat
