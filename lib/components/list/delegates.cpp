/*
 * Builds the small section labels above groups of list rows. Each function first rules out a
 * section without a title and returns an empty element for it, then styles the text as a single
 * line that does not wrap.
 */
#include "components/list/delegates.h"

#include "components/theme/roles.h"

namespace zephrin::components::list {

gui::AnyElement choice_picker_item(const std::vector<std::optional<std::string>>& titles,
                                   size_t count, size_t section) {
    // The bounds are tested before `titles` is indexed. Both limits apply: with two titles and a
    // `count` of 1, section 1 gives nothing.
    if (section >= count || section >= titles.size() || !titles[section])
        return {};
    return gui::div()
        .h(gui::rems(1.75f))
        .pt(gui::rems(0.625f))
        .pl(gui::rems(0.625f))
        .pr(gui::rems(0.625f))
        .pb(gui::rems(0.25f))
        .font_weight(gui::FontWeight::Medium)
        .text_size(gui::abs_rems(0.71875f))
        .text_color(role::section_label)
        .whitespace_nowrap()
        .child(gui::AnyElement(*titles[section]));
}

gui::AnyElement branch_list_item(const std::vector<std::optional<std::string>>& labels,
                                 size_t count, size_t section) {
    // A missing label gives no header, but a present, empty string still takes up the 1.375 rem
    // line.
    if (section >= count || section >= labels.size() || !labels[section])
        return {};
    return gui::div()
        .flex_row()
        .items_center()
        .h(gui::rems(1.375f))
        .p_x(gui::rems(0.5f))
        .text_size(gui::abs_rems(0.71875f))
        .text_color(gui::rgb(role::muted_text))
        .whitespace_nowrap()
        .child(gui::AnyElement(*labels[section]));
}

gui::AnyElement section_title_header(const std::string* title) {
    // Here an empty title counts as untitled, unlike in the two functions above; null is tested
    // first because the pointer is then dereferenced.
    if (title == nullptr || title->empty())
        return {};
    return gui::div()
        .flex_row()
        .items_center()
        .p_y(gui::rems(0.25f))
        .p_x(gui::rems(0.5f))
        .text_size(gui::abs_rems(0.71875f))
        .text_color(gui::rgb(role::muted_text))
        .whitespace_nowrap()
        .child(gui::AnyElement(*title));
}

}  // namespace zephrin::components::list
