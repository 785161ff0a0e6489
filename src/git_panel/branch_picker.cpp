/*
 * Draws the branch popup and turns what happens in its list into picker events. BranchList holds
 * the branches and the sections filtered from them, whose rows refer to branches by index;
 * BranchPicker owns the list entity, preselects the current branch and subscribes to the list. A
 * confirmed row is reported as a Chosen or Create event followed by a dismissal, so the listener
 * learns the choice before the popup is told to close.
 */
#include "git_panel/branch_picker.h"

#include <algorithm>

#include "common/visible_name.h"
#include "components/list/list.h"
#include "components/list/list_item.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "git_panel/texts.h"
#include "gui/app/dismiss_event.h"
#include "gui/element/div.h"
#include "gui/window/window.h"

namespace zephrin::git_panel {

using components::list::IndexPath;
using components::list::ListEvent;
using components::list::ListItem;

// A section's title may be absent, so the titles of all sections go along with the index and the
// shared helper works out the header.
gui::AnyElement BranchList::render_section_header(size_t s, gui::Window&, Cx&) {
    std::vector<std::optional<std::string>> labels;
    for (const auto& section : sections)
        labels.push_back(section.title);
    return components::list::branch_list_item(labels, labels.size(), s);
}

// A path without a row still yields a decorated, empty item, so the list gets an element for each
// path it asks about.
gui::AnyElement BranchList::render_row(List& l, IndexPath p, gui::Window&, Cx& cx) {
    ListItem item = l.decorate(ListItem(p).h(gui::rems(1.75f)), p);
    const BranchRow* row = row_at(p);
    if (row) {
        std::string icon = "icons/add-line.svg";
        std::string label;
        bool current = false;
        // A row with a branch index shows that branch; one without is the create row, labelled
        // with the typed name.
        if (row->branch && *row->branch < branches.size()) {
            const auto& b = branches[*row->branch];
            icon = b.remote ? "icons/cloud-fill.svg" : "icons/git-branch-fill.svg";
            label = common::visible_name(b.name);
            current = b.current;
        } else {
            label = texts::kCreateBranch + common::visible_name(row->create);
        }
        auto content =
            gui::div()
                .w_full()
                .flex_row()
                .items_center()
                .gap(gui::rems(0.5f))
                .p_x(gui::rems(0.5f))
                .child(gui::div().text_color(role::muted_text_hsla).child(ui::icon(icon, 14)))
                .child(ui::ui_row_label(label));
        if (current)
            content = std::move(content).child(gui::div()
                                                   .text_color(role::accent_hsla)
                                                   .child(ui::icon("icons/check-line.svg", 14)));
        item = std::move(item).child(std::move(content));
    }
    // With ClickConfirms::Yes a mouse click goes the same way as the keyboard's confirmation and
    // ends in on_list_event.
    return List::wrap_row(cx.weak_entity(), p, std::move(item),
                          components::list::ClickConfirms::Yes);
}

gui::AnyElement BranchList::render_search_header(components::list::QueryInput* input, gui::Window&,
                                                 Cx&) {
    return components::list::branch_search_header(input);
}

gui::AnyElement BranchList::render_empty(List&, gui::Window&, Cx& cx) {
    return components::list::ui_muted_label(std::string(components::list::kNoBranches), cx.app());
}

// The filtering is done before the function returns, so the task handed back is already finished.
// The rows hold indices into branches, so anything that reorders or replaces branches has to
// rebuild the sections too.
gui::Task<void> BranchList::update_matches(const std::string& query, gui::Window&, Cx&) {
    sections = branch_sections(branches, query);
    return components::list::ready_task();
}

BranchPicker::BranchPicker(std::vector<git::Branch> branches, gui::Window& window,
                           gui::Context<BranchPicker>& cx) {
    BranchList delegate;
    delegate.branches = std::move(branches);
    delegate.sections = branch_sections(delegate.branches, "");
    // The current branch starts selected (none on a detached HEAD).
    std::optional<IndexPath> current;
    // The break leaves just the inner loop; the test of current in the outer condition ends the
    // search through the sections.
    for (size_t s = 0; s < delegate.sections.size() && !current; ++s)
        for (size_t r = 0; r < delegate.sections[s].rows.size(); ++r) {
            const auto& row = delegate.sections[s].rows[r];
            if (row.branch && delegate.branches[*row.branch].current) {
                current = IndexPath{s, r, 0};
                break;
            }
        }
    list_ = BranchList::List::create(std::move(delegate), components::list::Searchable::Yes, window,
                                     cx.app());
    list_.update(cx.app(), [&](BranchList::List& l, gui::Context<BranchList::List>&) {
        // Selecting alone would not bring a branch far down the list into view, so the same path
        // is also the scroll target.
        l.selected = current;
        l.scroll_to = current;
    });
    // The picker has no focus handle of its own: focusing it means focusing its list.
    focus_ = cx.app().read(list_).focus_handle;
    subscriptions_.push_back(cx.template subscribe<ListEvent>(
        list_, [](BranchPicker& p, const gui::Entity<BranchList::List>&, const ListEvent& e,
                  gui::Context<BranchPicker>& c) { p.on_list_event(e, c); }));
}

void BranchPicker::on_list_event(const ListEvent& event, gui::Context<BranchPicker>& cx) {
    if (event.kind == ListEvent::Kind::Confirm) {
        const auto& list = cx.app().read(list_);
        // If the path no longer names a row, no choice is reported, but the popup is still
        // dismissed.
        if (const BranchRow* row = list.delegate.row_at(event.index_path)) {
            if (row->branch)
                cx.emit(BranchPickerEvent{
                    BranchPickerEvent::Chosen{list.delegate.branches[*row->branch]}});
            else
                cx.emit(BranchPickerEvent{BranchPickerEvent::Create{row->create}});
        }
        cx.emit(gui::DismissEvent{});
    } else if (event.kind == ListEvent::Kind::Cancel) {
        const auto& list = cx.app().read(list_);
        // Cancel works in two steps: with "fix" typed, the first one empties the search field and
        // keeps the popup open, and the next one closes it.
        if (list.query_input && !list.query_input->text(cx.app()).empty()) {
            list.query_input->set_text("", cx.app());
            return;
        }
        cx.emit(BranchPickerEvent{BranchPickerEvent::Cancel{}});
        cx.emit(gui::DismissEvent{});
    }
}

gui::AnyElement BranchPicker::render(gui::Window& window, gui::Context<BranchPicker>& cx) {
    // 15 rem wide, but at least 16 px narrower than the window and never negative. At a 16 px rem
    // a 900 px window gives 240 px, and a 200 px window gives 184 px.
    const float width =
        std::min(std::max(window.viewport_size().width - 16.f, 0.f), 15.f * window.rem_size());
    auto weak = cx.weak_entity();
    ui::Panel panel = ui::ui_glass_panel();
    panel.base =
        std::move(panel.base)
            .id("git-branch-picker")
            .w(gui::px(width))
            .max_h(gui::rems(20))
            .flex_col()
            .font_family("Geist")
            .text_size(gui::abs_rems(0.8125f))
            .on_mouse_down_out([weak](const gui::MouseDownEvent&, gui::Window&, gui::App& app) {
                (void)weak.update(app, [](BranchPicker&, gui::Context<BranchPicker>& c) {
                    // A press outside dismisses without a BranchPickerEvent, so listeners for
                    // choices and cancellations hear nothing of it.
                    c.emit(gui::DismissEvent{});
                });
            })
            .child(components::list::List<BranchList>(list_)
                       .caption(texts::kSwitchOrCreateBranch)
                       .search_placeholder(texts::kSearchBranches)
                       .max_h(gui::rems(18)));
    return std::move(panel).render();
}

}  // namespace zephrin::git_panel
