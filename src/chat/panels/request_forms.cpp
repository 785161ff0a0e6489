/*
 * Keeps one answer form per pending request in step with the conversation and passes a form's
 * verdict on as a chat command. `follow` drops, creates and updates forms; each new form is
 * subscribed to, so its emitted answer comes back through `answer`. The form map and the
 * subscription map share their keys and have to change together.
 */
#include "chat/panels/request_forms.h"

#include <algorithm>

#include "agent/updates/chat_messages.h"
#include "chat/model/conversation.h"
#include "chat/view/chat_view.h"

namespace zephrin::chat::panels {

const gui::Entity<RequestAnswers>* RequestForms::find(const std::string& request_id) const {
    auto it = answers_.find(request_id);
    return it == answers_.end() ? nullptr : &it->second;
}

void RequestForms::follow(ChatView& view, gui::Window& window, gui::Context<ChatView>& cx) {
    RequestForms& self = view.request_forms_;
    const std::vector<agent::AgentRequest>& pending =
        view.controller().conversation().pending_requests();
    // Answer states of requests that left go; new requests get theirs.
    for (auto it = self.answers_.begin(); it != self.answers_.end();) {
        const bool still =
            std::any_of(pending.begin(), pending.end(),
                        [&](const agent::AgentRequest& r) { return r.id == it->first; });
        if (still) {
            ++it;
        } else {
            // The subscription goes first: erasing the form's entry also destroys the key that
            // `it->first` refers to.
            self.subscriptions_.erase(it->first);
            it = self.answers_.erase(it);
        }
    }
    // The paths a request names are checked against the chat's folder, where they are.
    const agent::ChatState& chat = view.controller().state();
    // A chat with a machine set gets no project folder, so its forms skip the path check.
    const std::optional<std::filesystem::path> project =
        chat.machine ? std::nullopt : std::optional<std::filesystem::path>(chat.directory);
    for (const agent::AgentRequest& request : pending) {
        // An existing form is left alone, which keeps what the user has already chosen or typed in
        // it.
        if (self.answers_.count(request.id))
            continue;
        auto answers = cx.app().new_entity<RequestAnswers>([&](gui::Context<RequestAnswers>& acx) {
            return RequestAnswers(request, project, window, acx);
        });
        // Subscribing has to come before the emplace below, which moves `answers` away.
        self.subscriptions_.emplace(
            request.id, cx.subscribe<RequestAnswers::Answer>(
                            answers, [](ChatView& v, const auto&, const RequestAnswers::Answer& a,
                                        gui::Context<ChatView>& vcx) { answer(v, a, vcx); }));
        self.answers_.emplace(request.id, std::move(answers));
    }
    const size_t count = pending.size();
    for (auto& [id, answers] : self.answers_)
        answers.update(cx.app(), [&](RequestAnswers& a, gui::Context<RequestAnswers>& acx) {
            a.set_pending(count, acx);
        });
}

void RequestForms::answer(ChatView& view, const RequestAnswers::Answer& answer,
                          gui::Context<ChatView>& cx) {
    const auto& pending = view.controller().conversation().pending_requests();
    // With requests A and B pending, an answer from B's form is dropped here, and so is a repeated
    // one for A once A has left the list.
    if (pending.empty() || pending.front().id != answer.request_id)
        return;
    view.controller().send_command(
        agent::chat_command::AnswerRequest{answer.request_id, answer.allow, answer.answers});
    view.sync_transcript(cx);
    cx.notify();
}

void RequestForms::forget(const std::string& request_id) {
    // If the request is still pending, the next `follow` finds no entry for it and builds a new
    // form.
    answers_.erase(request_id);
    subscriptions_.erase(request_id);
}

}  // namespace zephrin::chat::panels
