#pragma once

// The searchable contents of one root index, or of one batch a refresh fills: entries in memory
// while they are few, all of them in a temporary catalog once this state or the whole index would
// pass its memory limits. A state never moves back into memory.
//
// Memory is charged to one `MemoryBudget` shared by every state of the index: one entry costs its
// path's length plus 144 bytes. A state in memory keeps an entry only while all four hold before
// it is added:
//
//   limit                                  ordinary root   the user's home folder
//   entries already in this state          < 50,000        < 10,000
//   this state's bytes + the charge        <= 8 MiB        <= 2 MiB
//   entries counted in the budget          < 200,000       < 200,000
//   the budget's bytes + the charge        <= 32 MiB       <= 32 MiB
//
// Invariants: a state with a catalog holds no entries in memory and has bytes 0; the budget's
// counters are the sums over all living states in memory. Callers hold the root index's state
// lock around every use; the budget has its own lock, taken alone.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/result.h"
#include "file_search/catalog.h"
#include "file_search/walk.h"

namespace zephrin::file_search {

struct MemoryBudget {
    std::mutex mutex;
    std::size_t entries = 0;
    std::size_t bytes = 0;
};

// Which limits a root follows: the home folder's are smaller, since it is so often huge.
enum class RootKind : std::uint8_t { Ordinary, Home };

// 0: not complete yet; 1: complete; 2: complete, but some folders could not be read or some
// entries could not be stored.
enum class IndexStatus : std::uint8_t { Incomplete = 0, Complete = 1, CompleteWithErrors = 2 };

struct StateLimits {
    std::size_t entries;
    std::size_t bytes;
};
inline constexpr StateLimits kOrdinaryLimits{50'000, 8u * 1024 * 1024};
inline constexpr StateLimits kHomeLimits{10'000, 2u * 1024 * 1024};
inline constexpr std::size_t kBudgetEntries = 200'000;
inline constexpr std::size_t kBudgetBytes = 32u * 1024 * 1024;
inline constexpr std::size_t kEntryOverhead = 144;

inline StateLimits limits_for(RootKind kind) {
    return kind == RootKind::Home ? kHomeLimits : kOrdinaryLimits;
}
inline std::size_t charge_of(const IndexEntry& e) {
    return e.path.size() + kEntryOverhead;
}

// A number from a process-wide counter that starts at 1; never 0, never given twice.
std::uint64_t next_serial();

class IndexState {
public:
    explicit IndexState(std::shared_ptr<MemoryBudget> budget);
    ~IndexState();
    IndexState(const IndexState&) = delete;
    IndexState& operator=(const IndexState&) = delete;

    // Adds one entry: in memory within the limits, else after moving everything into a new
    // catalog. When the move itself fails, the state stays as it was and the entry is not added.
    Result<void> push(IndexEntry entry, RootKind kind);
    // Gives this state's share back to the budget; the entries stay.
    void release_budget();

    const std::vector<IndexEntry>& entries() const { return entries_; }
    Catalog* catalog() { return catalog_ ? &*catalog_ : nullptr; }
    bool in_catalog() const { return catalog_.has_value(); }
    std::uint64_t serial() const { return serial_; }
    std::size_t bytes() const { return bytes_; }
    const std::shared_ptr<MemoryBudget>& budget() const { return budget_; }

    bool partial = false;
    IndexStatus status = IndexStatus::Complete;

private:
    friend Result<void> merge_batch(IndexState&, IndexState&, RootKind, bool);
    Result<void> move_to_catalog();

    std::shared_ptr<MemoryBudget> budget_;
    std::vector<IndexEntry> entries_;
    std::optional<Catalog> catalog_;
    std::uint64_t serial_;
    std::size_t bytes_ = 0;
};

// Moves `batch` into a root's `state`. With `replace_top_level` the state first gets a fresh
// serial, loses its depth-0 entries and takes the batch's partial flag (its status stays). A
// small batch into a small state in memory is one block append with no budget traffic; anything
// else goes entry by entry through `push`. The batch is left without entries in memory.
Result<void> merge_batch(IndexState& state, IndexState& batch, RootKind kind,
                         bool replace_top_level);

}  // namespace zephrin::file_search
