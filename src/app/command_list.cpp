#include "app/command_list.h"

#include "commands/command_table.h"
#include "components/kbd.h"
#include "components/list/delegate_rows.h"
#include "components/list/list.h"
#include "components/list/query.h"
#include "components/ui/builders.h"
#include "components/ui/mark.h"
#include "gui/element/div.h"
#include "gui/window/window.h"
#include "settings/settings_global.h"
#include "zoom/zoom.h"

namespace zephrin::app {

using components::list::IndexPath;
using components::list::ListEvent;

namespace {

constexpr const char* kSearchCommands = "Search commands…";

// #9E9E9E: command icons; #BDBDBD on white at 13/255: key caps.
const gui::Hsla kMuted = gui::rgb(0x9E9E9E);
const gui::Hsla kKeyText = gui::rgb(0xBDBDBD);
const gui::Hsla kKeyBackground = gui::Hsla{0, 0, 1, 13 / 255.f};

gui::AnyElement key_cap(std::string label) {
    return gui::div()
        .flex_none()
        .text_size(gui::abs_rems(0.6875f))
        .text_color(kKeyText)
        .bg(kKeyBackground)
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

}  // namespace

std::vector<size_t> filter_commands(const std::vector<size_t>& offered, std::string_view query) {
    std::string q = components::list::lowercase(components::list::trim_white_space(query));
    if (q.empty())
        return offered;
    std::vector<size_t> kept;
    for (size_t row : offered) {
        const commands::CommandEntry& entry = commands::kCommandTable[row];
        if (components::list::lowercase(entry.title).find(q) != std::string::npos ||
            components::list::lowercase(entry.keywords).find(q) != std::string::npos)
            kept.push_back(row);
    }
    return kept;
}

std::vector<CommandSection> command_sections(const std::vector<size_t>& rows) {
    std::vector<CommandSection> sections;
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string_view category = commands::kCommandTable[rows[i]].category;
        if (sections.empty() || sections.back().title != category)
            sections.push_back({category, i, 0});
        ++sections.back().len;
    }
    return sections;
}

std::optional<size_t> CommandRows::row_at(const IndexPath& path) const {
    if (path.section >= sections.size() || path.row >= sections[path.section].len)
        return std::nullopt;
    return rows[sections[path.section].first + path.row];
}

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
    std::optional<size_t> row = row_at(path);
    if (row && owner.upgrade().has_value()) {
        const commands::CommandEntry& entry = commands::kCommandTable[*row];
        auto content = ui::ui_list_row_base()
                           .id("palette-command#" + std::to_string(*row))
                           .w_full()
                           .font_family("Geist")
                           .child(gui::div().flex_none().text_color(kMuted).child(
                               ui::icon(std::string(entry.icon), 16)))
                           .child(ui::ui_row_label(std::string(entry.title)));
        if (entry.switch_state)
            content = std::move(content).child(ui::Switch{entry.switch_state(cx.app())}.render());
        if (entry.kind == commands::CommandKind::ChoiceList) {
            content = std::move(content).child(
                gui::div().flex_none().text_color(kMuted).child(ui::icon("icons/right-line.svg", 14)));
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

gui::AnyElement CommandRows::render_search_header(components::list::QueryInput* input,
                                                  gui::Window&, Cx&) {
    return components::list::ui_search_input_row("palette-search", input)
        .h(gui::rems(3))
        .p_x(gui::rems(1))
        .bg(gui::transparent_black())
        .flex_none();
}

gui::AnyElement CommandRows::render_empty(List&, gui::Window&, Cx&) {
    return components::list::palette_empty(false);
}

gui::Task<void> CommandRows::update_matches(const std::string& query, gui::Window&, Cx&) {
    rows = filter_commands(offered, query);
    sections = command_sections(rows);
    return components::list::ready_task();
}

gui::Entity<CommandList> CommandList::create(std::vector<size_t> offered, gui::Window& window,
                                             gui::App& app) {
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
            view.list_, [](CommandList& s, const auto&, const ListEvent& e,
                           gui::Context<CommandList>& scx) {
                if (e.kind != ListEvent::Kind::Confirm)
                    return;
                if (auto row = s.list_.read(scx.app()).delegate.row_at(e.index_path))
                    scx.emit(Chosen{*row});
            }));
        view.subscriptions_.push_back(cx.observe(
            view.list_, [](CommandList&, const auto&, gui::Context<CommandList>& scx) { scx.notify(); }));
        // Switches show settings that change while the list is open (a row that stays open, or
        // a change made elsewhere).
        auto redraw_rows = [](CommandList& s, gui::Context<CommandList>& scx) {
            s.list_.update(scx.app(), [](CommandRows::List&, CommandRows::Cx& lcx) { lcx.notify(); });
        };
        view.subscriptions_.push_back(cx.observe_global<settings::Settings>(redraw_rows));
        view.subscriptions_.push_back(cx.observe_global<zoom::Zoom>(redraw_rows));
        return view;
    });
}

void CommandList::focus(gui::Window& window, gui::App& app) {
    const auto& state = list_.read(app);
    if (state.query_input)
        state.query_input->focus(window, app);
    else
        window.focus(state.focus_handle);
}

gui::AnyElement CommandList::render(gui::Window&, gui::Context<CommandList>&) {
    return gui::div()
        .id("command-list")
        .key_context("CommandPalette")
        .flex_col()
        .min_h(gui::px(0))
        .child(components::list::List<CommandRows>(list_)
                   .search_placeholder(kSearchCommands)
                   .max_h(gui::rems(18.75f))
                   .p_x(gui::rems(0.375f))
                   .style([](gui::Style& s) { s.layout.min_size.height = gui::length(gui::px(0)); }))
        .child(ui::ui_compact_row_base().id("palette-footer").child(hint("↵", "Run")));
}

}  // namespace zephrin::app
