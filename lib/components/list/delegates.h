#pragma once

// The list delegates whose rows belong to an owner elsewhere in the application: the git panel's
// changes and branches, the sectioned results of the command palette and the searches, and the
// chat's choice and history pickers. Each is a template over its owner's services P, which build
// the rows and headers the owner alone knows; the delegate decides sections, search header, empty
// content and filtering. What each P supplies is listed above its delegate.

#include <optional>
#include <string>
#include <vector>

#include "components/list/delegate_rows.h"
#include "components/list/list_state.h"
#include "components/spinner.h"

namespace zephrin::components::list {

// A small header label of a section, or nothing when `section` is out of range or untitled:
// `choice_picker_item` for the choice picker, `branch_list_item` for the branch list and
// `section_title_header` for the palette and the path search.
gui::AnyElement choice_picker_item(const std::vector<std::optional<std::string>>& titles,
                                   size_t count, size_t section);
gui::AnyElement branch_list_item(const std::vector<std::optional<std::string>>& labels,
                                 size_t count, size_t section);
gui::AnyElement section_title_header(const std::string* title);

}  // namespace zephrin::components::list

// ---- Sectioned results: command palette, path search, project search.
//   static AnyElement render_row(ListState<SectionList<P>>&, IndexPath, Window&, Context&);
//   static AnyElement section_header(const std::vector<Section>&, size_t, Window&, App&);
//   static AnyElement render_empty(const gui::WeakEntity<P>& owner, Window&, App&);
namespace zephrin::section_list {

using components::list::CancelPassesOn;
using components::list::IndexPath;

struct Section {
    std::string title;
    size_t start{0};
    size_t end{0};
    size_t len() const { return end > start ? end - start : 0; }
};

template <typename P>
struct SectionList {
    using List = components::list::ListState<SectionList>;
    using Cx = gui::Context<List>;
    static constexpr CancelPassesOn kCancel = CancelPassesOn::Yes;

    std::vector<Section> sections;
    gui::WeakEntity<P> owner;

    size_t section_count() const { return sections.size(); }
    size_t section_len(size_t s) const { return s < sections.size() ? sections[s].len() : 0; }
    gui::AnyElement render_section_header(size_t s, gui::Window& w, Cx& cx) {
        return P::section_header(sections, s, w, cx.app());
    }
    gui::AnyElement render_row(List& l, IndexPath p, gui::Window& w, Cx& cx) {
        return P::render_row(l, p, w, cx);
    }
    gui::AnyElement render_search_header(components::list::QueryInput*, gui::Window&, Cx&) {
        return {};
    }
    gui::AnyElement render_empty(List&, gui::Window& w, Cx& cx) {
        return P::render_empty(owner, w, cx.app());
    }
    // The owner filters: the rows are what it gave the list last.
    gui::Task<void> update_matches(const std::string&, gui::Window&, Cx&) {
        return components::list::ready_task();
    }
};

}  // namespace zephrin::section_list

namespace zephrin::git_panel {

using components::list::CancelPassesOn;
using components::list::IndexPath;

// ---- The git panel's changed files: one section per change group, filled by the owner.
//   static AnyElement render_group_header(const Changes<P>&, size_t, Window&, App&);
//   static AnyElement render_item(ListState<Changes<P>>&, IndexPath, Window&, Context&);
template <typename P>
struct Changes {
    using List = components::list::ListState<Changes>;
    using Cx = gui::Context<List>;
    static constexpr CancelPassesOn kCancel = CancelPassesOn::Yes;

    std::vector<size_t> groups;  // row count of each change group
    gui::WeakEntity<P> owner;

    size_t section_count() const { return groups.size(); }
    size_t section_len(size_t s) const { return s < groups.size() ? groups[s] : 0; }
    gui::AnyElement render_section_header(size_t s, gui::Window& w, Cx& cx) {
        return P::render_group_header(*this, s, w, cx.app());
    }
    gui::AnyElement render_row(List& l, IndexPath p, gui::Window& w, Cx& cx) {
        return P::render_item(l, p, w, cx);
    }
    gui::AnyElement render_search_header(components::list::QueryInput*, gui::Window&, Cx&) {
        return {};
    }
    gui::AnyElement render_empty(List&, gui::Window&, Cx&) {
        return components::list::changes_empty();
    }
    gui::Task<void> update_matches(const std::string&, gui::Window&, Cx&) {
        return components::list::ready_task();
    }
};

// ---- The branch switcher: branch sections rebuilt by the owner for each query.
//   static void update_matches(Branches<P>&, const std::string& query);
//   static AnyElement render_item(ListState<Branches<P>>&, IndexPath, Window&, Context&);
struct BranchSection {
    std::optional<std::string> label;
    size_t rows{0};
};

template <typename P>
struct Branches {
    using List = components::list::ListState<Branches>;
    using Cx = gui::Context<List>;
    static constexpr CancelPassesOn kCancel = CancelPassesOn::No;

