/*
 * Schedules refreshes from two flags and one time stamp, and carries a discovery's result from a
 * pool thread to the waiting loop. The stamp is reset by begin() and end(), and deadline() and
 * give_up_at() both count from it; the running flag lets only one of them return a time. The
 * slot's mutex guards the result, while ModelRefresh takes no lock.
 */
#include "agent/acp/model_refresh.h"

#include "agent/runtime/channel.h"
#include "agent/runtime/runtime.h"

namespace zephrin::agent {

void ModelRefresh::start(Harness harness, SteadyTime now) {
    requested_ = harness != Harness::Pi;
    running_ = false;
    // Backdated by one spacing, so deadline() equals `now` and a requested refresh is due at once.
    last_ = now - kModelRefreshSpacing;
}

std::optional<SteadyTime> ModelRefresh::deadline() const {
    if (!requested_ || running_)
        return std::nullopt;
    return last_ + kModelRefreshSpacing;
}

bool ModelRefresh::due(SteadyTime now) const {
    auto at = deadline();
    return at && now >= *at;
}

void ModelRefresh::begin(SteadyTime now) {
    requested_ = false;
    running_ = true;
    last_ = now;
}

std::optional<SteadyTime> ModelRefresh::give_up_at() const {
    if (!running_)
        return std::nullopt;
    return last_ + kDiscoveryWaitBound;
}

void ModelRefresh::end(SteadyTime now) {
    requested_ = false;
    running_ = false;
    last_ = now;
}

void DiscoverySlot::finish(Result<nlohmann::json> result) {
    std::shared_ptr<Waker> waker;
    {
        std::lock_guard lock(mutex_);
        result_ = std::move(result);
        waker = waker_;
    }
    // Notified after the lock is released, so the woken side's take() does not have to wait for
    // it.
    if (waker)
        waker->notify();
}

std::optional<Result<nlohmann::json>> DiscoverySlot::take() {
    std::lock_guard lock(mutex_);
    std::optional<Result<nlohmann::json>> out = std::move(result_);
    // A moved-from optional still holds a value; without the reset a second take() would return
    // it.
    result_.reset();
    return out;
}

void start_discovery(BlockingPool& pool, const std::shared_ptr<DiscoverySlot>& slot,
                     ModelDiscovery discovery, Harness harness, std::filesystem::path directory) {
    // A shared pointer captured here would keep the slot alive, and its destructor could not
    // cancel the run.
    std::weak_ptr<DiscoverySlot> weak = slot;
    pool.post([weak, cancel = slot->cancel(), discovery = std::move(discovery), harness,
               directory = std::move(directory)] {
        // A connection that stopped waiting has dropped its slot; skip work nobody will
        // read.
        if (weak.expired())
            return;
        Result<nlohmann::json> result = discovery(harness, directory, cancel);
        if (auto slot = weak.lock())
            slot->finish(std::move(result));
    });
}

std::string model_refresh_failure_line(Harness harness, const Error& error) {
    return "Refreshing " + std::string(harness_display_name(harness)) +
           " models: " + error.to_string();
}

}  // namespace zephrin::agent
