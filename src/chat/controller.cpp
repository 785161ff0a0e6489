/*
 * Keeps one chat's settings, connection phase and outbox in step while the user and the agent both
 * change them. The view's calls change `state_` and, where the agent must know, send a command
 * through the outbox. Events come back through `apply`, which lets the conversation update this
 * controller. `connect` or `reconnect` must run before prompts are accepted, because `readiness`
 * asks for the Ready phase and a chosen model that is in `models_`. A refused command usually ends
 * up as `error_`, which replaces the session status on screen.
 */
#include "chat/controller.h"

#include <algorithm>
#include <random>

#include "agent/acp/agent_context.h"
#include "agent/acp/outbox_connection.h"
#include "chat/model/conversation.h"
#include "chat/pending/pending_strip.h"
#include "chat/transcript/text_trim.h"

namespace zephrin::chat {

// With exit "code 1" and a cut turn, the first line ends in "stopped (code 1); the turn was
// interrupted". A missing exit reads "unknown status", and the error heading is left out when
// there are no lines.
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
    // The shift clears the top bit, so the start is below 2^63 and counting up from it has at
    // least 2^63 steps before it could wrap.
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
    // Reached only when no branch above matched, so `command` is still whole when it is moved into
    // the `std::any`.
    return {agent::OutboxCommand::Other{std::any(std::move(command))}};
}

bool has_content(const std::string& text, const std::vector<agent::ImageAttachment>& images) {
    // Images alone make a prompt, but white space alone does not.
    return !trim_white_space(text).empty() || !images.empty();
}

}  // namespace

ChatController::ChatController(agent::AgentContext& context, agent::ChatState chat_state)
    : ControllerState(std::move(chat_state), ChatPhase::disconnected(false)),
      next_prompt_id_(random_prompt_id_start()),
      context_(&context),
      conversation_(std::make_unique<Conversation>()) {
    // Reads `state_` because the parameter has already been moved into the base class.
    thread_started_ = state_.session.has_value();
    wake_check_time_ = std::chrono::steady_clock::now();
}

// Defined here, where `Conversation` is a complete type. The header only declares it, and the
// `unique_ptr` needs the full type to delete it.
ChatController::~ChatController() = default;
ChatController::ChatController(ChatController&&) noexcept = default;
ChatController& ChatController::operator=(ChatController&&) noexcept = default;

std::shared_ptr<agent::Channel<agent::ChatEvent>> ChatController::connect(const Catalog& catalog) {
    wake_check_deferred_ = false;
    agent::outbox_mark_unconfirmed(outbox_);
    // Starting again a chat whose start failed is a retry: its failure stays shown until the
    // retry gets further (the model list clears it) or fails anew, instead of flashing away.
    const bool retry = phase_.is(ChatPhase::Kind::Disconnected) && !phase_.was_connected &&
                       error_ && !deferred_error_ && started_harness_ == state_.harness;
    // Updated only after the retry test above has compared it with the chat's harness. The phase
    // is likewise overwritten only after that test has read it.
    started_harness_ = state_.harness;
    phase_ = ChatPhase::connecting();
    wake_check_ = WakeCheck::None;
    pending_model_.reset();
    folder_missing_ = false;
    session_status_.reset();
    // Shows the error saved by the restore, if there is one, and empties its slot so that it
    // appears once. A retry skips this without losing anything, since it requires that no deferred
    // error is waiting.
    if (!retry)
        error_ = std::exchange(deferred_error_, std::nullopt);
    // A chat with a machine set starts with no models, so `readiness` stays false until a model
    // list has arrived.
    models_ = state_.machine ? std::vector<Model>{}
                             : catalog.models_for(state_.harness, state_.directory);
    // A first start installs the adapter with npm, which can take minutes.
    installing_adapter_ = !state_.machine && context_->launcher().install_needed(state_.harness);
    return agent::outbox_reconnect(*context_, outbox_, state_);
}

std::shared_ptr<agent::Channel<agent::ChatEvent>> ChatController::reconnect(
    const Catalog& catalog) {
    // Forgets the mode of the old connection, so a prompt with a permission mode sent during a
    // turn does not pass as unchanged.
    applied_permission_mode_ = kNoPermissionMode;
    conversation_->reset();
    return connect(catalog);
}

// Unlike `connect`, this leaves `error_` and `models_` alone and does not mark prompts as
// unconfirmed.
std::shared_ptr<agent::Channel<agent::ChatEvent>> ChatController::retry_start() {
    phase_ = ChatPhase::connecting();
    pending_model_.reset();
    folder_missing_ = false;
    session_status_.reset();
    return agent::outbox_reconnect(*context_, outbox_, state_);
}

