/*
 * Turns one tool call into the short phrase shown for it: a verb, a target and sometimes a place.
 * The work has two stages. First tool_display_text picks the text that stands for the call, using
 * split_shell_words to look inside a shell wrapper, and indexes its lines. Then tool_call_phrase
 * takes the raw target together with a pointer to that text, recognises a few fixed title prefixes
 * in the target, and otherwise uses the first display line. No state is kept between calls.
 */
#include "chat/tool_log/tool_phrase.h"

#include <array>

namespace zephrin::chat::tool_log {

// The cast relies on Read to Run holding the values 0 to 3; reordering the enumerators would
// change what a saved byte means.
ToolKind tool_kind_from_byte(std::uint8_t byte) {
    return byte <= 3 ? static_cast<ToolKind>(byte) : ToolKind::Other;
}

// Records an offset only while text remains after it, so empty text has no lines. For "a\r\nb\n"
// the offsets are 0 and 3: the search after the last line feed would start at 5, the text's size,
// and the loop ends.
LineIndexedText::LineIndexedText(std::string text) : text_(std::move(text)) {
    std::size_t start = 0;
    while (start < text_.size()) {
        starts_.push_back(start);
        std::size_t nl = text_.find('\n', start);
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
}

std::string_view LineIndexedText::nth_line(std::size_t n) const {
    if (n >= starts_.size())
        return {};
    std::size_t start = starts_[n];
    // The slice runs up to the next line's start, so it still holds the line ending, which is cut
    // below: the line feed first, as only then is a carriage return before it the last character.
    std::size_t end = n + 1 < starts_.size() ? starts_[n + 1] : text_.size();
    std::string_view line(text_.data() + start, end - start);
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

std::optional<std::vector<std::string>> split_shell_words(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    const std::size_t n = line.size();
    auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    while (true) {
        while (i < n && is_blank(line[i]))
            ++i;
        if (i >= n)
            break;
        // Tested only where a word would begin, so a '#' inside a word, as in a#b, stays part of
        // it.
        if (line[i] == '#') {  // a comment runs to the end of the line
            while (i < n && line[i] != '\n')
                ++i;
            continue;
        }
        std::string word;
        // Quoted and bare pieces add to the same word until an unquoted blank, so x'y'"z" gives
        // xyz.
        while (i < n && !is_blank(line[i])) {
            char c = line[i++];
            if (c == '\'') {
                std::size_t close = line.find('\'', i);
                if (close == std::string_view::npos)
                    return std::nullopt;
                // Nothing is an escape within single quotes; the text is copied as it stands up to
                // the next quote.
                word.append(line.substr(i, close - i));
                i = close + 1;
            } else if (c == '"') {
                bool closed = false;
                while (i < n) {
                    char d = line[i++];
                    if (d == '"') {
                        closed = true;
                        break;
                    }
                    if (d == '\\') {
                        if (i >= n)
                            return std::nullopt;
                        char e = line[i++];
                        // Within double quotes a backslash is dropped only before these four
                        // characters. Before a line feed both vanish, joining the lines; before
                        // anything else both stay, so \n written in quotes remains two characters.
                        if (e == '$' || e == '`' || e == '"' || e == '\\') {
                            word.push_back(e);
                        } else if (e != '\n') {
                            word.push_back('\\');
                            word.push_back(e);
                        }
                    } else {
                        word.push_back(d);
                    }
                }
                if (!closed)
                    return std::nullopt;
            } else if (c == '\\') {
                if (i >= n)
                    return std::nullopt;
                char e = line[i++];
                if (e != '\n')
                    word.push_back(e);
            } else {
                word.push_back(c);
            }
        }
        // Pushed even when empty, so that '' counts as a word of its own.
        words.push_back(std::move(word));
    }
    return words;
}

namespace {

// Compares the part after the last slash, so /bin/zsh matches as zsh; the match is exact and
// case-sensitive.
bool is_shell_program(std::string_view word) {
    std::size_t slash = word.rfind('/');
    std::string_view base = slash == std::string_view::npos ? word : word.substr(slash + 1);
    static constexpr std::array<std::string_view, 5> kShells{"bash", "dash", "fish", "zsh", "sh"};
    for (auto shell : kShells) {
        if (base == shell)
            return true;
    }
    return false;
}

std::string_view strip_quotes(std::string_view text) {
    // The length check keeps a lone quote from serving as both the opening and the closing one.
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'')
        return text.substr(1, text.size() - 2);
    return text;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::string_view verb_for(const ToolPhraseInput& call) {
    const bool run = call.running;
    // Tested before the kind, so it also overrides the running form.
    if (call.unconfirmed)
        return "Unconfirmed";
    switch (call.kind) {
        case ToolKind::Read:
            if (starts_with(call.target, "List files"))
                return run ? "Listing" : "Listed";
            return run ? "Reading" : "Read";
        case ToolKind::Search:
            return run ? "Searching" : "Searched";
        case ToolKind::Edit:
            return run ? "Editing" : "Edited";
        case ToolKind::Run:
            return run ? "Running" : "Ran";
        case ToolKind::Other:
            break;
    }
    return run ? "Calling" : "Called";
}

}  // namespace

LineIndexedText tool_display_text(ToolKind kind, std::string_view target, std::string_view name) {
    std::string_view text = target.empty() ? name : target;
    if (kind == ToolKind::Run) {
        // Only exactly three words count as a wrapper: shell, flag, script. With a fourth word, as
        // in zsh -lc 'a' extra, or when the split fails, the text is kept whole.
        if (auto words = split_shell_words(text); words && words->size() == 3) {
            const auto& w = *words;
            if (is_shell_program(w[0]) && (w[1] == "-lc" || w[1] == "-cl" || w[1] == "-c")) {
                return LineIndexedText(w[2]);
            }
        }
    }
    return LineIndexedText(std::string(text));
}

ToolPhrase tool_call_phrase(const ToolPhraseInput& call) {
    ToolPhrase phrase;
    phrase.verb = verb_for(call);
    const std::string_view t = call.target;
    if (call.kind == ToolKind::Search && starts_with(t, "Search for ")) {
        std::string_view rest = t.substr(11);
        // Leaves the target empty and keeps rest.front() below from reading an empty view.
        if (rest.empty())
            return phrase;
        std::size_t p = rest.find("' in ");
        // For 'needle' in src/app the closing quote is found at 7, giving the 6 characters of
        // needle and then the place from 12 on. At p == 0 the opening quote is itself the match,
        // and p - 1 would wrap around, so that title is taken as plain text.
        if (rest.front() == '\'' && p != std::string_view::npos && p > 0) {
            phrase.target = std::string(rest.substr(1, p - 1));
            phrase.suffix = "in " + std::string(rest.substr(p + 5));
        } else {
            phrase.target = std::string(strip_quotes(rest));
        }
        return phrase;
    }
    if (call.kind == ToolKind::Search && starts_with(t, "Search in ")) {
        phrase.target = std::string(strip_quotes(t.substr(10)));
        return phrase;
    }
    if (call.kind == ToolKind::Read && starts_with(t, "List files")) {
        phrase.target =
            starts_with(t, "List files in ") ? std::string(strip_quotes(t.substr(14))) : "files";
        return phrase;
    }
    // Reached by titles without a known prefix. An empty target still yields the tool's name here,
    // because the display text was built from it; with no display lines the raw target is used.
    if (call.display && call.display->line_count() > 0) {
        phrase.target = std::string(call.display->nth_line(0));
    } else {
        phrase.target = std::string(t);
    }
    return phrase;
}

}  // namespace zephrin::chat::tool_log
