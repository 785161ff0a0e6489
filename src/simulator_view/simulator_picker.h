#pragma once

// SimulatorPicker: the searchable list of the installed iOS simulators a chat pane or the command
// palette offers. It lists the devices on the background executor when it is made ("Loading
// simulators…" until then), filters them by every typed word as the user types, and reports the
// chosen device, or that the user dismissed it, as its one event `Chosen`. A failed listing is
// shown as the list's empty text, exactly as it came ("Install Xcode to use the iOS Simulator" on
// a machine without the developer tools); there is no retry inside the picker.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "components/list/list_state.h"
#include "gui/app/entity.h"
#include "gui/app/subscription.h"
#include "simulator/device.h"

namespace zephrin::simulator_view {

using simulator::SimulatorDevice;

inline constexpr std::string_view kLoadingSimulators = "Loading simulators\u2026";
inline constexpr std::string_view kNoSimulators = "No iOS simulators are installed";
inline constexpr std::string_view kNoMatchingSimulators = "No matching simulators";

class SimulatorPicker;

// The rows: the devices in list order that hold every typed word.
struct PickerRows {
    using List = components::list::ListState<PickerRows>;
    using Cx = gui::Context<List>;
    static constexpr components::list::CancelPassesOn kCancel =
        components::list::CancelPassesOn::No;

    std::vector<SimulatorDevice> items;
    std::vector<size_t> matches;
    std::string query;
    gui::WeakEntity<SimulatorPicker> owner;

    const SimulatorDevice* item_at(const components::list::IndexPath& path) const;
    void refilter();

    size_t section_count() const { return 1; }
    size_t section_len(size_t section) const { return section == 0 ? matches.size() : 0; }
    gui::AnyElement render_section_header(size_t, gui::Window&, Cx&) { return {}; }
    gui::AnyElement render_row(List& list, components::list::IndexPath path, gui::Window& window,
                               Cx& cx);
    gui::AnyElement render_search_header(components::list::QueryInput* input, gui::Window&, Cx&);
    gui::AnyElement render_empty(List& list, gui::Window&, Cx& cx);
    gui::Task<void> update_matches(const std::string& q, gui::Window&, Cx&);
};

// The device list, as the picker loads it (the tools' listing; tests stand in for it).
using DeviceLister = std::function<Result<std::vector<SimulatorDevice>>()>;
struct PickerLister {
    DeviceLister list;
};

class SimulatorPicker {
public:
    using ListEntity = gui::Entity<PickerRows::List>;

    struct Chosen {
        std::optional<SimulatorDevice> device;
    };

    // A new picker whose listing starts now; the search field takes the focus.
    static gui::Entity<SimulatorPicker> create(gui::Window& window, gui::App& app);

    void focus(gui::Window& window, gui::App& app) const;
    // Empties a typed query (true); false when there was none.
    bool clear_query(gui::App& app) const;
    gui::AnyElement render(gui::Window& window, gui::Context<SimulatorPicker>& cx);

    const std::string& empty_text() const { return empty_text_; }
    const ListEntity& list() const { return list_; }
    bool loading() const { return load_.has_value(); }

private:
    void finish_loading(Result<std::vector<SimulatorDevice>> listed,
                        gui::Context<SimulatorPicker>& cx);

    ListEntity list_;
    std::string empty_text_{kLoadingSimulators};
    std::optional<gui::Task<void>> load_;
    std::vector<gui::Subscription> subscriptions_;
};

}  // namespace zephrin::simulator_view
