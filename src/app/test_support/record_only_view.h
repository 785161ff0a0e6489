#pragma once

// A pane view that only hands back the record it was made from, for sending what a file
// browser, a simulator or an archived terminal would send without the view itself. It is titled
// and drawn as a terminal when its record is one, and as a file browser otherwise.

#include <string>
#include <utility>
#include <variant>

#include "app_state/pane_item_state.h"
#include "gui/element/div.h"
#include "pane_group/pane_content.h"

namespace zephrin::app::testing {

class RecordOnlyView final : public pane_group::PaneContent {
public:
    explicit RecordOnlyView(app_state::PaneItemState state) : state_(std::move(state)) {}
    app_state::PaneItemState saved_state() override { return state_; }
    std::string title() const override { return terminal() ? "Terminal" : "Files"; }
    pane_group::PaneIcon icon() const override {
        return pane_group::pane_icon::Asset{terminal() ? pane_group::icons::kTerminal
                                                       : pane_group::icons::kFiles};
    }
    void focus(gui::Window&) override {}
    gui::AnyElement render(gui::Window&) override { return gui::AnyElement(gui::div()); }

private:
    bool terminal() const { return std::holds_alternative<app_state::TerminalState>(state_); }
    app_state::PaneItemState state_;
};

}  // namespace zephrin::app::testing
