#pragma once

// Which bytes of a view's plain text are fading in, and since when. Appended text (the streaming
// case) costs a prefix test; text changed earlier on is diffed character by character, but only
// while the changed stretch is small: past that bound the whole changed tail fades in, so no edit
// can stall the main thread.

#include <optional>
#include <string>
#include <vector>

#include "gui/executor/dispatcher.h"

namespace zephrin::components::text {

struct RevealSpan {
    size_t start{};
    size_t end{};
    gui::TimePoint started_at{};
    friend bool operator==(const RevealSpan&, const RevealSpan&) = default;
};

class RevealState {
public:
    // With `word_by_word`, the text fades in a word at a time, 35 ms apart.
    RevealState(std::string text, bool word_by_word, gui::TimePoint now);

    // Brings the spans up to `text`: drops expired spans and adds spans for new text. Without a
    // duration there is nothing to reveal.
    void update(const std::string& text, std::optional<gui::Duration> duration, gui::TimePoint now);

    const std::string& text() const { return text_; }
    const std::vector<RevealSpan>& spans() const { return spans_; }

    // The most bytes times bytes the diff compares before giving up on precision: small enough
    // that the worst case stays well under a frame.
    static constexpr size_t kDiffBudget = 64 * 1024;

private:
    void diff_update(const std::string& text, gui::TimePoint now);

    std::string text_;
    std::vector<RevealSpan> spans_;
};

}  // namespace zephrin::components::text
