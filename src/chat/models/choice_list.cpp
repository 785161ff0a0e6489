/*
 * Builds a picker from two linked entities, a list whose delegate holds the rows and a panel that
 * draws that list, and turns their separate events into one PickerEvent stream. ChatPicker::open
 * settles the search field and the starting row, creates the list before the panel that renders
 * it, then subscribes to both. Events pass through deliver, which finds the window again by its
 * id. The set_ methods change the live entities in place, so the subscriptions made in open go on
 * working with new rows, groups and badges.
 */
#include "chat/models/choice_list.h"

#include "components/list/list.h"
#include "gui/app/dismiss_event.h"
#include "gui/window/window.h"

namespace zephrin::chat::picker {

namespace {

// Exclusive bound: without tabs, 10 rows get no search field and 11 do.
constexpr size_t kSearchAbove = 10;

// The closure keeps its own handle to the list and builds a fresh List element on each call, sized
// by the height it is handed.
ChoiceListRender list_render(gui::Entity<ChoiceListState> state) {
    return [state](ChoiceListHeight height, gui::Window&, gui::App&) -> gui::AnyElement {
        auto list = components::list::List<ChoicesDelegate>(state)
                        .search_placeholder("Search")
                        .show_scrollbar(true)
                        .item_rounding(gui::abs_rems(0.5f));
        // A fixed height holds the list at that size however few rows match; otherwise the height
        // is only a ceiling and a short list can be smaller.
        if (height.fixed)
            return std::move(list).h(gui::px(height.px));
        return std::move(list).max_h(gui::px(height.px));
    };
}

void deliver(const std::shared_ptr<PickerListener>& listener, uint64_t window_id, PickerEvent event,
             gui::App& app) {
    // Looked up at delivery rather than captured, because a stored callback could outlive a window
    // reference. If the window is gone or the owner passed an empty function, the event is
    // dropped; calling an empty std::function would throw.
    gui::Window* window = gui::find_window(app, window_id);
    if (!window || !*listener)
        return;
    (*listener)(std::move(event), *window, app);
}

}  // namespace

bool shows_search(bool has_tabs, size_t rows) {
    return has_tabs || rows > kSearchAbove;
}

std::vector<PickerSetting> picker_settings(const std::vector<ChoiceGroup>& groups) {
    std::vector<PickerSetting> out;
    for (const ChoiceGroup& group : groups) {
        PickerSetting setting;
        setting.label = group.label;
        setting.color = group.icon_color;
        setting.icon = group.icon;
        // The kind crosses the panel as a plain byte and open casts it back, so Speed leaves as 1
        // and returns as Speed. The two casts must stay in step.
        setting.kind = static_cast<uint8_t>(group.kind);
        for (const Choice& c : group.choices)
            setting.options.push_back(
                PickerOption{c.label, c.value, c.icon_color, c.icon, c.selected});
        out.push_back(std::move(setting));
    }
    return out;
}

ChatPicker ChatPicker::open(std::vector<Choice> rows, std::optional<Tabs> tabs, float width,
                            gui::Window& window, gui::App& app, PickerListener on_event) {
    // Must precede the move of `rows` on the next line, which gives up their count. It is decided
    // once: set_choices does not revisit it, so a picker opened with 3 rows and no tabs gains no
    // search field when 20 arrive.
    const bool search = shows_search(tabs.has_value(), rows.size());
    ChoicesDelegate delegate = make_choices(std::move(rows), std::nullopt);
    // Computed while `delegate` still owns its rows, since the list takes it over below. The
    // lambda copies the delegate's sections into the MatchGroup form that selected_row reads.
    std::optional<components::list::IndexPath> start = selected_row(
        [&] {
            std::vector<MatchGroup> groups;
            for (const auto& s : delegate.sections)
                groups.push_back({s.title, s.matches});
            return groups;
        }(),
        delegate.choices);
    auto list = ChoiceListState::create(
        std::move(delegate),
        search ? components::list::Searchable::Yes : components::list::Searchable::No, window, app);
    gui::FocusHandle focus = app.read(list).focus_handle;
    list.update(app, [&](ChoiceListState& l, gui::Context<ChoiceListState>&) {
        l.selected = start;
        l.scroll_to = start;
    });
    auto picker = app.new_entity<ChoicePicker>(ChoicePicker(width, list_render(list), focus));
    if (tabs)
        picker.update(
            app, [&](ChoicePicker& p, gui::Context<ChoicePicker>&) { p.tabs = std::move(tabs); });

    ChatPicker out{picker, list, {}};
    // One shared copy of the callback serves all the subscriptions below.
    auto listener = std::make_shared<PickerListener>(std::move(on_event));
    const uint64_t window_id = window.id();
    namespace pe = picker_event;
    out.subscriptions.push_back(app.subscribe<components::list::ListEvent>(
        list, [listener, window_id](const gui::Entity<ChoiceListState>& l,
                                    const components::list::ListEvent& e, gui::App& a) {
            using Kind = components::list::ListEvent::Kind;
            if (e.kind == Kind::Cancel) {
                deliver(listener, window_id, pe::Dismissed{}, a);
            } else if (e.kind == Kind::Confirm) {
                // The path may name no row, in which case the confirm reports nothing.
                const Choice* choice = a.read(l).delegate.choice_at(e.index_path);
                if (choice)
                    deliver(listener, window_id, pe::ValueChosen{choice->value}, a);
            }
        }));
    out.subscriptions.push_back(app.subscribe<FavoriteToggled>(
        list, [listener, window_id](const auto&, const FavoriteToggled& e, gui::App& a) {
            deliver(listener, window_id, pe::FavoriteToggled{e.value}, a);
        }));
    out.subscriptions.push_back(app.subscribe<RefreshRequested>(
        list, [listener, window_id](const auto&, const RefreshRequested&, gui::App& a) {
            deliver(listener, window_id, pe::RestartRequested{}, a);
        }));
    out.subscriptions.push_back(app.subscribe<ChoicePickerEvent>(
        picker, [listener, window_id](const auto&, const ChoicePickerEvent& e, gui::App& a) {
            if (const auto* tab = std::get_if<TabSelected>(&e)) {
                deliver(listener, window_id, pe::TabChosen{tab->index}, a);
            } else if (const auto* option = std::get_if<OptionChosen>(&e)) {
                deliver(listener, window_id,
                        pe::SettingChosen{static_cast<SettingKind>(option->kind), option->value},
                        a);
            }
        }));
    // Dismissed has two sources, the list's Cancel above and the panel's own dismissal here; the
    // owner cannot tell them apart.
    out.subscriptions.push_back(app.subscribe<gui::DismissEvent>(
        picker, [listener, window_id](const auto&, const gui::DismissEvent&, gui::App& a) {
            deliver(listener, window_id, pe::Dismissed{}, a);
        }));
    return out;
}

void ChatPicker::set_choices(std::vector<Choice> rows, size_t tab, std::optional<EmptyState> empty,
                             gui::App& app) {
    bool tab_changed = false;
    picker.update(app, [&](ChoicePicker& p, gui::Context<ChoicePicker>& pcx) {
        // Without tabs the `tab` argument is ignored and `tab_changed` stays false.
        if (p.tabs && p.tabs->second != tab) {
            p.tabs->second = tab;
            tab_changed = true;
            pcx.notify();
        }
    });
    list.update(app, [&](ChoiceListState& l, gui::Context<ChoiceListState>& lcx) {
        const bool was_empty = l.delegate.choices.empty();
        // The query and badge live in the delegate that is about to be replaced, so they are taken
        // out first and put back after.
        std::string query = std::move(l.delegate.query);
        std::optional<std::string> badge = std::move(l.delegate.hint);
        l.delegate = make_choices(std::move(rows), std::move(empty));
        l.delegate.hint = std::move(badge);
        // make_choices has matched the rows against an empty query; this second pass narrows them
        // to the typed one. It must run before the sections are read for the selection.
        ChatChoices::update_matches(l.delegate, query);
        std::vector<MatchGroup> groups;
        for (const auto& s : l.delegate.sections)
            groups.push_back({s.title, s.matches});
        l.selected = selected_row(groups, l.delegate.choices);
        // The highlight belonged to the old rows and could point at a different row, or none,
        // among the new ones.
        l.highlight.reset();
        // Scrolls only for a new tab or the first rows to arrive, so a refresh of a filled list
        // leaves the reader's scroll position alone. `was_empty` looks at all the rows, not just
        // the matched ones.
        if ((tab_changed || was_empty) && l.selected)
            l.scroll_to = l.selected;
        lcx.notify();
    });
}

void ChatPicker::set_groups(std::vector<ChoiceGroup> groups, gui::App& app) {
    picker.update(app, [&](ChoicePicker& p, gui::Context<ChoicePicker>& pcx) {
        // The open group is remembered by position: with group 2 open, 2 new groups close it,
        // while 3 keep it open even if the third is now another group.
        if (p.open && *p.open >= groups.size())
            p.open.reset();
        p.settings = picker_settings(groups);
        pcx.notify();
    });
}

void ChatPicker::set_badge(std::optional<std::string> badge, gui::App& app) {
    list.update(app, [&](ChoiceListState& l, gui::Context<ChoiceListState>& lcx) {
        if (l.delegate.hint == badge)
            return;
        l.delegate.hint = std::move(badge);
        lcx.notify();
    });
}

void ChatPicker::focus(gui::Window& window, gui::App& app) {
    const ChoiceListState& state = app.read(list);
    if (state.searchable && state.query_input) {
        state.query_input->focus(window, app);
    } else {
        window.focus(state.focus_handle);
    }
}

}  // namespace zephrin::chat::picker
