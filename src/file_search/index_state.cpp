/*
 * Stores index entries in a vector while both the state's own limits and the shared budget allow,
 * and otherwise in a catalog. Each add checks and charges the budget under its lock; the first add
 * that doesn't fit copies the vector into a catalog, and later adds go straight there. Merging
 * either splices a batch's vector across with its charge or feeds its entries through the same add
 * path.
 */
#include "file_search/index_state.h"

#include <algorithm>

namespace zephrin::file_search {

namespace {
std::atomic<std::uint64_t> serial_counter{1};
}

std::uint64_t next_serial() {
    // Relaxed order is enough: the atomic add alone makes each number distinct, and no other data
    // is published through it.
    return serial_counter.fetch_add(1, std::memory_order_relaxed);
}

IndexState::IndexState(std::shared_ptr<MemoryBudget> budget)
    : budget_(std::move(budget)), serial_(next_serial()) {}

IndexState::~IndexState() {
    release_budget();
}

void IndexState::release_budget() {
    std::lock_guard lock(budget_->mutex);
    // The count comes from `entries_`, which stays filled here, so internal callers empty the
    // vector afterwards; the destructor's call then subtracts zero. The `min` keeps the unsigned
    // counters from wrapping.
    budget_->entries -= std::min(budget_->entries, entries_.size());
    budget_->bytes -= std::min(budget_->bytes, bytes_);
    bytes_ = 0;
}

Result<void> IndexState::move_to_catalog() {
    auto catalog = ZTRY(Catalog::create());
    for (const IndexEntry& e : entries_)
        ZTRY(catalog.insert(e));
    // Runs only after every insert succeeded, so an earlier failure drops just the local catalog.
    // It must precede `clear()`, which would make the count zero.
    release_budget();
    entries_.clear();
    entries_.shrink_to_fit();
    catalog_.emplace(std::move(catalog));
    return {};
}

Result<void> IndexState::push(IndexEntry entry, RootKind kind) {
    if (catalog_)
        return catalog_->insert(entry);
    const StateLimits limits = limits_for(kind);
    const std::size_t charge = charge_of(entry);
    {
        // One lock covers check and charge, so two states can't both take the last free slot.
        std::lock_guard lock(budget_->mutex);
        if (entries_.size() < limits.entries && bytes_ + charge <= limits.bytes &&
            budget_->entries < kBudgetEntries && budget_->bytes + charge <= kBudgetBytes) {
            budget_->entries += 1;
            budget_->bytes += charge;
            bytes_ += charge;
            entries_.push_back(std::move(entry));
            return {};
        }
    }
    // The lock's scope has ended, as `release_budget` takes the same non-recursive mutex. `entry`
    // is still intact, being moved from only when stored in memory.
    ZTRY(move_to_catalog());
    return catalog_->insert(entry);
}

Result<void> merge_batch(IndexState& state, IndexState& batch, RootKind kind,
                         bool replace_top_level) {
    if (replace_top_level) {
        state.serial_ = next_serial();
        if (state.catalog_) {
            ZTRY(state.catalog_->delete_top_level());
        } else {
            std::size_t removed = 0;
            std::size_t removed_bytes = 0;
            std::erase_if(state.entries_, [&](const IndexEntry& e) {
                if (e.depth != 0)
                    return false;
                ++removed;
                removed_bytes += charge_of(e);
                return true;
            });
            std::lock_guard lock(state.budget_->mutex);
            state.budget_->entries -= std::min(state.budget_->entries, removed);
            state.budget_->bytes -= std::min(state.budget_->bytes, removed_bytes);
            state.bytes_ -= std::min(state.bytes_, removed_bytes);
        }
        state.partial = batch.partial;
    }
    if (!batch.catalog_) {
        const StateLimits limits = limits_for(kind);
        // For a home root, 9,999 entries plus a batch of 5 exceed 10,000: the first push fits, the
        // second moves the state to a catalog.
        if (state.catalog_ || state.entries_.size() + batch.entries_.size() > limits.entries ||
            state.bytes_ + batch.bytes_ > limits.bytes) {
            // Returned before the pushes charge the same entries again; otherwise they would count
            // twice.
            batch.release_budget();
            std::vector<IndexEntry> entries = std::move(batch.entries_);
            batch.entries_.clear();
            for (IndexEntry& e : entries)
                ZTRY(state.push(std::move(e), kind));
            return {};
        }
        // The entries stay counted in the budget; only their owner changes.
        state.entries_.insert(state.entries_.end(), std::make_move_iterator(batch.entries_.begin()),
                              std::make_move_iterator(batch.entries_.end()));
        state.bytes_ += batch.bytes_;
        batch.entries_.clear();
        batch.bytes_ = 0;
        return {};
    }
    Result<void> added;
    ZTRY(batch.catalog_->read(Catalog::Rows::All, 0, [&](std::int64_t, IndexEntry e) {
        // The callback can only return whether to go on, so the push's error leaves through
        // `added`.
        added = state.push(std::move(e), kind);
        return added.ok();
    }));
    return added;
}

}  // namespace zephrin::file_search