    std::vector<BranchSection> sections;
    gui::WeakEntity<P> owner;

    size_t section_count() const { return sections.size(); }
    size_t section_len(size_t s) const { return s < sections.size() ? sections[s].rows : 0; }
    gui::AnyElement render_section_header(size_t s, gui::Window&, Cx&) {
        std::vector<std::optional<std::string>> labels;
        for (const auto& section : sections)
            labels.push_back(section.label);
        return components::list::branch_list_item(labels, labels.size(), s);
    }
    gui::AnyElement render_row(List& l, IndexPath p, gui::Window& w, Cx& cx) {
        return P::render_item(l, p, w, cx);
    }
    gui::AnyElement render_search_header(components::list::QueryInput* input, gui::Window&, Cx&) {
        return components::list::branch_search_header(input);
    }
    gui::AnyElement render_empty(List&, gui::Window&, Cx& cx) {
        return components::list::ui_muted_label(std::string(components::list::kNoBranches),
                                                cx.app());
    }
    gui::Task<void> update_matches(const std::string& query, gui::Window&, Cx&) {
        P::update_matches(*this, query);
        return components::list::ready_task();
    }
};

}  // namespace zephrin::git_panel

namespace zephrin::chat::picker {

using components::list::CancelPassesOn;
using components::list::IndexPath;

// What a choice list's Refresh control asks of its subscribers (not a list event).
struct RefreshRequested {};

// The message shown when a picker has no choices at all.
struct EmptyMessage {
    std::string text;
    bool offer_refresh{false};
    bool refresh_flag{false};
};

struct ChoiceSection {
    std::optional<std::string> title;
    std::vector<size_t> matches;  // indices of the matching choices
};

// ---- The chat's model and option picker.
//   using Choice = …;
//   static void update_matches(Choices<P>&, const std::string& query);
//   static AnyElement render_model_row(ListState<Choices<P>>&, IndexPath, Window&, Context&);
template <typename P>
struct Choices {
    using Choice = typename P::Choice;
    using List = components::list::ListState<Choices>;
    using Cx = gui::Context<List>;
    static constexpr CancelPassesOn kCancel = CancelPassesOn::No;

    std::vector<Choice> choices;
    std::vector<ChoiceSection> sections;
    std::string query;
    std::optional<EmptyMessage> empty_message;
    std::optional<std::string> hint;

    size_t section_count() const { return sections.size(); }
    size_t section_len(size_t s) const {
        return s < sections.size() ? sections[s].matches.size() : 0;
    }
    // The choice a row shows, or null for a row that does not exist.
    const Choice* choice_at(const IndexPath& p) const {
        if (p.section >= sections.size() || p.row >= sections[p.section].matches.size())
            return nullptr;
        size_t index = sections[p.section].matches[p.row];
        return index < choices.size() ? &choices[index] : nullptr;
    }
    gui::AnyElement render_section_header(size_t s, gui::Window&, Cx&) {
        std::vector<std::optional<std::string>> titles;
        for (const auto& section : sections)
            titles.push_back(section.title);
        return components::list::choice_picker_item(titles, titles.size(), s);
    }
    gui::AnyElement render_row(List& l, IndexPath p, gui::Window& w, Cx& cx) {
        return P::render_model_row(l, p, w, cx);
    }
    gui::AnyElement render_search_header(components::list::QueryInput* input, gui::Window&, Cx&) {
        return components::list::picker_search_header("choice-search", input, hint);
    }
    gui::AnyElement render_empty(List&, gui::Window&, Cx& cx) {
        namespace l = components::list;
        if (choices.empty() && empty_message) {
            std::function<void(gui::Window&, gui::App&)> refresh;
            if (empty_message->offer_refresh) {
                refresh = [weak = cx.weak_entity()](gui::Window& w, gui::App& app) {
                    w.stop_propagation();
                    (void)weak.update(app, [](List&, Cx& c) { c.emit(RefreshRequested{}); });
                };
            }
            return l::choices_empty(empty_message->text, std::move(refresh));
        }
        return l::choices_empty(std::string(choices.empty() ? l::kNothingToChoose : l::kNoMatches),
                                {});
    }
    gui::Task<void> update_matches(const std::string& q, gui::Window&, Cx&) {
        P::update_matches(*this, q);
        return components::list::ready_task();
    }
};

}  // namespace zephrin::chat::picker

