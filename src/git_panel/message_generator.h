#pragma once

// MessageGenerator: the commit box's side of AI commit messages, one per git panel. It keeps at
// most one session with a commit-message worker (`commit_message::run_commit_message_generator`,
// started with the harness and model of the `commit_message` setting), sends it requests, reads
// its events on the main thread, and turns its failures into the box's error line. A session
// outlives a model list or a model confirmation and ends with a generated message, a failure or
// an unavailable model, when it is stopped, or when the configured harness changes. The model
// list it reported stays for the model chooser (a `ChatPicker` in the panel's popup host) until
// the harness changes.
//
// The choice of harness, model and reasoning level lives in the settings' `commit_message`; the
// chooser stores every choice there at once.
//
// Events: `CommitMessageGenerated` with a finished message.

#include <memory>
#include <optional>
#include <string>

#include "agent/records/harness.h"
#include "chat/models/choice_list.h"
#include "commit_message/generator.h"
#include "components/popup/popup_host.h"
#include "git/repository.h"
#include "gui/app/app.h"
#include "gui/core/geometry.h"
#include "gui/executor/task.h"
#include "settings/config.h"

namespace zephrin::git_panel {

struct CommitMessageGenerated {
    std::string message;
};

inline constexpr float kChooserWidth = 300;

class MessageGenerator {
public:
    explicit MessageGenerator(gui::WeakEntity<popup::PopupHost> popup_host)
        : popup_host_(std::move(popup_host)) {}
    MessageGenerator(MessageGenerator&&) noexcept = default;
    MessageGenerator& operator=(MessageGenerator&&) noexcept = default;
    // The worker goes with its generator: its token is cancelled and its requests closed.
    ~MessageGenerator() { end_session(); }

    bool running() const { return running_; }
    const std::optional<std::string>& error() const { return error_; }
    // The model list of `session_harness` last reported (a JSON array), and the last details.
    const std::optional<nlohmann::json>& models() const { return models_; }
    const std::optional<nlohmann::json>& model_details() const { return model_details_; }
    bool has_session() const { return session_ != nullptr; }
    agent::Harness session_harness() const { return session_harness_; }
    // Written by the commit box as it lays out the model button; anchors the chooser.
    const std::shared_ptr<gui::Bounds<>>& model_button_bounds() const {
        return model_button_bounds_;
    }
    // The open chooser, if the popup host still shows it.
    std::optional<gui::Entity<chat::picker::ChoicePicker>> chooser(const gui::App& app) const;

    // Asks for a message for the staged changes of `repository` (nothing without one, or while
    // one is being written). Without a configured model the chooser opens instead, and nothing
    // more: the user asks again once a model is chosen.
    void generate(const std::optional<git::Repository>& repository, gui::Window& window,
                  gui::Context<MessageGenerator>& cx);
    // Ends a running generation without an error; does nothing otherwise.
    void stop(gui::Context<MessageGenerator>& cx);
    void dismiss_error(gui::Context<MessageGenerator>& cx);
    void choose_model(gui::Window& window, gui::Context<MessageGenerator>& cx);
    bool is_connected(const gui::App& app) const;

    // The chooser of harness, model and reasoning level, under the model button; `notice` says
    // why it opened by itself. Nothing while a generation runs.
    void open_model_chooser(gui::Window& window, std::optional<std::string> notice,
                            gui::Context<MessageGenerator>& cx);
    // Gives the open chooser its rows, status line and reasoning group anew.
    void refresh_choices(gui::Context<MessageGenerator>& cx);
    void on_choice(const chat::picker::PickerEvent& event, gui::Window& window,
                   gui::Context<MessageGenerator>& cx);

    // One worker event, as the update task applies it; returns whether the session goes on.
    bool apply_event(commit_message::GeneratorEvent event, gui::Window& window,
                     gui::Context<MessageGenerator>& cx);
    // The worker's event channel closed.
    void apply_closed(gui::Context<MessageGenerator>& cx);

private:
    struct Session {
        commit_message::RequestQueue requests{32};
        commit_message::EventQueue events{128};
        git::CancellationToken token;
        std::optional<gui::Task<void>> worker;
    };

    // The live session of the configured harness, started when needed; none when the agent
    // layer cannot run one (the error is recorded).
    std::shared_ptr<Session> ensure_session(gui::Window& window,
                                            gui::Context<MessageGenerator>& cx);
    // Cancels the worker and closes its requests; its update task ends at its next wake.
    void end_session();
    void fail(std::string error);
    // Sends `request` to the live session; a refusal ends it with the error.
    void send_or_fail(commit_message::GeneratorRequest request);
    void close_chooser(gui::Window& window, gui::App& app);

    std::optional<std::string> error_;
    std::optional<nlohmann::json> models_;
    std::optional<nlohmann::json> model_details_;
    std::shared_ptr<Session> session_;
    std::optional<chat::picker::ChatPicker> chooser_;
    gui::WeakEntity<popup::PopupHost> popup_host_;
    std::shared_ptr<gui::Bounds<>> model_button_bounds_ = std::make_shared<gui::Bounds<>>();
    bool running_{false};
    agent::Harness session_harness_{agent::Harness::Claude};
};

// What the model chooser shows depends on: the stored defaults and the generator's session.
struct ChooserInputs {
    settings::CommitMessageDefaults defaults;
    agent::Harness session_harness{agent::Harness::Claude};
    bool has_session{false};
    std::optional<nlohmann::json> models;
    std::optional<nlohmann::json> model_details;
    std::optional<std::string> error;
};
struct ChooserChoices {
    std::vector<chat::picker::Choice> rows;
    // In place of rows: the text, and whether the list offers its refresh control.
    std::optional<chat::picker::EmptyState> status;
    // At most the reasoning group.
    std::vector<chat::picker::ChoiceGroup> groups;
};
ChooserChoices chooser_choices(const ChooserInputs& in);

}  // namespace zephrin::git_panel
