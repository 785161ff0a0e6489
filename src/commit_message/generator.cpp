/*
 * Runs an agent chat in a temporary folder to write a commit message for the staged changes. One
 * loop takes requests from the caller and events from the chat connection, and the handlers
 * advance shared state: a model is selected and confirmed, a pending request then becomes a turn,
 * and the end of the turn yields the message. An error returned by a handler ends the whole run,
 * and so does the first finished message. The outermost function reports a failure as an event,
 * unless the run was cancelled.
 */
#include "commit_message/generator.h"

#include <stdlib.h>

#include <map>

#include "agent/acp/agent_context.h"
#include "agent/acp/chat_connection.h"
#include "agent/child_process.h"
#include "agent/records/chat_state.h"
#include "agent/runtime/channel.h"
#include "agent/runtime/runtime.h"
#include "agent/updates/chat_messages.h"
#include "commit_message/staged_snapshot.h"

namespace zephrin::commit_message {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
namespace ce = agent::chat_event;

// The worker's folder; removed with everything in it however the worker ends.
struct TempFolder {
    std::filesystem::path path;
    // The error_code overload keeps a failed removal from throwing out of the destructor. An empty
    // path means no folder was made, so nothing is removed.
    ~TempFolder() {
        if (!path.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    }
};

// The payload lets run_commit_message_generator tell this failure from the others and report the
// model id instead of plain text.
Error unavailable(const std::string& id) {
    return Error("The model '" + id + "' is no longer available.").with_payload(Unavailable{id});
}

std::string model_id(const json& model) {
    auto id = model.find("id");
    return id != model.end() && id->is_string() ? id->get<std::string>() : std::string();
}

// What the harness's permission modes allow: a read-only mode for the two that have one. The
// others get none, so the worker itself refuses every tool call that is not a read or a search.
std::optional<agent::PermissionMode> read_only_mode(agent::Harness harness) {
    switch (harness) {
        case agent::Harness::Codex:
            return agent::PermissionMode::ReadOnly;
        case agent::Harness::Claude:
            return agent::PermissionMode::Plan;
        default:
            return std::nullopt;
    }
}

// The reply being collected, in pieces keyed by entry id. `order` keeps the sequence in which ids
// first appeared, which the sorted map would lose. Each id in `order` must also be in `texts`,
// because joined_parts uses at(), which throws for a missing key.
struct Turn {
    std::map<std::string, std::string> texts;
    std::vector<std::string> order;
    bool started{false};
    StagedDiff snapshot;
    std::vector<std::string> joined_parts() const {
        std::vector<std::string> parts;
        for (const auto& id : order)
            parts.push_back(texts.at(id));
        return parts;
    }
};

// Holds references to the context and both queues, which must outlive it; the token is copied.
// Meant for one run() call: folder, connection and turn are created along the way and dropped with
// the worker.
class Worker {
public:
    Worker(agent::AgentContext& context, agent::Harness harness,
           std::optional<std::string> configured, RequestQueue& requests, EventQueue& events,
           const git::CancellationToken& token)
        : context_(context),
          harness_(harness),
          selected_(std::move(configured)),
          requests_(requests),
          events_(events),
          token_(token) {}

