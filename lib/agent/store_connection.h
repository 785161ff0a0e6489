#pragma once

// One open connection to a store in the state folder, shared by every caller of one set of agent
// stores and serialised by a mutex. The state folder is looked up at each use, so a change of
// ZEPHRIN_STATE_DIR reopens the store in the new folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "agent/state_dir.h"
#include "base/result.h"
#include "base/sqlite.h"

namespace zephrin::agent {

class StoreConnection {
public:
    using Opener = std::function<Result<sqlite::Database>(const std::filesystem::path& state_dir)>;

    explicit StoreConnection(Opener open) : open_(std::move(open)) {}

    // Runs `work` on the store of the current state folder, opening it first when needed.
    Result<void> with(const std::function<Result<void>(sqlite::Database&)>& work) {
        auto dir = ZTRY(agent_state_dir());
        std::lock_guard lock(mutex_);
        if (!current_ || current_->first.compare(dir) != 0) {
            auto db = ZTRY(open_(dir));
            current_.reset();
            current_.emplace(dir, std::move(db));
            ++opened_;
        }
        // Used now and then for the whole run: its pages are read again when next needed.
        sqlite::ReleaseCachedPagesAtEnd release(current_->second);
        return work(current_->second);
    }

    // How many times a store was opened; read under `with`. What a caller remembers of the
    // store it wrote holds only while this is unchanged.
    uint64_t opened() const { return opened_; }

private:
    Opener open_;
    uint64_t opened_{0};
    std::mutex mutex_;
    std::optional<std::pair<std::filesystem::path, sqlite::Database>> current_;
};

}  // namespace zephrin::agent
