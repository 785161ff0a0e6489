#pragma once

// What a simulator pane answers beyond every pane's calls: the pane frame tells it, before each
// render, whether its tab holds other panes, since its toolbar then makes room for one more of
// the frame's controls. The pane code reaches it through `PaneContent::as_simulator`.

namespace zephrin::pane_group {

class SimulatorContent {
public:
    virtual void set_shares_tab(bool shares_tab) = 0;

protected:
    // Not deleted through this interface: the content owns its lifetime.
    virtual ~SimulatorContent() = default;
};

}  // namespace zephrin::pane_group
