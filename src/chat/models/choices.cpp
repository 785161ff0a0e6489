/*
 * Filters the rows by the search text, gathers the matches under their sections and draws one row
 * at a time. Matches are indices into the delegate's full row vector, so update_matches must run
 * again whenever the rows or the query change. make_choices does this for a new delegate, and
 * selected_row turns the same groups into a list position. render_model_row works from such a
 * position and sends star clicks out as list events, apart from choosing the row.
 */
#include "chat/models/choices.h"

#include <algorithm>

#include "components/list/query.h"
#include "components/ui/builders.h"
#include "gui/element/div.h"

namespace zephrin::chat::picker {

namespace {

using components::list::IndexPath;

// A group's key: rows without a section share one group.
bool same_section(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    // An absent section and an empty string are different keys, so they form two groups.
    return a == b;
}

}  // namespace

bool multi_section(const std::vector<Choice>& rows) {
    // front() on an empty vector is undefined, so this check has to come first.
    if (rows.empty())
        return false;
    const std::optional<std::string>& first = rows.front().section;
    for (const Choice& row : rows) {
        if (!row.section)
            continue;
        // Sections A, none, A give false, and none, A gives true. A followed only by rows without
        // a section also gives false, so those rows share one untitled group.
        if (!first || *row.section != *first)
            return true;
    }
    return false;
}

std::vector<MatchGroup> match_choices(const std::vector<Choice>& rows, std::string_view query,
                                      bool grouped) {
    const components::list::WordFilter filter(query);
    std::string text;
    std::vector<MatchGroup> groups;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Choice& row = rows[i];
        // The section is part of the searched text, so a query can name a heading: section "Fast"
        // with label "Model 1" is searched as "Fast Model 1". The space keeps the two from running
        // into one word.
        text = row.section.value_or(std::string());
        text += ' ';
        text += row.label;
        if (!filter.matches(text))
            continue;
        const std::optional<std::string> section = grouped ? row.section : std::nullopt;
        // Looks through all the groups, not just the last, so rows of one section come together
        // even when others stand between them: A, B, A gives A with rows 0 and 2, then B with row
        // 1.
        auto group = std::find_if(groups.begin(), groups.end(), [&](const MatchGroup& g) {
            return same_section(g.section, section);
        });
        if (group == groups.end()) {
            groups.push_back({section, {}});
            // push_back may move the vector's storage and invalidates the end iterator, so the
            // iterator is taken afresh.
            group = std::prev(groups.end());
        }
        group->indices.push_back(i);
    }
    return groups;
}

// Returns a position among the groups, not an index into `rows`: with matches 1, 10, 11 in one
// group and row 11 selected, the result is section 0, row 2. If several rows are selected, the
// first match wins; with no matches there is no result.
std::optional<IndexPath> selected_row(const std::vector<MatchGroup>& groups,
                                      const std::vector<Choice>& rows) {
    for (size_t g = 0; g < groups.size(); ++g) {
        for (size_t r = 0; r < groups[g].indices.size(); ++r) {
            size_t index = groups[g].indices[r];
            // The bound guards against indices that were matched against a longer row vector.
            if (index < rows.size() && rows[index].selected)
                return IndexPath{g, r, 0};
        }
    }
    if (!groups.empty() && !groups.front().indices.empty())
        return IndexPath{0, 0, 0};
    return std::nullopt;
}

void ChatChoices::update_matches(Delegate& delegate, const std::string& query) {
    delegate.query = query;
    delegate.sections.clear();
    // Grouping is decided from all the rows, not the matched ones, so typing a query that leaves
    // one section does not remove its heading. The groups are a temporary, so their contents can
    // be moved out.
    for (MatchGroup& group :
         match_choices(delegate.choices, query, multi_section(delegate.choices)))
        delegate.sections.push_back({std::move(group.section), std::move(group.indices)});
}

ChoicesDelegate make_choices(std::vector<Choice> rows, std::optional<EmptyState> empty) {
    ChoicesDelegate delegate;
    delegate.choices = std::move(rows);
    if (empty) {
        // An error the chat is not still working on can be retried from the list.
        const bool retry = empty->is_error && !empty->busy;
        // Only the text is moved from, so reading `busy` afterwards is still valid.
        delegate.empty_message = EmptyMessage{std::move(empty->text), retry, empty->busy};
    }
    ChatChoices::update_matches(delegate, "");
    return delegate;
}

