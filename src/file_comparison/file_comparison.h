#pragma once

// Two versions of a text side by side: the old one on the left in an editor of its own, read-only,
// and the new one on the right in the caller's editor (a document's own, which stays editable),
// with the removed and inserted lines tinted and the changed words marked. In a document it
// resolves an outside change: each column offers "Use this version", which emits `UseVersion`.
// The comparison recomputes itself off the main thread whenever the right editor's text changes;
// texts over 8 MiB are shown without marks.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "components/input/rope.h"
#include "file_comparison/compare.h"
#include "gui/app/app.h"
#include "gui/app/subscription.h"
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

class FileComparison {
public:
    FileComparison(components::Rope old_text, std::string language,
                   gui::Entity<components::InputState> right, gui::Window& window,
                   gui::Context<FileComparison>& cx);
    FileComparison(FileComparison&&) noexcept;
    FileComparison& operator=(FileComparison&&) noexcept;
    ~FileComparison();

    const gui::Entity<components::InputState>& left() const { return left_; }
    const gui::Entity<components::InputState>& right() const { return right_; }
    size_t deleted_lines() const { return deleted_lines_; }
    size_t inserted_lines() const { return inserted_lines_; }
    const std::vector<EqualBlock>& blocks() const { return blocks_; }
    bool computing() const { return diff_task_.has_value(); }

    // Compares the two editors' current texts again.
    void recompute(gui::Context<FileComparison>& cx);
    // A newer version of the old text (the file changed again).
    void set_left_text(const components::Rope& text, gui::Context<FileComparison>& cx);
    void apply_result(ComparisonResult result, gui::Context<FileComparison>& cx);
    // Stops the job and takes the marks out of the right editor, which outlives the comparison.
    void release(gui::Context<FileComparison>& cx);

    gui::AnyElement render(gui::Window& window, gui::Context<FileComparison>& cx);

private:
    void decorate(const gui::Entity<components::InputState>& editor, const std::vector<Span>& lines,
                  const std::vector<Span>& emphasis, uint32_t colour,
                  gui::Context<FileComparison>& cx);

    gui::Entity<components::InputState> left_;
    gui::Entity<components::InputState> right_;
    std::vector<EqualBlock> blocks_;
    size_t deleted_lines_{0};
    size_t inserted_lines_{0};
    std::optional<gui::Task<void>> diff_task_;
    std::vector<gui::Subscription> subscriptions_;
    bool released_{false};
};

}  // namespace zephrin::file_comparison
