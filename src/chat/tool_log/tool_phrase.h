#pragma once

// The short phrase that sums up one tool call in the tool log ("Ran" "npm test", "Searched"
// "needle" "in src"), and the call's display text: the title, or for a shell wrapper
// ("bash -lc '…'") the script it runs. Both are pure; the conversation model keeps the display
// text with the call once built.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records/child.h"

namespace zephrin::chat::tool_log {

using agent::ToolKind;

// The kind byte of a saved call: 0 Read, 1 Search, 2 Edit, 3 Run, anything else Other.
ToolKind tool_kind_from_byte(std::uint8_t byte);

// A text with the start of each line, so the n-th line is found without a scan. A final line
// break does not start another line.
class LineIndexedText {
public:
    LineIndexedText() = default;
    explicit LineIndexedText(std::string text);

    const std::string& text() const { return text_; }
    std::size_t line_count() const { return starts_.size(); }
    // The line without its ending ("\n" or "\r\n"); empty past the last line.
    std::string_view nth_line(std::size_t n) const;

private:
    std::string text_;
    std::vector<std::size_t> starts_;
};

// Splits a command line into words by POSIX shell quoting (single quotes, double quotes with
// their backslash escapes, backslash outside quotes); none when a quote is left open or the line
// ends in a lone backslash.
std::optional<std::vector<std::string>> split_shell_words(std::string_view line);

// The text that stands for a call: its target (its name when the target is empty), unwrapped
// from "sh -c SCRIPT" for shell calls.
LineIndexedText tool_display_text(ToolKind kind, std::string_view target, std::string_view name);

// What a phrase is built from: the call's fields that matter and its display text.
struct ToolPhraseInput {
    ToolKind kind = ToolKind::Other;
    std::string_view target;
    bool running = false;      // the call's elapsed time is not known yet
    bool unconfirmed = false;  // its outcome is unconfirmed
    const LineIndexedText* display = nullptr;
};

struct ToolPhrase {
    std::string_view verb;  // static text
    std::string target;
    std::optional<std::string> suffix;  // "in PLACE", for a search naming a quoted pattern
    friend bool operator==(const ToolPhrase&, const ToolPhrase&) = default;
};

ToolPhrase tool_call_phrase(const ToolPhraseInput& call);

}  // namespace zephrin::chat::tool_log
