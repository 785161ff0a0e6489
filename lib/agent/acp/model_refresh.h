#pragma once

// Refreshing a chat's model catalog: when a refresh is due (at most one every 30 s, one running at
// a time) and the slot through which a discovery running on the blocking pool reports back.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "agent/catalog/model_catalog.h"
#include "agent/child_process.h"
#include "agent/limits/codex_app_server.h"
#include "agent/records/harness.h"
#include "agent/runtime/clock.h"
#include "base/result.h"

namespace zephrin::agent {

class BlockingPool;
class Waker;

inline constexpr std::chrono::seconds kModelRefreshSpacing{30};
// How long a connection waits for a running discovery before it gives up on it: the discovery's
// own bounds (the Codex account check, then the catalog command), so a discovery that is stuck
// where nothing bounds it still ends the chat's wait for its models.
inline constexpr std::chrono::seconds kDiscoveryWaitBound = kAppServerDeadline + kDiscoveryDeadline;
inline constexpr const char* kDiscoveryTimedOut = "Model discovery timed out";

// Asks a harness for its model catalog in a folder; blocking. Returns the list of model records.
// Once `cancel` is cancelled nobody waits for the answer any more: the discovery's process ends
// and nothing it found is kept.
using ModelDiscovery = std::function<Result<nlohmann::json>(Harness, const std::filesystem::path&,
                                                            const ChildCancel& cancel)>;
// A discovery that has nothing to end when it is abandoned.
using PlainModelDiscovery =
    std::function<Result<nlohmann::json>(Harness, const std::filesystem::path&)>;

class ModelRefresh {
public:
    // A connection asks for a refresh at once when it starts; Pi refreshes on its own.
    void start(Harness harness, SteadyTime now);
    void request() { requested_ = true; }
    bool requested() const { return requested_; }
    bool running() const { return running_; }
    // When the requested refresh may run; none while nothing is requested or one runs.
    std::optional<SteadyTime> deadline() const;
    bool due(SteadyTime now) const;
    void begin(SteadyTime now);
    // When the running discovery is given up; none while none runs.
    std::optional<SteadyTime> give_up_at() const;
    // A request that came in while the discovery ran is dropped with it.
    void end(SteadyTime now);
    // The loop that ran the discovery ended: its result is lost, the request stays cleared.
    void abandon() { running_ = false; }

private:
    bool requested_ = false;
    bool running_ = false;
    SteadyTime last_{};
};

// Where a discovery on the blocking pool leaves its result. Dropping the slot abandons the
// discovery: its process is ended and its result dropped.
class DiscoverySlot {
public:
    explicit DiscoverySlot(std::shared_ptr<Waker> waker) : waker_(std::move(waker)) {}
    ~DiscoverySlot() { cancel_.cancel(); }
    DiscoverySlot(const DiscoverySlot&) = delete;
    DiscoverySlot& operator=(const DiscoverySlot&) = delete;
    void finish(Result<nlohmann::json> result);
    std::optional<Result<nlohmann::json>> take();
    const ChildCancel& cancel() const { return cancel_; }

private:
    std::mutex mutex_;
    std::optional<Result<nlohmann::json>> result_;
    std::shared_ptr<Waker> waker_;
    ChildCancel cancel_;
};

// Runs `discovery` on `pool`; the slot is kept alive only by the caller and the running job.
void start_discovery(BlockingPool& pool, const std::shared_ptr<DiscoverySlot>& slot,
                     ModelDiscovery discovery, Harness harness, std::filesystem::path directory);

// The standard-error line of a failed refresh, without its line feed.
std::string model_refresh_failure_line(Harness harness, const Error& error);

}  // namespace zephrin::agent