EventOutcome ChatController::apply(agent::ChatEvent event, Catalog& catalog) {
    namespace ev = agent::chat_event;
    // The adapter is installed once it answers, and a failed start is no install any more: the
    // chat stops saying that it installs.
    if (std::holds_alternative<ev::SessionId>(event) || std::holds_alternative<ev::Models>(event) ||
        std::holds_alternative<ev::Account>(event) || std::holds_alternative<ev::Commands>(event) ||
        std::holds_alternative<ev::Error>(event) || std::holds_alternative<ev::Closed>(event))
        installing_adapter_ = false;
    return conversation_->apply_event(*this, std::move(event), catalog);
}

void ChatController::begin_loading(agent::ChatState chat_state) {
    restore(std::move(chat_state));
    // No connection is opened yet. The phase already makes `readiness` false, so nothing can be
    // submitted while the stores are read.
    phase_ = ChatPhase::connecting();
}

void ChatController::restore(agent::ChatState chat_state) {
    state_ = std::move(chat_state);
    // A chat restored with a session has its thread: its folder and harness stay.
    thread_started_ = thread_started_ || state_.session.has_value();
}

void ChatController::restore_queue(std::vector<agent::PendingPrompt> prompts, bool paused) {
    outbox_.pending = std::move(prompts);
    outbox_.paused = paused;
}

void ChatController::defer_error(std::string text) {
    deferred_error_ = std::move(text);
}

void ChatController::mark_unconfirmed() {
    agent::outbox_mark_unconfirmed(outbox_);
}

void ChatController::drop_connection() {
    outbox_.connection.reset();
}

void ChatController::mark_settings_changed() {
    settings_changed_ = true;
}

// The session and service tier belong to the old harness and are dropped. `started_harness_` keeps
// its value until the next `connect`, so starting a different harness does not count as a retry
// there.
void ChatController::switch_harness(agent::Harness harness, std::optional<std::string> model) {
    state_.harness = harness;
    state_.model = std::move(model);
    state_.session.reset();
    state_.service_tier.reset();
}

void ChatController::choose_model(const std::string& model) {
    error_.reset();
    session_status_.reset();
    state_.model = model;
    // Must follow the assignment above, because it looks up the levels of the model in `state_`.
    reconcile_reasoning();
    const bool session_up =
        phase_.is(ChatPhase::Kind::Ready) || phase_.is(ChatPhase::Kind::ModelChanging);
    // During a turn nothing is sent and only `state_` changes, so the next prompt carries the new
    // model. The phase moves to ModelChanging only if the outbox took the command.
    if (session_up && !busy()) {
        if (send_command(cmd::SetModel{model}))
            phase_ = ChatPhase::model_changing(model);
    } else if (phase_.is(ChatPhase::Kind::Connecting)) {
        pending_model_ = model;
    }
}

void ChatController::choose_reasoning(const std::string& level) {
    state_.reasoning = level;
}

void ChatController::move_to_folder(std::filesystem::path directory) {
    if (!folder_missing_)
        state_.session.reset();
    state_.directory = std::move(directory);
}

void ChatController::dismiss_error(std::string_view text) {
    // An unset error differs from every text, so this also returns when nothing is shown.
    if (error_ != text)
        return;
    error_.reset();
    session_status_.reset();
}

void ChatController::fail_wake_check() {
    // Only a check that is still out can fail. After `connect` has set the state to None, a late
    // timeout changes nothing.
    if (wake_check_ == WakeCheck::Sent)
        wake_check_ = WakeCheck::Failed;
}

bool ChatController::send_command(agent::ChatCommand command) {
    // Read now, because the command is moved away in the next statement.
    const bool stop = std::holds_alternative<cmd::Stop>(command);
    Result<std::optional<agent::Prompt>> sent =
        outbox_.send(context_->stores(), state_, outbox_command(std::move(command)));
    // Runs before the result is checked, so the conversation follows the outbox after a refusal
    // too. While connecting it is left as it is.
    if (!phase_.is(ChatPhase::Kind::Connecting))
        conversation_->refresh(outbox_);
    if (!sent.ok()) {
        error_ = sent.error().to_string();
        session_status_.reset();
        return false;
    }
    if (stop) {
        Conversation& c = *conversation_;
        // A prompt was handed over but its turn has not started, so the run state still says Idle.
        // It goes to Stopping as a running turn would, and the note of changed settings is
        // dropped. With nothing submitted, a stop leaves the run state at Idle.
        if (c.run_state() == RunState::Idle && !c.submitted_ids().empty()) {
            c.set_run_state(RunState::Stopping);
            settings_changed_ = false;
        } else if (c.run_state() != RunState::Idle) {
            c.set_run_state(RunState::Stopping);
        }
    }
    return true;
}