    Result<void> run() {
        std::string pattern = (agent::system_temp_folder() / "zephrin-commit-XXXXXX").string();
        // mkdtemp replaces the X characters in the string itself, so `pattern` holds the real
        // folder name afterwards.
        if (!::mkdtemp(pattern.data()))
            return os_error("Cannot create a temporary folder", errno);
        folder_.path = pattern;
        agent::ChatState chat = agent::ChatState::create(folder_.path);
        chat.harness = harness_;
        connection_ = agent::start_chat_connection(context_, chat, {}, true);
        auto runtime = context_.runtime();
        if (!runtime)
            return runtime.error();
        runtime_ = *runtime;
        // Runs until the selected model is confirmed, or until the list arrives when none is
        // selected. After that there is no deadline until the next selection or generate request.
        deadline_ = Clock::now() + kConnectLimit;
        while (true) {
            if (token_.cancelled())
                return Error(std::string(kCancelledGeneration));
            if (deadline_ && Clock::now() >= *deadline_)
                return Error(
                    "The commit message generator timed out. Try again or choose another model.");
            bool closed = false;
            // Requests go ahead of events: `continue` returns to the cancellation and deadline
            // checks, and an event is read only once no request is waiting.
            if (auto request = requests_.try_receive(&closed)) {
                auto handled = handle(std::move(*request));
                if (!handled)
                    return handled;
                continue;
            }
            if (closed)
                return Error(std::string(kClosedChannel));
            auto events = connection_->events();
            // The wait is capped at 50 ms so that the loop gets back to the token, the deadline
            // and the request queue even while the agent is silent.
            auto next =
                runtime_->block_on(events->receive(Clock::now() + std::chrono::milliseconds(50)));
            if (!next) {
                // The wait may end just as the connection sends its last events (its failure
                // among them) and closes: those are read before the end is taken for one.
                bool ended = false;
                next = events->try_receive(&ended);
                if (!next && ended)
                    return Error(std::string(kClosedChannel));
                if (!next)
                    continue;
            }
            auto handled = handle(std::move(*next));
            if (!handled)
                return handled;
            if (done_)
                return ok();
        }
    }

private:
    Result<void> send_event(GeneratorEvent event) {
        if (!events_.send(std::move(event)))
            return Error("sending on a closed channel");
        return ok();
    }
    Result<void> command(agent::ChatCommand c) { return connection_->send_command(std::move(c)); }

    Result<void> handle(GeneratorRequest request) {
        if (auto* select = std::get_if<SelectModel>(&request)) {
            if (turn_)
                return Error("Wait for generation to finish before changing models.");
            deadline_ = Clock::now() + kConnectLimit;
            // Before the first list arrives there is nothing to check against; the id is only
            // stored, and on_models does the lookup and sends SetModel.
            if (models_) {
                ZTRY(find_model(*models_, select->model));
                ZTRY(command(agent::chat_command::SetModel{select->model}));
            }
            selected_ = select->model;
            return ok();
        }
        if (std::holds_alternative<RefreshModels>(request)) {
            ZTRY(command(agent::chat_command::RefreshModels{}));
            if (models_)
                ZTRY(send_event(generator_event::Models{*models_}));
            return ok();
        }
        auto& generate = std::get<GenerateRequest>(request);
        if (pending_ || turn_)
            return Error("A commit message is already being generated.");
        if (generate.harness != harness_)
            return Error("The selected harness changed. Try again.");
        if (!generate.model)
            return Error("Choose a model first.");
        // One limit spans both the model's confirmation and the turn: on_model leaves it running
        // when it submits the prompt.
        deadline_ = Clock::now() + kGenerateLimit;
        if (models_) {
            ZTRY(find_model(*models_, *generate.model));
            ZTRY(command(agent::chat_command::SetModel{*generate.model}));
        }
        selected_ = generate.model;
        // Nothing is submitted yet: on_model takes the request up once the connection reports the
        // selected model.
        pending_ = std::move(generate);
        return ok();
    }

    Result<void> handle(agent::ChatEvent event) {
        if (std::holds_alternative<ce::Closed>(event) ||
            std::holds_alternative<ce::FolderMissing>(event))
            return Error(std::string(kDisconnected));
        if (auto* e = std::get_if<ce::Error>(&event))
            return Error(e->text);
        if (auto* m = std::get_if<ce::Models>(&event))
            return on_models(m->models);
        if (auto* m = std::get_if<ce::Model>(&event))
            return on_model(m->model);
        if (auto* t = std::get_if<ce::AgentText>(&event)) {
            if (!turn_)
                return ok();
            if (!turn_->texts.count(t->id)) {
                turn_->order.push_back(t->id);
                turn_->texts[t->id];
            }
            turn_->texts[t->id] += t->text;
            return check_reply_size(turn_->joined_parts());
        }
        if (auto* entry = std::get_if<ce::Entry>(&event))
            return on_entry(entry->entry);
        if (auto* r = std::get_if<ce::Request>(&event))
            return on_request(r->request);
        if (auto* busy = std::get_if<ce::Busy>(&event)) {
            if (!turn_)
                return ok();
            // A not-busy event counts as the end only after a busy one in this turn. Otherwise one
            // left over from before the prompt would finish the turn with no text.
            if (busy->busy) {
                turn_->started = true;
                return ok();
            }
            if (turn_->started)
                return finish();
            return ok();
        }
        return ok();
    }

