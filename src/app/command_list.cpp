/*
 * Shows a searchable palette list that runs in two modes: the offered commands, or the entries of
 * one choice list that took their place. The delegate holds the mode, and its rows are indices
 * into the command table in the first mode and into the choice entries in the second, so a row
 * number means nothing without the mode. Typing refilters the rows and rebuilds the sections over
 * them. Confirming a row either swaps the list to a choice list or emits an event with the table
 * row or the setting value. Changes made to the list from within its own events are deferred until
 * the event is over, and settings are read again at render time so that ticks and switches stay
 * current.
 */
#include "app/command_list.h"

#include "commands/command_table.h"
#include "components/input/actions.h"
#include "components/kbd.h"
#include "components/list/delegate_rows.h"
#include "components/list/list.h"
#include "components/list/query.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "components/ui/mark.h"
#include "file_icons/file_icons.h"
#include "gui/element/div.h"
#include "gui/window/window.h"
#include "settings/settings_global.h"
#include "zoom/zoom.h"

namespace zephrin::app {

using components::list::IndexPath;
using components::list::ListEvent;

namespace {

constexpr const char* kSearchCommands = "Search commands…";
constexpr const char* kFilterIconThemes = "Filter icon themes…";
// Each theme row previews the theme's icon for a TypeScript file.
constexpr const char* kPreviewFile = "example.ts";

// #9E9E9E: command icons; #BDBDBD on white at 13/255: key caps.

gui::AnyElement key_cap(std::string label) {
    return gui::div()
        .flex_none()
        .text_size(gui::abs_rems(0.6875f))
        .text_color(gui::rgb(role::soft_text))
        .bg(gui::rgba(role::key_fill))
        .p_y(gui::rems(0.125f))
        .p_x(gui::rems(0.375f))
        .rounded(gui::abs_rems(0.375f))
        .child(std::move(label));
}

// "↵" over its label, as the palette's footers show their keys.
gui::AnyElement hint(std::string glyph, std::string label) {
    return gui::div()
        .flex_row()
        .items_center()
        .gap(gui::rems(0.375f))
        .child(key_cap(std::move(glyph)))
        .child(std::move(label));
}

// The value is cast to and from the setting's enumeration, so it must stay equal to the
// enumerator's number. The position in the table just sets the order shown and may change freely.
constexpr PaletteChoice kFileIconThemes[] = {
    {"Material Icon Theme", 0}, {"vscode-icons", 1}, {"Default", 2}};
// Off has no enumerator behind it: chosen_value produces 2 for an empty optional and apply_choice
// turns 2 back into one.
constexpr PaletteChoice kWorkingEffects[] = {{"Grid", 0}, {"Comet", 1}, {"Off", 2}};
constexpr PaletteChoice kFinishedIndicators[] = {{"Dot", 0}, {"Outline", 1}};
// In the order of the settings page's buttons.
constexpr PaletteChoice kNewPaneKinds[] = {
    {"Chat", 3}, {"Terminal", 1}, {"Browser", 2}, {"File", 0}};

// The icon of a new-pane kind, by its setting value (File 0, Terminal 1, Browser 2, Chat 3).
const char* new_pane_icon(uint8_t value) {
    // File (0) shares the default branch with unknown values, so a path is returned for any input.
    switch (value) {
        case 1:
            return "icons/terminal-box-fill.svg";
        case 2:
            return "icons/world-2-fill.svg";
        case 3:
            return "icons/chat-3-fill.svg";
        default:
            return "icons/file-fill.svg";
    }
}

// Lower-cases the text but not the query, so callers must pass a query that is already
// lower-cased. The match may start anywhere: "met" finds "Comet".
bool contains_query(std::string_view text, const std::string& query) {
    return components::list::lowercase(text).find(query) != std::string::npos;
}

}  // namespace

// The spans view constant arrays with static lifetime, so callers may keep them. The empty span
// for the simulator matters elsewhere: apply_choice then accepts no value, and confirming such a
// command does not switch the list.
std::span<const PaletteChoice> palette_choices(commands::ChoiceList list) {
    using L = commands::ChoiceList;
    switch (list) {
        case L::FileIconTheme:
            return kFileIconThemes;
        case L::WorkingEffect:
            return kWorkingEffects;
        case L::AgentFinishedIndicator:
            return kFinishedIndicators;
        case L::NewPane:
            return kNewPaneKinds;
        case L::Simulator:
            break;
    }
    return {};
}

// The result is meant for comparison with PaletteChoice::value, not for use as an index into the
// entries. With Chat as the new pane it is 3, while Chat stands at index 0.
uint8_t chosen_value(commands::ChoiceList list, const settings::Config& config) {
    using L = commands::ChoiceList;
    switch (list) {
        case L::FileIconTheme:
            return static_cast<uint8_t>(config.file_icons);
        case L::WorkingEffect:
            // An empty optional maps to 2, which makes the Off entry count as the current one.
            return config.working_effect ? static_cast<uint8_t>(*config.working_effect) : 2;
        case L::AgentFinishedIndicator:
            return static_cast<uint8_t>(config.agent_finished_indicator);
        case L::NewPane:
            return static_cast<uint8_t>(config.new_pane);
        case L::Simulator:
            break;
    }
    // Reached for the simulator, which has no entries this 0 could be matched with.
    return 0;
}

void apply_choice(commands::ChoiceList list, uint8_t value, settings::Config& config) {
    using L = commands::ChoiceList;
    // The value is checked against the entries before any cast, so config never receives a number
    // the list does not offer. For example, 2 is accepted for the working effect but leaves config
    // untouched for the finished indicator, whose entries stop at 1.
    bool known = false;
    for (const PaletteChoice& c : palette_choices(list))
        known = known || c.value == value;
    if (!known)
        return;
    switch (list) {
        case L::FileIconTheme:
            config.file_icons = static_cast<settings::FileIconTheme>(value);
            break;
        case L::WorkingEffect:
            // The reverse of chosen_value: 2 clears the optional, while 0 and 1 are stored as the
            // enumerators.
            config.working_effect =
                value == 2 ? std::nullopt
                           : std::optional(static_cast<settings::WorkingEffect>(value));
            break;
        case L::AgentFinishedIndicator:
            config.agent_finished_indicator = static_cast<settings::AgentFinishedIndicator>(value);
            break;
        case L::NewPane:
            config.new_pane = static_cast<settings::NewPaneKind>(value);
            break;
        case L::Simulator:
            break;
    }
}

// Returns positions, not setting values: " Chat " on the new-pane list is trimmed and lower-cased
// to "chat" and yields {0}, the entry whose value is 3. A blank query keeps all the entries.
std::vector<size_t> filter_choices(commands::ChoiceList list, std::string_view query) {
    std::string q = components::list::lowercase(components::list::trim_white_space(query));
    auto entries = palette_choices(list);
    std::vector<size_t> kept;
    for (size_t i = 0; i < entries.size(); ++i)
        if (q.empty() || contains_query(entries[i].label, q))
            kept.push_back(i);
    return kept;
}

// Keeps the order of the offered rows, on which the grouping in command_sections depends. The rows
// index the command table without a bounds check, so they must be valid table indices.
std::vector<size_t> filter_commands(const std::vector<size_t>& offered, std::string_view query) {
    std::string q = components::list::lowercase(components::list::trim_white_space(query));
    // A query of nothing but white space ends up empty here too and keeps the whole offer.
    if (q.empty())
        return offered;
    std::vector<size_t> kept;
    for (size_t row : offered) {
        const commands::CommandEntry& entry = commands::kCommandTable[row];
        if (contains_query(entry.title, q) || contains_query(entry.keywords, q))
            kept.push_back(row);
    }
    return kept;
}

// Rows with the categories A, A, B, A give the sections (A, first 0, len 2), (B, first 2, len 1)
// and (A, first 3, len 1). Because first counts positions in the given rows, the sections must be
// rebuilt whenever those rows change.
std::vector<CommandSection> command_sections(const std::vector<size_t>& rows) {
    std::vector<CommandSection> sections;
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string_view category = commands::kCommandTable[rows[i]].category;
        // The comparison is with the last section alone, so the sections always cover the rows as
        // adjacent runs without gaps.
        if (sections.empty() || sections.back().title != category)
            sections.push_back({category, i, 0});
        ++sections.back().len;
    }
    return sections;
}

