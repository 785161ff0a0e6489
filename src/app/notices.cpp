/*
 * Keeps the notices in order of arrival and draws them as a column of clickable cards. A click
 * hands the notice's id to the caller's callback, which is expected to lead back to dismiss;
 * rendering itself changes nothing in the list.
 */
#include "app/notices.h"

#include <algorithm>
#include <memory>

#include "components/theme/roles.h"
#include "gui/element/div.h"
#include "gui/element/text.h"

namespace zephrin::app {

using gui::px;
using gui::rems;

void Notices::push(std::string text) {
    // Only the last entry is compared: "A", "A" leaves one notice with its first id, while "A",
    // "B", "A" leaves three.
    if (!list_.empty() && list_.back().text == text)
        return;
    list_.push_back({next_id_++, std::move(text)});
}

void Notices::dismiss(uint64_t id) {
    // An id that is no longer in the list removes nothing, so a second click on the same card does
    // no harm.
    std::erase_if(list_, [id](const Notice& n) { return n.id == id; });
}

gui::AnyElement render_notices(const Notices& notices, std::function<void(uint64_t)> dismiss) {
    auto column =
        gui::div().id("notices").absolute().right(px(12)).bottom(px(12)).w(rems(22)).flex_col().gap(
            rems(0.5f));
    // One callback is shared by the click handlers of all cards, and it lives as long as any of
    // them.
    auto shared = std::make_shared<std::function<void(uint64_t)>>(std::move(dismiss));
    const auto& list = notices.list();
    for (size_t i = 0; i < list.size(); ++i) {
        // The handler captures the notice's id by value, because the index used for the element id
        // shifts once an earlier card is dismissed.
        uint64_t id = list[i].id;
        column =
            std::move(column).child(gui::div()
                                        .id(gui::ElementId("notice", static_cast<int64_t>(i)))
                                        .p(rems(0.75f))
                                        .rounded(gui::abs_rems(0.625f))
                                        .bg(gui::rgb(role::notice_surface))
                                        .border(1)
                                        .border_color(gui::rgba(role::subtle_border))
                                        .text_color(gui::rgb(role::bright_text))
                                        .text_size(gui::abs_rems(0.8125f))
                                        .cursor_pointer()
                                        .child(gui::text(list[i].text))
                                        .on_click([shared, id](const gui::ClickEvent&, gui::Window&,
                                                               gui::App&) { (*shared)(id); }));
    }
    return column;
}

}  // namespace zephrin::app
