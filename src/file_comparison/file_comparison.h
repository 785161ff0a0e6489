#pragma once

// Two versions of a text side by side: the old one on the left in an editor of its own, read-only,
// and the new one on the right in the caller's editor (a document's own, which stays editable),
// with the removed and inserted lines tinted and the changed words marked. In a document it
// resolves an outside change: each column offers "Use this version", which emits `UseVersion`.
// The comparison recomputes itself off the main thread whenever the right editor's text changes;
// texts over 8 MiB are shown without marks.
//
// A comparison given titles (a diff view's) offers no version pills and edits neither side; it
// folds unchanged runs (`diff_collapse_unchanged`, `diff_context_lines`), and with
// `diff_sync_scrolling` pads both columns with blank rows so that equal lines sit side by side and
// scrolls them together. A document's comparison (no titles) does neither.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "components/input/rope.h"
#include "file_comparison/alignment.h"
#include "file_comparison/compare.h"
#include "gui/app/app.h"
#include "gui/app/subscription.h"
#include "gui/core/geometry.h"
#include "gui/element/element.h"
#include "gui/executor/task.h"

namespace zephrin::components {
class InputState;
}

namespace zephrin::file_comparison {

// A "Use this version" pill was clicked: the left column (the file's version) or the right one.
struct UseVersion {
    bool left{false};
};

// An editor no longer shown: its caret stops blinking, so nothing of it runs on a timer, and a
// gesture it was in the middle of is dropped.
void stop_blinking(const gui::Entity<components::InputState>& editor, gui::App& app);

class FileComparison {
public:
    // With `compared`, texts compared already: when they are the two editors' texts, their
    // marks are there from the start.
    FileComparison(components::Rope old_text, std::string language,
                   gui::Entity<components::InputState> right, gui::Window& window,
                   gui::Context<FileComparison>& cx,
                   std::optional<ComparedTexts> compared = std::nullopt);
    FileComparison(FileComparison&&) noexcept;
    FileComparison& operator=(FileComparison&&) noexcept;
    ~FileComparison();

    const gui::Entity<components::InputState>& left() const { return left_; }
    const gui::Entity<components::InputState>& right() const { return right_; }
    size_t deleted_lines() const { return deleted_lines_; }
    size_t inserted_lines() const { return inserted_lines_; }
    const std::vector<EqualBlock>& blocks() const { return blocks_; }
    bool computing() const { return diff_task_.has_value(); }
    bool has_titles() const { return titles_.has_value(); }
    // The unchanged runs folded in both editors now.
    const std::vector<CollapsedPair>& collapsed() const { return collapsed_; }

    // Titles over the two columns, set right after the comparison is made.
    void set_titles(std::string left, std::string right, gui::Context<FileComparison>& cx);
    // Brings the folded runs of both editors up to date with the blocks and the settings.
    void collapse_unchanged(gui::Context<FileComparison>& cx);
    // The user unfolded the run starting at `line` in one editor: the other unfolds it too.
    void mirror_expansion(bool from_left, size_t line, gui::Context<FileComparison>& cx);

    // Compares the two editors' current texts again.
    void recompute(gui::Context<FileComparison>& cx);
    // A newer version of the old text (the file changed again).
    void set_left_text(const components::Rope& text, gui::Context<FileComparison>& cx);
    void apply_result(ComparisonResult result, gui::Context<FileComparison>& cx);
    // Stops the job and takes the marks out of the right editor, which outlives the comparison.
    void release(gui::Context<FileComparison>& cx) { release(cx.app()); }
    void release(gui::App& app);

    gui::AnyElement render(gui::Window& window, gui::Context<FileComparison>& cx);

private:
    // Pads both editors with blank rows while they scroll together, and moves the one that did
    // not scroll to where the other went.
    void align_rows(bool sync, gui::Context<FileComparison>& cx);
    void sync_scroll(bool sync, gui::Window& window, gui::Context<FileComparison>& cx);
    void decorate(const gui::Entity<components::InputState>& editor, EditorMarks marks,
                  gui::Context<FileComparison>& cx);

    gui::Entity<components::InputState> left_;
    gui::Entity<components::InputState> right_;
    std::vector<EqualBlock> blocks_;
    size_t deleted_lines_{0};
    size_t inserted_lines_{0};
    std::optional<gui::Task<void>> diff_task_;
    std::vector<gui::Subscription> subscriptions_;
    bool released_{false};
    std::optional<std::pair<std::string, std::string>> titles_;
    std::vector<CollapsedPair> collapsed_;
    // What the blank rows were last computed from: the blocks (by their generation), the sync
    // flag and each editor's display rows (which change as a column wraps at a new width).
    struct Alignment {
        uint64_t blocks{0};
        bool sync{false};
        size_t left_rows{0};
        size_t right_rows{0};
        friend bool operator==(const Alignment&, const Alignment&) = default;
    };
    std::optional<Alignment> alignment_;
    uint64_t blocks_generation_{0};
    // Both editors' scroll offsets as the last render with scroll sync left them.
    std::optional<std::pair<gui::Point<>, gui::Point<>>> last_scroll_;
};

}  // namespace zephrin::file_comparison