namespace zephrin::chat::resume {

using components::list::CancelPassesOn;
using components::list::IndexPath;

enum class ThreadsMode { SavedChats, SentMessages };

// ---- The chat's history picker: saved chats or sent messages, filtered by one substring.
//   using Record = …;
//   static std::string main_text(const Record&);   the title a row shows
//   static AnyElement render_thread_row(const Record*, size_t row[, App&]);
template <typename P>
struct Threads {
    using Record = typename P::Record;
    using List = components::list::ListState<Threads>;
    using Cx = gui::Context<List>;
    static constexpr CancelPassesOn kCancel = CancelPassesOn::No;

    std::vector<Record> threads;
    std::vector<Record> filtered = threads;
    // The trimmed query, lower-cased.
    std::string query;
    ThreadsMode mode{ThreadsMode::SavedChats};
    // Both set by the owner while it loads: the empty content shows placeholder rows.
    bool loading{false};
    bool placeholders{false};

    // A row from the owner's builder, which may take the application (for themed placeholders).
    static gui::AnyElement thread_row(const Record* record, size_t row, gui::App& app) {
        if constexpr (requires { P::render_thread_row(record, row, app); })
            return P::render_thread_row(record, row, app);
        else
            return P::render_thread_row(record, row);
    }

    // Keeps the threads whose lower-cased main text holds the whole query as one piece.
    void filter() {
        filtered.clear();
        for (const Record& r : threads) {
            if (query.empty() ||
                components::list::lowercase(P::main_text(r)).find(query) != std::string::npos)
                filtered.push_back(r);
        }
    }

    size_t section_count() const { return 1; }
    size_t section_len(size_t s) const { return s == 0 ? filtered.size() : 0; }
    gui::AnyElement render_section_header(size_t, gui::Window&, Cx&) { return {}; }
    gui::AnyElement render_row(List& l, IndexPath p, gui::Window&, Cx& cx) {
        components::list::ListItem item = l.decorate(components::list::ListItem(p), p);
        // The row spans the list: its highlight covers the line and its folder sits at the end.
        item = std::move(item).style(
            [](gui::Style& s) { s.layout.size.width = gui::length(gui::fraction(1)); });
        if (p.section == 0 && p.row < filtered.size())
            item = std::move(item).child(thread_row(&filtered[p.row], p.row, cx.app()));
        return List::wrap_row(cx.weak_entity(), p, std::move(item),
                              components::list::ClickConfirms::Yes);
    }
    gui::AnyElement render_search_header(components::list::QueryInput* input, gui::Window& window,
                                         Cx& cx) {
        // Closing reports Cancel and leaves the selection as it is.
        std::optional<gui::AnyElement> busy;
        if (loading && placeholders)
            busy = components::spinner().render(window, cx.app());
        return components::list::history_search_header(
            input,
            [weak = cx.weak_entity()](gui::Window&, gui::App& app) {
                (void)weak.update(
                    app, [](List&, Cx& c) { c.emit(components::list::ListEvent::cancel()); });
            },
            std::move(busy));
    }
    gui::AnyElement render_empty(List&, gui::Window&, Cx& cx) {
        namespace l = components::list;
        if (loading) {
            // Empty until the load turns slow; then placeholder rows.
            gui::Div column = gui::div().flex_col().w_full();
            if (mode == ThreadsMode::SavedChats)
                column = std::move(column).h(gui::rems(15));
            else
                column = std::move(column)
                             .h_full()
                             .min_h(gui::px(0))
                             .overflow_hidden()
                             .pr(gui::rems(0.5625f))
                             .pb(gui::rems(0.5625f))
                             .pl(gui::rems(0.5625f));
            if (placeholders) {
                size_t rows = mode == ThreadsMode::SavedChats ? 8 : 24;
                for (size_t i = 0; i < rows; ++i)
                    column = std::move(column).child(thread_row(nullptr, i, cx.app()));
            }
            return column;
        }
        std::string_view text;
        if (mode == ThreadsMode::SavedChats)
            text = query.empty() ? l::kNoSavedChats : l::kNoMatchingChats;
        else
            text = query.empty() ? l::kNoSentMessages : l::kNoMatchingMessages;
        return l::ui_muted_label(std::string(text), cx.app());
    }
    gui::Task<void> update_matches(const std::string& q, gui::Window&, Cx&) {
        query = components::list::lowercase(q);
        filter();
        return components::list::ready_task();
    }
};

}  // namespace zephrin::chat::resume
