#pragma once

// The undo history of one input: whole before-and-after ropes per change (they share storage, so
// an entry costs only the chunks it touched), grouped by time so quick typing undoes as one step.
// Bounded by entry count and by the bytes the changes touched; the newest group is never trimmed.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "components/input/rope.h"
#include "components/input/text_range.h"

namespace zephrin::components {

struct SelectionSnapshot {
    size_t start{0};
    size_t end{0};
    bool reversed{false};
    friend bool operator==(const SelectionSnapshot&, const SelectionSnapshot&) = default;
};

struct HistoryEntry {
    Rope text_before;
    Rope text_after;
    SelectionSnapshot selection_before;
    SelectionSnapshot selection_after;
    ByteRange old_range;
    ByteRange new_range;
    uint64_t group{0};

    size_t size() const { return old_range.len() + new_range.len(); }
};

class History {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kMaxEntries = 1000;
    static constexpr size_t kMaxBytes = 64u << 20;

    explicit History(std::optional<Clock::duration> group_interval = std::chrono::seconds(1),
                     Clock::time_point now = {})
        : last_push_(now), group_interval_(group_interval) {}

    void push(HistoryEntry entry, Clock::time_point now);
    // The newest group, newest first, moved to the redo stack; empty when nothing to undo.
    std::vector<HistoryEntry> take_undo_group();
    // The next redo group, oldest first, moved back to the undo stack.
    std::vector<HistoryEntry> take_redo_group();
    void clear() {
        undos_.clear();
        redos_.clear();
    }
    // Makes the next push start a group of its own.
    void start_new_group() {
        merge = false;
        ++group_;
    }

    const std::vector<HistoryEntry>& undos() const { return undos_; }
    const std::vector<HistoryEntry>& redos() const { return redos_; }
    uint64_t group() const { return group_; }

    // While set, edits record nothing (set-value, undo, redo).
    bool ignore{false};
    // While set, the next push joins the current group (input-method composition).
    bool merge{false};

private:
    size_t total_size() const;

    std::vector<HistoryEntry> undos_;
    std::vector<HistoryEntry> redos_;
    Clock::time_point last_push_;
    std::optional<Clock::duration> group_interval_;
    uint64_t group_{0};
};

}  // namespace zephrin::components
