#pragma once

// MessageGenerator: the commit box's side of AI commit messages. It starts one worker
// (`commit_message::run_commit_message_generator`) on a background thread with the harness and
// model of the `commit_message` setting, asks it for a message for the panel's repository, reads
// its events on the main thread and turns a failure into the box's error line. Stopping cancels
// the worker's token: its git runs end and it reports nothing.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "commit_message/generator.h"
#include "git/repository.h"
#include "gui/app/app.h"
#include "gui/executor/task.h"

namespace zephrin::git_panel {

class MessageGenerator {
public:
    bool running() const { return session_ != nullptr; }
    const std::optional<std::string>& error() const { return error_; }
    void dismiss_error() { error_.reset(); }

    // Starts a worker unless one runs; `on_message` receives the finished message and `changed`
    // is called whenever the worker's events change what the controls show (both later, on the
    // main thread; a refusal at the start only sets the error, for the caller to draw).
    void generate(const git::Repository& repository, gui::App& app,
                  std::function<void(std::string)> on_message, std::function<void()> changed);
    void stop();

private:
    struct Session {
        commit_message::RequestQueue requests{32};
        commit_message::EventQueue events{128};
        git::CancellationToken token;
    };
    std::shared_ptr<Session> session_;
    std::optional<gui::Task<void>> worker_;
    std::optional<gui::Task<void>> reader_;
    std::optional<std::string> error_;
};

}  // namespace zephrin::git_panel
