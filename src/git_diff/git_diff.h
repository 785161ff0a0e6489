#pragma once

// GitDiff: the changes of one file of a repository, as git gives them: unstaged (the working tree
// against the index) or staged (the index against HEAD). `load` runs git off the main thread, with
// its arguments passed as they are (never through a shell), and cancels a load still running; the
// lines of both sides are kept in the diff's inner state, an entity of its own whose changes make
// the diff redraw. A load that fails says why inside the view.
//
// The diff asks its tab to open its file with `OpenFile` (the repository root joined with the
// file's path).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/child_process.h"
#include "app_state/pane_item_state.h"
#include "gui/app/app.h"
#include "gui/app/subscription.h"
#include "gui/element/element.h"
#include "gui/executor/task.h"
#include "gui/input/focus_handle.h"
#include "pane_group/pane_content.h"

namespace zephrin::git_diff {

using app_state::DiffRequest;
using app_state::Path;

// One line of a side: its number in that side's file (none for a hunk's header) and its text.
struct DiffLine {
    enum class Kind : uint8_t { Context, Added, Removed, Hunk };
    Kind kind{Kind::Context};
    std::optional<uint32_t> number;
    std::string text;
    friend bool operator==(const DiffLine&, const DiffLine&) = default;
};

// What one load found.
struct LoadedDiff {
    std::vector<DiffLine> old_side;
    std::vector<DiffLine> new_side;
    // The file is in the working tree (a deleted file's diff cannot open it).
    bool file_exists{false};
    bool binary{false};
    friend bool operator==(const LoadedDiff&, const LoadedDiff&) = default;
};

// The git command line of a request: `git -C <root> diff --no-color --no-ext-diff
// -U<context> [--cached] -- <path>`, as separate arguments.
std::vector<std::string> diff_arguments(const DiffRequest& request, uint32_t context_lines);
// The two sides of a unified diff's text.
LoadedDiff parse_unified_diff(std::string_view text);
// Runs git for `request` and reads both sides; blocking, for the background executor. Fails with
// git's own message when it refuses (not a repository, say), or "git could not be started".
Result<LoadedDiff> run_diff(const DiffRequest& request, uint32_t context_lines,
                            const agent::ChildCancel& cancel);

// The diff's view state: the lines of the two sides, what was loaded and why a load failed.
struct DiffInner {
    std::vector<DiffLine> old_lines;
    std::vector<DiffLine> new_lines;
    std::optional<LoadedDiff> loaded;
    std::optional<std::string> error;
};

// The diff's request to open its file.
struct OpenFile {
    Path path;
};

class GitDiff {
public:
    GitDiff(DiffRequest request, gui::Entity<DiffInner> inner, gui::FocusHandle focus);
    GitDiff(GitDiff&&) noexcept;
    GitDiff& operator=(GitDiff&&) noexcept;
    ~GitDiff();

    const DiffRequest& request() const { return request_; }
    const Path& root() const { return request_.root; }
    const Path& path() const { return request_.path; }
    bool staged() const { return request_.staged; }
    const gui::Entity<DiffInner>& inner() const { return inner_; }
    // The loaded diff, once a load ended well.
    const std::optional<LoadedDiff>& loaded(const gui::App& app) const;
    bool has_content(const gui::App& app) const { return loaded(app).has_value(); }
    bool loading() const { return load_.has_value(); }
    // What cancels the running load (its git process with it); none once closed.
    const std::optional<agent::ChildCancel>& load_cancel() const { return cancel_; }

    // Starts loading both sides through git, cancelling a load still running.
    void load(gui::Context<GitDiff>& cx);
    // Asks the tab to open the file, when the diff has loaded and the file is there.
    void request_open_file(gui::Context<GitDiff>& cx);
    void focus(gui::Window& window) const;
    // Cancels the running load and lets go of its cancellation handle.
    void close();

    gui::AnyElement render(gui::Window& window, gui::Context<GitDiff>& cx);

private:
    DiffRequest request_;
    gui::Entity<DiffInner> inner_;
    gui::FocusHandle focus_;
    std::optional<agent::ChildCancel> cancel_;
    std::optional<gui::Task<void>> load_;
    std::vector<gui::Subscription> subscriptions_;

    friend GitDiff new_git_diff_item(DiffRequest request, gui::Window& window,
                                     gui::Context<GitDiff>& cx);
};

// `new_git_diff_item`: the diff of a pane, built inside its new entity: its release cancels the
// load, it redraws with its inner state, and its first load has started.
GitDiff new_git_diff_item(DiffRequest request, gui::Window& window, gui::Context<GitDiff>& cx);

// A diff as the content of a pane. Registered for the GitDiff kind at launch
// (`register_git_diff_pane`). Its `OpenFile` reaches the window as `pane_signal::OpenFile`.
class GitDiffPane final : public pane_group::PaneContent, public pane_group::DiffContent {
public:
    GitDiffPane(gui::App& app, gui::Entity<GitDiff> diff);
    static std::shared_ptr<GitDiffPane> make(const DiffRequest& request, gui::Window& window,
                                             gui::App& app);

    const gui::Entity<GitDiff>& diff() const { return diff_; }

    app_state::PaneItemState saved_state() override;
    std::string title() const override;
    pane_group::PaneIcon icon() const override;
    void focus(gui::Window& window) override;
    gui::AnyElement render(gui::Window& window) override;
    void close() override;
    pane_group::DiffContent* as_diff() override { return this; }

    // DiffContent
    pane_group::DiffFacts diff_facts() const override;
    void open_file() override;

private:
    gui::App& app_;
    gui::Entity<GitDiff> diff_;
    std::vector<gui::Subscription> subscriptions_;
};

void register_git_diff_pane(gui::App& app);

}  // namespace zephrin::git_diff
