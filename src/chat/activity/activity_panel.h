#pragma once

// The activity panel: a sheet above the composer that sums up the agent's work outside the
// transcript (its goal, sub-agents, background commands and failed background work). Folded it
// is one header line; a click unfolds the goal bar and one row per agent, command and failure.
// The chat view calls `render_activity_panel` on every render of its bottom area:
//
//   ActivityPanel panel = render_activity_panel(activity_, conversation, chat, handlers, window,
//   app); if (panel.wants_output_task && !activity_.output_task)
//   activity_.output_task.emplace(...);
//
// The panel's controls reach the chat through `ActivityHandlers`, which hold the chat weakly.

#include <functional>
#include <optional>
#include <string>

#include "chat/activity/activity.h"
#include "gui/app/app.h"
#include "gui/element/element.h"

namespace gui {
class Window;
}

namespace zephrin::chat {

// What the panel reads of the chat besides its conversation and activity state.
struct ActivityChat {
    // The chat runs on this computer: output files can be read and opened.
    bool local = true;
    // The chat's folder: paths inside it are shown relative to it.
    std::string folder;
    // A status check after a system wake went unanswered: running work shows a clock.
    bool stale = false;
    // The harness has a command that clears the goal.
    bool goal_clear_offered = false;
    // A prompt could be sent now (the goal's clear control is enabled).
    bool can_send_now = false;
};

// How the panel's controls act on the chat. Each handler does nothing once the chat is gone.
struct ActivityHandlers {
    // Runs `change` on the chat's activity state, then notifies the chat.
    std::function<void(gui::App&, const std::function<void(ActivityState&)>& change)> update;
    // Sends "/goal clear".
    std::function<void(gui::Window&, gui::App&)> clear_goal;
    // Stops the background command `name`.
    std::function<void(gui::App&, const std::string& name)> stop_command;
    // Opens a command's output file in the workspace.
    std::function<void(gui::App&, const std::string& path)> open_output;
};

struct ActivityPanel {
    std::optional<gui::AnyElement> element;
    // An agent or command runs and the output task should be reading.
    bool wants_output_task = false;
};

inline constexpr auto kActivityTransition = std::chrono::milliseconds(300);
inline constexpr auto kActivityOutputInterval = std::chrono::seconds(1);

ActivityPanel render_activity_panel(ActivityState& state, const Conversation& conversation,
                                    const ActivityChat& chat, const ActivityHandlers& handlers,
                                    gui::Window& window, gui::App& app);

// Flips a row's fold state, reversing a running transition from where it is.
void toggle_activity_row(ActivityState& state, const std::string& key, gui::TimePoint now);
// Flips a flag with its transition instant the same way (the list, the finished group).
void toggle_activity_transition(bool& open, std::optional<gui::TimePoint>& toggled,
                                gui::TimePoint now);

// ---- rows (activity_rows.cpp) ----

gui::AnyElement render_activity_agent_row(ActivityState& state, const agent::Child& child,
                                          const ActivityChat& chat,
                                          const ActivityHandlers& handlers, gui::Window& window,
                                          gui::App& app);
gui::AnyElement render_activity_command_row(const ActivityState& state, ActivityCommand command,
                                            bool stale, const ActivityHandlers& handlers,
                                            gui::Window& window, gui::App& app);
gui::AnyElement activity_icon(ActivityIcon icon, gui::Window& window, gui::App& app);
// A 14 px box holding an SVG icon of 0.75 rem in `color`, turned by `turns` of a full circle.
gui::AnyElement activity_tinted_icon(const std::string& path, gui::Hsla color, float turns = 0.f);
// An empty flexible spacer that takes the row's remaining width.
gui::AnyElement activity_spacer();
gui::Div activity_row(const std::string& name);
gui::AnyElement activity_label(std::string text, bool dim);
gui::AnyElement activity_mono_label(std::string text, bool dim);
gui::AnyElement activity_detail(std::string text);
gui::AnyElement activity_row_end(const std::string& name, std::optional<gui::AnyElement> control);
gui::AnyElement activity_icon_button(const std::string& id, const std::string& icon, bool danger,
                                     std::function<void(gui::Window&, gui::App&)> click,
                                     std::optional<std::string> tooltip, bool disabled,
                                     gui::Window& window, gui::App& app);
gui::AnyElement activity_step_label(const agent::ChildStep& step, std::string_view folder,
                                    bool in_progress, const std::string& prefix,
                                    gui::Window& window, gui::App& app);

}  // namespace zephrin::chat
