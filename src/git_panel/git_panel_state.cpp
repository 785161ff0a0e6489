// The git panel's state: its groups, its queue of operations, its refresh and their outcomes.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <limits>

#include "agent/child_process.h"
#include "base/lowercase.h"
#include "git/path_compare.h"
#include "git_panel/git_panel.h"
#include "git_panel/texts.h"
#include "gui/window/window.h"

namespace zephrin::git_panel {

namespace {
// How long after the panel's own status read the git folder's events are still taken as its own.
constexpr int64_t kOwnGitSettle = 300;
// Milliseconds on the application's clock (the test's own clock in tests).
int64_t clock_ms(gui::TimePoint t) {
    // The cast cuts a fraction of a millisecond off, so callers get whole milliseconds since the
    // clock's own epoch. The value only makes sense beside other values from the same clock.
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}
}  // namespace
namespace {

// Picks the failure title by the operation's type; finish_operation passes it to
// git::classify_git_error. The two switching operations append the name of the branch they aimed
// at.
std::string operation_title(const GitOperation& op) {
    return std::visit(
        [](const auto& o) -> std::string {
            using T = std::decay_t<decltype(o)>;
            // The chain has to be `if constexpr`: `o.branch` is read only in the switching
            // branches, and a plain `if` would have to compile that access for each alternative. A
            // type not named in the chain falls through to the create-branch text, so a new kind
            // of operation needs its own test here.
            if constexpr (std::is_same_v<T, git::StageOp>)
                return texts::kCouldNotStage;
            else if constexpr (std::is_same_v<T, git::UnstageOp>)
                return texts::kCouldNotUnstage;
            else if constexpr (std::is_same_v<T, git::CommitOp>)
                return texts::kCouldNotCommit;
            else if constexpr (std::is_same_v<T, git::PushOp>)
                return texts::kCouldNotPush;
            else if constexpr (std::is_same_v<T, git::SwitchOp>)
                return texts::kCouldNotSwitchTo + o.branch.name;
            else if constexpr (std::is_same_v<T, git::StashAndSwitchOp>)
                return texts::kCouldNotStashAndSwitchTo + o.branch.name;
            else if constexpr (std::is_same_v<T, git::ApplyStashOp>)
                return texts::kCouldNotApplyStash;
            else
                return texts::kCouldNotCreateBranch;
        },
        op);
}

}  // namespace

// Sorts files into at most three groups, in the fixed order conflicts, staged, unstaged. A file
// changed on both sides is listed twice: index 'M' and worktree 'M' gives one staged row and one
// unstaged row. Empty groups are left out, so a group's position does not tell its kind; read
// `kind` for that.
std::vector<ChangeGroup> build_groups(const std::vector<git::FileStatus>& files) {
    ChangeGroup conflicts{ChangeGroupKind::Conflicts, {}};
    ChangeGroup staged{ChangeGroupKind::Staged, {}};
    ChangeGroup unstaged{ChangeGroupKind::Unstaged, {}};
    for (const auto& f : files) {
        // Conflicts are tested before the status letters. A file marked 'U' on both sides would
        // otherwise show up as both staged and unstaged.
        if (f.unmerged) {
            conflicts.changes.push_back({f, false});
        } else if (f.untracked) {
            // Untracked files carry '?' on both sides, which is not '.', so without this branch
            // they would be listed as staged too.
            unstaged.changes.push_back({f, false});
        } else {
            // '.' stands for no change on that side. Index '.' with worktree 'D' therefore gives
            // an unstaged row only, and 'A' with '.' a staged row only.
            if (f.index_status != '.')
                staged.changes.push_back({f, true});
            if (f.worktree_status != '.')
                unstaged.changes.push_back({f, false});
        }
    }
    std::vector<ChangeGroup> groups;
    // The loop goes over pointers because the elements of an initializer list are const: groups
    // listed by value would be copied and could not be moved out.
    for (auto* g : {&conflicts, &staged, &unstaged})
        if (!g->changes.empty())
            groups.push_back(std::move(*g));
    return groups;
}

// The operation that moves a row to the other side: a staged row is unstaged, any other is staged.
// Conflict rows are built with `staged` false, so they get a StageOp.
GitOperation operation_for_change(const Change& change) {
    if (change.staged)
        return git::UnstageOp{{change.file.path}};
    return git::StageOp{{change.file.path}};
}

// Splits the query at whitespace, keeps the branches whose names hold each word, and may add a
// last section with a row for creating a branch. The words are kept twice: lowercased in `words`
// for matching, and as entered in `typed` for the new name, so "Fix Login" matches
// "fix-login-page" but would create "Fix-Login".
std::vector<BranchGroup> branch_sections(const std::vector<git::Branch>& branches,
                                         std::string_view query) {
    std::vector<std::string> words;
    std::vector<std::string> typed;
    size_t i = 0;
    while (i < query.size()) {
        // The cast matters for non-ASCII bytes: std::isspace is undefined for a negative char.
        while (i < query.size() && std::isspace(static_cast<unsigned char>(query[i])))
            ++i;
        size_t start = i;
        while (i < query.size() && !std::isspace(static_cast<unsigned char>(query[i])))
            ++i;
        // After trailing blanks `start` equals the query's size, and this test keeps an empty word
        // from being added.
        if (i > start) {
            typed.emplace_back(query.substr(start, i - start));
            words.push_back(ascii_lowercase(typed.back()));
        }
    }
    BranchGroup local, remote;
    for (size_t b = 0; b < branches.size(); ++b) {
        const std::string name = ascii_lowercase(branches[b].name);
        // The words may stand anywhere in the name and in any order. With no words all_of is true,
        // so a blank query lists all branches.
        bool all = std::all_of(words.begin(), words.end(), [&](const std::string& w) {
            return name.find(w) != std::string::npos;
        });
        // A row holds the branch's index in `branches`, not its place among the matches, so the
        // rows are only good together with the same vector.
        if (all)
            (branches[b].remote ? remote : local).rows.push_back({b, {}});
    }
    std::string create;
    for (const auto& t : typed)
        create += (create.empty() ? "" : "-") + t;
    // Only a local branch of exactly this name, case included, holds back the offer. "fix login"
    // is still offered as "fix-login" beside an existing "Fix-Login", and "origin/main" is offered
    // although a remote branch has that name.
    const bool offer = !create.empty() &&
                       std::none_of(branches.begin(), branches.end(), [&](const git::Branch& b) {
                           return !b.remote && b.name == create;
                       });
    // Titles are set only when both kinds have matches; a lone section goes without one.
    if (!local.rows.empty() && !remote.rows.empty()) {
        local.title = texts::kLocal;
        remote.title = texts::kRemote;
    }
    std::vector<BranchGroup> sections;
    if (!local.rows.empty())
        sections.push_back(std::move(local));
    if (!remote.rows.empty())
        sections.push_back(std::move(remote));
    if (offer)
        sections.push_back({std::nullopt, {{std::nullopt, create}}});
    return sections;
}

// Does the reading for a refresh away from the panel: arm() runs it in the background, and it
// works on its arguments and returns a result for apply_refresh. A known repository skips
// discovery; an empty one is looked for from `folder`.
RefreshResult load_repository_state(const Path& folder, std::optional<git::Repository> repository,
                                    git::CancellationToken token, bool force_fresh) {
    RefreshResult result;
    if (!repository) {
        auto found = git::discover_repository(folder, token);
        if (!found) {
            result.kind = RefreshResult::Kind::Failure;
            result.error = std::move(found).error();
            return result;
        }
        // The search worked but found no repository. That is not a failure: the result goes back
        // with its default kind, which apply_refresh takes as NoRepository.
        if (!*found)
            return result;
        repository = std::move(**found);
    }
    git::Repository handle = repository->with_cancellation(token);
    // Raising the generation keeps the cached read below from reusing an earlier snapshot. Without
    // `force_fresh` that snapshot may be reused.
    if (force_fresh)
        handle.shared->status_generation.fetch_add(1);
    auto status = git::cached_repository_status(handle);
    if (!status) {
        result.kind = RefreshResult::Kind::Failure;
        result.error = std::move(status).error();
        return result;
    }
    result.kind = RefreshResult::Kind::Snapshot;
    // The panel keeps this handle after the refresh is over, so it gets a token of its own; the
    // refresh's token is for this one read.
    result.repository = repository->with_cancellation(git::CancellationToken());
    result.status = *status;
    return result;
}

// True while an operation that is not a path operation runs or waits. Having no repository counts
// as busy too, so callers need no separate test before they refuse work.
bool GitPanel::repository_busy() const {
    if (!repository_)
        return true;
    auto exclusive = [](const GitOperation& op) {
        return !git::is_path_operation(git::kind_of(op));
    };
    return (running_ && exclusive(*running_)) ||
           std::any_of(queue_.begin(), queue_.end(), exclusive);
}

// Looks only at the operations that change or create a branch, running or queued. Unlike
// repository_busy, a missing repository alone does not make it true.
bool GitPanel::branch_busy() const {
    auto branchy = [](const GitOperation& op) {
        auto k = git::kind_of(op);
        return k == git::OperationKind::Switch || k == git::OperationKind::StashAndSwitch ||
               k == git::OperationKind::CreateBranch;
    };
    return (running_ && branchy(*running_)) || std::any_of(queue_.begin(), queue_.end(), branchy);
}

bool GitPanel::stash_busy() const {
    auto stashy = [](const GitOperation& op) {
        return git::kind_of(op) == git::OperationKind::ApplyStash;
    };
    return (running_ && stashy(*running_)) || std::any_of(queue_.begin(), queue_.end(), stashy);
}

// Compares with git::same_path instead of string equality, so "d//a.txt" is found pending when
// "d/a.txt" is. Operations without a path list never match.
bool GitPanel::is_path_pending(std::string_view path) const {
    auto names = [&](const GitOperation& op) {
        const auto* paths = git::operation_paths(op);
        return paths && std::any_of(paths->begin(), paths->end(), [&](const std::string& p) {
                   return git::same_path(p, std::string(path));
               });
    };
    return (running_ && names(*running_)) || std::any_of(queue_.begin(), queue_.end(), names);
}

// Path operations may still be running or queued, since the commit simply waits behind them; any
// other kind refuses it. What is staged is judged by the last status read, so a stage that is
// still waiting does not count yet.
bool GitPanel::can_commit(const gui::App& app) const {
    if (!repository_ || state_ != PanelState::Ready || !status_)
        return false;
    auto path_op = [](const GitOperation& op) { return git::is_path_operation(git::kind_of(op)); };
    if ((running_ && !path_op(*running_)) || !std::all_of(queue_.begin(), queue_.end(), path_op))
        return false;
    const auto& files = status_->files;
    // One unmerged file is enough to refuse the commit, whatever else is staged.
    if (std::any_of(files.begin(), files.end(), [](const auto& f) { return f.unmerged; }))
        return false;
    const bool staged = std::any_of(files.begin(), files.end(), [](const auto& f) {
        return !f.untracked && !f.unmerged && f.index_status != '.';
    });
    // During a merge a commit is allowed with nothing staged; otherwise at least one staged file
    // is needed.
    if (!staged && !status_->merging)
        return false;
    // A message of whitespace alone counts as no message.
    const std::string text = app.read(message_).text_string();
    return !agent::trim_whitespace(text).empty();
}

// Follows the same queue rule as can_commit, then asks for a remote, a head that is not detached,
// and a listed branch marked current.
bool GitPanel::can_push() const {
    if (!repository_ || state_ != PanelState::Ready || !status_)
        return false;
    auto path_op = [](const GitOperation& op) { return git::is_path_operation(git::kind_of(op)); };
    if ((running_ && !path_op(*running_)) || !std::all_of(queue_.begin(), queue_.end(), path_op))
        return false;
    return status_->has_remote && !status_->detached &&
           std::any_of(status_->branches.begin(), status_->branches.end(),
                       [](const git::Branch& b) { return b.current; });
}

// The common way into the queue, and it refuses without a word to the caller. An exclusive
// operation may wait behind path operations, but nothing may join behind it: with a stage running,
// a CreateBranchOp is queued, and a further stage of another file is then dropped.
void GitPanel::queue_operation(GitOperation operation, gui::Context<GitPanel>& cx) {
    if (!repository_ || repository_busy())
        return;
    if (const auto* paths = git::operation_paths(operation)) {
        // One pending path drops the whole operation, its other paths included.
        if (std::any_of(paths->begin(), paths->end(),
                        [&](const std::string& p) { return is_path_pending(p); }))
            return;
    }
    stop_generator(cx);
    operation_failure_.reset();
    queue_.push_back(std::move(operation));
    start_next_operation(cx);
    cx.notify();
}

void GitPanel::generate_message(gui::Window& window, gui::Context<GitPanel>& cx) {
    generator_.update(cx.app(), [&](MessageGenerator& g, gui::Context<MessageGenerator>& gcx) {
        g.generate(repository_, window, gcx);
    });
}

void GitPanel::stop_generator(gui::Context<GitPanel>& cx) {
    generator_.update(
        cx.app(), [](MessageGenerator& g, gui::Context<MessageGenerator>& gcx) { g.stop(gcx); });
}

// Puts a message into the input. The keyboard goes along only if it was already in the input or in
// the list of changes, so a user working elsewhere keeps the focus.
void GitPanel::fill_message(const std::string& message, gui::Context<GitPanel>& cx) {
    // Stays null when no window has the focus; the text is then set and no focus is moved.
    gui::Window* window = nullptr;
    for (gui::Window* w : gui::windows(cx.app()))
        if (w->focused())
            window = w;
    const gui::FocusHandle input_focus = cx.app().read(message_).focus_handle();
    const bool take_keyboard =
        window && (window->is_focused(input_focus) ||
                   window->contains_focused(cx.app().read(changes_).focus_handle));
    message_.update(cx.app(),
                    [&](components::InputState& i, gui::Context<components::InputState>& ic) {
                        i.set_value(message, ic);
                    });
    if (take_keyboard)
        window->focus(input_focus);
    cx.notify();
}

// Checks everything before it touches the queue, so a commit with push is refused as a whole when
// only the push is impossible.
void GitPanel::commit(CommitThen then, gui::Context<GitPanel>& cx) {
    const bool push = then == CommitThen::Push;
    if (!can_commit(cx.app()) || (push && !can_push()))
        return;
    stop_generator(cx);
    operation_failure_.reset();
    // Appended directly, not through queue_operation: the waiting commit makes repository_busy()
    // true, and the push would be refused. If the commit fails, finish_operation clears the queue
    // and the push goes with it.
    queue_.push_back(git::CommitOp{cx.app().read(message_).text_string()});
    if (push)
        queue_.push_back(git::PushOp{});
    start_next_operation(cx);
    cx.notify();
}

// Cancels the read and empties the slot at once, without waiting for the task, so that arm() can
// start another refresh.
void GitPanel::cancel_refresh() {
    if (!refresh_job_)
        return;
    refresh_job_->token.cancel();
    refresh_job_.reset();
}

// Runs one operation at a time: `running_` guards the slot until finish_operation empties it and
// calls this again. It is harmless to call when there is nothing to do.
void GitPanel::start_next_operation(gui::Context<GitPanel>& cx) {
    if (running_ || !repository_ || queue_.empty())
        return;
    GitOperation operation = std::move(queue_.front());
    queue_.pop_front();
    // A status read that began before the operation could bring back the state from before it. The
    // operation's outcome carries its own status.
    cancel_refresh();
    // Handed to finish_operation, which compares it with generation_ to tell whether set_folder
    // has run in the meantime.
    const uint64_t generation = generation_;
    git::CancellationToken token;
    git::Repository handle = repository_->with_cancellation(token);
    running_ = operation;
    // The same token goes to the handle the operation works with, which is how cancel_running and
    // set_folder reach it.
    operation_token_ = token;
    operation_task_ = cx.spawn([handle, operation, generation](gui::WeakEntity<GitPanel> self,
                                                               gui::App& app) -> gui::Task<void> {
        auto running = app.background_spawn(
            [handle, operation] { return git::run_git_operation(handle, operation); });
        git::OperationOutcome outcome = co_await running;
        (void)self.update(app, [&](GitPanel& p, gui::Context<GitPanel>& c) {
            p.finish_operation(operation, std::move(outcome), generation, c);
        });
    });
}

// Frees the slot, applies the status, reports a failure, then starts the next operation. The
// operation and its status read succeed or fail separately, so a failed operation can still bring
// a fresh list. An outcome from an earlier folder is ignored except for freeing the slot and
// moving the queue on.
void GitPanel::finish_operation(GitOperation operation, git::OperationOutcome outcome,
                                uint64_t generation, gui::Context<GitPanel>& cx) {
    running_.reset();
    operation_token_.reset();
    // The task is the caller: dropping its handle here only forgets it.
    operation_task_.reset();
    if (generation == generation_) {
        if (outcome.result) {
            if (const auto* c = std::get_if<git::CommitOp>(&operation)) {
                const std::string now = cx.app().read(message_).text_string();
                // Clears the input only if it still holds the committed text; what the user typed
                // while the commit ran is kept.
                if (now == c->message)
                    message_.update(cx.app(),
                                    [](components::InputState& i,
                                       gui::Context<components::InputState>& ic) { i.clear(ic); });
            }
        }
        RefreshResult refreshed;
        if (outcome.status) {
            refreshed.kind = RefreshResult::Kind::Snapshot;
            refreshed.repository = repository_;
            refreshed.status = *outcome.status;
        } else {
            refreshed.kind = RefreshResult::Kind::Failure;
            refreshed.error = outcome.status.error();
        }
        apply_refresh(std::move(refreshed), cx);
        if (!outcome.result) {
            // What was queued behind a failed operation may depend on it, as a push does on its
            // commit, so all of it is dropped.
            queue_.clear();
            const Error& error = outcome.result.error();
            git::GitFailure failure = git::classify_git_error(operation_title(operation), error);
            const auto kind = git::kind_of(operation);
            // The texts below are settled by order: later tests override earlier ones. The push
            // text is appended to the message, while the others replace it.
            if (failure.kind == git::GitFailureKind::LocalChanges) {
                failure.message = kind == git::OperationKind::Switch ? texts::kSwitchWouldOverwrite
                                  : kind == git::OperationKind::ApplyStash
                                      ? texts::kApplyWouldOverwrite
                                      : texts::kLocalChangesPrevent;
            }
            if (kind == git::OperationKind::Push)
                failure.message += texts::kLocalCommitsSaved;
            else if (kind == git::OperationKind::ApplyStash &&
                     failure.kind == git::GitFailureKind::Conflicts)
                failure.message = texts::kStashPartlyApplied;
            // Tested last so that it wins over the texts above: the stash was made and only the
            // switch failed, which the user must know to find the changes again.
            if (error.find_payload<git::StashSwitchFailed>())
                failure.message = texts::kStashedButNotSwitched;
            // A cancelled operation leaves no pending_failure_ and gets no recovery;
            // operation_failure_ is set either way.
            if (failure.kind != git::GitFailureKind::Cancelled) {
                std::optional<git_feedback::Recovery> recovery;
                if (failure.kind == git::GitFailureKind::LocalChanges &&
                    kind == git::OperationKind::Switch) {
                    const git::Branch branch = std::get<git::SwitchOp>(operation).branch;
                    const uint64_t gen = generation_;
                    // apply_refresh above may have reset repository_ if the status read failed,
                    // hence the test before the root is read.
                    const Path root = repository_ ? repository_->root : Path();
                    auto weak = cx.weak_entity();
                    recovery = git_feedback::Recovery{
                        texts::kStashAndSwitch,
                        std::make_shared<const std::function<void(gui::Window&, gui::App&)>>(
                            [weak, branch, gen, root](gui::Window&, gui::App& app) {
                                (void)weak.update(app, [&](GitPanel& p, gui::Context<GitPanel>& c) {
                                    // The recovery can be chosen long after the failure. It acts
                                    // only if the folder has not been changed since and the same
                                    // repository is open; queue_operation then applies its own
                                    // refusals.
                                    if (p.generation_ != gen || !p.repository_ ||
                                        !git::same_path(p.repository_->root, root))
                                        return;
                                    p.queue_operation(git::StashAndSwitchOp{branch}, c);
                                });
                            })};
                }
                // Takes a copy of `failure`, because the line after this block moves it into
                // operation_failure_.
                pending_failure_ = PendingFailure{failure, std::move(recovery)};
            }
            operation_failure_ = std::move(failure);
        }
    }
    start_next_operation(cx);
    cx.notify();
}

// The one place where a refresh result becomes panel state, used both by arm()'s reads and by
// finished operations. A Failure must carry an error and a Snapshot its repository and status,
// since they are dereferenced without a test.
void GitPanel::apply_refresh(RefreshResult result, gui::Context<GitPanel>& cx) {
    switch (result.kind) {
        case RefreshResult::Kind::NoRepository:
            repository_.reset();
            queue_.clear();
            status_failure_.reset();
            status_failure_dismissed_ = false;
            state_ = PanelState::NotRepository;
            status_.reset();
            install_groups({}, cx);
            break;
        case RefreshResult::Kind::Failure: {
            // Dropping the handle makes the next refresh search for the repository again from the
            // folder.
            repository_.reset();
            queue_.clear();
            auto failure = git::classify_git_error(texts::kCouldNotRefresh, *result.error);
            const bool same = status_failure_ && *status_failure_ == failure;
            // A dismissed notice stays dismissed while the same failure repeats; otherwise the
            // two-second timer would bring it back each time. A different failure shows again.
            status_failure_dismissed_ = status_failure_dismissed_ && same;
            status_failure_ = std::move(failure);
            // A panel that was Ready stays so and keeps its last list beside the failure; one that
            // was still Loading becomes Failed.
            if (state_ != PanelState::Ready)
                state_ = PanelState::Failed;
            break;
        }
        case RefreshResult::Kind::Snapshot: {
            repository_ = std::move(result.repository);
            status_failure_.reset();
            status_failure_dismissed_ = false;
            // An equal status for the same root leaves the list as it is, so idle polling does not
            // rebuild it. The root is compared as well because two repositories can have equal
            // statuses.
            const bool same = state_ == PanelState::Ready && status_ &&
                              git::same_path(ready_root_, repository_->root) &&
                              *status_ == *result.status;
            if (same)
                break;
            state_ = PanelState::Ready;
            ready_root_ = repository_->root;
            status_ = std::move(result.status);
            // Reads status_, not result.status, which the line above has moved from.
            install_groups(build_groups(status_->files), cx);
            break;
        }
    }
    follow_disk(cx);
    cx.notify();
}

// Replaces groups_ and brings the list's row counts and selection in line with it. The selected
// change is copied out first, since its indices mean nothing once groups_ is replaced.
void GitPanel::install_groups(std::vector<ChangeGroup> next, gui::Context<GitPanel>& cx) {
    // The selection follows its file: same path and side, else the same path, else none.
    std::optional<Change> was;
    const auto& selected = cx.app().read(changes_).selected;
    if (selected && selected->section < groups_.size() &&
        selected->row < groups_[selected->section].changes.size())
        was = groups_[selected->section].changes[selected->row];
    groups_ = std::move(next);
    std::optional<components::list::IndexPath> keep;
    if (was) {
        // Example: the selected unstaged a.txt is staged. The first pass finds no unstaged a.txt,
        // the second accepts the staged row, and the selection moves there. A file still changed
        // on both sides is settled in the first pass.
        for (int pass = 0; pass < 2 && !keep; ++pass) {
            for (size_t g = 0; g < groups_.size() && !keep; ++g) {
                for (size_t r = 0; r < groups_[g].changes.size(); ++r) {
                    const Change& c = groups_[g].changes[r];
                    if (git::same_path(c.file.path, was->file.path) &&
                        (pass == 1 || c.staged == was->staged)) {
                        keep = components::list::IndexPath{g, r, 0};
                        break;
                    }
                }
            }
        }
    }
    std::vector<size_t> counts;
    for (const auto& g : groups_)
        counts.push_back(g.changes.size());
    changes_.update(cx.app(), [&](ChangesList& l, gui::Context<ChangesList>& lc) {
        l.delegate.groups = counts;
        l.selected = keep;
        lc.notify();
    });
}

// Only records the wish; arm() starts the read once no refresh or operation is in the way.
// Requests merge, and a forced one stays forced when an unforced one follows before the read
// starts.
void GitPanel::request_refresh(bool force_fresh, gui::Context<GitPanel>& cx) {
    refresh_requested_ = true;
    force_fresh_status_ = force_fresh_status_ || force_fresh;
    cx.notify();
}

// Asks the running work to stop and drops what waits. running_ stays set until the operation's
// outcome reaches finish_operation.
void GitPanel::cancel_running(gui::Context<GitPanel>& cx) {
    if (running_ && operation_token_)
        operation_token_->cancel();
    if (init_job_)
        init_job_->token.cancel();
    queue_.clear();
    cx.notify();
}

// Runs git init in the background, one at a time. Success does not make the panel Ready by itself:
// it goes back to Loading and requests a forced refresh, which then finds the new repository.
void GitPanel::initialize(gui::Context<GitPanel>& cx) {
    if (init_job_)
        return;
    git::CancellationToken token;
    const uint64_t generation = generation_;
    auto task = cx.spawn([folder = folder_, token, generation](gui::WeakEntity<GitPanel> self,
                                                               gui::App& app) -> gui::Task<void> {
        auto running =
            app.background_spawn([folder, token] { return git::git_init(folder, token); });
        Result<void> result = co_await running;
        (void)self.update(app, [&](GitPanel& p, gui::Context<GitPanel>& c) {
            p.init_job_.reset();
            if (p.generation_ != generation)
                return;
            if (!result) {
                p.pending_failure_ = PendingFailure{
                    git::classify_git_error(texts::kCouldNotInitialize, result.error()),
                    std::nullopt};
            } else {
                // A refresh already under way may have looked before the repository existed and
                // would report none, so it is dropped.
                p.cancel_refresh();
                p.repository_.reset();
                p.state_ = PanelState::Loading;
                p.refresh_requested_ = true;
                p.force_fresh_status_ = true;
            }
            c.notify();
        });
    });
    init_job_ = Job{token, std::move(task)};
    cx.notify();
}

// Resets the panel for another folder; the same folder, even if spelled differently, changes
// nothing. Raising generation_ makes results still on their way stale, because each task compares
// the number it started with.
void GitPanel::set_folder(Path folder, gui::Context<GitPanel>& cx) {
    if (git::same_path(folder, folder_))
        return;
    folder_ = std::move(folder);
    ++generation_;
    repository_.reset();
    // running_ is left set on purpose of order: the old operation may still be working, and
    // finish_operation empties the slot. Until then arm() starts no refresh for the new folder.
    if (operation_token_)
        operation_token_->cancel();
    if (init_job_)
        init_job_->token.cancel();
    init_job_.reset();
    cancel_refresh();
    queue_.clear();
    operation_failure_.reset();
    status_failure_.reset();
    status_failure_dismissed_ = false;
    pending_failure_.reset();
    state_ = PanelState::Loading;
    status_.reset();
    watches_.clear();
    watched_.clear();
    install_groups({}, cx);
    refresh_requested_ = true;
    popup_host_.update(
        cx.app(), [](popup::PopupHost& h, gui::Context<popup::PopupHost>& hc) { h.dismiss(hc); });
    cx.notify();
}

// Checks both indices, as the path may have been made for an earlier list. The root comes from
// ready_root_, because a failed refresh resets repository_ while the panel stays Ready with its
// old list.
void GitPanel::open_diff(const components::list::IndexPath& path, gui::Context<GitPanel>& cx) {
    if (state_ != PanelState::Ready || path.section >= groups_.size() ||
        path.row >= groups_[path.section].changes.size())
        return;
    const Change& change = groups_[path.section].changes[path.row];
    cx.emit(OpenDiff{{ready_root_, Path(change.file.path), change.staged}});
}

void GitPanel::dismiss_operation_failure(gui::Context<GitPanel>& cx) {
    operation_failure_.reset();
    cx.notify();
}

// Hides the notice but keeps status_failure_, which apply_refresh needs to tell a repeat from a
// new failure.
void GitPanel::dismiss_status_failure(gui::Context<GitPanel>& cx) {
    status_failure_dismissed_ = true;
    cx.notify();
}

// Starts a requested refresh or, with none requested, the two-second timer that will request one.
// While a refresh or an operation runs it does neither, and the request flags wait for a later
// call.
void GitPanel::arm(gui::Context<GitPanel>& cx) {
    if (refresh_job_ || running_)
        return;
    if (refresh_requested_) {
        const bool force = force_fresh_status_;
        // Both flags are cleared before the read starts, so a request that comes in during the
        // read is kept and leads to another one.
        refresh_requested_ = false;
        force_fresh_status_ = false;
        refresh_timer_.reset();
        git::CancellationToken token;
        const uint64_t generation = generation_;
        // Reading the status can itself write in the git folder, so its events are muted for as
        // long as the read takes. The end of the read replaces this open limit: finishing at 5000
        // ms sets it to 5300.
        quiet_git_folder(std::numeric_limits<int64_t>::max());
        auto task = cx.spawn([folder = folder_, repository = repository_, token, force, generation](
                                 gui::WeakEntity<GitPanel> self, gui::App& app) -> gui::Task<void> {
            auto running = app.background_spawn([=]() mutable {
                return load_repository_state(folder, std::move(repository), token, force);
            });
            RefreshResult result = co_await running;
            (void)self.update(app, [&](GitPanel& p, gui::Context<GitPanel>& c) {
                // Comes before the generation test so that a stale result ends the open-ended
                // quiet too; otherwise events would stay muted.
                p.quiet_git_folder(clock_ms(app.now()) + kOwnGitSettle);
                p.refresh_job_.reset();
                if (p.generation_ == generation) {
                    p.apply_refresh(std::move(result), c);
                    p.start_next_operation(c);
                }
                c.notify();
            });
        });
        refresh_job_ = Job{token, std::move(task)};
        return;
    }
    if (!refresh_timer_) {
        refresh_timer_ =
            cx.spawn([](gui::WeakEntity<GitPanel> self, gui::App& app) -> gui::Task<void> {
                co_await gui::timer(std::chrono::seconds(2));
                (void)self.update(app, [](GitPanel& p, gui::Context<GitPanel>& c) {
                    // The timer's slot is emptied first; while it is set, arm() starts no new
                    // timer.
                    p.refresh_timer_.reset();
                    p.refresh_requested_ = true;
                    c.notify();
                });
            });
    }
}

// Gathers copies of what the stash menu shows, so it has to be called again after a change.
// Without a status the stashes and the branch keep their defaults, as the repository does when
// none is open.
popup::StashMenuState GitPanel::stash_menu_state() const {
    popup::StashMenuState s;
    if (status_) {
        for (const auto& st : status_->stashes)
            s.stashes.push_back({st.oid, st.message});
        s.branch = status_->head;
    }
    if (repository_)
        s.repository = repository_->root;
    s.status_loaded = state_ == PanelState::Ready;
    auto kind = [](const GitOperation& op) {
        // Converts by number, not by name: the two enums must list their kinds with the same
        // values, and a change to one has to be made in the other.
        return static_cast<popup::GitOperationKind>(static_cast<int>(git::kind_of(op)));
    };
    if (running_)
        s.running = kind(*running_);
    for (const auto& q : queue_)
        s.queued.push_back(kind(q));
    s.generation = generation_;
    s.button_bounds = *stash_button_bounds_;
    s.host = popup_host_.downgrade();
    return s;
}

// Goes through queue_operation, so the request is dropped when the repository is busy or gone.
void GitPanel::queue_stash_apply(popup::Stash stash, gui::Window&, gui::Context<GitPanel>& cx) {
    queue_operation(git::ApplyStashOp{{stash.hash, stash.message}}, cx);
}

}  // namespace zephrin::git_panel
