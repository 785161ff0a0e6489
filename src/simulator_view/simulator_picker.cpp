/*
 * Builds a searchable device list whose rows come from one background listing. create() makes the
 * list and its subscriptions, then starts the listing; finish_loading() later hands the devices to
 * the rows, or sets the text shown in their place. Typing goes through update_matches() to
 * refilter(), which recomputes the indexes that rendering and confirming look up with item_at().
 * The list's Confirm and Cancel events come back to the picker and leave it as Chosen, with a
 * device or with nullopt.
 */
#include "simulator_view/simulator_picker.h"

#include "components/list/delegate_rows.h"
#include "components/list/list.h"
#include "components/list/search_list.h"
#include "components/list/shared_rows.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "gui/element/div.h"
#include "gui/element/text.h"
#include "simulator/device_filter.h"
#include "simulator/tools.h"

namespace zephrin::simulator_view {

using components::list::IndexPath;
using components::list::ListEvent;

// A row number counts within the filtered rows, so it goes through matches first: with matches {0,
// 2}, row 1 is items[2]. The pointer goes into items and dangles once finish_loading() replaces
// them.
const SimulatorDevice* PickerRows::item_at(const IndexPath& path) const {
    if (path.section != 0 || path.row >= matches.size())
        return nullptr;
    return &items[matches[path.row]];
}

// Must follow any change to items or query: matches holds indexes into items, and old ones could
// point past the end of a new vector.
void PickerRows::refilter() {
    matches = simulator::update_matches(items, query);
}

gui::Task<void> PickerRows::update_matches(const std::string& q, gui::Window&, Cx&) {
    query = q;
    refilter();
    // The filtering is already done here, so the list gets a finished task.
    return components::list::ready_task();
}

gui::AnyElement PickerRows::render_row(List& list, IndexPath path, gui::Window&, Cx& cx) {
    components::list::ListItem item = list.decorate(components::list::ListItem(path), path);
    // A path that no longer has a device still gives a row, only without content.
    if (const SimulatorDevice* device = list.delegate.item_at(path)) {
        std::string runtime = device->runtime;
        if (device->booted)
            runtime += " \u00b7 Booted";
        item = std::move(item).child(
            components::list::ui_list_row_base()
                .gap(gui::rems(0.5f))
                .child(gui::div()
                           .flex_none()
                           .w(gui::px(14))
                           .h(gui::px(14))
                           .child(ui::icon("icons/cellphone-fill.svg", 14)))
                .child(gui::div()
                           .flex_1()
                           .min_w(gui::px(0))
                           .flex_row()
                           .items_center()
                           .gap(gui::rems(0.5f))
                           .whitespace_nowrap()
                           .child(gui::text(device->name))
                           .child(gui::div()
                                      .text_size(gui::abs_rems(0.75f))
                                      .text_color(gui::rgb(role::muted_text))
                                      .truncate()
                                      .child(gui::text(std::move(runtime))))));
    }
    return List::wrap_row(cx.weak_entity(), path, std::move(item),
                          components::list::ClickConfirms::Yes);
}

gui::AnyElement PickerRows::render_search_header(components::list::QueryInput* input, gui::Window&,
                                                 Cx&) {
    return components::search_list::simulator_search_header(input);
}

gui::AnyElement PickerRows::render_empty(List& list, gui::Window&, Cx& cx) {
    // The picker owns the list, so the rows point back to it weakly; a strong handle would keep
    // both alive.
    auto owner = list.delegate.owner.upgrade();
    if (!owner)
        return {};
    return components::search_list::simulator_matches_empty(
        std::optional<std::string>(owner->read(cx.app()).empty_text()));
}

gui::Entity<SimulatorPicker> SimulatorPicker::create(gui::Window& window, gui::App& app) {
    auto picker = app.new_entity<SimulatorPicker>([&](gui::Context<SimulatorPicker>& cx) {
        SimulatorPicker p;
        PickerRows rows;
        rows.owner = cx.weak_entity();
        p.list_ = PickerRows::List::create(std::move(rows), components::list::Searchable::Yes,
                                           window, app);
        p.subscriptions_.push_back(
            cx.subscribe<ListEvent>(p.list_, [](SimulatorPicker& s, const auto&, const ListEvent& e,
                                                gui::Context<SimulatorPicker>& scx) {
                if (e.kind == ListEvent::Kind::Cancel) {
                    // Escape empties a query first; only an empty one dismisses.
                    if (s.clear_query(scx.app()))
                        return;
                    scx.emit(Chosen{std::nullopt});
                    return;
                }
                if (e.kind != ListEvent::Kind::Confirm)
                    return;
                // With no device under the path, as when the filter left no rows, nothing is
                // emitted. The event carries a copy, so it stays good after the rows change.
                if (const SimulatorDevice* d =
                        s.list_.read(scx.app()).delegate.item_at(e.index_path))
                    scx.emit(Chosen{*d});
            }));
        p.subscriptions_.push_back(
            cx.observe(p.list_, [](SimulatorPicker&, const auto&,
                                   gui::Context<SimulatorPicker>& scx) { scx.notify(); }));
        DeviceLister lister = simulator::list_simulators;
        if (const auto* stand_in = app.try_global<PickerLister>(); stand_in && stand_in->list)
            lister = stand_in->list;
        // Dropping the picker drops this task: a listing that ends later is never applied.
        p.load_ = cx.spawn([lister](gui::WeakEntity<SimulatorPicker> self,
                                    gui::App& a) -> gui::Task<void> {
            // Named, not a temporary inside co_await: g++ 12 destroys such temporaries twice.
            auto listing = a.background_spawn(lister);
            auto listed = co_await listing;
            // The finish drops this task, so it runs once the task has ended.
            a.defer_to_next_turn([self, listed = std::move(listed)](gui::App& ap) mutable {
                (void)self.update(ap, [&](SimulatorPicker& s, gui::Context<SimulatorPicker>& c) {
                    // The deferred call is no longer tied to the task, so dropping the picker does
                    // not cancel it. It goes through the weak handle instead, and the result for a
                    // picker that is gone is ignored.
                    s.finish_loading(std::move(listed), c);
                });
            });
        });
        return p;
    });
    // Focus has to wait until new_entity has returned, because it reads the finished picker and
    // its list.
    picker.read(app).focus(window, app);
    return picker;
}

void SimulatorPicker::finish_loading(Result<std::vector<SimulatorDevice>> listed,
                                     gui::Context<SimulatorPicker>& cx) {
    // Makes loading() false from here on, whether the listing succeeded or not.
    load_.reset();
    std::vector<SimulatorDevice> devices;
    if (!listed) {
        empty_text_ = listed.error().message();
    } else if (listed->empty()) {
        empty_text_ = std::string(kNoSimulators);
    } else {
        devices = std::move(*listed);
        // Set even though rows may be about to show: with devices present, only the query can
        // empty the list, and then this is the text.
        empty_text_ = std::string(kNoMatchingSimulators);
    }
    list_.update(cx.app(), [&](PickerRows::List& l, PickerRows::Cx& lcx) {
        l.delegate.items = std::move(devices);
        // What was typed while the list loaded filters it as soon as it is here.
        l.delegate.refilter();
        // Selecting the first match lets Enter choose it without an arrow key. With no matches an
        // old selection must go, since it would name a row that is not there.
        if (!l.delegate.matches.empty())
            l.selected = IndexPath{0, 0, 0};
        else
            l.selected.reset();
        lcx.notify();
    });
    cx.notify();
}

bool SimulatorPicker::clear_query(gui::App& app) const {
    const auto& state = list_.read(app);
    if (!state.query_input || state.query_input->text(app).empty())
        return false;
    state.query_input->set_text("", app);
    return true;
}

void SimulatorPicker::focus(gui::Window& window, gui::App& app) const {
    const auto& state = list_.read(app);
    if (state.query_input)
        state.query_input->focus(window, app);
    else
        window.focus(state.focus_handle);
}

gui::AnyElement SimulatorPicker::render(gui::Window&, gui::Context<SimulatorPicker>&) {
    // Twenty rems tall at most: a shorter parent caps it through max_h, and the zero min_h lets it
    // shrink that far.
    return gui::div()
        .id("simulator-picker")
        // The search field's text is in Geist, as the palette's rows are.
        .font_family("Geist")
        .flex_col()
        .w_full()
        .min_h(gui::px(0))
        .max_h(gui::fraction(1.f))
        .h(gui::rems(20))
        .child(
            components::list::List<PickerRows>(list_)
                .search_placeholder("Search simulators")
                .show_scrollbar(false)
                .item_rounding(gui::abs_rems(0.5f))
                .style([](gui::Style& s) { s.layout.min_size.height = gui::length(gui::px(0)); }));
}

}  // namespace zephrin::simulator_view
