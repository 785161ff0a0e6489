#pragma once

// The panel that answers the agent's first pending request: an approval panel with the request's
// details and "Deny" / "Allow" for a permission request, or a question panel with options, free
// answers and "Deny" / "Submit" for a form. A chat's `RequestForms` keeps one `RequestAnswers`
// entity per pending request (made when the request arrives, dropped when it leaves) and tells it
// how many requests wait; the chat's panels draw it with `gui::view`:
//
//   answers = cx.app().new_entity<RequestAnswers>([&](auto& c) { return RequestAnswers(request,
//   window, c); }); cx.subscribe<RequestAnswers::Answer>(answers, ...);  // hand the answer to the
//   agent layer answers.update(app, [&](RequestAnswers& a, auto& acx) { a.set_pending(count, acx);
//   });
//
// Allow and Submit (and Enter in a free answer) answer only while every question's answers are
// valid; Deny always answers, with what was chosen so far.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agent/updates/agent_request.h"
#include "chat/panels/request_text.h"
#include "gui/app/app.h"
#include "gui/element/div.h"
#include "gui/element/element.h"
#include "gui/executor/task.h"

namespace gui {
class Window;
}

namespace zephrin::components {
class InputState;
}

namespace zephrin::components::text {
class TextViewState;
}

namespace zephrin::chat::panels {

// The user's answer to a permission request or a set of questions.
enum class Verdict : std::uint8_t { Allow, Deny };

class RequestAnswers {
public:
    struct Answer {
        std::string request_id;
        bool allow = false;
        std::map<std::string, std::vector<std::string>> answers;
    };

    // `project` is the chat's folder, against which the paths the request names are checked (none
    // for a chat whose files are on another machine).
    RequestAnswers(agent::AgentRequest request, std::optional<std::filesystem::path> project,
                   gui::Window& window, gui::Context<RequestAnswers>& cx);

    const agent::AgentRequest& request() const { return request_; }
    void set_pending(std::size_t pending, gui::Context<RequestAnswers>& cx);

    // The state of every question, as the validation and the answer read it.
    std::vector<QuestionAnswerState> states(const gui::App& app) const;
    // An option row's click.
    void choose(std::size_t question, const std::string& value, gui::Context<RequestAnswers>& cx);
    // Deny always answers; Allow (Submit for questions) only with valid answers. True when it did.
    bool answer(Verdict verdict, gui::Context<RequestAnswers>& cx);
    const gui::Entity<components::InputState>& free_answer(std::size_t question) const {
        return questions_.at(question).input;
    }

    gui::AnyElement render(gui::Window& window, gui::Context<RequestAnswers>& cx);

private:
    struct QuestionAnswer {
        std::vector<std::string> selected;
        gui::Entity<components::InputState> input;
    };

    gui::AnyElement render_approval(gui::Window& window, gui::Context<RequestAnswers>& cx);
    gui::AnyElement render_questions(gui::Window& window, gui::Context<RequestAnswers>& cx);
    gui::AnyElement render_buttons(bool valid, gui::Window& window,
                                   gui::Context<RequestAnswers>& cx);

    agent::AgentRequest request_;
    std::vector<QuestionAnswer> questions_;
    std::vector<gui::Entity<components::text::TextViewState>> field_views_;
    // What each detail shows, made once: a detail can hold a whole file.
    std::vector<components::text::TextSource> field_sources_;
    // For each detail, where its path leads when that is outside the project, once checked.
    std::vector<std::optional<std::string>> field_outside_;
    std::optional<gui::Task<void>> paths_task_;
    gui::ScrollHandle scroll_;
    std::vector<gui::Subscription> subscriptions_;
    std::size_t pending_ = 1;
};

}  // namespace zephrin::chat::panels