// Adds the row within the section to the section's start: with sections of 2 and 1 rows, section 1
// row 0 reads rows[2]. A path beyond the current sections, such as one from before a filter, gives
// none instead of reading out of range.
std::optional<size_t> CommandRows::row_at(const IndexPath& path) const {
    if (path.section >= sections.size() || path.row >= sections[path.section].len)
        return std::nullopt;
    return rows[sections[path.section].first + path.row];
}

// Rows and sections are replaced together because row_at combines them. The mode is read from
// choice, so a caller that changes the mode must set choice first.
void CommandRows::filter(std::string_view query) {
    if (!choice) {
        rows = filter_commands(offered, query);
        sections = command_sections(rows);
        return;
    }
    rows = filter_choices(*choice, query);
    // One section without a title: the choices stand alone.
    sections.clear();
    // Without matches no section is added, so section_count() is 0 rather than reporting one empty
    // section.
    if (!rows.empty())
        sections.push_back({{}, 0, rows.size()});
}

// The untitled section of a choice list gets an empty element in place of a heading.
gui::AnyElement CommandRows::render_section_header(size_t section, gui::Window&, Cx&) {
    if (section >= sections.size() || sections[section].title.empty())
        return {};
    return ui::ui_label_row(std::string(sections[section].title));
}