    Result<void> on_models(const json& models) {
        ZTRY(send_event(generator_event::Models{models}));
        if (!selected_) {
            deadline_.reset();
            models_ = models;
            return ok();
        }
        ZTRY(find_model(models, *selected_));
        // Goes out again when a refreshed list arrives, even during a turn; on_model then finds no
        // pending request and keeps the turn's deadline.
        ZTRY(command(agent::chat_command::SetModel{*selected_}));
        models_ = models;
        return ok();
    }

    Result<void> on_model(const json& model) {
        // Reports for another model are ignored. If A is chosen and then B, a late report for A
        // must not submit the prompt under A.
        if (!selected_ || model_id(model) != *selected_)
            return ok();
        confirmed_ = model;
        if (models_ && models_->is_array()) {
            for (auto& m : *models_) {
                if (model_id(m) == *selected_) {
                    m = model;
                    break;
                }
            }
        }
        ZTRY(send_event(generator_event::Model{model}));
        if (!pending_) {
            // The model is ready and nothing is asked for, so the limit ends. During a turn it is
            // kept, or a stalled turn could go on forever.
            if (!turn_)
                deadline_.reset();
            return ok();
        }
        GenerateRequest request = std::move(*pending_);
        pending_.reset();
        if (request.reasoning) {
            // The level must be in the model's own list: with "low" and "high" listed, a request
            // for "medium" fails, and a model without a list accepts no explicit level. A request
            // without a level skips the check.
            bool offered = false;
            auto levels = model.find("reasoning");
            if (levels != model.end() && levels->is_array())
                for (const auto& l : *levels)
                    offered =
                        offered || (l.is_string() && l.get<std::string>() == *request.reasoning);
            if (!offered) {
                std::string name = model.value("name", model_id(model));
                return Error("The saved reasoning level '" + *request.reasoning +
                             "' is unavailable for " + name + ". Choose another reasoning level.");
            }
        }
        // The diff goes into the chat's folder as a file, while the prompt is built from its byte
        // and line counts alone, so the file has to exist before Submit.
        auto written = write_staged_diff(request.repository, folder_.path / "staged.diff");
        if (!written)
            return written.error();
        if (token_.cancelled())
            return Error(std::string(kCancelledGeneration));
        agent::Prompt prompt;
        prompt.id = 1;
        prompt.text = commit_prompt(written->text.size(), count_lines(written->text));
        prompt.model = model_id(model);
        prompt.reasoning = request.reasoning;
        prompt.permissions = read_only_mode(harness_);
        ZTRY(command(agent::chat_command::Submit{std::move(prompt), false}));
        // Set once Submit has succeeded. The loop reads events only after this method returns, so
        // no part of the reply is handled without a turn.
        turn_ = Turn{};
        turn_->snapshot = std::move(*written);
        repository_ = std::move(request.repository);
        return ok();
    }

    // Whether a tool of `kind` only looks: what a harness without a read-only mode may run.
    static bool reads_only(const std::optional<agent::ToolKind>& kind) {
        return kind && (*kind == agent::ToolKind::Read || *kind == agent::ToolKind::Search);
    }

    Result<void> on_entry(const agent::TranscriptEntry& entry) {
        using K = agent::TranscriptEntry::Kind;
        if (entry.kind == K::Text) {
            if (!turn_)
                return ok();
            if (!turn_->texts.count(entry.id))
                turn_->order.push_back(entry.id);
            // An entry carries the whole text, so it replaces the chunks gathered under its id:
            // "fix" and " bug" followed by the entry "fix bug" leave "fix bug", not the text
            // twice.
            turn_->texts[entry.id] = entry.text;
            return check_reply_size(turn_->joined_parts());
        }
        if (entry.kind != K::Tool || !entry.tool)
            return ok();
        const ToolVerdict verdict = judge_tool_call(harness_, entry.tool->kind);
        if (verdict != ToolVerdict::Allow) {
            ZTRY(command(agent::chat_command::Stop{}));
            return Error(std::string(verdict == ToolVerdict::RefuseEdit ? kModifyRefused
                                                                        : kPermissionRefused));
        }
        // Text from before an allowed tool call is dropped; only what follows the last one is
        // joined into the message.
        if (turn_) {
            turn_->texts.clear();
            turn_->order.clear();
        }
        return ok();
    }

