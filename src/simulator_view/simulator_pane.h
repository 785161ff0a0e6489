#pragma once

// A simulator view as a pane's content (registered for the Simulator kind at launch). The saved
// record is the session's own device; the close step is the view's; a screenshot to save goes to
// the window as bytes to save under the suggested name.

#include <memory>
#include <vector>

#include "gui/app/subscription.h"
#include "pane_group/pane_content.h"
#include "pane_group/pane_kind.h"
#include "simulator_view/simulator_view.h"

namespace zephrin::simulator_view {

class SimulatorPane final : public pane_group::PaneContent, public pane_group::SimulatorContent {
public:
    SimulatorPane(gui::App& app, gui::Entity<SimulatorView> view);
    static std::shared_ptr<SimulatorPane> make(const SimulatorDevice& device, gui::Window& window,
                                               gui::App& app);
    const gui::Entity<SimulatorView>& view() const { return view_; }

    app_state::PaneItemState saved_state() override;
    std::string title() const override;
    pane_group::PaneIcon icon() const override;
    void focus(gui::Window& window) override;
    gui::AnyElement render(gui::Window& window) override;
    void close() override;
    pane_group::SimulatorContent* as_simulator() override { return this; }

    // SimulatorContent
    void set_shares_tab(bool shares_tab) override;

private:
    gui::App& app_;
    gui::Entity<SimulatorView> view_;
    std::vector<gui::Subscription> subscriptions_;
};

// The pane state of a device and back (the saved form keeps no booted flag).
app_state::SimulatorDevice to_state(const SimulatorDevice& device);
SimulatorDevice from_state(const app_state::SimulatorDevice& state);

// What the pane code knows of the Simulator kind: its frame, whose controls show at all times.
pane_group::PaneKindRecord simulator_pane_record();

void register_simulator_pane(gui::App& app);

}  // namespace zephrin::simulator_view
