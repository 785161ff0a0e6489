/*
 * Brings the agent session's settings in line with what a prompt asks for, one awaited request
 * after another. `configure_for_prompt` passes the model, reasoning and permission mode to
 * `change_config_option`, which finds the matching option and hands its id to
 * `acp_set_config_option`. That method skips a value already in force and stores the option list
 * the adapter sends back in `current_.config_options`, which later steps read, so the model has to
 * come first. A model known only to the catalog goes through `switch_adapter`, which moves
 * `lease_` to a fresh adapter process and reopens the session there, or returns to the old one.
 */
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "agent/acp/connection_state.h"

namespace zephrin::agent::connection {

// ---- session configuration ----

namespace {

// A value that is not in this list counts as a fast one, and the match is exact, so another name
// for normal speed has to be added here.
constexpr std::string_view kStandardSpeeds[] = {"off", "false", "default", "standard"};

bool is_standard_speed(std::string_view id) {
    return std::find(std::begin(kStandardSpeeds), std::end(kStandardSpeeds), id) !=
           std::end(kStandardSpeeds);
}

// Gives an empty string for a non-object and for an id that is missing or not a string, so callers
// can compare the result without checking the shape first.
std::string option_id(const json& option) {
    auto id = option.is_object() ? option.find("id") : option.end();
    return option.is_object() && id != option.end() && id->is_string() ? id->get<std::string>()
                                                                       : std::string();
}

// The name the harness's "mode" option takes for a permission mode.
std::string_view mode_value(Harness harness, PermissionMode mode) {
    // AcceptEdits, Plan, Auto and BypassPermissions have no name of their own in this branch and
    // come out as "agent".
    if (harness == Harness::Codex) {
        switch (mode) {
            case PermissionMode::ReadOnly:
                return "read-only";
            case PermissionMode::Workspace:
                return "workspace-write";
            case PermissionMode::FullAccess:
                return "agent-full-access";
            default:
                return "agent";
        }
    }
    // Here it is ReadOnly, Workspace and FullAccess that have no name of their own: they come out
    // as "default".
    switch (mode) {
        case PermissionMode::AcceptEdits:
            return "acceptEdits";
        case PermissionMode::Plan:
            return "plan";
        case PermissionMode::Auto:
            return "auto";
        case PermissionMode::BypassPermissions:
            return "bypassPermissions";
        default:
            return "default";
    }
}

}  // namespace

// A catalog that is absent or not an array lists nothing, so without one `change_config_option`
// does not move the chat to another adapter.
bool Connection::catalog_lists(const std::string& model) const {
    if (!model_catalog_ || !model_catalog_->is_array())
        return false;
    for (const json& entry : *model_catalog_) {
        if (option_id(entry) == model)
            return true;
    }
    return false;
}

// Background work that a move to another adapter would cut off.
bool Connection::has_background_work() const {
    // Unanswered agent requests and pending steering count as work too, because both belong to the
    // adapter that would be left behind.
    if (background_busy() || !requests_.empty() || !steering_.empty())
        return true;
    const auto* orvik = current_.record.orvik_requests();
    return chat_.harness == Harness::Orvik && orvik && !orvik->empty();
}

// Opens the chat's session on the connection's adapter link, as a connection start does: loads
// the current session, or creates one when the chat has none.
asio::awaitable<Result<void>> Connection::open_chat_session() {
    // The live session's id wins over the one stored with the chat; a new session is created only
    // when both are empty.
    std::string id = !current_.id.empty() ? current_.id : chat_.session.value_or(std::string());
    if (id.empty())
        co_return co_await acp_new_session(current_, chat_, session_link());
    Result<std::vector<TranscriptItem>> loaded = co_await load_chat_session(id, false);
    if (!loaded.ok())
        co_return std::move(loaded).error();
    co_return Result<void>();
}

// `open_chat_session`, given at most the answer bound on the connection's clock: every request
// of the open waits for its answer only until then, so a silent adapter makes the open give up
// (none is returned) without the adapter being ended. Whether to end it is the caller's choice:
// the adapter a chat goes back to is shared with the harness's other chats.
asio::awaitable<std::optional<Result<void>>> Connection::open_chat_session_within_bound() {
    SteadyTime deadline = clock().now() + kAdapterAnswerBound;
    if (SwitchBoundObserver observer = context_->switch_bound_observer())
        observer(deadline);
    // The deadline is in place only while the open runs, and it is cleared before the result is
    // examined, so success, failure and timeout all leave none behind.
    open_deadline_ = AnswerDeadline{deadline, &clock()};
    Result<void> opened = co_await open_chat_session();
    open_deadline_.reset();
    // A timeout is recognised by the text of the innermost error, so code that wraps the error on
    // its way here must keep that root message.
    if (!opened.ok() && opened.error().root_message() == kNoAnswerInTime)
        co_return std::nullopt;
    co_return opened;
}

// Has to run after each change of `lease_`, going back included. The fork flag is also copied into
// the record, because `find_edit_point` reads it there and not from the connection.
void Connection::take_adapter_flags() {
    steering_supported_ = lease_->adapter()->steering;
    bool fork = lease_->adapter()->fork;
    if (fork != fork_supported_) {
        fork_supported_ = fork;
        current_.record.set_fork(fork);
        last_edit_.reset();
    }
}

// Moves the chat to a fresh adapter process of its harness, whose catalog offers a model the
// running one does not; goes back to the old adapter when the session cannot be opened there.
asio::awaitable<Result<void>> Connection::switch_adapter() {
    if (has_background_work())
        co_return Error("Wait for background work to finish before choosing this new model");
    // The new process is started before the old lease is touched, so a failed start leaves the
    // chat exactly where it was.
    AdapterPool& pool = context_->pool();
    LaunchRequest request;
    request.harness = chat_.harness;
    request.package_spec = context_->launcher().adapter_package_spec(chat_.harness);
    if (chat_.harness == Harness::Orvik) {
        request.package_spec.reset();
        request.directory = chat_.directory;
    }
    Result<std::shared_ptr<AdapterHandle>> started = co_await pool.start_adapter(request);
    if (!started.ok())
        co_return std::move(started).error();
    std::shared_ptr<AdapterHandle> fresh = *started;
    co_await pool.install_pooled_adapter(fresh);

    // The old lease stays alive in `old` until the session is open on the fresh adapter, because
    // it is the only way back.
    std::unique_ptr<AdapterLease> old = std::move(lease_);
    lease_ = std::make_unique<AdapterLease>(pool, fresh);
    // Stays false until an open succeeds. When neither the fresh nor the old adapter opens the
    // session, the chat ends up unattached.
    attached_ = false;
    take_adapter_flags();
    // The old adapter is told to close the session before the fresh one loads it. This is why
    // going back needs a full reopen and not just the old lease.
    if (!current_.id.empty())
        old->acp_cancel_and_close_session(current_.id);

    std::optional<Result<void>> opened = co_await open_chat_session_within_bound();
    if (opened && opened->ok()) {
        attached_ = true;
        old.reset();
        co_return Result<void>();
    }
    Error failed =
        opened ? std::move(*opened).error() : Error("Loading the selected model timed out");
    // The fresh adapter serves no other chat: one that did not answer in time is ended, so it
    // is not handed to the next chat of the harness.
    if (!opened)
        fresh->connection->close();

    // The assignment also drops the lease on the fresh adapter. The flags are then read again,
    // since the two adapters may differ in what they support.
    lease_ = std::move(old);
    take_adapter_flags();
    std::optional<Result<void>> back = co_await open_chat_session_within_bound();
    if (!back)
        co_return Error("Restoring the previous model timed out");
    if (!back->ok())
        co_return std::move(*back).error();
    attached_ = true;
    // The chat works again on the old adapter, but the requested model was not reached, so the
    // caller gets the first failure and not a success.
    co_return failed;
}

// An option the session does not list is a success with nothing sent. `configure_for_prompt`
// relies on this when it turns speeds off without checking that they exist.
asio::awaitable<Result<void>> Connection::acp_set_config_option(std::string config_id, json value) {
    const json* option = nullptr;
    if (current_.config_options.is_array()) {
        for (const json& o : current_.config_options) {
            if (o.is_object() && o.value("id", json()) == json(config_id)) {
                option = &o;
                break;
            }
        }
    }
    if (!option)
        co_return Result<void>();
    auto current = option->find("currentValue");
    if (current != option->end() && *current == value)
        co_return Result<void>();
    json params = json::object();
    params["sessionId"] = current_.id;
    params["configId"] = config_id;
    // Noted before `value` is moved into the parameters; only booleans are sent with an explicit
    // type.
    const bool boolean = value.is_boolean();
    params["value"] = std::move(value);
    if (boolean)
        params["type"] = "boolean";
    Result<json> reply =
        co_await request_within_bound("session/set_config_option", std::move(params));
    if (!reply.ok())
        co_return std::move(reply).error();
    // Replaces the whole list, so pointers obtained earlier from `find_config_option` are no
    // longer valid after this call. A reply without an array leaves the old list in place.
    if (auto options = reply->is_object() ? reply->find("configOptions") : reply->end();
        reply->is_object() && options != reply->end() && options->is_array()) {
        current_.config_options = *options;
    }
    co_return Result<void>();
}

asio::awaitable<Result<void>> Connection::change_config_option(std::string setting, json value) {
    if (setting == "model" && value.is_string() && catalog_lists(value.get<std::string>())) {
        const json* model = find_config_option(current_.config_options, "model");
        bool offered = false;
        if (model) {
            for (const OptionValue& v : option_values(*model))
                offered |= v.value == value.get<std::string>();
        }
        // Refers into `value`, so `value` must not be moved from before this block ends.
        const std::string& wanted = value.get_ref<const std::string&>();
        // Remembers that this very adapter was already started for this model. Without it, a model
        // the fresh adapter still does not offer would start another process on each attempt.
        const bool tried_here =
            switched_model_ == wanted && lease_ && switched_adapter_.lock() == lease_->adapter();
        if (!offered && !tried_here) {
            Result<void> switched = co_await switch_adapter();
            if (!switched.ok())
                co_return switched;
            if (lease_) {
                switched_adapter_ = lease_->adapter();
                switched_model_ = wanted;
            }
        }
    }
    // Looked up only now, because a switch reopens the session and may bring a different option
    // list.
    const json* option = find_config_option(current_.config_options, setting);
    if (!option)
        co_return Result<void>();
    // Copied out of the list before the awaited call, which can replace that list.
    std::string id = option_id(*option);
    co_return co_await acp_set_config_option(id, std::move(value));
}

// The first value of the wanted kind wins, in the adapter's order. With "default" and "fast",
// wanting fast skips "default" and gives "fast"; not wanting it gives "default" at once. None is
// returned when no value of that kind is listed.
std::optional<std::string> pick_speed_value(const std::vector<OptionValue>& values,
                                            bool want_fast) {
    for (const OptionValue& v : values) {
        if (is_standard_speed(v.value) != want_fast)
            return v.value;
    }
    return std::nullopt;
}

// Stops at the first step that fails; the steps before it stay applied to the session.
asio::awaitable<Result<void>> Connection::configure_for_prompt(const Prompt& prompt) {
    // Arguments of awaited calls are named: g++ 12 may destroy temporaries of a co_await
    // expression twice.
    const bool orvik = chat_.harness == Harness::Orvik;
    std::string setting;
    json value;
    Result<void> step;
    // A prompt without a chosen model keeps the session's.
    if (!prompt.model.empty()) {
        setting = "model";
        value = prompt.model;
        step = co_await change_config_option(setting, value);
        if (!step.ok())
            co_return step;
    }
    // A missing tier becomes an empty string and is treated as standard speed from here on.
    const std::string tier = prompt.service_tier.value_or(std::string());
    if (tier == "fast" || tier == "ultrafast") {
        // Checked after the model step, because the options on offer can depend on the model. The
        // model may have changed by now, so the view is told which one is in force before the
        // refusal.
        if (!find_config_option(current_.config_options, tier)) {
            if (auto model = current_session_model(current_.config_options, orvik)) {
                emit(chat_event::Model{std::move(*model)});
            }
            co_return Error("This model does not support " +
                            std::string(tier == "fast" ? "Fast" : "Ultrafast") +
                            " mode. Choose standard speed or another model.");
        }
    }
    if (prompt.reasoning) {
        setting = "thought_level";
        value = *prompt.reasoning;
        step = co_await change_config_option(setting, value);
        if (!step.ok())
            co_return step;
    }
    if (prompt.permissions) {
        setting = "mode";
        value = std::string(mode_value(chat_.harness, *prompt.permissions));
        step = co_await change_config_option(setting, value);
        if (!step.ok())
            co_return step;
    }
    if (orvik) {
        // The other speed goes off before the chosen one goes on. For "fast" the loop skips "fast"
        // and sets "ultrafast" to "false", and then "fast" becomes "true". With neither tier
        // chosen, both are turned off and the work ends there.
        for (std::string speed : {"fast", "ultrafast"}) {
            if (tier == speed)
                continue;
            value = "false";
            step = co_await acp_set_config_option(speed, value);
            if (!step.ok())
                co_return step;
        }
        if (tier != "fast" && tier != "ultrafast")
            co_return Result<void>();
        value = "true";
        co_return co_await acp_set_config_option(tier, value);
    }
    // Read again here because the awaited steps above may have replaced the option list.
    const json* speed = find_config_option(current_.config_options, "fast");
    if (!speed)
        co_return Result<void>();
    const bool want_fast = tier == "fast";
    setting = "fast";
    // A boolean option takes a real JSON boolean; otherwise one of the option's own listed values
    // has to be picked.
    if (speed->value("type", json()) == "boolean") {
        value = want_fast;
        co_return co_await change_config_option(setting, value);
    }
    std::optional<std::string> picked = pick_speed_value(option_values(*speed), want_fast);
    // No listed value fits, so the speed stays as it is and the prompt goes ahead.
    if (!picked)
        co_return Result<void>();
    value = *picked;
    co_return co_await change_config_option(setting, value);
}

}  // namespace zephrin::agent::connection
