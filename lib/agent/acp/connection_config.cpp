#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "agent/acp/connection_state.h"

namespace zephrin::agent::connection {

// ---- session configuration ----

namespace {

constexpr std::string_view kStandardSpeeds[] = {"off", "false", "default", "standard"};

bool is_standard_speed(std::string_view id) {
    return std::find(std::begin(kStandardSpeeds), std::end(kStandardSpeeds), id) !=
           std::end(kStandardSpeeds);
}

std::string option_id(const json& option) {
    auto id = option.is_object() ? option.find("id") : option.end();
    return option.is_object() && id != option.end() && id->is_string() ? id->get<std::string>()
                                                                       : std::string();
}

// The name the harness's "mode" option takes for a permission mode.
std::string_view mode_value(Harness harness, PermissionMode mode) {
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

bool catalog_lists(const ConnectionState& s, const std::string& model) {
    if (!s.model_catalog || !s.model_catalog->is_array())
        return false;
    for (const json& entry : *s.model_catalog) {
        if (option_id(entry) == model)
            return true;
    }
    return false;
}

// Background work that a move to another adapter would cut off.
bool has_background_work(const ConnectionState& s) {
    if (s.background_busy() || !s.requests.empty() || !s.steering.empty())
        return true;
    const auto* orvik = s.current.record.orvik_requests();
    return s.chat.harness == Harness::Orvik && orvik && !orvik->empty();
}

// Opens the chat's session on the connection's adapter link, as a connection start does: loads
// the current session, or creates one when the chat has none.
asio::awaitable<Result<void>> open_chat_session(ConnectionState& s) {
    std::string id = !s.current.id.empty() ? s.current.id : s.chat.session.value_or(std::string());
    if (id.empty())
        co_return co_await acp_new_session(s.current, s.chat, session_link(s));
    Result<std::vector<TranscriptItem>> loaded = co_await load_chat_session(s, id, false);
    if (!loaded.ok())
        co_return std::move(loaded).error();
    co_return Result<void>();
}

// `open_chat_session`, given at most the answer bound on the connection's clock: every request
// of the open waits for its answer only until then, so a silent adapter makes the open give up
// (none is returned) without the adapter being ended. Whether to end it is the caller's choice:
// the adapter a chat goes back to is shared with the harness's other chats.
asio::awaitable<std::optional<Result<void>>> open_chat_session_within_bound(ConnectionState& s) {
    SteadyTime deadline = s.clock().now() + kAdapterAnswerBound;
    if (SwitchBoundObserver observer = s.context->switch_bound_observer())
        observer(deadline);
    s.open_deadline = AnswerDeadline{deadline, &s.clock()};
    Result<void> opened = co_await open_chat_session(s);
    s.open_deadline.reset();
    if (!opened.ok() && opened.error().root_message() == kNoAnswerInTime)
        co_return std::nullopt;
    co_return opened;
}

void take_adapter_flags(ConnectionState& s) {
    s.steering_supported = s.lease->adapter()->steering;
    bool fork = s.lease->adapter()->fork;
    if (fork != s.fork_supported) {
        s.fork_supported = fork;
        s.current.record.set_fork(fork);
        s.last_edit.reset();
    }
}

// Moves the chat to a fresh adapter process of its harness, whose catalog offers a model the
// running one does not; goes back to the old adapter when the session cannot be opened there.
asio::awaitable<Result<void>> switch_adapter(ConnectionState& s) {
    if (has_background_work(s))
        co_return Error("Wait for background work to finish before choosing this new model");
    AdapterPool& pool = s.context->pool();
    LaunchRequest request;
    request.harness = s.chat.harness;
    request.package_spec = s.context->launcher().adapter_package_spec(s.chat.harness);
    if (s.chat.harness == Harness::Orvik) {
        request.package_spec.reset();
        request.directory = s.chat.directory;
    }
    Result<std::shared_ptr<AdapterHandle>> started = co_await pool.start_adapter(request);
    if (!started.ok())
        co_return std::move(started).error();
    std::shared_ptr<AdapterHandle> fresh = *started;
    co_await pool.install_pooled_adapter(fresh);

    std::unique_ptr<AdapterLease> old = std::move(s.lease);
    s.lease = std::make_unique<AdapterLease>(pool, fresh);
    s.attached = false;
    take_adapter_flags(s);
    if (!s.current.id.empty())
        old->acp_cancel_and_close_session(s.current.id);

    std::optional<Result<void>> opened = co_await open_chat_session_within_bound(s);
    if (opened && opened->ok()) {
        s.attached = true;
        old.reset();
        co_return Result<void>();
    }
    Error failed =
        opened ? std::move(*opened).error() : Error("Loading the selected model timed out");
    // The fresh adapter serves no other chat: one that did not answer in time is ended, so it
    // is not handed to the next chat of the harness.
    if (!opened)
        fresh->connection->close();

    s.lease = std::move(old);
    take_adapter_flags(s);
    std::optional<Result<void>> back = co_await open_chat_session_within_bound(s);
    if (!back)
        co_return Error("Restoring the previous model timed out");
    if (!back->ok())
        co_return std::move(*back).error();
    s.attached = true;
    co_return failed;
}

}  // namespace

asio::awaitable<Result<void>> acp_set_config_option(ConnectionState& s, std::string config_id,
                                                    json value) {
    const json* option = nullptr;
    if (s.current.config_options.is_array()) {
        for (const json& o : s.current.config_options) {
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
    params["sessionId"] = s.current.id;
    params["configId"] = config_id;
    const bool boolean = value.is_boolean();
    params["value"] = std::move(value);
    if (boolean)
        params["type"] = "boolean";
    Result<json> reply =
        co_await request_within_bound(s, "session/set_config_option", std::move(params));
    if (!reply.ok())
        co_return std::move(reply).error();
    if (auto options = reply->is_object() ? reply->find("configOptions") : reply->end();
        reply->is_object() && options != reply->end() && options->is_array()) {
        s.current.config_options = *options;
    }
    co_return Result<void>();
}

asio::awaitable<Result<void>> change_config_option(ConnectionState& s, std::string setting,
                                                   json value) {
    if (setting == "model" && value.is_string() && catalog_lists(s, value.get<std::string>())) {
        const json* model = find_config_option(s.current.config_options, "model");
        bool offered = false;
        if (model) {
            for (const OptionValue& v : option_values(*model))
                offered |= v.value == value.get<std::string>();
        }
        const std::string& wanted = value.get_ref<const std::string&>();
        const bool tried_here = s.switched_model == wanted && s.lease &&
                                s.switched_adapter.lock() == s.lease->adapter();
        if (!offered && !tried_here) {
            Result<void> switched = co_await switch_adapter(s);
            if (!switched.ok())
                co_return switched;
            if (s.lease) {
                s.switched_adapter = s.lease->adapter();
                s.switched_model = wanted;
            }
        }
    }
    const json* option = find_config_option(s.current.config_options, setting);
    if (!option)
        co_return Result<void>();
    std::string id = option_id(*option);
    co_return co_await acp_set_config_option(s, id, std::move(value));
}

std::optional<std::string> pick_speed_value(const std::vector<OptionValue>& values,
                                            bool want_fast) {
    for (const OptionValue& v : values) {
        if (is_standard_speed(v.value) != want_fast)
            return v.value;
    }
    return std::nullopt;
}

asio::awaitable<Result<void>> configure_for_prompt(ConnectionState& s, const Prompt& prompt) {
    // Arguments of awaited calls are named: g++ 12 may destroy temporaries of a co_await
    // expression twice.
    const bool orvik = s.chat.harness == Harness::Orvik;
    std::string setting;
    json value;
    Result<void> step;
    // A prompt without a chosen model keeps the session's.
    if (!prompt.model.empty()) {
        setting = "model";
        value = prompt.model;
        step = co_await change_config_option(s, setting, value);
        if (!step.ok())
            co_return step;
    }
    const std::string tier = prompt.service_tier.value_or(std::string());
    if (tier == "fast" || tier == "ultrafast") {
        if (!find_config_option(s.current.config_options, tier)) {
            if (auto model = current_session_model(s.current.config_options, orvik)) {
                emit(s, chat_event::Model{std::move(*model)});
            }
            co_return Error("This model does not support " +
                            std::string(tier == "fast" ? "Fast" : "Ultrafast") +
                            " mode. Choose standard speed or another model.");
        }
    }
    if (prompt.reasoning) {
        setting = "thought_level";
        value = *prompt.reasoning;
        step = co_await change_config_option(s, setting, value);
        if (!step.ok())
            co_return step;
    }
    if (prompt.permissions) {
        setting = "mode";
        value = std::string(mode_value(s.chat.harness, *prompt.permissions));
        step = co_await change_config_option(s, setting, value);
        if (!step.ok())
            co_return step;
    }
    if (orvik) {
        for (std::string speed : {"fast", "ultrafast"}) {
            if (tier == speed)
                continue;
            value = "false";
            step = co_await acp_set_config_option(s, speed, value);
            if (!step.ok())
                co_return step;
        }
        if (tier != "fast" && tier != "ultrafast")
            co_return Result<void>();
        value = "true";
        co_return co_await acp_set_config_option(s, tier, value);
    }
    const json* speed = find_config_option(s.current.config_options, "fast");
    if (!speed)
        co_return Result<void>();
    const bool want_fast = tier == "fast";
    setting = "fast";
    if (speed->value("type", json()) == "boolean") {
        value = want_fast;
        co_return co_await change_config_option(s, setting, value);
    }
    std::optional<std::string> picked = pick_speed_value(option_values(*speed), want_fast);
    if (!picked)
        co_return Result<void>();
    value = *picked;
    co_return co_await change_config_option(s, setting, value);
}

}  // namespace zephrin::agent::connection