// An empty result means either a refusal or that the outbox had no prompt to give back. Only a
// refusal sets `error_`.
std::optional<agent::Prompt> ChatController::send_control(agent::QueueEdit edit) {
    Result<std::optional<agent::Prompt>> sent = outbox_.send(
        context_->stores(), state_, {agent::OutboxCommand::EditQueue{std::move(edit)}});
    if (!phase_.is(ChatPhase::Kind::Connecting))
        conversation_->refresh(outbox_);
    if (!sent.ok()) {
        error_ = sent.error().to_string();
        session_status_.reset();
        return std::nullopt;
    }
    return std::move(*sent);
}

void ChatController::set_error(const std::optional<std::string>& text) {
    // No text means no change: an error already shown stays.
    if (!text)
        return;
    error_ = *text;
    session_status_.reset();
}

// The result points into `models_` and is valid only until that list changes. It is null when the
// list is empty or does not hold the chosen model.
const Model* ChatController::reference_model() const {
    if (models_.empty())
        return nullptr;
    if (!state_.model)
        return &models_.front();
    auto it = std::find_if(models_.begin(), models_.end(),
                           [&](const Model& m) { return m.id == *state_.model; });
    return it == models_.end() ? nullptr : &*it;
}

std::optional<std::string> ChatController::service_tier() const {
    if (state_.harness == agent::Harness::Pi)
        return std::nullopt;
    std::string tier = state_.service_tier.value_or("default");
    const Model* model = reference_model();
    // Without known capabilities the stored tier cannot be checked, so it is reported as it
    // stands.
    if (!model || !model->capabilities_known)
        return tier;
    // Only the answer falls back, not the stored value. With "priority" stored and a model that
    // offers only "default" this returns "default", and a later model that offers "priority" gets
    // it again.
    return offers_tier(*model, tier) ? tier : std::string("default");
}

void ChatController::set_service_tier(const std::string& tier) {
    if (state_.harness == agent::Harness::Pi)
        return;
    const Model* model = reference_model();
    if (!model)
        return;
    if (tier != "default" && !offers_tier(*model, tier))
        return;
    Conversation& c = *conversation_;
    // A prompt handed over but not yet started counts as a running turn here, so the change is
    // noted as made during a turn.
    if (c.run_state() == RunState::Idle && !c.submitted_ids().empty()) {
        c.set_run_state(RunState::Running);
        settings_changed_ = true;
    } else if (c.run_state() != RunState::Idle) {
        settings_changed_ = true;
    }
    // "default" is stored as no tier, which `service_tier` turns back into "default". This must
    // precede `retarget_queue`, which reads the new tier.
    state_.service_tier = tier == "default" ? std::nullopt : std::optional<std::string>(tier);
    retarget_queue();
}

// Keeps the chosen level if the model offers it, then tries the model's own default, then takes
// the middle of the list. Without a chosen model or known capabilities the level stays untouched.
void ChatController::reconcile_reasoning() {
    if (models_.empty() || !state_.model)
        return;
    auto it = std::find_if(models_.begin(), models_.end(),
                           [&](const Model& m) { return m.id == *state_.model; });
    if (it == models_.end() || !it->capabilities_known)
        return;
    const std::vector<std::string>& levels = it->reasoning;
    auto offered = [&](const std::string& level) {
        return std::find(levels.begin(), levels.end(), level) != levels.end();
    };
    if (state_.reasoning && offered(*state_.reasoning))
        return;
    if (it->default_reasoning && offered(*it->default_reasoning)) {
        state_.reasoning = it->default_reasoning;
        return;
    }
    // Four levels give index 2, the third one, and three give index 1. An empty list clears the
    // level.
    state_.reasoning =
        levels.empty() ? std::nullopt : std::optional<std::string>(levels[levels.size() / 2]);
}

// Gives waiting prompts the model, reasoning and tier now chosen. The result is not needed, as a
// refusal already shows through `error_`.
void ChatController::retarget_queue() {
    if (!state_.model || outbox_.pending.empty())
        return;
    send_command(cmd::EditQueue{
        agent::queue_edit::ApplySelection{*state_.model, state_.reasoning, service_tier()}});
}

bool ChatController::readiness() const {
    if (!phase_.is(ChatPhase::Kind::Ready))
        return false;
    // Normally a running turn does not block a new prompt, only one being sent does. Once a wake
    // check is out or has failed, any busy state blocks, because the turn may be dead.
    if (wake_check_ != WakeCheck::None ? busy() : conversation_->sending())
        return false;
    if (!state_.model)
        return false;
    return std::any_of(models_.begin(), models_.end(),
                       [&](const Model& m) { return m.id == *state_.model; });
}

