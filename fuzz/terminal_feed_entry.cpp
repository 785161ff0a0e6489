#include <cstdlib>
#include <string>

#include "fuzz_entries.h"
#include "scratch.h"
#include "terminal/core/term.h"

namespace zephrin::fuzz {

void run_terminal_feed(const std::uint8_t* data, std::size_t size) {
    auto bytes = as_text(data, size);
    namespace tc = terminal_core;
    std::size_t answered = 0;
    tc::TermEvents events;
    events.title = [](std::string) {};
    events.bell = [] {};
    events.color_query = [](tc::ColorQuery) {};
    events.text_area_query = [](tc::TextAreaQuery) {};
    events.pty_write = [&](std::string answer) { answered += answer.size(); };
    events.cursor_changed = [] {};
    // A small screen, so that output scrolls into the history and wraps.
    tc::Term term(20, 6, events);
    // Program output arrives in pieces cut anywhere, escape sequences included.
    std::size_t cut = size > 0 ? static_cast<std::uint8_t>(bytes[0]) % (size + 1) : 0;
    term.feed(bytes.substr(0, cut));
    term.resize(13, 4);
    term.feed(bytes.substr(cut));
    // Answers to queries must stay proportionate to what asked for them.
    if (answered > 64 * (size + 1))
        std::abort();
    auto cursor = term.cursor();
    if (cursor.line < 0 || cursor.line >= term.lines() || cursor.column < 0 ||
        cursor.column > term.columns())
        std::abort();
    term.scroll_display(3);
    term.start_selection(tc::SelectionKind::Semantic, {-2, 1}, tc::Side::Left);
    term.update_selection({3, 12}, tc::Side::Right);
    term.selection_text();
    term.text();
}

}  // namespace zephrin::fuzz
