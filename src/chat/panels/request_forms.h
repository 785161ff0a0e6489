#pragma once

// RequestForms: the answer forms of a chat's pending agent requests, one `RequestAnswers` entity
// per request id. After each agent event the forms follow the conversation's pending requests (a
// new request gets its form, a request that left loses it, each form learns how many wait); a
// form's answer goes to the agent while its request is the first one pending. The forms are a part
// of their view: what changes them is a static call on the view that owns them. Main thread only.

#include <map>
#include <string>

#include "chat/panels/request_panel.h"
#include "gui/app/app.h"

namespace gui {
class Window;
}

namespace zephrin::chat {
class ChatView;
}

namespace zephrin::chat::panels {

class RequestForms {
public:
    // The forms by request id.
    const std::map<std::string, gui::Entity<RequestAnswers>>& answers() const { return answers_; }
    // The form of `request_id`; none until the events that brought the request were applied.
    const gui::Entity<RequestAnswers>* find(const std::string& request_id) const;

    // After each agent event: the forms follow the pending requests.
    static void follow(ChatView& view, gui::Window& window, gui::Context<ChatView>& cx);
    // Hands the answers to a question or permission request to the agent.
    static void answer(ChatView& view, const RequestAnswers::Answer& answer,
                       gui::Context<ChatView>& cx);
    // A request asked again starts with an empty form: the old one goes.
    void forget(const std::string& request_id);

private:
    std::map<std::string, gui::Entity<RequestAnswers>> answers_;
    std::map<std::string, gui::Subscription> subscriptions_;
};

}  // namespace zephrin::chat::panels
