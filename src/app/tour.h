#pragma once

// Tour: where the in-app tour stands in the main window. It starts when the intro cards are left
// (step 0, the new-workspace button's callout), moves on with the answer of the dialog that makes
// the first workspace (`kOpenTabStep`: it waits for a new tab), and is over once that tab opens or
// the user skips it. The tab chrome shows its callouts; opening a tab and the workspace dialog move
// it on.

#include <cstdint>

namespace zephrin::app {

class Tour {
public:
    static constexpr uint8_t kOpenTabStep = 3;
    static constexpr uint8_t kOver = 6;

    uint8_t step() const { return step_; }
    // The intro cards were left: the tour begins.
    void start() { step_ = 0; }
    bool at_start() const { return step_ == 0; }
    // A workspace was made or given a folder while the tour began: it waits for a tab.
    void workspace_chosen() {
        if (step_ == 0)
            step_ = kOpenTabStep;
    }
    bool waits_for_tab() const { return step_ == kOpenTabStep; }
    // A new tab opened while the tour waited for one.
    void tab_opened() {
        if (step_ == kOpenTabStep)
            step_ = kOver;
    }
    void skip() { step_ = kOver; }

private:
    uint8_t step_{kOver};
};

}  // namespace zephrin::app
