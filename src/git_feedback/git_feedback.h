#pragma once

// How a failed git query or operation reaches the user. A `Notice` is an inline element its owner
// (the git panel, a diff pane) builds on each render, with "Details" (git's whole output in an
// `OutputDialog`), and optionally "Retry" and a dismiss button. A `FailureDialog` is the modal the
// panel opens for a failed operation, offering at most one recovery ("Stash & Switch"). Both
// dialogs open in their owner's popup host and close by emitting the dismiss event.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "components/input/input_state.h"
#include "components/popup/popup_host.h"
#include "git/failure.h"
#include "gui/app/app.h"
#include "gui/app/subscription.h"
#include "gui/element/element.h"
#include "gui/executor/task.h"
#include "gui/input/focus_handle.h"

namespace zephrin::git_feedback {

using Callback = std::shared_ptr<const std::function<void(gui::Window&, gui::App&)>>;

inline constexpr std::string_view kNoOutput = "Git reported no output.";

struct Notice {
    git::GitFailure failure;
    std::string id;
    gui::WeakEntity<popup::PopupHost> host;
    Callback on_retry;
    Callback on_dismiss;
    // Stands alone in an otherwise empty area.
    bool full{false};

    static Notice make(std::string id, git::GitFailure failure,
                       gui::WeakEntity<popup::PopupHost> host) {
        return Notice{std::move(failure), std::move(id), std::move(host), nullptr, nullptr, false};
    }
    gui::AnyElement render(gui::Window& window, gui::App& app) &&;
};

// Closes whatever the host shows and opens git's output for `failure` in it.
void show_git_output(const gui::WeakEntity<popup::PopupHost>& host, const git::GitFailure& failure,
                     gui::Window& window, gui::App& app);

struct Recovery {
    std::string label;
    Callback action;
};

class FailureDialog {
public:
    FailureDialog(gui::Context<FailureDialog>& cx, git::GitFailure failure,
                  gui::WeakEntity<popup::PopupHost> host, std::optional<Recovery> recovery);

    const git::GitFailure& failure() const { return failure_; }
    const std::optional<Recovery>& recovery() const { return recovery_; }
    const gui::FocusHandle& focus_handle() const { return focus_; }
    // Without a recovery this only closes the dialog; with one it closes it through the host, then
    // runs the recovery.
    void recover(gui::Window& window, gui::Context<FailureDialog>& cx);

    gui::AnyElement render(gui::Window& window, gui::Context<FailureDialog>& cx);

private:
    git::GitFailure failure_;
    gui::FocusHandle focus_;
    gui::WeakEntity<popup::PopupHost> host_;
    std::optional<Recovery> recovery_;
};

// Opens a failure dialog in `host`, closing what it showed.
void show_failure_dialog(const gui::Entity<popup::PopupHost>& host, git::GitFailure failure,
                         std::optional<Recovery> recovery, gui::Window& window, gui::App& app);

class OutputDialog {
public:
    OutputDialog(gui::Window& window, gui::Context<OutputDialog>& cx, std::string title,
                 std::string message, std::string output);

    const std::string& output() const { return output_; }
    bool copied() const { return copy_reset_.has_value(); }
    // The output's input (none when git printed nothing), which takes the keyboard on opening.
    const std::optional<gui::Entity<components::InputState>>& input() const { return input_; }
    const gui::FocusHandle& focus_handle() const;
    void copy_output(gui::Context<OutputDialog>& cx);
    // While the dialog is `host`'s popup: a keystroke in `window` made with control, command or
    // function held, after which the keyboard is no longer in the dialog's input (a shortcut took
    // it elsewhere), closes the dialog and leaves the focus where the shortcut put it.
    void close_on_shortcuts_elsewhere(gui::Window& window, gui::WeakEntity<popup::PopupHost> host,
                                      gui::Context<OutputDialog>& cx);

    gui::AnyElement render(gui::Window& window, gui::Context<OutputDialog>& cx);

private:
    std::string title_;
    std::string message_;
    std::string output_;
    gui::FocusHandle focus_;
    std::optional<gui::Entity<components::InputState>> input_;
    std::optional<gui::FocusHandle> input_focus_;
    std::optional<gui::Task<void>> copy_reset_;
    gui::Subscription keystroke_watch_;
};

}  // namespace zephrin::git_feedback
