/*
 * Turns one agent event into changes to the conversation and the controller, and returns an
 * outcome that tells the caller what to save, show or do next. `run` first lets the controller
 * fields react to the intact event, then visits it once: `track` updates the children and `handle`
 * does the work of that kind, often by moving the payload out. Requests to the caller gather in
 * `out_`, which `run` moves out at the end, so an applier is made for a single event. The
 * functions in `event_rules` turn JSON and journal records into model values without touching chat
 * state, and malformed JSON or records yield no value.
 */
#pragma once

// Applying one event of the chat's agent connection to the conversation and to the controller
// state that follows the agent. One handler per event kind; `run` does the steps every event
// shares around it. Written over the controller's type so that its rules can be tested against a
// controller without a connection; the chat uses it through `Conversation::apply_event`.
//
// The controller is built on `ControllerState`: the applier reads that state and changes it only
// through its transitions, which a controller opens to its applier alone.

#include <algorithm>
#include <cctype>

#include "agent/acp/chat_connection.h"
#include "agent/acp/goal_command.h"
#include "agent/records/strict_json.h"
#include "agent/updates/session_update.h"
#include "agent/updates/transcript_mirror.h"
#include "chat/model/conversation.h"

namespace zephrin::chat {

namespace ev = agent::chat_event;
namespace item = agent::journal_item;
namespace change = transcript_change;
using FollowUp = EventOutcome::FollowUp;

namespace event_rules {

// Taking unsigned char keeps bytes above 127 valid for `isspace`. An empty text counts as blank,
// since `all_of` is true for an empty range.
inline bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

// The title a prompt gives an untitled chat: plain text, or the objective of a goal command.
inline std::optional<std::string> prompt_title(const std::string& text) {
    std::optional<agent::GoalCommand> command = agent::parse_goal_command(text);
    // Text that is not a goal command is the title candidate itself. A goal command that sets
    // nothing, or sets an empty objective, gives no title, so the chat stays untitled and a later
    // prompt can still name it.
    if (!command)
        return text;
    if (command->kind == agent::GoalCommand::Kind::Set && !command->rest.empty())
        return command->rest;
    return std::nullopt;
}

// The objective must be a string, or there is no goal at all; a missing or non-string status still
// gives a goal, with its status empty. The `Goal` handler stores the result as it is, so an absent
// or malformed value clears the goal shown before.
inline std::optional<Goal> goal_from_json(const std::optional<nlohmann::json>& value) {
    if (!value || !value->is_object())
        return std::nullopt;
    auto objective = value->find("objective");
    if (objective == value->end() || !objective->is_string())
        return std::nullopt;
    Goal goal{objective->get<std::string>(), {}};
    if (auto status = value->find("status"); status != value->end() && status->is_string())
        goal.status = status->get<std::string>();
    return goal;
}

inline std::optional<agent::Child> child_from_json(const nlohmann::json& value) {
    // The value is written to text and parsed again to obtain the `agent::Json` that `RecordView`
    // reads. The last argument turns parse exceptions off, so a failure comes back as a discarded
    // value, tested next.
    agent::Json record = agent::Json::parse(value.dump(), nullptr, false);
    if (record.is_discarded())
        return std::nullopt;
    Result<agent::Child> child = agent::Child::deserialize(agent::RecordView(record));
    // A record that parses but has an empty id is refused too; `track` then leaves the children as
    // they were.
    if (!child.ok() || child->id.empty())
        return std::nullopt;
    return std::move(*child);
}

// The journal items of a replayed transcript; entries without an id cannot be placed and are left
// out.
inline std::vector<agent::JournalItem> items_of(
    const std::vector<agent::TranscriptEntry>& entries) {
    std::vector<agent::JournalItem> out;
    out.reserve(entries.size());
    for (const auto& entry : entries)
        if (auto converted = agent::transcript_item_from_entry(entry))
            out.push_back(std::move(*converted));
    return out;
}

// The two enums use similar names for different things: `Blocked` becomes `Unavailable` and
// carries the reason, while `Unavailable` becomes `Unsupported` without one. A missing reason
// becomes an empty text.
inline EditBoundary edit_boundary_of(const ev::EditAvailability& availability) {
    switch (availability.mode) {
        case ev::EditMode::Allowed:
            return {EditBoundary::Kind::Known, {}};
        case ev::EditMode::Blocked:
            return {EditBoundary::Kind::Unavailable, availability.reason.value_or("")};
        case ev::EditMode::Unavailable:
            return {EditBoundary::Kind::Unsupported, {}};
    }
    // Reached when the mode holds none of the listed values; the result is then a default
    // `EditBoundary`.
    return {};
}

}  // namespace event_rules

// Holds references to the conversation, controller and catalog, so these must outlive it. Handlers
// work directly on the conversation's underscore members, so a change to what those members mean
// has to be checked here as well.
template <typename Controller>
class EventApplier {
public:
    EventApplier(Conversation& conversation, Controller& controller, Catalog& catalog)
        : c_(conversation), ctl_(controller), catalog_(catalog) {}

