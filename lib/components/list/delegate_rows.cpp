/*
 * Builds the search headers and empty contents shown by the list delegates. Headers take the
 * shared search row and adjust its size and spacing, then add a hint, a busy slot or a close
 * control where needed. Empty contents range from a full-size centred message to a single list
 * row, and a default-constructed element stands for showing nothing. The functions keep no state:
 * each call builds a new element from its arguments.
 */
#include "components/list/delegate_rows.h"

#include "components/theme/roles.h"

namespace zephrin::components::list {

using gui::rems;

gui::AnyElement picker_search_header(std::string id, QueryInput* input,
                                     const std::optional<std::string>& hint) {
    gui::Div row = ui_search_input_row(std::move(id), input).h(rems(2)).p_x(rems(0.625f));
    // Without a hint no element is added. `child` works on the moved row, so the result is
    // assigned back.
    if (hint) {
        row = std::move(row).child(gui::div()
                                       .flex_none()
                                       .text_size(gui::abs_rems(0.75f))
                                       .text_color(gui::rgb(role::muted_text))
                                       .child(gui::AnyElement(*hint)));
    }
    // The bottom padding belongs to the outer box, so the gap to the list is added outside the
    // row's own 2 rem.
    return gui::div().flex_none().pb(rems(0.375f)).child(std::move(row));
}

gui::AnyElement branch_search_header(QueryInput* input) {
    return gui::div()
        .flex_none()
        .pb(rems(0.25f))
        .child(ui_search_input_row("branch-search", input)
                   .h(rems(1.625f))
                   .p_x(rems(0.5f))
                   .gap(rems(0.375f))
                   .rounded(gui::abs_rems(0.25f)));
}

gui::AnyElement history_search_header(QueryInput* input,
                                      std::function<void(gui::Window&, gui::App&)> on_close,
                                      std::optional<gui::AnyElement> busy) {
    // The slot is added with or without a spinner and keeps its 0.875 rem width, so the close
    // control does not move when `busy` appears or goes.
    gui::Div slot = gui::div().w(rems(0.875f)).h(rems(0.875f)).flex_none();
    if (busy)
        slot = std::move(slot).child(std::move(*busy));
    // The input takes the free width, and its zero minimum lets it shrink in a narrow list; the
    // slot stays fixed beside it.
    return gui::div()
        .flex_row()
        .items_center()
        .flex_none()
        .pr(rems(0.5f))
        .child(ui_search_input_row("history-search", input)
                   .flex_1()
                   .min_w(gui::px(0))
                   .h(rems(3))
                   .p_x(rems(1))
                   .bg(gui::transparent_black()))
        .child(std::move(slot))
        .child(ui_icon_label("close-history", "icons/close-line.svg", "", std::move(on_close)));
}

gui::AnyElement changes_empty() {
    return gui::div()
        .pt(rems(0.25f))
        .p_x(rems(0.5f))
        .text_size(gui::abs_rems(0.78125f))
        .text_color(gui::rgb(role::muted_text))
        .child(gui::AnyElement(std::string(kNoChanges)));
}

gui::AnyElement choices_empty(const std::string& text,
                              std::function<void(gui::Window&, gui::App&)> refresh) {
    // The width limit on the text keeps a long message within the box, so that it can wrap there.
    gui::Div box = gui::div()
                       .size_full()
                       .flex_col()
                       .p_x(rems(0.625f))
                       .items_center()
                       .justify_center()
                       .child(gui::div()
                                  .max_w(gui::fraction(1))
                                  .text_size(gui::abs_rems(0.8125f))
                                  .text_color(gui::rgb(role::muted_text))
                                  .text_center()
                                  .child(gui::AnyElement(text)));
    // An empty function means no Refresh control. It has to be tested before it is moved into the
    // control.
    if (refresh)
        box = std::move(box).child(ui_icon_label("picker-refresh", "icons/refresh-1-line.svg",
                                                 std::string(kRefresh), std::move(refresh)));
    return box;
}

gui::AnyElement empty_row(const std::optional<std::string>& text) {
    // Only a missing text gives nothing; an empty string still produces a row.
    if (!text)
        return {};
    return ui_list_row_base().text_color(gui::rgb(role::soft_text)).child(gui::AnyElement(*text));
}

gui::AnyElement palette_empty(bool palette_has_text) {
    // The flag is inverted here: true passes no text and yields an empty element, false yields the
    // "No matches" row.
    return empty_row(palette_has_text ? std::nullopt : std::optional<std::string>(kNoMatches));
}

gui::AnyElement path_search_empty(bool ready, bool has_error, bool folders) {
    // An unfinished or failed search has not shown that nothing matches, so it must not claim so.
    if (!ready || has_error)
        return {};
    return empty_row(std::string(folders ? kNoMatchingFolders : kNoMatchingFiles));
}

}  // namespace zephrin::components::list
