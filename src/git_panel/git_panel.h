#pragma once

// GitPanel: the git side panel of one folder, the file sidebar's Git tab. It shows what the last
// status snapshot says: the branch (a picker switches or creates one), the stashes, a commit box
// and the changed files in three groups (Conflicts, Staged Changes, Changes) with stage and
// unstage controls. Git work is either the refresh (started by render when the panel is idle,
// about every 2 seconds) or one queued `GitOperation` at a time; a starting operation cancels
// the refresh in flight, and a finished one brings its own snapshot. Every background result
// carries the panel generation it started under and is dropped when the panel has since been
// pointed at another folder.
//
// Events for the window: `OpenDiff` when a change is opened.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_state/pane_item_state.h"
#include "components/input/input_state.h"
#include "components/list/delegates.h"
#include "components/popup/popup_host.h"
#include "components/popup/stash_menu.h"
#include "git/failure.h"
#include "git/operations.h"
#include "git/repository.h"
#include "git_feedback/git_feedback.h"
#include "git_panel/message_generator.h"
#include "gui/app/app.h"
#include "gui/app/subscription.h"
#include "gui/element/element.h"
#include "gui/executor/task.h"
#include "watch/watcher.h"

namespace zephrin::git_panel {

using app_state::Path;
using git::GitOperation;

enum class PanelState { Loading, NotRepository, Failed, Ready };

enum class ChangeGroupKind : uint8_t { Conflicts, Staged, Unstaged };

// What a commit is followed by: nothing, or a push of the branch it landed on.
enum class CommitThen : uint8_t { Nothing, Push };

struct Change {
    git::FileStatus file;
    bool staged{false};
};

struct ChangeGroup {
    ChangeGroupKind kind{ChangeGroupKind::Unstaged};
    std::vector<Change> changes;
};

// The groups of the Changes list, in the order Conflicts, Staged, Changes; empty ones left out.
std::vector<ChangeGroup> build_groups(const std::vector<git::FileStatus>& files);
GitOperation operation_for_change(const Change& change);

// The window opens (or focuses) the diff of a confirmed change.
struct OpenDiff {
    app_state::DiffRequest request;
};

struct PendingFailure {
    git::GitFailure failure;
    std::optional<git_feedback::Recovery> recovery;
};

// What a refresh found.
struct RefreshResult {
    enum class Kind { NoRepository, Failure, Snapshot } kind{Kind::NoRepository};
    std::optional<Error> error;
    std::optional<git::Repository> repository;
    std::shared_ptr<const git::RepositoryStatus> status;
};
RefreshResult load_repository_state(const Path& folder, std::optional<git::Repository> repository,
                                    git::CancellationToken token, bool force_fresh);

struct BranchRow {
    std::optional<size_t> branch;  // index into the picker's branches
    std::string create;            // the name of the create row
};
struct BranchGroup {
    std::optional<std::string> title;
    std::vector<BranchRow> rows;
};
// The picker's sections for `query`: local then remote matches, then the create row.
std::vector<BranchGroup> branch_sections(const std::vector<git::Branch>& branches,
                                         std::string_view query);

// What the watch callbacks share with the panel (watcher thread and main thread).
struct DiskWatch;

class GitPanel {
public:
    using ChangesList = components::list::ListState<Changes<GitPanel>>;

    GitPanel(Path folder, gui::Window& window, gui::Context<GitPanel>& cx);

    const Path& folder() const { return folder_; }
    PanelState state() const { return state_; }
    const std::optional<git::Repository>& repository() const { return repository_; }
    const std::shared_ptr<const git::RepositoryStatus>& status() const { return status_; }
    const Path& ready_root() const { return ready_root_; }
    const std::vector<ChangeGroup>& groups() const { return groups_; }
    const std::optional<GitOperation>& running_operation() const { return running_; }
    const std::deque<GitOperation>& queued_operations() const { return queue_; }
    const std::optional<git::GitFailure>& operation_failure() const { return operation_failure_; }
    const std::optional<git::GitFailure>& status_failure() const { return status_failure_; }
    bool refreshing() const { return refresh_job_.has_value(); }
    uint64_t generation() const { return generation_; }
    const gui::Entity<ChangesList>& changes() const { return changes_; }
    const gui::Entity<components::InputState>& message_input() const { return message_; }
    const gui::Entity<popup::PopupHost>& popup_host() const { return popup_host_; }
    const gui::Entity<MessageGenerator>& generator() const { return generator_; }
    // Asks the harness of the `commit_message` setting for a message for the staged changes.
    void generate_message(gui::Window& window, gui::Context<GitPanel>& cx);
    void stop_generator(gui::Context<GitPanel>& cx);

