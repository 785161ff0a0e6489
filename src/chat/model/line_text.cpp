/*
 * Records where lines start while text is appended, so that nth_line can cut out a line by two
 * offsets without searching the text.
 */
#include "chat/model/line_text.h"

#include "base/panic.h"

namespace zephrin::chat {

LineText LineText::from_text(std::string text) {
    LineText out;
    out.append(text);
    return out;
}

void LineText::append(std::string_view chunk) {
    if (chunk.empty())
        return;
    if (text_.empty())
        starts_.push_back(0);
    // Taken before the append, as offsets found in the chunk are relative to it: "ab\n" then "c\n"
    // gives starts 0, 3 and 5.
    const size_t base = text_.size();
    text_.append(chunk);
    for (size_t i = chunk.find('\n'); i != std::string_view::npos; i = chunk.find('\n', i + 1))
        starts_.push_back(base + i + 1);
}

std::string_view nth_line(const LineText& text, size_t n) {
    const auto& starts = text.line_starts();
    ZCHECK(n < starts.size(), "line number past the end of the text");
    std::string_view all = text.text();
    size_t begin = starts[n];
    // The last line has no following start and runs to the end of the text.
    size_t end = n + 1 < starts.size() ? starts[n + 1] : all.size();
    std::string_view line = all.substr(begin, end - begin);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

}  // namespace zephrin::chat
