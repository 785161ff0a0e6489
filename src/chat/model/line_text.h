#pragma once

// Tool output as it streams in: the text and where each of its lines starts, kept up to date by
// appends so that a long output is never scanned again for its line breaks.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zephrin::chat {

class LineText {
public:
    LineText() = default;
    static LineText from_text(std::string text);

    // Appends a chunk and records a start behind every line feed in it.
    void append(std::string_view chunk);

    const std::string& text() const { return text_; }
    // Byte offsets of the line starts: 0 once any text exists, then one behind every line feed.
    const std::vector<size_t>& line_starts() const { return starts_; }
    size_t line_count() const { return starts_.size(); }
    bool empty() const { return text_.empty(); }

    friend bool operator==(const LineText& a, const LineText& b) { return a.text_ == b.text_; }

private:
    std::string text_;
    std::vector<size_t> starts_;
};

// Line `n` without its line ending; `n` must be below `line_count()`.
std::string_view nth_line(const LineText& text, size_t n);

}  // namespace zephrin::chat