gui::AnyElement CommandRows::render_row(List& list, IndexPath path, gui::Window& window, Cx& cx) {
    // Rows are laid out alone at their content's width; they take the list's whole width so that
    // the selection and the key caps line up.
    float width = list.scroll_handle.viewport_size().width;
    components::list::ListItem item =
        list.decorate(components::list::ListItem(path), path).style([width](gui::Style& s) {
            s.layout.min_size.width = gui::length(gui::px(width));
        });
    // Content is added when the path still resolves and the owning CommandList is alive. Otherwise
    // the bare item is wrapped, so the list still gets an element for the path.
    std::optional<size_t> row = row_at(path);
    if (row && choice && owner.upgrade().has_value()) {
        const PaletteChoice& entry = palette_choices(*choice)[*row];
        // Compared with the live settings on each render, so the accent colour and the tick follow
        // a changed setting once the list is redrawn, independently of which row is selected.
        bool current = entry.value == chosen_value(*choice, settings::config_or_defaults(cx.app()));
        auto content = ui::ui_list_row_base()
                           .id("palette-choice#" + std::to_string(*row))
                           .w_full()
                           .font_family("Geist");
        // Icon themes and new panes have a leading picture; the other choice lists show the label
        // alone.
        if (*choice == commands::ChoiceList::FileIconTheme) {
            content = std::move(content).child(gui::div().flex_none().child(
                file_icons::FileIcons::icon_for(static_cast<settings::FileIconTheme>(entry.value),
                                                kPreviewFile, file_icons::IconKind::File, 16)));
        } else if (*choice == commands::ChoiceList::NewPane) {
            content = std::move(content).child(
                gui::div()
                    .flex_none()
                    .text_color(gui::rgb(current ? role::accent : role::muted_text))
                    .child(ui::icon(new_pane_icon(entry.value), 16)));
        }
        auto label = ui::ui_row_label(std::string(entry.label));
        if (current)
            label = std::move(label).text_color(gui::rgb(role::accent));
        content = std::move(content).child(std::move(label));
        if (current)
            content = std::move(content).child(gui::div()
                                                   .flex_none()
                                                   .text_color(gui::rgb(role::accent))
                                                   .child(ui::icon("icons/check-line.svg", 14)));
        item = std::move(item).child(std::move(content));
    } else if (row && owner.upgrade().has_value()) {
        const commands::CommandEntry& entry = commands::kCommandTable[*row];
        auto content = ui::ui_list_row_base()
                           .id("palette-command#" + std::to_string(*row))
                           .w_full()
                           .font_family("Geist")
                           .child(gui::div()
                                      .flex_none()
                                      .text_color(gui::rgb(role::muted_text))
                                      .child(ui::icon(std::string(entry.icon), 16)))
                           .child(ui::ui_row_label(std::string(entry.title)));
        // Commands without a state function have no switch. The state is read while rendering,
        // which is why create redraws the rows when the settings or the zoom change.
        if (entry.switch_state)
            content = std::move(content).child(ui::Switch{entry.switch_state(cx.app())}.render());
        // The arrow takes the place of the key cap, so a command that opens a choice list does not
        // show its key binding.
        if (entry.kind == commands::CommandKind::ChoiceList) {
            content = std::move(content).child(gui::div()
                                                   .flex_none()
                                                   .text_color(gui::rgb(role::muted_text))
                                                   .child(ui::icon("icons/right-line.svg", 14)));
        } else if (entry.action) {
            // The action exists only for the lookup.
            if (auto keys = components::Kbd::binding_for_action(*entry.action(), window))
                content = std::move(content).child(key_cap(keys->label()));
        }
        item = std::move(item).child(std::move(content));
    }
    return List::wrap_row(cx.weak_entity(), path, std::move(item),
                          components::list::ClickConfirms::Yes);
}

