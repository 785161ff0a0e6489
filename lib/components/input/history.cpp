/*
 * Keeps undo and redo stacks in which a step is a run of entries with the same group number. push
 * decides whether a change extends the current group, then drops old groups from the front. The
 * two take methods move one run between the stacks, reversing its order each time.
 */
#include "components/input/history.h"

namespace zephrin::components {

size_t History::total_size() const {
    size_t total = 0;
    for (const auto& e : undos_)
        total += e.size();
    return total;
}

void History::push(HistoryEntry entry, Clock::time_point now) {
    bool joined = false;
    if (!redos_.empty()) {
        redos_.clear();
        merge = false;
        ++group_;
        joined = true;  // a fresh group already; time plays no part
    } else if (!merge) {
        // A full history closes the current group, which lets the trimming below drop it; a
        // merging push skips this and stays in its group.
        if (undos_.size() > kMaxEntries - 1 || total_size() > kMaxBytes - 1) {
            merge = false;
            ++group_;
            joined = true;
        }
    }
    if (!merge && !joined) {
        // A clock that went backwards counts as no time passed.
        auto passed = now > last_push_ ? now - last_push_ : Clock::duration::zero();
        // Strictly greater, so a pause of exactly the interval still joins.
        if (!group_interval_ || passed > *group_interval_)
            ++group_;
    }
    last_push_ = now;
    entry.group = group_;
    undos_.push_back(std::move(entry));

    size_t total = total_size();
    // Whole groups go, so no step is cut in half: with 1000 entries in one group and one in the
    // next, all 1000 leave.
    while ((undos_.size() > kMaxEntries || total > kMaxBytes) && undos_.size() > 1 &&
           undos_.front().group != group_) {
        uint64_t oldest = undos_.front().group;
        size_t n = 0;
        while (n < undos_.size() && undos_[n].group == oldest) {
            total -= undos_[n].size();
            ++n;
        }
        undos_.erase(undos_.begin(), undos_.begin() + static_cast<ptrdiff_t>(n));
    }
}

std::vector<HistoryEntry> History::take_undo_group() {
    std::vector<HistoryEntry> group;
    if (undos_.empty())
        return group;
    uint64_t g = undos_.back().group;
    while (!undos_.empty() && undos_.back().group == g) {
        group.push_back(std::move(undos_.back()));
        undos_.pop_back();
    }
    // Appended newest first, so the oldest change ends on top and is redone first: undos 0, 1
    // become redos 1, 0.
    redos_.insert(redos_.end(), group.begin(), group.end());
    return group;
}

std::vector<HistoryEntry> History::take_redo_group() {
    std::vector<HistoryEntry> group;
    if (redos_.empty())
        return group;
    uint64_t g = redos_.back().group;
    while (!redos_.empty() && redos_.back().group == g) {
        group.push_back(std::move(redos_.back()));
        redos_.pop_back();
    }
    undos_.insert(undos_.end(), group.begin(), group.end());
    return group;
}

}  // namespace zephrin::components