    bool repository_busy() const;
    bool branch_busy() const;
    bool stash_busy() const;
    bool is_path_pending(std::string_view path) const;
    bool can_commit(const gui::App& app) const;
    bool can_push() const;

    // The panel's controls, reachable from tests and the window alike.
    void queue_operation(GitOperation operation, gui::Context<GitPanel>& cx);
    void commit(CommitThen then, gui::Context<GitPanel>& cx);
    void request_refresh(bool force_fresh, gui::Context<GitPanel>& cx);
    void cancel_running(gui::Context<GitPanel>& cx);
    void initialize(gui::Context<GitPanel>& cx);
    void set_folder(Path folder, gui::Context<GitPanel>& cx);
    void open_branch_picker(gui::Window& window, gui::Context<GitPanel>& cx);
    void open_diff(const components::list::IndexPath& path, gui::Context<GitPanel>& cx);
    void dismiss_operation_failure(gui::Context<GitPanel>& cx);
    void dismiss_status_failure(gui::Context<GitPanel>& cx);

    // Continuations of the background work (main thread).
    void apply_refresh(RefreshResult result, gui::Context<GitPanel>& cx);
    void finish_operation(GitOperation operation, git::OperationOutcome outcome,
                          uint64_t generation, gui::Context<GitPanel>& cx);

    // The stash menu's side.
    popup::StashMenuState stash_menu_state() const;
    void queue_stash_apply(popup::Stash stash, gui::Window& window, gui::Context<GitPanel>& cx);

    // The Changes list's rows and group headers.
    static gui::AnyElement render_group_header(const Changes<GitPanel>& changes, size_t group,
                                               gui::Window& window, gui::App& app);
    static gui::AnyElement render_item(ChangesList& list, components::list::IndexPath path,
                                       gui::Window& window, gui::Context<ChangesList>& cx);

    gui::AnyElement render(gui::Window& window, gui::Context<GitPanel>& cx);

private:
    void start_next_operation(gui::Context<GitPanel>& cx);
    void cancel_refresh();
    void arm(gui::Context<GitPanel>& cx);
    void install_groups(std::vector<ChangeGroup> next, gui::Context<GitPanel>& cx);
    // The generated message replaces the box's text; the keyboard moves into the box when it
    // was there or in the Changes list.
    void fill_message(const std::string& message, gui::Context<GitPanel>& cx);
    gui::AnyElement render_header(gui::Window& window, gui::Context<GitPanel>& cx);
    gui::AnyElement render_commit_box(gui::Window& window, gui::Context<GitPanel>& cx);
    gui::AnyElement render_notice(gui::Window& window, gui::Context<GitPanel>& cx);

    Path folder_;
    PanelState state_{PanelState::Loading};
    std::optional<git::Repository> repository_;
    std::shared_ptr<const git::RepositoryStatus> status_;
    Path ready_root_;
    std::vector<ChangeGroup> groups_;
    std::deque<GitOperation> queue_;
    std::optional<GitOperation> running_;
    std::optional<git::CancellationToken> operation_token_;
    std::optional<gui::Task<void>> operation_task_;
    std::optional<git::GitFailure> operation_failure_;
    std::optional<git::GitFailure> status_failure_;
    bool status_failure_dismissed_{false};
    std::optional<PendingFailure> pending_failure_;
    bool refresh_requested_{true};
    bool force_fresh_status_{false};
    std::optional<gui::Task<void>> refresh_timer_;
    struct Job {
        git::CancellationToken token;
        gui::Task<void> task;
    };
    std::optional<Job> refresh_job_;
    std::optional<Job> init_job_;
    uint64_t generation_{0};
    gui::Entity<ChangesList> changes_;
    gui::Entity<components::InputState> message_;
    gui::Entity<popup::PopupHost> popup_host_;
    std::shared_ptr<gui::Bounds<>> branch_button_bounds_ = std::make_shared<gui::Bounds<>>();
    std::shared_ptr<gui::Bounds<>> stash_button_bounds_ = std::make_shared<gui::Bounds<>>();
    std::shared_ptr<gui::Bounds<>> commit_button_bounds_ = std::make_shared<gui::Bounds<>>();
    gui::Entity<MessageGenerator> generator_;
    std::vector<gui::Subscription> subscriptions_;
    // Following the disk (git_panel_watch.cpp): the folders watched for the shown snapshot, and
    // until when (steady ms) the git folder's own events are ours rather than another program's.
    void follow_disk(gui::Context<GitPanel>& cx);
    void quiet_git_folder(int64_t until_ms);
    std::vector<std::string> watched_;
    std::vector<watch::Subscription> watches_;
    std::shared_ptr<DiskWatch> disk_;
};

}  // namespace zephrin::git_panel