    EventOutcome run(agent::ChatEvent event) {
        // Must come before the visit. It reads the phase as it was when the event arrived, which
        // the `Models` and `Closed` handlers change, and it reads payloads that handlers may move
        // away.
        update_controller_fields(event);
        bool ends_here = false;
        std::visit(
            [&](auto& e) {
                using T = std::decay_t<decltype(e)>;
                // These three kinds change controller state and the outcome but no transcript
                // entries or children, so they skip `track`, the refresh and the deferred wake
                // check.
                ends_here = std::is_same_v<T, ev::QueueChanged> ||
                            std::is_same_v<T, ev::Diagnosis> ||
                            std::is_same_v<T, ev::FolderMissing>;
                if (!ends_here)
                    track(e);
                handle(e);
            },
            event);
        if (ends_here)
            return std::move(out_);
        // The phase is read again after the handler, so a `Models` event that has just ended the
        // connecting phase gets its refresh in this same run.
        if (!ctl_.phase().is(ChatPhase::Kind::Connecting))
            c_.refresh(ctl_.outbox());
        // A deferred wake check waits until no agent request is pending. Testing after the handler
        // lets the `RequestClosed` that removes the last request start the check at once.
        if (ctl_.wake_check_deferred() && c_.pending_requests_.empty())
            ctl_.check_after_wake();
        return std::move(out_);
    }

private:
    // ---- steps every event shares ----

    void update_controller_fields(const agent::ChatEvent& event) {
        const bool connecting = ctl_.phase().is(ChatPhase::Kind::Connecting);
        if (std::holds_alternative<ev::Closed>(event))
            ctl_.clear_wake_check();
        // While connecting, the model list is the sign that the agent answers. Once connected, the
        // branch below looks for other signs: the end of a turn, or activity strictly later than
        // the wake check time. Activity stamped exactly at that time does not count.
        if (std::holds_alternative<ev::Models>(event) && connecting)
            ctl_.clear_wake_check();
        if (!connecting) {
            if (const auto* busy = std::get_if<ev::Busy>(&event); busy && !busy->busy)
                ctl_.clear_wake_check();
            if (const auto* activity = std::get_if<ev::Activity>(&event);
                activity && activity->at > ctl_.wake_check_time())
                ctl_.clear_wake_check();
        }
        // A prompt without its own permissions records `kNoPermissionMode`, so the mode of an
        // earlier prompt does not linger.
        if (const auto* sent = std::get_if<ev::Sent>(&event))
            ctl_.note_permission_mode(sent->prompt.permissions
                                          ? static_cast<int>(*sent->prompt.permissions)
                                          : kNoPermissionMode);
        if (std::holds_alternative<ev::Forked>(event) || std::holds_alternative<ev::Closed>(event))
            ctl_.note_permission_mode(kNoPermissionMode);
        if (const auto* run = std::get_if<ev::Run>(&event)) {
            const auto outcome = run->status.outcome;
            // Any other run status sets this to false, so a new run wipes the failure of the one
            // before. The `Closed` handler reads the flag when it words the stop text.
            ctl_.note_turn_failed(run->status.phase == agent::RunPhase::Idle && outcome &&
                                  (*outcome == agent::PromptOutcome::Failed ||
                                   *outcome == agent::PromptOutcome::Uncertain));
        }
        // A new turn removes the stop text that an earlier `Closed` may have left.
        if (const auto* busy = std::get_if<ev::Busy>(&event); busy && busy->busy)
            ctl_.note_agent_stop(std::nullopt);
        if (const auto* forked = std::get_if<ev::Forked>(&event))
            ctl_.set_session(forked->session_id);
    }

