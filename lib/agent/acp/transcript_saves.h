#pragma once

// When a chat connection saves its transcript. A streaming turn changes it many times a second,
// so changes are saved at most every 500 ms; the moments that must not be lost (a turn's end, a
// confirmed delivery, a stop, a submission) save at once. Time is passed in, never read here.

#include <chrono>
#include <optional>

#include "agent/runtime/channel.h"

namespace zephrin::agent {

class TranscriptSaves {
public:
    static constexpr std::chrono::milliseconds kDebounce{500};

    void mark_dirty() { dirty_ = true; }
    bool dirty() const { return dirty_; }
    std::optional<SteadyTime> last_save() const { return last_save_; }

    // When the debounced save is due: 500 ms after the last successful save, a moment already
    // past when there was none. None while nothing needs saving.
    std::optional<SteadyTime> due() const {
        if (!dirty_)
            return std::nullopt;
        return last_save_ ? *last_save_ + kDebounce : SteadyTime{};
    }

    // Any save that stored the transcript (or had nowhere to store it).
    void saved(SteadyTime now) {
        dirty_ = false;
        last_save_ = now;
    }
    // The debounced save failed: it waits for the next change rather than retrying in a loop.
    void debounced_save_failed() { dirty_ = false; }
    // An immediate save that failed changes nothing, so the debounced save tries again.

private:
    bool dirty_ = false;
    std::optional<SteadyTime> last_save_;
};

}  // namespace zephrin::agent
