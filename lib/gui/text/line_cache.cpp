#include "gui/text/line_cache.h"

#include <algorithm>
#include <bit>

namespace gui {

namespace {

constexpr size_t kMinSlots = 64;
// Room for the lines of a few busy frames always stays (a quarter megabyte of table).
constexpr size_t kKeptSlots = 65536;

}  // namespace

LineCache::Frame::Line* LineCache::Frame::find(std::string_view key, size_t hash) {
    if (lines.empty())
        return nullptr;
    size_t mask = table.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        uint32_t slot = table[at];
        if (slot == 0)
            return nullptr;
        Line& line = lines[slot - 1];
        if (line.hash == hash && std::string_view(keys).substr(line.key_start, line.key_len) == key)
            return &line;
    }
}

void LineCache::Frame::place(uint32_t line) {
    size_t mask = table.size() - 1;
    size_t at = lines[line].hash & mask;
    while (table[at] != 0)
        at = (at + 1) & mask;
    table[at] = line + 1;
}

void LineCache::Frame::insert(std::string_view key, size_t hash,
                              std::shared_ptr<const LineLayout> layout) {
    lines.push_back({hash, uint32_t(keys.size()), uint32_t(key.size()), std::move(layout)});
    keys.append(key);
    if (2 * lines.size() > table.size()) {
        table.assign(std::max(kMinSlots, 2 * table.size()), 0);
        for (uint32_t k = 0; k < lines.size(); ++k)
            place(k);
    } else {
        place(uint32_t(lines.size() - 1));
    }
}

void LineCache::Frame::clear(size_t busy) {
    // The lines dropped here were shaped a whole frame ago and are out of the processor's caches:
    // releasing them one by one waits on each one's count and then on its block. Fetching both
    // a few lines ahead lets those waits overlap.
    constexpr size_t kCountsAhead = 16, kBlocksAhead = 8;
    for (size_t k = 0; k < lines.size(); ++k) {
        if (k + kCountsAhead < lines.size())
            __builtin_prefetch(lines[k + kCountsAhead].layout.get(), 1);
        if (k + kBlocksAhead < lines.size())
            if (const LineLayout* ahead = lines[k + kBlocksAhead].layout.get();
                ahead && !ahead->runs().empty())
                __builtin_prefetch(ahead->runs().data(), 1);
        lines[k].layout.reset();
    }
    lines.clear();
    keys.clear();
    // After a burst much busier than the frames around it, the room it took goes again.
    size_t wanted = std::max(kMinSlots, std::bit_ceil(2 * busy));
    if (table.size() > std::max(16 * wanted, kKeptSlots)) {
        table.assign(wanted, 0);
        table.shrink_to_fit();
        lines.shrink_to_fit();
        keys.shrink_to_fit();
    } else {
        std::fill(table.begin(), table.end(), 0);
    }
}

std::shared_ptr<const LineLayout> LineCache::find(std::string_view key, size_t hash) {
    if (auto* line = current_.find(key, hash))
        return line->layout;
    auto* line = previous_.find(key, hash);
    if (!line || !line->layout)
        return nullptr;
    // Moved, not copied: the last frame's entry is dropped at the next frame's end anyway.
    auto layout = std::move(line->layout);
    ++moved_;
    current_.insert(key, hash, layout);
    return layout;
}

void LineCache::insert(std::string_view key, size_t hash, std::shared_ptr<const LineLayout> line) {
    current_.insert(key, hash, std::move(line));
}

void LineCache::finish_frame() {
    std::swap(current_, previous_);
    current_.clear(previous_.lines.size());
    moved_ = 0;
}

void LineCache::clear() {
    current_.clear(0);
    previous_.clear(0);
    moved_ = 0;
}

}  // namespace gui
