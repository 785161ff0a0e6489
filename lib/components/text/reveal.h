#pragma once

// Which bytes of a view's plain text are fading in, and since when. Appended text (the streaming
// case) costs a prefix test; text changed earlier on is diffed character by character, but only
// while the changed stretch is small: past that bound the whole changed tail fades in, so no edit
// can stall the main thread.

#include <optional>
#include <string>
#include <vector>

#include "components/text/plain_text.h"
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
    RevealState(PlainTextRef text, bool word_by_word, gui::TimePoint now);
    RevealState(std::string text, bool word_by_word, gui::TimePoint now);

    // Brings the spans up to `text`: drops expired spans and adds spans for new text. Without a
    // duration there is nothing to reveal. A prefix `text` shares with the text before is not
    // compared.
    void update(PlainTextRef text, std::optional<gui::Duration> duration, gui::TimePoint now);
    void update(std::string text, std::optional<gui::Duration> duration, gui::TimePoint now);

    const std::string& text() const { return text_->str(); }
    const std::vector<RevealSpan>& spans() const { return spans_; }

    // The most bytes times bytes the diff compares before giving up on precision: small enough
    // that the worst case stays well under a frame.
    static constexpr size_t kDiffBudget = 64 * 1024;

private:
    void diff_update(PlainTextRef text, size_t common, gui::TimePoint now);

    PlainTextRef text_;
    std::vector<RevealSpan> spans_;
};

}  // namespace zephrin::components::text