    // An empty or unchanged title leaves the outcome alone, so no save is asked for. Whether the
    // chat already has a title is for callers to test: `Sent` and `Transcript` do, while `Title`
    // lets the agent replace an existing one.
    void offer_title(std::optional<std::string> candidate) {
        if (!candidate)
            return;
        std::string title = agent::sanitize_chat_title(*candidate);
        if (title.empty() || ctl_.state().title == title)
            return;
        // The controller gets the title before it is moved into the outcome; the other way round
        // it would be handed a moved-from string.
        ctl_.set_title(title);
        out_.title = std::move(title);
        out_.save = true;
    }

    // The children of the conversation follow the turns and the connection.
    template <typename T>
    void track(const T& e) {
        // Kinds without a branch here compile to nothing.
        ChildTracker& children = c_.children_;
        if constexpr (std::is_same_v<T, ev::Child>) {
            std::optional<agent::Child> child = event_rules::child_from_json(e.child);
            if (!child)
                return;
            children.report(std::move(*child));
        } else if constexpr (std::is_same_v<T, ev::Forked>) {
            children.clear();
        } else if constexpr (std::is_same_v<T, ev::Busy>) {
            children.set_busy(e.busy);
        } else if constexpr (std::is_same_v<T, ev::Closed>) {
            children.interrupt();
        }
    }

    // The phase changes only when the command was accepted, since it is the agent's `Model` event
    // that ends `ModelChanging`.
    void send_set_model(const std::string& model) {
        if (ctl_.send_command(agent::chat_command::SetModel{model}))
            ctl_.enter_phase(ChatPhase::model_changing(model));
    }

    // With models a and b, no choice gives a, the choice b gives b, and the choice c gives null
    // rather than a fallback. The pointer leads into the controller's list, so do not keep it
    // across `note_models`.
    const Model* chat_model() const {
        if (ctl_.models().empty())
            return nullptr;
        if (!ctl_.state().model)
            return &ctl_.models().front();
        for (const auto& model : ctl_.models())
            if (model.id == *ctl_.state().model)
                return &model;
        return nullptr;
    }

    // The chat view reacts to this event: it goes back in the outcome.
    template <typename E>
    void hand_on(E&& event) {
        // The event's own type picks the alternative to build, and the payload is moved, so the
        // event must not be read afterwards.
        out_.follow_up = FollowUp::HandedOn;
        out_.handed_on.emplace(std::in_place_type<std::decay_t<E>>, std::forward<E>(event));
    }

    // ---- one handler per kind ----

    void handle(const ev::Activity&) {}
    void handle(ev::Account& e) { hand_on(std::move(e)); }
    void handle(ev::Commands& e) { hand_on(std::move(e)); }
    void handle(ev::Taken& e) { hand_on(std::move(e)); }
    // `update_controller_fields` has already taken the run's outcome from the event before it is
    // moved away here.
    void handle(ev::Run& e) { hand_on(std::move(e)); }
    void handle(ev::UsageLimits& e) { hand_on(std::move(e)); }

