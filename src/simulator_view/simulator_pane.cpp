/*
 * Wraps a simulator view so the pane system can show, save, restore and close it. A restore goes
 * from the saved state through from_state to make, which opens the view; saving goes the other
 * way, from the device of the view's session through to_state. Screenshots run outwards: the view
 * emits SaveScreenshot, and the pane passes its name and bytes on as a pane signal. The pane keeps
 * no device of its own, so its title and saved record follow the session.
 */
#include "simulator_view/simulator_pane.h"

#include "gui/element/view.h"
#include "gui/window/window.h"

namespace zephrin::simulator_view {

// The booted flag is not carried over, so a device that went through to_state and from_state comes
// back with the default of SimulatorDevice.
app_state::SimulatorDevice to_state(const SimulatorDevice& device) {
    app_state::SimulatorDevice state;
    state.udid = device.udid;
    state.name = device.name;
    state.runtime = device.runtime;
    if (device.device_type)
        state.device_type = app_state::Path(*device.device_type);
    return state;
}

SimulatorDevice from_state(const app_state::SimulatorDevice& state) {
    SimulatorDevice device;
    device.udid = state.udid;
    device.name = state.name;
    device.runtime = state.runtime;
    if (state.device_type)
        device.device_type = state.device_type->string();
    return device;
}

SimulatorPane::SimulatorPane(gui::App& app, gui::Entity<SimulatorView> view)
    : app_(app), view_(std::move(view)) {
    // The handler captures this, so the subscription must not outlive the pane: subscriptions_
    // holds it and drops it with the pane, or earlier in close().
    subscriptions_.push_back(app_.subscribe<
                             SaveScreenshot>(view_, [this](const gui::Entity<SimulatorView>&,
                                                           const SaveScreenshot& e, gui::App& a) {
        pane_group::send_pane_signal(a, *this, pane_group::pane_signal::SaveBytes{e.name, e.bytes});
    }));
}

std::shared_ptr<SimulatorPane> SimulatorPane::make(const SimulatorDevice& device,
                                                   gui::Window& window, gui::App& app) {
    return std::make_shared<SimulatorPane>(app, SimulatorView::open(device, window, app));
}

app_state::PaneItemState SimulatorPane::saved_state() {
    const auto& session = app_.read(view_).session();
    return to_state(app_.read(session).device());
}

std::string SimulatorPane::title() const {
    return app_.read(app_.read(view_).session()).device().name;
}

pane_group::PaneIcon SimulatorPane::icon() const {
    return pane_group::pane_icon::Asset{pane_group::icons::kSimulator};
}

void SimulatorPane::focus(gui::Window& window) {
    window.focus(app_.read(view_).focus_handle());
}

gui::AnyElement SimulatorPane::render(gui::Window&) {
    return gui::view(view_);
}

void SimulatorPane::close() {
    // Cleared before the view closes, so a screenshot emitted during the close is no longer
    // forwarded.
    subscriptions_.clear();
    view_.update(app_, [](SimulatorView& v, gui::Context<SimulatorView>& cx) { v.close(cx); });
}

void SimulatorPane::set_shares_tab(bool shares_tab) {
    // Asking for the value already set returns early, so the view is updated only on a real
    // change.
    if (app_.read(view_).pane_movable() == shares_tab)
        return;
    view_.update(app_, [shares_tab](SimulatorView& v, gui::Context<SimulatorView>& cx) {
        v.set_pane_movable(shares_tab, cx);
    });
}

namespace {
// What a simulator pane waiting for its view names its kind by.
constexpr const char* kSimulatorKind = "Simulator";

// A kept simulator is titled by its device's name.
std::string saved_simulator_title(const app_state::PaneItemState& state) {
    // std::get throws std::bad_variant_access for a state of another kind, so this and the make
    // function below accept only a simulator's state.
    return std::get<app_state::SimulatorDevice>(state).name;
}

pane_group::PaneIcon saved_simulator_icon(const app_state::PaneItemState&) {
    return pane_group::pane_icon::Asset{pane_group::icons::kSimulator};
}
}  // namespace

pane_group::PaneKindRecord simulator_pane_record() {
    return {.name = kSimulatorKind,
            .facts = {.control_rem = 1.75f, .controls_always = true, .controls_top_rem = 0},
            .saved = {.title = saved_simulator_title, .icon = saved_simulator_icon}};
}

void register_simulator_pane(gui::App& app) {
    auto make = [](const app_state::PaneItemState& state, gui::Window& window,
                   gui::App& app) -> std::shared_ptr<pane_group::PaneContent> {
        return SimulatorPane::make(from_state(std::get<app_state::SimulatorDevice>(state)), window,
                                   app);
    };
    pane_group::register_pane_kind(app, app_state::PaneKind::Simulator, simulator_pane_record(),
                                   {nullptr, make});
}

}  // namespace zephrin::simulator_view