gui::AnyElement CommandRows::render_search_header(components::list::QueryInput* input, gui::Window&,
                                                  Cx&) {
    return components::list::ui_search_input_row("palette-search", input)
        .h(gui::rems(3))
        .p_x(gui::rems(1))
        .bg(gui::transparent_black())
        .flex_none();
}

gui::AnyElement CommandRows::render_empty(List&, gui::Window&, Cx&) {
    return components::list::palette_empty(false);
}

gui::Task<void> CommandRows::update_matches(const std::string& query, gui::Window&, Cx& cx) {
    // The filtering is done before this method returns, hence the finished task at the end. The
    // deferred event holds the owner weakly and is dropped if the CommandList is gone by then.
    filter(query);
    // Not while the list reports its edit.
    cx.app().defer([owner = owner](gui::App& app) {
        (void)owner.update(app, [](CommandList&, gui::Context<CommandList>& ocx) {
            ocx.emit(CommandList::QueryChanged{});
        });
    });
    return components::list::ready_task();
}

namespace {

// Switches `list` to the choice list of table row `row` (none: back to the commands) with an
// empty query, selecting the current value, or the first row.
void show_rows(const CommandList::ListEntity& list, std::optional<size_t> row, gui::App& app) {
    list.update(app, [&](CommandRows::List& l, CommandRows::Cx& lcx) {
        CommandRows& d = l.delegate;
        // The mode is settled before filter runs, since filter picks its source by it. Clearing it
        // first is what brings the commands back when no row is given.
        d.choice.reset();
        if (row) {
            d.choice = commands::kCommandTable[*row].choice_list;
            d.choice_row = *row;
        }
        d.filter("");
        // The emptied query must not filter again and move the selection.
        l.handed_query = std::string();
        l.selected.reset();
        if (!d.rows.empty())
            l.selected = IndexPath{0, 0, 0};
        // The empty query has kept all entries in their order in a single section, so the position
        // i is also the row in section 0. With File (value 0) as the new pane, the match is at
        // index 3 and replaces the first-row selection made above.
        if (d.choice) {
            uint8_t current = chosen_value(*d.choice, settings::config_or_defaults(lcx.app()));
            auto entries = palette_choices(*d.choice);
            for (size_t i = 0; i < d.rows.size(); ++i)
                if (entries[d.rows[i]].value == current)
                    l.selected = IndexPath{0, i, 0};
        }
        if (l.selected)
            l.scroll_to = l.selected;
        lcx.notify();
    });
    // Clearing the input comes after the list has taken over the empty query, and is left out when
    // there is no text to clear.
    const auto& state = list.read(app);
    if (state.query_input && !state.query_input->text(app).empty())
        state.query_input->set_text("", app);
}

}  // namespace

gui::Entity<CommandList> CommandList::create(std::vector<size_t> offered, gui::Window& window,
                                             gui::App& app) {
    // The delegate is filled before the list is created, so the commands are there without a first
    // query. The list must exist before the subscriptions below, which attach to it, and the view
    // keeps those subscriptions so that they last as long as it does.
    return app.new_entity<CommandList>([&](gui::Context<CommandList>& cx) {
        CommandList view;
        CommandRows rows;
        rows.offered = std::move(offered);
        rows.rows = rows.offered;
        rows.sections = command_sections(rows.rows);
        rows.owner = cx.weak_entity();
        view.list_ = CommandRows::List::create(std::move(rows), components::list::Searchable::Yes,
                                               window, app);
        view.list_.update(app, [](CommandRows::List& l, CommandRows::Cx& lcx) {
            if (!l.delegate.rows.empty())
                l.selected = IndexPath{0, 0, 0};
            lcx.notify();
        });
        view.subscriptions_.push_back(cx.subscribe<ListEvent>(
            view.list_,
            [](CommandList& s, const auto&, const ListEvent& e, gui::Context<CommandList>& scx) {
                if (e.kind != ListEvent::Kind::Confirm)
                    return;
                const CommandRows& d = s.list_.read(scx.app()).delegate;
                // The path is resolved against the rows as they are now; one that no longer leads
                // to a row is ignored.
                auto row = d.row_at(e.index_path);
                if (!row)
                    return;
                // The mode must be tested before the command table is touched, because the row is
                // an entry index here. The event carries the entry's value: confirming File sends
                // 0 although its index is 3. Storing the setting is left to whoever receives the
                // event.
                if (d.choice) {
                    scx.emit(ChoiceMade{*d.choice, palette_choices(*d.choice)[*row].value});
                    return;
                }
                const commands::CommandEntry& entry = commands::kCommandTable[*row];
                // A command whose choice list has no entries, as with the simulator, does not open
                // an empty list but falls through and is reported as chosen.
                if (entry.kind == commands::CommandKind::ChoiceList &&
                    !palette_choices(entry.choice_list).empty()) {
                    // Not while the list reports its confirm.
                    scx.app().defer(
                        [list = s.list_, row = *row](gui::App& app) { show_rows(list, row, app); });
                    return;
                }
                scx.emit(Chosen{*row});
            }));
        // The footer depends on the mode kept in the list's delegate, so a change in the list has
        // to redraw this view as well.
        view.subscriptions_.push_back(cx.observe(
            view.list_,
            [](CommandList&, const auto&, gui::Context<CommandList>& scx) { scx.notify(); }));
        // Switches show settings that change while the list is open (a row that stays open, or
        // a change made elsewhere).
        auto redraw_rows = [](CommandList& s, gui::Context<CommandList>& scx) {
            s.list_.update(scx.app(),
                           [](CommandRows::List&, CommandRows::Cx& lcx) { lcx.notify(); });
        };
        view.subscriptions_.push_back(cx.observe_global<settings::Settings>(redraw_rows));
        view.subscriptions_.push_back(cx.observe_global<zoom::Zoom>(redraw_rows));
        return view;
    });
}