    Result<void> on_request(const agent::AgentRequest& request) {
        // Stricter than judge_tool_call: a request of unknown kind is declined even for a harness
        // with a read-only mode, and so is one that asks questions. The refusal is sent before the
        // error ends the run, so the agent still gets its answer.
        const bool approve = reads_only(request.tool_kind) && request.questions.empty();
        ZTRY(command(agent::chat_command::AnswerRequest{request.id, approve, {}}));
        if (!approve)
            return Error(std::string(kPermissionRefused));
        return ok();
    }

    Result<void> finish() {
        std::string joined;
        for (size_t i = 0; i < turn_->order.size(); ++i) {
            if (i)
                joined += '\n';
            joined += turn_->texts[turn_->order[i]];
        }
        std::string message = ZTRY(parse_reply(joined));
        // The message describes the diff as it was at submission. If the fingerprint no longer
        // matches, the text is discarded rather than offered for other changes.
        const bool same = ZTRY(check_staged_unchanged(*repository_, turn_->snapshot.fingerprint));
        if (!same)
            return Error("Staged changes changed while generating. Generate a new message.");
        if (token_.cancelled())
            return Error(std::string(kCancelledGeneration));
        ZTRY(send_event(generator_event::Generated{std::move(message)}));
        done_ = true;
        return ok();
    }

    agent::AgentContext& context_;
    agent::Harness harness_;
    std::optional<std::string> selected_;
    RequestQueue& requests_;
    EventQueue& events_;
    git::CancellationToken token_;
    // Declared before connection_ and so destroyed after it: the connection object is gone before
    // its folder is removed.
    TempFolder folder_;
    std::optional<agent::ChatConnection> connection_;
    agent::AgentRuntime* runtime_{nullptr};
    std::optional<Clock::time_point> deadline_;
    std::optional<json> models_;
    std::optional<json> confirmed_;
    std::optional<GenerateRequest> pending_;
    std::optional<Turn> turn_;
    std::optional<git::Repository> repository_;
    bool done_{false};
};

}  // namespace

Result<void> send_generator_request(RequestQueue& requests, const git::CancellationToken& token,
                                    GeneratorRequest request) {
    if (token.cancelled())
        return Error(std::string(kRequestCancelled));
    if (!requests.try_send(std::move(request)))
        return Error(std::string(kDisconnected));
    return ok();
}

// An edit is refused for every harness. Beyond that, a harness with a read-only mode may run any
// kind, while the others may only read or search. With no kind given, Codex is allowed, and a
// harness that falls to the default in read_only_mode is refused as unguarded.
ToolVerdict judge_tool_call(agent::Harness harness, std::optional<agent::ToolKind> kind) {
    if (kind && *kind == agent::ToolKind::Edit)
        return ToolVerdict::RefuseEdit;
    const bool looks = kind && (*kind == agent::ToolKind::Read || *kind == agent::ToolKind::Search);
    if (!read_only_mode(harness) && !looks)
        return ToolVerdict::RefuseUnguarded;
    return ToolVerdict::Allow;
}

// Gives the first entry with the id. A value that is not an array fails in the same way as a
// missing id.
Result<json> find_model(const json& models, const std::string& id) {
    if (models.is_array())
        for (const auto& m : models)
            if (model_id(m) == id)
                return m;
    return unavailable(id);
}

Result<void> generate_commit_message(agent::AgentContext& context, agent::Harness harness,
                                     std::optional<std::string> configured_model,
                                     RequestQueue& requests, EventQueue& events,
                                     const git::CancellationToken& token) {
    Worker worker(context, harness, std::move(configured_model), requests, events, token);
    return worker.run();
}

void run_commit_message_generator(agent::AgentContext& context, agent::Harness harness,
                                  std::optional<std::string> configured_model,
                                  RequestQueue& requests, EventQueue& events,
                                  const git::CancellationToken& token) {
    auto result = generate_commit_message(context, harness, std::move(configured_model), requests,
                                          events, token);
    // Success needs no event here, as finish() has already sent the message, and a cancelled run
    // stays silent even if it failed.
    if (token.cancelled() || result)
        return;
    if (const auto* u = result.error().find_payload<Unavailable>())
        (void)events.try_send(generator_event::ModelUnavailable{u->model});
    else
        (void)events.try_send(generator_event::Failed{result.error().to_string()});
}

}  // namespace zephrin::commit_message