// The check and star depend on two flags. A selected favourite shows both all the time. A selected
// row that can be starred but is no favourite shows its check in the star slot, and on hover the
// check moves left and the star takes the slot. An unselected one shows its star on hover only.
gui::AnyElement ChatChoices::render_model_row(List& list, IndexPath path, gui::Window& window,
                                              gui::Context<List>& cx) {
    components::list::ListItem item = list.decorate(components::list::ListItem(path), path);
    const Choice* choice = list.delegate.choice_at(path);
    // A position without a row still yields a list item, but one that a click cannot confirm.
    if (!choice)
        return List::wrap_row(cx.weak_entity(), path, std::move(item),
                              components::list::ClickConfirms::No);

    // Three states: absent means no star at all, false an outlined star, true a filled one.
    const bool starrable = choice->favorite.has_value();
    const bool favourite = choice->favorite.value_or(false);
    auto content = ui::ui_list_row_base().w_full().group("model-choice");
    if (choice->icon) {
        gui::AnyElement icon = ui::icon(*choice->icon, 16);
        if (choice->icon_color)
            icon = gui::div()
                       .flex_none()
                       .text_color(gui::rgb(*choice->icon_color))
                       .child(std::move(icon));
        content = std::move(content).child(std::move(icon));
    }
    content = std::move(content).child(ui::ui_row_label(choice->label));
    if (choice->selected) {
        auto check = gui::div()
                         .size(gui::rems(0.875f))
                         .flex_shrink(0)
                         .items_center()
                         .justify_center()
                         .child(ui::ui_check_icon());
        // A starrable row that is not a favourite keeps its check in the star slot until hovered.
        // Hidden by opacity, which also hides the icon inside (visibility hides only the box).
        if (starrable && !favourite)
            check = std::move(check).opacity(0.f).group_hover(
                "model-choice", [](gui::Style& s) { s.opacity = 1.f; });
        content = std::move(content).child(std::move(check));
    }
    if (starrable) {
        auto slot = gui::div().relative().size(gui::rems(1.375f)).flex_shrink(0);
        // The counterpart of the check above: this one fades out on hover just as that one and the
        // star fade in. It is placed absolutely, so it takes no room from the star in the same
        // slot.
        if (choice->selected && !favourite) {
            slot = std::move(slot).child(
                gui::div()
                    .absolute()
                    .top(gui::px(0))
                    .left(gui::px(0))
                    .right(gui::px(0))
                    .bottom(gui::px(0))
                    .flex_row()
                    .items_center()
                    .justify_end()
                    .group_hover("model-choice", [](gui::Style& s) { s.opacity = 0.f; })
                    .child(ui::ui_check_icon()));
        }
        auto star = gui::div().size_full().flex_row().items_center().justify_center();
        if (!favourite)
            star = std::move(star).opacity(0.f).group_hover("model-choice",
                                                            [](gui::Style& s) { s.opacity = 1.f; });
        // The click handler holds the list weakly, so it does not keep it alive. It also copies
        // the row's value, because `choice` points into rows that may be replaced before the
        // click.
        auto weak = cx.weak_entity();
        star = std::move(star).child(
            ui::icon_button("star-model", favourite ? "icons/star-fill.svg" : "icons/star-line.svg")
                .style([](gui::Div d) { return std::move(d).size(gui::rems(1.375f)); })
                .on_click([weak, value = choice->value](const gui::ClickEvent&, gui::Window& w,
                                                        gui::App& app) {
                    // Without this the click would go on to the row, which confirms on click, and
                    // starring a model would also choose it.
                    w.stop_propagation();
                    (void)weak.update(app, [&](List&, gui::Context<List>& lcx) {
                        lcx.emit(FavoriteToggled{value});
                    });
                })
                .render(window, cx.app()));
        content = std::move(content).child(std::move(slot).child(std::move(star)));
    }
    // The row spans the list, so that its highlight and its hover group cover the whole line.
    item = std::move(item)
               .style([](gui::Style& s) { s.layout.size.width = gui::length(gui::fraction(1)); })
               .child(std::move(content));
    return List::wrap_row(cx.weak_entity(), path, std::move(item),
                          components::list::ClickConfirms::Yes);
}

}  // namespace zephrin::chat::picker