std::optional<commands::ChoiceList> CommandList::choice(const gui::App& app) const {
    return list_.read(app).delegate.choice;
}

// Typing should reach the query at once; a list without a query input takes the focus itself.
void CommandList::focus(gui::Window& window, gui::App& app) {
    const auto& state = list_.read(app);
    if (state.query_input)
        state.query_input->focus(window, app);
    else
        window.focus(state.focus_handle);
}

gui::AnyElement CommandList::render(gui::Window&, gui::Context<CommandList>& cx) {
    const std::optional<commands::ChoiceList> shown = choice(cx.app());
    auto footer = ui::ui_compact_row_base().id("palette-footer");
    if (shown)
        footer =
            std::move(footer).gap(gui::rems(1)).child(hint("↵", "Select")).child(hint("⌫", "Back"));
    else
        footer = std::move(footer).child(hint("↵", "Run"));
    // The key handler holds the view weakly, so the rendered element does not keep it alive.
    auto weak = cx.weak_entity();
    return gui::div()
        .id("command-list")
        .key_context("CommandPalette")
        .font_family("Geist")
        .text_size(gui::abs_rems(0.8125f))
        .flex_col()
        .min_h(gui::px(0))
        // Backspace in an empty query of a choice list goes back to the commands; otherwise it
        // edits the query.
        .capture_action<::input::Backspace>([weak](const ::input::Backspace&,
                                                   gui::ActionPropagation& p, gui::Window&,
                                                   gui::App& app) {
            // Captured, so the decision falls before the query input handles the key. Passing it
            // on when nothing was done, or when the view is gone, is what keeps Backspace working
            // for editing.
            auto self = weak.upgrade();
            if (!self || !app.read(*self).back_on_backspace(app))
                p.propagate();
        })
        .child(
            components::list::List<CommandRows>(list_)
                .search_placeholder(shown == commands::ChoiceList::FileIconTheme ? kFilterIconThemes
                                                                                 : kSearchCommands)
                .max_h(gui::rems(18.75f))
                .p_x(gui::rems(0.375f))
                .style([](gui::Style& s) { s.layout.min_size.height = gui::length(gui::px(0)); }))
        .child(std::move(footer));
}

bool CommandList::composing(const gui::App& app) const {
    const auto& state = list_.read(app);
    return state.query_input && state.query_input->composing(app);
}

// Returns false in command mode, during composition and while the query holds text, which tells
// the key handler to let the key through. With "da" typed in a choice list, two presses delete the
// letters and the third goes back.
bool CommandList::back_on_backspace(gui::App& app) const {
    const auto& state = list_.read(app);
    if (!state.delegate.choice || composing(app) ||
        (state.query_input && !state.query_input->text(app).empty()))
        return false;
    // No deferral is needed, since this is called from the key handler and not from within an
    // event of the list.
    show_rows(list_, std::nullopt, app);
    return true;
}

}  // namespace zephrin::app