bool ChatController::busy() const {
    return conversation_->busy();
}

bool ChatController::idle() const {
    return phase_.is(ChatPhase::Kind::Ready) && !busy() &&
           pending::undelivered_prompts(outbox_.pending, outbox_.paused) == 0;
}

bool ChatController::needs_attention() const {
    return !conversation_->pending_requests().empty();
}

bool ChatController::submit_prompt(std::string text, std::vector<agent::ImageAttachment> images,
                                   composer::Delivery delivery, const Catalog& catalog) {
    if (!readiness() || !has_content(text, images))
        return false;
    std::optional<agent::PermissionMode> mode = catalog.permission_mode(state_.harness);
    if (busy()) {
        const int stored = mode ? static_cast<int>(*mode) : kNoPermissionMode;
        // A mode that differs from the one applied cannot join the running turn, so the prompt
        // waits behind it even if the caller asked to send it now. A missing mode is compared as
        // `kNoPermissionMode`.
        if (stored != applied_permission_mode_)
            delivery = composer::Delivery::Queue;
    }
    const bool queue = delivery == composer::Delivery::Queue;
    agent::Prompt prompt;
    prompt.id = next_prompt_id_;
    prompt.text = std::string(trim_white_space(text));
    prompt.images = std::move(images);
    // `readiness` has already made sure that a model is chosen.
    prompt.model = *state_.model;
    prompt.reasoning = state_.reasoning;
    prompt.permissions = mode;
    prompt.service_tier = service_tier();
    // Copied because the original is moved into the command, while the conversation still needs
    // the prompt once it is accepted.
    agent::Prompt shown = prompt;
    if (!send_command(cmd::Submit{std::move(prompt), queue}))
        return false;
    // The id is used up only on success, so a refused prompt leaves it for the next attempt.
    ++next_prompt_id_;
    thread_started_ = true;
    error_.reset();
    if (!queue)
        conversation_->mark_submitted(shown);
    return true;
}

// An empty result means the entry may be edited. The checks run from the connection to the harness
// to the single message, so the broadest obstacle is the one named.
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
    if (!state_.session || !edit_point(entry))
        return std::string("This message's edit point could not be identified");
    return std::nullopt;
}

std::optional<std::string> ChatController::edit_point(size_t entry) const {
    const Conversation& c = *conversation_;
    if (entry >= c.size())
        return std::nullopt;
    // Visits `entry` down to 0 without wrapping the unsigned index: entry 2 gives 2, 1, 0. The
    // nearest user message decides alone; if it does not qualify, earlier ones are not tried.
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
    prompt.id = next_prompt_id_;
    prompt.text = std::move(text);
    prompt.images = std::move(images);
    prompt.model = state_.model.value_or(std::string());
    prompt.reasoning = state_.reasoning;
    prompt.permissions = catalog.permission_mode(state_.harness);
    prompt.service_tier = service_tier();
    // Holds a value, because `edit_block_reason` refuses entries without an edit point and nothing
    // has changed since.
    std::string point = *edit_point(entry);
    // Set before the command goes out, since `send_command` refreshes the conversation. It also
    // makes `readiness` false, which blocks a second edit meanwhile. A refusal takes it back.
    conversation_->set_sending(true);
    if (!send_command(cmd::Edit{state_.session.value_or(std::string()), std::move(point),
                                std::move(prompt)})) {
        conversation_->set_sending(false);
        return false;
    }
    ++next_prompt_id_;
    return true;
}

bool ChatController::check_after_wake() {
    const Conversation& c = *conversation_;
    if (phase_.is(ChatPhase::Kind::Connecting) || phase_.is(ChatPhase::Kind::Disconnected) ||
        (!c.busy() && c.background_work().empty())) {
        wake_check_deferred_ = false;
        return false;
    }
    // A turn that waits for the user's answer is expected to be silent, so the check is only noted
    // as deferred.
    if (!c.pending_requests().empty()) {
        wake_check_deferred_ = true;
        return false;
    }
    wake_check_deferred_ = false;
    // A failed check stays failed when another one goes out, so sending again does not by itself
    // make the turn count as alive.
    if (wake_check_ != WakeCheck::Failed)
        wake_check_ = WakeCheck::Sent;
    // Taken before sending, so that the command and the field carry the same time.
    wake_check_time_ = std::chrono::steady_clock::now();
    Result<std::optional<agent::Prompt>> sent = outbox_.send(
        context_->stores(), state_, outbox_command(cmd::AwaitActivity{wake_check_time_}));
    // This send bypasses `send_command`, so a refusal is kept as a failed check and does not
    // replace the error on screen.
    if (!sent.ok())
        wake_check_ = WakeCheck::Failed;
    return true;
}

}  // namespace zephrin::chat
