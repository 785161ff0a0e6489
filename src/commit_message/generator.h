#pragma once

// The commit-message worker: a private temporary folder holding `staged.diff`, a chat connection
// without a journal to the chosen harness working in that folder, the harness's model list, the
// fixed prompt, and a watch over what the agent does (anything beyond reading ends it) until its
// final text reads as a valid reply and the staged changes are still those it was shown. It
// serves one generation; its folder goes with it however it ends.
//
// The controls and the worker exchange `GeneratorRequest`s and `GeneratorEvent`s through two
// bounded queues and share one cancellation token. The worker blocks its thread: run it on a
// background thread, never on the UI thread or the agent runtime's own workers.

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/records/child.h"
#include "agent/records/harness.h"
#include "base/result.h"
#include "git/repository.h"

namespace zephrin::agent {
class AgentContext;
}

namespace zephrin::commit_message {

inline constexpr auto kConnectLimit = std::chrono::seconds(60);
inline constexpr auto kGenerateLimit = std::chrono::seconds(600);
inline constexpr std::string_view kDisconnected = "The generator disconnected. Try again.";
inline constexpr std::string_view kCancelledGeneration = "Generation cancelled";
inline constexpr std::string_view kClosedChannel = "receiving from an empty and closed channel";
inline constexpr std::string_view kModifyRefused =
    "The model tried to modify files instead of reading the staged diff. Try again.";
inline constexpr std::string_view kPermissionRefused =
    "The model requested permission beyond reading the staged diff. Choose another model or try "
    "again.";

struct GenerateRequest {
    git::Repository repository;
    std::optional<std::string> model;
    std::optional<std::string> reasoning;
    agent::Harness harness{agent::Harness::Codex};
};
struct SelectModel {
    std::string model;
};
struct RefreshModels {};
using GeneratorRequest = std::variant<SelectModel, GenerateRequest, RefreshModels>;

namespace generator_event {
struct Models {
    nlohmann::json models;
};
struct Model {
    nlohmann::json model;
};
struct Generated {
    std::string message;
};
struct ModelUnavailable {
    std::string model;
};
struct Failed {
    std::string text;
};
}  // namespace generator_event
using GeneratorEvent =
    std::variant<generator_event::Models, generator_event::Model, generator_event::Generated,
                 generator_event::ModelUnavailable, generator_event::Failed>;

// A bounded queue between the controls and one worker; closing wakes a waiting receiver.
template <typename T>
class BoundedQueue {
public:
    explicit BoundedQueue(size_t capacity) : capacity_(capacity) {}
    // Never waits: false when full or closed.
    bool try_send(T value) {
        {
            std::lock_guard lock(mutex_);
            if (closed_ || items_.size() >= capacity_)
                return false;
            items_.push_back(std::move(value));
        }
        changed_.notify_all();
        return true;
    }
    // Waits for room (false once closed).
    bool send(T value) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
        if (closed_)
            return false;
        items_.push_back(std::move(value));
        lock.unlock();
        changed_.notify_all();
        return true;
    }
    std::optional<T> try_receive(bool* closed = nullptr) {
        std::optional<T> out;
        {
            std::lock_guard lock(mutex_);
            if (!items_.empty()) {
                out = std::move(items_.front());
                items_.pop_front();
            } else if (closed) {
                *closed = closed_;
            }
        }
        if (out)
            changed_.notify_all();
        return out;
    }
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<T> items_;
    size_t capacity_;
    bool closed_{false};
};

using RequestQueue = BoundedQueue<GeneratorRequest>;
using EventQueue = BoundedQueue<GeneratorEvent>;

inline constexpr std::string_view kRequestCancelled = "Generation was cancelled. Try again.";

// Hands `request` to a running worker without waiting: refused once its token is cancelled
// ("Generation was cancelled. Try again.") or while its queue is full or closed ("The generator
// disconnected. Try again."); a refused request is dropped.
Result<void> send_generator_request(RequestQueue& requests, const git::CancellationToken& token,
                                    GeneratorRequest request);

// What the worker does with a tool call of `kind` (none: the harness named no kind).
enum class ToolVerdict { Allow, RefuseEdit, RefuseUnguarded };
// Edits are always refused. A harness with a read-only mode (Codex, Claude) is held to it by the
// harness; the others (Pi, Orvik) run with none while they read untrusted text, so anything but a
// read or a search is refused by the worker itself.
ToolVerdict judge_tool_call(agent::Harness harness, std::optional<agent::ToolKind> kind);

// The model id `models` lists as `id`, as its JSON record; Unavailable otherwise.
struct Unavailable {
    std::string model;
};
Result<nlohmann::json> find_model(const nlohmann::json& models, const std::string& id);

// The worker's body; succeeds once it has sent `Generated`.
Result<void> generate_commit_message(agent::AgentContext& context, agent::Harness harness,
                                     std::optional<std::string> configured_model,
                                     RequestQueue& requests, EventQueue& events,
                                     const git::CancellationToken& token);

// Runs one worker and reports how it ended: nothing when cancelled or after success, otherwise one
// event offered without waiting (`ModelUnavailable` for an unknown model, else `Failed`).
void run_commit_message_generator(agent::AgentContext& context, agent::Harness harness,
                                  std::optional<std::string> configured_model,
                                  RequestQueue& requests, EventQueue& events,
                                  const git::CancellationToken& token);

}  // namespace zephrin::commit_message