    void handle(ev::Models& e) {
        const ChatPhase& phase = ctl_.phase();
        // Tested before the phase changes below. The old error is cleared on a first connection or
        // after an attempt that never got connected; a list that arrives at another time leaves
        // the error standing.
        if (phase.is(ChatPhase::Kind::Connecting) ||
            (phase.is(ChatPhase::Kind::Disconnected) && !phase.was_connected))
            ctl_.note_agent_error(std::nullopt);
        const agent::ChatState& state = ctl_.state();
        ctl_.note_models(
            catalog_.cache(state.harness, state.directory, models_from_json(e.models)));
        // A list that arrives during a model change must not end it; that is left to the `Model`
        // event.
        if (!ctl_.phase().is(ChatPhase::Kind::ModelChanging))
            ctl_.enter_phase(ChatPhase::ready());
        if (const std::vector<Model>& models = ctl_.models(); !models.empty()) {
            auto listed = [&](const std::string& id) {
                return std::any_of(models.begin(), models.end(),
                                   [&](const Model& m) { return m.id == id; });
            };
            // A chosen model that is still listed is kept. Otherwise the remembered model for the
            // harness is taken if listed, else the first. With a and b listed and c chosen, a
            // remembered b gives b, and a remembered d gives a.
            if (!state.model || !listed(*state.model)) {
                std::optional<std::string> remembered = catalog_.lookup(state.harness);
                ctl_.set_model(remembered && listed(*remembered) ? *remembered : models.front().id);
            }
            if (const Model* model = chat_model(); model && !model->capabilities_known)
                ctl_.defer_model(model->id);
            ctl_.reconcile_reasoning();
            ctl_.retarget_queue();
            if (ctl_.take_pending_model()) {
                if (const Model* model = chat_model())
                    send_set_model(model->id);
            }
        }
        out_.save = true;
        out_.status = true;
    }

    void handle(const ev::Child&) { out_.save = true; }

    void handle(ev::Model& e) {
        // The change ends even if the model in the event cannot be read, so the chat does not stay
        // stuck in `ModelChanging`.
        if (ctl_.phase().is(ChatPhase::Kind::ModelChanging))
            ctl_.enter_phase(ChatPhase::ready());
        std::optional<Model> model = model_from_json(e.model);
        if (model) {
            const agent::ChatState& state = ctl_.state();
            std::vector<Model> list = catalog_.models_for(state.harness, state.directory);
            auto same = std::find_if(list.begin(), list.end(),
                                     [&](const Model& m) { return m.id == model->id; });
            // Replacing in place keeps the order of the list, which matters because `chat_model`
            // takes the first entry when no model is chosen. An unknown id goes to the end.
            if (same != list.end())
                *same = std::move(*model);
            else
                list.push_back(std::move(*model));
            ctl_.note_models(catalog_.cache(state.harness, state.directory, std::move(list)));
        }
        ctl_.reconcile_reasoning();
        ctl_.retarget_queue();
        out_.status = true;
    }

    void handle(ev::QueueChanged& e) {
        ctl_.note_queue(std::move(e.prompts), e.paused);
        out_.save = true;
    }

    void handle(ev::Sent& e) {
        const uint64_t id = e.prompt.id;
        ctl_.note_sent(id);
        if (!ctl_.state().title)
            offer_title(event_rules::prompt_title(e.prompt.text));

        ctl_.note_agent_error(std::nullopt);
        // `erase` returns how many ids it removed, so this tells whether the prompt was already
        // recorded as submitted. If it was not, an `Appended` change is logged at the end.
        const bool was_submitted = c_.submitted_ids_.erase(id) != 0;
        const std::string message_id = submitted_id(id);
        bool promote = false;
        // Decided before `apply_item` touches the entry. A waiting message is promoted during a
        // running turn if only user messages and notices follow it: Text, waiting User, Notice,
        // User qualifies, but a Text after the waiting message does not. A waiting message in last
        // place qualifies too.
        if (auto position = c_.position_of(message_id)) {
            const auto* user = std::get_if<transcript_entry::User>(&c_.entries_[position->first]);
            if (user && user->delivery.is(MessageDelivery::Kind::Waiting) &&
                c_.run_state_ == RunState::Running) {
                promote = std::all_of(
                    c_.entries_.begin() + static_cast<std::ptrdiff_t>(position->first) + 1,
                    c_.entries_.end(), [](const TranscriptEntry& entry) {
                        return std::holds_alternative<transcript_entry::User>(entry) ||
                               std::holds_alternative<transcript_entry::Notice>(entry);
                    });
            }
        }
        c_.apply_item(item::User{message_id, e.prompt.text, e.prompt.images}, Replaying::No);
        if (promote) {
            // The entry is looked up again by id, because a pointer taken before `apply_item` may
            // no longer be valid.
            if (auto* user = c_.user_entry(message_id))
                user->delivery = MessageDelivery::pending();
        }
        if (!was_submitted)
            c_.log(change::Appended{c_.entries_.size()});
    }

