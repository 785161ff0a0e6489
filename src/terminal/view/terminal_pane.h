#pragma once

// A terminal as the content of a pane: the pane code asks it for its saved record, title, icon
// and focus, and hands it over to be closed. Registered for the Terminal kind at launch.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_state/pane_item_state.h"
#include "gui/app/app.h"
#include "pane_group/pane_content.h"
#include "pane_group/pane_kind.h"
#include "terminal/view/terminal_view.h"

namespace zephrin::pane_group {
class PaneGroup;
}

namespace zephrin::terminal_view {

// The pane title of a terminal: the agent running in it, else "Terminal".
std::string terminal_title(std::optional<terminal_title::AgentHarness> agent);

// A terminal's font size: its saved size while each terminal keeps its own zoom, else 13/16 of
// the window's base font size, within 8 to 40.
float terminal_font_size(float saved, float base_size, bool independent_zoom);

// The shell line that runs a command in a terminal: /bin/sh runs the program with its arguments
// as quoted positional parameters (never parsed as shell text); a failure shows its status and
// waits for Return, so that its output can be read.
std::vector<std::string> command_arguments(const std::string& program,
                                           const std::vector<std::string>& arguments);

class TerminalPane final : public pane_group::PaneContent, public pane_group::TerminalContent {
public:
    zephrin::TypeKey content_type() const override { return zephrin::TypeKey::of<TerminalPane>(); }
    TerminalPane(gui::App& app, gui::Entity<TerminalView> view);
    // A terminal running one command (a chat's fix, say) in `state`'s directory with
    // `environment` added. Its pane stays open when the command ends, with the command's last
    // screen; `on_exit` runs at every report of that end instead.
    static std::shared_ptr<TerminalPane> for_command(
        const std::string& program, const std::vector<std::string>& arguments,
        const std::vector<std::pair<std::string, std::string>>& environment,
        const app_state::TerminalState& state, std::function<void(gui::App&)> on_exit,
        gui::Window& window, gui::App& app);

    // The view for a pane's record: a new login shell in its directory, or, for a record kept
    // under a terminal archive, the archived screen with a fresh shell below it.
    static std::shared_ptr<TerminalPane> make(const app_state::TerminalState& state,
                                              gui::Window& window, gui::App& app);

    const gui::Entity<TerminalView>& view() const { return view_; }

    // PaneContent
    app_state::PaneItemState saved_state() override;
    std::string title() const override;
    pane_group::PaneIcon icon() const override;
    void focus(gui::Window& window) override;
    gui::AnyElement render(gui::Window& window) override;
    void close() override;
    pane_group::TerminalContent* as_terminal() override { return this; }

    // TerminalContent
    bool live() const override;
    bool running() const override;
    bool agent_working() const override { return working_; }
    bool agent_running() const override;
    bool needs_attention() const override;

private:
    void on_agent_changed();

    gui::App& app_;
    gui::Entity<TerminalView> view_;
    // The window learns when the shell ends and when the agent starts or stops working.
    std::vector<gui::Subscription> subscriptions_;
    bool working_{false};
    // Set for a command's terminal, which stays open when its shell ends.
    std::function<void(gui::App&)> on_command_exit_;
    // Whether anything runs besides the shell lists every process: asked at most once a second.
    mutable std::optional<std::chrono::steady_clock::time_point> running_checked_;
    mutable bool running_{false};
};

// A command to run in a terminal beside the pane that asked for it (a chat's fix, say).
struct CommandRun {
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment;
    // Runs each time the command's shell is seen ended; the pane stays open.
    std::function<void(gui::App&)> on_exit;
};

// Splits `pane` of `group` toward the right and runs `run` in a terminal in the new pane, which
// becomes active and takes the keys. The terminal starts in the group's folder with the font size
// of the group's most recently used terminal (else `default_font_size`). Nothing happens when the
// pane is gone or no longer holds a chat, or when the group has no room for another pane. Returns
// the new pane's id, or 0.
uint32_t run_command_beside(pane_group::PaneGroup& group, uint32_t pane, const CommandRun& run,
                            float default_font_size, gui::Window& window, gui::App& app);

// What the pane code knows of the Terminal kind: its frame and its menus' "Copy all text".
pane_group::PaneKindRecord terminal_pane_record();

// Registers the terminal's actions and key bindings and the Terminal pane kind.
void register_terminal_pane(gui::App& app);

}  // namespace zephrin::terminal_view
