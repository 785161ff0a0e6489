#pragma once

// The code editor's syntax state: the last parsed highlighter of an input and its pending
// reparse. Every edit is applied at once to the stored trees (so painting keeps working with
// shifted positions); a reparse waits 40 ms, runs on the background executor with a cancel flag
// that newer edits set, and is swapped in only if the input is still a code editor of the same
// language. Replaced highlighters are freed on the background executor.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "components/highlighter/syntax_highlighter.h"
#include "components/input/text_range.h"
#include "gui/app/app.h"

namespace zephrin::components {

class InputState;

inline constexpr std::chrono::milliseconds kReparseDelay{40};

class CodeEditorSyntax {
public:
    const std::optional<SyntaxHighlighter>& highlighter() const { return highlighter_; }
    bool parse_pending() const { return cancel_ && !cancel_->load(); }
    // How many reparses ran to the end and were applied (tests count them).
    size_t applied_parses() const { return applied_; }

    // After the input's text changed: old_range of the text before became `inserted`.
    void on_text_change(const std::string& language, const Rope& new_text, ByteRange old_range,
                        std::string_view inserted, bool is_edit, gui::Context<InputState>& cx,
                        const std::shared_ptr<CodeEditorSyntax>& self);
    // Drops the parsed state and any pending reparse.
    void clear(gui::App& app);

private:
    void cancel_pending();

    std::optional<SyntaxHighlighter> highlighter_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    size_t applied_{0};
};

}  // namespace zephrin::components