    void handle(ev::SessionId& e) {
        ctl_.set_session(std::move(e.session_id));
        out_.save = true;
    }

    void handle(const ev::Title& e) { offer_title(e.title); }

    void handle(const ev::Goal& e) { c_.goal_ = event_rules::goal_from_json(e.goal); }

    // The children, session id and permission mode were already dealt with by the shared steps.
    // The copied history is replayed into the reset conversation, and one full refresh covers all
    // of it.
    void handle(const ev::Forked& e) {
        c_.reset();
        c_.goal_.reset();
        ctl_.note_agent_error(std::nullopt);
        for (auto& journal_item : event_rules::items_of(e.entries))
            c_.apply_item(std::move(journal_item), Replaying::Yes);
        c_.log_full_refresh();
        out_.save = true;
    }

    void handle(ev::EditDone& e) {
        c_.sending_ = false;
        hand_on(std::move(e));
    }

    void handle(const ev::Transcript& e) {
        std::vector<agent::JournalItem> items = event_rules::items_of(e.entries);
        // Has to run before the items are moved into the conversation below. The first non-blank
        // user message is the only candidate; later ones are not tried, even if it yields no
        // usable title.
        if (!ctl_.state().title) {
            for (const auto& journal_item : items) {
                const auto* user = std::get_if<item::User>(&journal_item);
                if (user && !event_rules::is_blank(user->text)) {
                    offer_title(user->text);
                    break;
                }
            }
        }
        c_.clear_entries();
        for (auto& journal_item : items)
            c_.apply_item(std::move(journal_item), Replaying::Yes);
    }

    void handle(const ev::EditAvailability& e) {
        c_.edit_boundary_ = event_rules::edit_boundary_of(e);
        c_.native_message_ids_ = std::set<std::string>(e.ids.begin(), e.ids.end());
        // The boundary and the ids can affect entries anywhere in the transcript, so a full
        // refresh is logged instead of one updated entry.
        c_.log_full_refresh();
    }

    void handle(const ev::Entry& e) {
        using Kind = agent::TranscriptEntry::Kind;
        // The user's own messages come only from this chat's prompts and the history.
        if (e.entry.kind == Kind::User)
            return;
        std::optional<agent::JournalItem> converted = agent::transcript_item_from_entry(e.entry);
        if (!converted)
            return;
        if (const auto* text = std::get_if<item::Text>(&*converted); text && text->text.empty())
            return;
        // The kind test above covers the incoming record; this one covers a record of another kind
        // that converts to a user message.
        if (std::holds_alternative<item::User>(*converted))
            return;
        c_.apply_item(std::move(*converted), Replaying::No);
    }

    void handle(const ev::AgentText& e) {
        if (e.text.empty() || e.id.empty())
            return;
        // The first piece for an id creates an empty text entry and later pieces extend it, so
        // "Hel" and "lo" end up in one entry. The position is looked up again afterwards because
        // the entry may have just been added.
        if (!c_.position_of(e.id))
            c_.apply_item(item::Text{e.id, {}}, Replaying::No);
        auto position = c_.position_of(e.id);
        if (!position)
            return;
        auto* text = std::get_if<transcript_entry::Text>(&c_.entries_[position->first]);
        // The id may belong to an entry that is not text; the piece is then dropped.
        if (!text)
            return;
        text->source.push_str(e.text);
        c_.log_updated(position->first);
    }

    // Output for an unknown id is dropped, unlike agent text, which creates its entry. A position
    // names the entry first and the row inside it second: {4, 1} is the second row of the fifth
    // entry.
    void handle(const ev::ToolOutput& e) {
        if (e.text.empty())
            return;
        auto position = c_.position_of(e.id);
        if (!position)
            return;
        auto* tools = std::get_if<transcript_entry::Tools>(&c_.entries_[position->first]);
        if (!tools || position->second >= tools->rows.size())
            return;
        tools->rows[position->second].append_output(e.text);
        c_.log_updated(position->first);
    }

