#include "chat/controller.h"

#include <algorithm>
#include <random>

#include "agent/acp/agent_context.h"
#include "agent/acp/outbox_connection.h"
#include "chat/model/conversation.h"
#include "chat/transcript/text_trim.h"

namespace zephrin::chat {

std::string agent_stop_text(const agent::HarnessDiagnosis& stopped, agent::Harness harness,
                            bool interrupted) {
    std::string text = std::string(agent::harness_display_name(harness)) + " stopped (" +
                       stopped.exit.value_or("unknown status") + ")";
    if (interrupted)
        text += "; the turn was interrupted";
    if (!stopped.error_lines.empty()) {
        text += "\nLast lines of its error output:";
        for (const std::string& line : stopped.error_lines)
            text += "\n" + line;
    }
    return text;
}

namespace cmd = agent::chat_command;

uint64_t random_prompt_id_start() {
    std::random_device device;
    std::mt19937_64 engine((static_cast<uint64_t>(device()) << 32) ^ device());
    return engine() >> 1;
}

namespace {

// The durable queue records prompts and queue edits; every other command passes through it as is.
agent::OutboxCommand outbox_command(agent::ChatCommand command) {
    if (auto* submit = std::get_if<cmd::Submit>(&command))
        return {agent::OutboxCommand::Submit{std::move(submit->prompt), submit->queue}};
    if (auto* edit = std::get_if<cmd::Edit>(&command))
        return {agent::OutboxCommand::Edit{std::move(edit->session_id), std::move(edit->message_id),
                                           std::move(edit->prompt)}};
    if (auto* queue = std::get_if<cmd::EditQueue>(&command))
        return {agent::OutboxCommand::EditQueue{std::move(queue->edit)}};
    return {agent::OutboxCommand::Other{std::any(std::move(command))}};
}

bool has_content(const std::string& text, const std::vector<agent::ImageAttachment>& images) {
    return !trim_white_space(text).empty() || !images.empty();
}

}  // namespace

ChatController::ChatController(agent::AgentContext& context, agent::ChatState chat_state)
    : state(std::move(chat_state)),
      wake_check_time(std::chrono::steady_clock::now()),
      thread_started(state.session.has_value()),
      next_prompt_id(random_prompt_id_start()),
      context_(&context),
      conversation_(std::make_unique<Conversation>()) {}

ChatController::~ChatController() = default;
ChatController::ChatController(ChatController&&) noexcept = default;
ChatController& ChatController::operator=(ChatController&&) noexcept = default;

std::shared_ptr<agent::Channel<agent::ChatEvent>> ChatController::connect(const Catalog& catalog) {
    wake_check_deferred = false;
    agent::outbox_mark_unconfirmed(outbox);
    // Starting again a chat whose start failed is a retry: its failure stays shown until the
    // retry gets further (the model list clears it) or fails anew, instead of flashing away.
    const bool retry = phase.is(ChatPhase::Kind::Disconnected) && !phase.was_connected && error &&
                       !deferred_error && started_harness_ == state.harness;
    started_harness_ = state.harness;
    phase = ChatPhase::connecting();
    wake_check = WakeCheck::None;
    pending_model.reset();
    folder_missing = false;
    session_status.reset();
    if (!retry)
        error = std::exchange(deferred_error, std::nullopt);
    models =
        state.machine ? std::vector<Model>{} : catalog.models_for(state.harness, state.directory);
    // A first start installs the adapter with npm, which can take minutes.
    installing_adapter = !state.machine && context_->launcher().install_needed(state.harness);
    return agent::outbox_reconnect(*context_, outbox, state);
}

bool ChatController::send_command(agent::ChatCommand command) {
    const bool stop = std::holds_alternative<cmd::Stop>(command);
    Result<std::optional<agent::Prompt>> sent =
        outbox.send(context_->stores(), state, outbox_command(std::move(command)));
    if (!phase.is(ChatPhase::Kind::Connecting))
        conversation_->refresh(outbox);
    if (!sent.ok()) {
        error = sent.error().to_string();
        session_status.reset();
        return false;
    }
    if (stop) {
        Conversation& c = *conversation_;
        if (c.run_state() == RunState::Idle && !c.submitted_ids().empty()) {
            c.set_run_state(RunState::Stopping);
            settings_changed = false;
        } else if (c.run_state() != RunState::Idle) {
            c.set_run_state(RunState::Stopping);
        }
    }
    return true;
}

std::optional<agent::Prompt> ChatController::send_control(agent::QueueEdit edit) {
    Result<std::optional<agent::Prompt>> sent =
        outbox.send(context_->stores(), state, {agent::OutboxCommand::EditQueue{std::move(edit)}});
    if (!phase.is(ChatPhase::Kind::Connecting))
        conversation_->refresh(outbox);
    if (!sent.ok()) {
        error = sent.error().to_string();
        session_status.reset();
        return std::nullopt;
    }
    return std::move(*sent);
}

void ChatController::set_error(const std::optional<std::string>& text) {
    if (!text)
        return;
    error = *text;
    session_status.reset();
}

const Model* ChatController::reference_model() const {
    if (models.empty())
        return nullptr;
    if (!state.model)
        return &models.front();
    auto it = std::find_if(models.begin(), models.end(),
                           [&](const Model& m) { return m.id == *state.model; });
    return it == models.end() ? nullptr : &*it;
}

std::optional<std::string> ChatController::service_tier() const {
    if (state.harness == agent::Harness::Pi)
        return std::nullopt;
    std::string tier = state.service_tier.value_or("default");
    const Model* model = reference_model();
    if (!model || !model->capabilities_known)
        return tier;
    return offers_tier(*model, tier) ? tier : std::string("default");
}

void ChatController::set_service_tier(const std::string& tier) {
    if (state.harness == agent::Harness::Pi)
        return;
    const Model* model = reference_model();
    if (!model)
        return;
    if (tier != "default" && !offers_tier(*model, tier))
        return;
    Conversation& c = *conversation_;
    if (c.run_state() == RunState::Idle && !c.submitted_ids().empty()) {
        c.set_run_state(RunState::Running);
        settings_changed = true;
    } else if (c.run_state() != RunState::Idle) {
        settings_changed = true;
    }
    state.service_tier = tier == "default" ? std::nullopt : std::optional<std::string>(tier);
    retarget_queue();
}

void ChatController::reconcile_reasoning() {
    if (models.empty() || !state.model)
        return;
    auto it = std::find_if(models.begin(), models.end(),
                           [&](const Model& m) { return m.id == *state.model; });
    if (it == models.end() || !it->capabilities_known)
        return;
    const std::vector<std::string>& levels = it->reasoning;
    auto offered = [&](const std::string& level) {
        return std::find(levels.begin(), levels.end(), level) != levels.end();
    };
    if (state.reasoning && offered(*state.reasoning))
        return;
    if (it->default_reasoning && offered(*it->default_reasoning)) {
        state.reasoning = it->default_reasoning;
        return;
    }
    state.reasoning =
        levels.empty() ? std::nullopt : std::optional<std::string>(levels[levels.size() / 2]);
}

void ChatController::retarget_queue() {
    if (!state.model || outbox.pending.empty())
        return;
    send_command(cmd::EditQueue{
        agent::queue_edit::ApplySelection{*state.model, state.reasoning, service_tier()}});
}

bool ChatController::readiness() const {
    if (!phase.is(ChatPhase::Kind::Ready))
        return false;
    if (wake_check != WakeCheck::None ? busy() : conversation_->sending())
        return false;
    if (!state.model)
        return false;
    return std::any_of(models.begin(), models.end(),
                       [&](const Model& m) { return m.id == *state.model; });
}

bool ChatController::busy() const {
    return conversation_->busy();
}

bool ChatController::submit_prompt(std::string text, std::vector<agent::ImageAttachment> images,
                                   bool queue, const Catalog& catalog) {
    if (!readiness() || !has_content(text, images))
        return false;
    std::optional<agent::PermissionMode> mode = catalog.permission_mode(state.harness);
    if (busy()) {
        const int stored = mode ? static_cast<int>(*mode) : kNoPermissionMode;
        if (stored != applied_permission_mode)
            queue = true;
    }
    agent::Prompt prompt;
    prompt.id = next_prompt_id;
    prompt.text = std::string(trim_white_space(text));
    prompt.images = std::move(images);
    prompt.model = *state.model;
    prompt.reasoning = state.reasoning;
    prompt.permissions = mode;
    prompt.service_tier = service_tier();
    agent::Prompt shown = prompt;
    if (!send_command(cmd::Submit{std::move(prompt), queue}))
        return false;
    ++next_prompt_id;
    thread_started = true;
    error.reset();
    if (!queue)
        conversation_->mark_submitted(shown);
    return true;
}

std::optional<std::string> ChatController::edit_block_reason(size_t entry) const {
    if (!readiness())
        return std::string("Connect the harness before editing");
    const EditBoundary& boundary = conversation_->edit_boundary();
    switch (boundary.kind) {
        case EditBoundary::Kind::Unsupported:
            return std::string("Not supported by this harness");
        case EditBoundary::Kind::NotKnownYet:
            return std::string("The native history boundary is not known yet");
        case EditBoundary::Kind::Unavailable:
            return boundary.reason;
        case EditBoundary::Kind::Known:
            break;
    }
    if (!state.session || !edit_point(entry))
        return std::string("This message's edit point could not be identified");
    return std::nullopt;
}

std::optional<std::string> ChatController::edit_point(size_t entry) const {
    const Conversation& c = *conversation_;
    if (entry >= c.size())
        return std::nullopt;
    for (size_t i = entry + 1; i-- > 0;) {
        const auto* user = std::get_if<transcript_entry::User>(&c.entry(i));
        if (!user)
            continue;
        if (!user->delivery.is(MessageDelivery::Kind::Settled) || c.native_message_ids().empty())
            return std::nullopt;
        if (c.native_message_ids().count(user->id))
            return user->id;
        return std::nullopt;
    }
    return std::nullopt;
}

bool ChatController::resend_edit(size_t entry, std::string text,
                                 std::vector<agent::ImageAttachment> images,
                                 const Catalog& catalog) {
    if (edit_block_reason(entry))
        return false;
    agent::Prompt prompt;
    prompt.id = next_prompt_id;
    prompt.text = std::move(text);
    prompt.images = std::move(images);
    prompt.model = state.model.value_or(std::string());
    prompt.reasoning = state.reasoning;
    prompt.permissions = catalog.permission_mode(state.harness);
    prompt.service_tier = service_tier();
    std::string point = *edit_point(entry);
    conversation_->set_sending(true);
    if (!send_command(cmd::Edit{state.session.value_or(std::string()), std::move(point),
                                std::move(prompt)})) {
        conversation_->set_sending(false);
        return false;
    }
    ++next_prompt_id;
    return true;
}

bool ChatController::check_after_wake() {
    const Conversation& c = *conversation_;
    if (phase.is(ChatPhase::Kind::Connecting) || phase.is(ChatPhase::Kind::Disconnected) ||
        (!c.busy() && c.background_work().empty())) {
        wake_check_deferred = false;
        return false;
    }
    if (!c.pending_requests().empty()) {
        wake_check_deferred = true;
        return false;
    }
    wake_check_deferred = false;
    if (wake_check != WakeCheck::Failed)
        wake_check = WakeCheck::Sent;
    wake_check_time = std::chrono::steady_clock::now();
    Result<std::optional<agent::Prompt>> sent =
        outbox.send(context_->stores(), state, outbox_command(cmd::AwaitActivity{wake_check_time}));
    if (!sent.ok())
        wake_check = WakeCheck::Failed;
    return true;
}

}  // namespace zephrin::chat