    void handle(const ev::Busy& e) {
        if (!e.busy) {
            // Read before the state becomes `Idle`, because the tools are finished differently
            // when the turn was being stopped.
            const bool stopping = c_.run_state_ == RunState::Stopping;
            c_.run_state_ = RunState::Idle;
            c_.finish_running_tools(stopping);
            if (auto last = c_.last_index())
                c_.log_updated(*last);
            if (ctl_.phase().is(ChatPhase::Kind::Ready)) {
                // Selecting a model whose capabilities are still unknown waits for the end of a
                // turn and a ready connection.
                if (const Model* model = chat_model(); model && !model->capabilities_known) {
                    // Copied because `model` points into the controller's list, and the send goes
                    // through the controller.
                    std::string id = model->id;
                    send_set_model(id);
                }
            }
            out_.follow_up = FollowUp::TurnEnded;
            return;
        }
        // Only the step out of `Idle` starts a turn. A repeated busy report keeps the finished
        // work, and it does not turn `Stopping` back into `Running`.
        if (c_.run_state_ == RunState::Idle) {
            c_.finished_work_.clear();
            ctl_.clear_settings_changed();
            c_.run_state_ = RunState::Running;
        }
    }

    void handle(const ev::Connecting& e) {
        c_.reconnecting_ = e.connecting;
        if (auto last = c_.last_index())
            c_.log_updated(*last);
    }

    void handle(const ev::Background& e) {
        c_.set_background_work(work_records_from_json(e.items));
    }

    void handle(const ev::TaskFinished& e) {
        if (!e.failed)
            return;
        for (auto& [name, label] : c_.background_labels()) {
            if (name != e.task_id)
                continue;
            // Removing the earlier record first keeps one per task, with the latest summary. A
            // failed task that has no background label is ignored.
            std::erase_if(c_.finished_work_, [&](const FinishedWork& w) { return w.name == name; });
            c_.finished_work_.push_back({label, name, e.summary});
            return;
        }
    }

    void handle(const ev::Request& e) {
        // A request sent again under the same id replaces the earlier one and moves to the end of
        // the list.
        std::erase_if(c_.pending_requests_,
                      [&](const agent::AgentRequest& r) { return r.id == e.request.id; });
        c_.pending_requests_.push_back(e.request);
    }

    void handle(const ev::RequestClosed& e) {
        std::erase_if(c_.pending_requests_,
                      [&](const agent::AgentRequest& r) { return r.id == e.id; });
    }

    void handle(const ev::Error& e) {
        c_.settle_pending_messages();
        c_.reconnecting_ = false;
        ctl_.note_agent_error(e.text);
        out_.status = true;
    }

    void handle(const ev::Diagnosis& e) { ctl_.note_diagnosis(e.diagnosis); }

    void handle(const ev::FolderMissing&) {
        ctl_.lose_folder();
        out_.status = true;
    }

    void handle(const ev::Closed&) {
        // The stop text depends on `turn_failed`, so it must be made before the flag is cleared
        // below. Without an exit in the session status, no stop text is noted.
        if (const SessionStatus& status = ctl_.session_status(); status && status->exit)
            ctl_.note_agent_stop(
                agent_stop_text(*status, ctl_.state().harness, ctl_.turn_failed()));
        ctl_.note_turn_failed(false);
        c_.reconnecting_ = false;
        c_.settle_pending();
        c_.finish_running_tools(true);
        c_.pending_requests_.clear();
        ctl_.lose_deliveries();
        // The flag records whether the connection had been established, and the `Models` handler
        // uses it to decide if an old error is cleared. An already disconnected phase keeps the
        // flag it has.
        switch (ctl_.phase().kind) {
            case ChatPhase::Kind::Ready:
            case ChatPhase::Kind::ModelChanging:
                ctl_.enter_phase(ChatPhase::disconnected(true));
                break;
            case ChatPhase::Kind::Connecting:
                ctl_.enter_phase(ChatPhase::disconnected(false));
                break;
            case ChatPhase::Kind::Disconnected:
                break;
        }
        out_.follow_up = FollowUp::Disconnected;
        out_.status = true;
    }

    Conversation& c_;
    Controller& ctl_;
    Catalog& catalog_;
    EventOutcome out_;
};

}  // namespace zephrin::chat
