// The background refresh of one root index, its rescans after file-system events and its
// watches. A refresh never waits for other work: it walks in slices of about 12 ms and posts its
// own continuation between them (after a 12 ms pause for the home folder), so queued searches get
// a thread in between, and the deterministic test dispatcher can run it to the end.
//
// The deep pass below the top level of an ordinary root lists its folders on up to four tasks at
// once, each taking the next folder from a shared queue, as the walk rules say (file_search/
// walk.h); the entries reach the index in the order the folders were listed, each folder before
// its contents. The home folder is walked by one walker, pausing between its slices.

#include <dirent.h>
#include <sys/stat.h>

#include <deque>
#include <map>

#include "file_search/index.h"
#include "ignore_rules/scope.h"

namespace zephrin::file_search::index {

namespace {

// Compares part by part, so for the folder "/a/b" both "/a/b/c" and "/a/b" itself pass, while
// "/a/bc" fails at "bc" although the text starts alike.
bool lies_under(const Path& path, const Path& folder) {
    const Path p = normal_path(path);
    const Path f = normal_path(folder);
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi)
        if (pi == p.end() || *pi != *fi)
            return false;
    return true;
}

// Follows links, so a link to a folder counts as a folder. A path that cannot be read counts as
// absent, whichever kind was asked for.
bool exists_as(const Path& path, bool folder) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) == folder;
}

// Does not follow a link at the end of the path, so a dangling link still counts as an entry.
bool entry_exists(const Path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

void wake_rescan(const std::shared_ptr<IndexShared>& index, const std::shared_ptr<RootIndex>& root);

// One refresh of one root, from its permit to giving the permit back. Nothing stores the task: the
// closures it posts hold it through `shared_from_this`, so a path that neither posts nor ends the
// round would leave `refresh_scheduled` set and block later refreshes of the root. Outside the
// deep tasks, one slice runs at a time, so the plain fields need no lock there.
class RefreshTask : public std::enable_shared_from_this<RefreshTask> {
public:
    RefreshTask(std::shared_ptr<IndexShared> index, std::shared_ptr<RootIndex> root,
                gui::AsyncSemaphore::Permit permit)
        : index_(std::move(index)), root_(std::move(root)), permit_(std::move(permit)) {}

    // One run of the task: steps 2 to 5 of each round.
    void start_round() {
        if (root_->token.cancelled()) {
            // The flag must be cleared on this way out too, or `schedule_refresh` would take this
            // root as scheduled for good.
            root_->refresh_scheduled.store(false, std::memory_order_release);
            return end();
        }
        // Takes the dirty mark for this run. A mark set from here on belongs to the next round,
        // which `end_round` starts. With the mark, the run builds a whole new state and swaps it
        // in; without it, entries are merged into the present state as they are found.
        replace_ = root_->dirty.exchange(false, std::memory_order_acq_rel);
        {
            std::lock_guard lock(root_->state_mutex);
            root_->state->status = IndexStatus::Incomplete;
        }
        begin_run();
        resume();
    }

private:
    enum class Pass : std::uint8_t { Top, Deep };

    gui::TimePoint now() const { return index_->host->now(); }

    // Sets the fields of a run afresh, because a task may run several rounds. The watch list
    // starts with the root, then takes the folders at or above it whose ignore files can change
    // what is listed. For the root "/home/a/notes" with a "/home/a/.gitignore", it holds
    // "/home/a/notes" and "/home/a".
    void begin_run() {
        const bool refreshed_before =
            root_->refreshed_once.exchange(true, std::memory_order_acq_rel);
        watch_list_ = {root_->root};
        Path level = normal_path(root_->root);
        // Climbs at most 16 levels, the root included, and stops earlier at the top of the file
        // system.
        for (int i = 0; i < 16; ++i) {
            // Level 0 is the root itself, which is in the list already, so its own ignore files
            // add nothing.
            if (i > 0 && (entry_exists(level / ".gitignore") || entry_exists(level / ".ignore")))
                watch_list_.push_back(level);
            if (exists_as(level / ".git" / "info", true))
                watch_list_.push_back(level / ".git" / "info");
            if (level == level.root_path() || !level.has_parent_path())
                break;
            level = level.parent_path();
        }
        // The first refresh sets its watches before it walks, so changes made during the walk are
        // recorded. The newly watched folders can be dropped here, since the walk that follows
        // reads the root anyway. Later runs leave the watches to `finish`.
        if (!refreshed_before)
            update_watches(index_, root_, watch_list_);
        // Read once per run: a deep request that arrives later does not alter a run already under
        // way.
        deep_ = root_->deep_requested.load(std::memory_order_acquire);
        batch_ = std::make_unique<IndexState>(index_->budget);
        top_pending_ = true;
        had_errors_ = false;
        // Without a deep request the walk is limited to one level; with one it has no depth limit.
        options_ = WalkOptions{deep_ ? std::nullopt : std::optional<std::size_t>(1),
                               root_->show_hidden, true};
        pass_ = Pass::Top;
        top_folders_.clear();
        // Even a deep run begins with the top level alone, so that searches get those entries
        // first and the deep pass knows its starting folders.
        walker_.emplace(configure_walk(options_, root_->root, 0, WalkLevels::Single));
        last_flush_ = slice_start_ = now();
        base_ = normal_path(root_->root);
    }

    // Runs one slice of the walk. It returns once the slice is used up and its continuation
    // posted, once the run has ended, or once the deep tasks have taken over; after the last two
    // the caller must not touch the walk again.
    void resume() {
        while (walker_) {
            auto result = walker_->next();
            if (!result) {
                // True means that `end_of_pass` has put a new walker in place, and the loop goes
                // on with it in the same slice.
                if (!end_of_pass())
                    return;
                continue;
            }
            if (root_->token.cancelled())
                return abandon();
            if (root_->users.load(std::memory_order_acquire) == 0) {
                gui::TimePoint last;
                {
                    std::lock_guard lock(root_->times_mutex);
                    last = root_->last_used;
                }
                // With no users, the run goes on for one second after the last use, so a search
                // that returns soon finds it still working. The first comparison guards the
                // subtraction against a last use later than this clock reading.
                if (now() > last && now() - last > kIdleStop) {
                    // What was merged so far is unfinished, so the mark makes the next refresh
                    // rebuild the state instead of adding to it.
                    root_->dirty.store(true, std::memory_order_release);
                    return abandon();
                }
            }
            // An unreadable place does not stop the walk; it turns the final status into
            // CompleteWithErrors.
            if (std::holds_alternative<WalkError>(*result)) {
                had_errors_ = true;
                continue;
            }
            const auto& item = std::get<WalkItem>(*result);
            // The home folder's deep walk starts again at the root, so it meets the root and its
            // direct children a second time. The top pass has already taken those.
            if (pass_ == Pass::Deep && item.depth <= 1)
                continue;
            // The walker counts the root's children as depth 1, while an index entry for the same
            // child has depth 0.
            if (pass_ == Pass::Top && item.depth == 1 && item.type == FileType::Folder)
                top_folders_.push_back(item.path.filename().string());
            if (auto entry = entry_from_walk(*result, base_)) {
                // A refused entry ends the run through `finish` rather than `abandon`, so the
                // entries taken so far are kept and the status shows the error.
                if (!batch_->push(std::move(*entry), root_->kind)) {
                    had_errors_ = true;
                    return finish();
                }
            }
            // A replacing run shows nothing before its end: its entries stay in the batch, and
            // searches go on with the old state until the swap.
            if (pass_ == Pass::Deep && !replace_ && now() - last_flush_ >= kFlushInterval) {
                if (!merge(top_pending_)) {
                    had_errors_ = true;
                    return finish();
                }
                notify();
                last_flush_ = now();
            }
            if (now() - slice_start_ >= kSlice)
                return give_way();
        }
    }

    // Returns false when the run has finished.
    bool end_of_pass() {
        // After the top level, a progressive run merges and wakes the searches at once, before the
        // much longer deep pass. A replacing run leaves the top entries in the batch, where the
        // deep ones join them.
        if (pass_ == Pass::Top) {
            if (!replace_) {
                if (!merge(true)) {
                    had_errors_ = true;
                    finish();
                    return false;
                }
                notify();
                last_flush_ = now();
            }
            if (deep_) {
                pass_ = Pass::Deep;
                if (root_->kind != RootKind::Home) {
                    // From here the deep tasks drive the run, and the last of them calls `finish`
                    // or `abandon`. False makes `resume` return without touching fields that those
                    // tasks may already be using.
                    walker_.reset();
                    start_deep_walk();
                    return false;
                }
                walker_.emplace(configure_walk(options_, root_->root, 0, WalkLevels::Tree));
                return true;
            }
        }
        finish();
        return false;
    }

    // ---- The deep pass of an ordinary root, on several tasks

    static constexpr std::size_t kDeepTasks = 4;

    // One folder to list: its entries are `relative`/name at `depth`.
    struct Folder {
        std::string path;
        std::string relative;
        std::uint32_t depth = 0;
        std::string name;
        // The ignore rules of the folder that contains this one; the folder's own scope is entered
        // when it is listed. Null means that no ignore rules apply.
        std::shared_ptr<const ignore_rules::Scope> parent;
    };
    // The state shared by the deep tasks. Its mutex guards the fields below and, while tasks run,
    // `last_flush_` as well.
    struct DeepWalk {
        std::mutex mutex;
        std::deque<Folder> queue;
        // Entries in listing order, waiting to be moved on by `take_found`.
        std::vector<IndexEntry> found;
        // Counts tasks from the moment they are posted until they leave, including those that gave
        // way and wait for their next slice. Whoever brings it to zero ends the pass.
        std::size_t running = 0;
        // Set while one task moves entries on, so that two flushes cannot mix up their order.
        bool flushing = false;
        // Cancelled, idle or failed: the tasks leave at their next folder.
        bool stopped = false;
        // Tells the two kinds of stop apart: a cancelled or idle walk is thrown away, while a
        // failed one still finishes with what it has.
        bool abandoned = false;
    };

    // Queues the top level's folders. The root "/" needs its own case: "etc" below it is "/etc",
    // not "//etc", while "docs" below "/home/a" is "/home/a/docs".
    void start_deep_walk() {
        deep_walk_ = std::make_shared<DeepWalk>();
        const std::string base = base_.string();
        auto scope = ignore_rules::Scope::open(base_);
        for (const std::string& name : top_folders_)
            deep_walk_->queue.push_back(
                Folder{base == "/" ? "/" + name : base + "/" + name, name, 1, name, scope});
        top_folders_.clear();
        // With nothing queued no task would be spawned, and so none would end the run; it has to
        // finish here.
        if (deep_walk_->queue.empty()) {
            deep_walk_.reset();
            finish();
            return;
        }
        std::lock_guard lock(deep_walk_->mutex);
        spawn_deep_tasks();
    }

    // Under the walk's lock: one more task per waiting folder, up to four in all.
    void spawn_deep_tasks() {
        DeepWalk& walk = *deep_walk_;
        // With two folders waiting and none running, two tasks start; with six waiting, four. The
        // count goes up before the post, so a task that leaves early cannot take itself for the
        // last while another is still on its way.
        while (walk.running < kDeepTasks && walk.running < walk.queue.size()) {
            ++walk.running;
            auto self = shared_from_this();
            index_->host->post_background([self] { self->deep_task(); });
        }
    }

    // One task's slice: folders until 12 ms have passed, then it gives way and comes back.
    void deep_task() {
        // The reference stays valid throughout, because `deep_walk_` is reset just by the last
        // task out.
        DeepWalk& walk = *deep_walk_;
        const gui::TimePoint start = now();
        for (;;) {
            Folder folder;
            {
                std::lock_guard lock(walk.mutex);
                if (!walk.stopped && !keep_walking()) {
                    walk.stopped = true;
                    walk.abandoned = true;
                }
                // An empty queue does not mean the end: a task still listing may add folders, and
                // then spawns tasks again. Once the count is zero nobody is left to add any. The
                // break also releases the lock before the walk that owns the mutex is destroyed.
                if (walk.stopped || walk.queue.empty()) {
                    if (--walk.running == 0)
                        break;
                    return;
                }
                folder = std::move(walk.queue.front());
                walk.queue.pop_front();
            }
            std::vector<IndexEntry> entries;
            std::vector<Folder> below;
            // The slow disk work runs without the lock, so other tasks can take folders meanwhile.
            list_folder(folder, entries, below);
            bool flush = false;
            {
                std::lock_guard lock(walk.mutex);
                // The entries are appended under the same lock that queues the subfolders. A
                // subfolder can therefore be listed only after its own entry is in `found`, which
                // keeps each folder ahead of its contents.
                walk.found.insert(walk.found.end(), std::make_move_iterator(entries.begin()),
                                  std::make_move_iterator(entries.end()));
                for (Folder& f : below)
                    walk.queue.push_back(std::move(f));
                spawn_deep_tasks();
                if (!walk.flushing && now() - last_flush_ >= kFlushInterval) {
                    walk.flushing = true;
                    flush = true;
                }
            }
            if (flush)
                flush_deep();
            if (now() - start >= kSlice) {
                auto self = shared_from_this();
                // The task stays counted in `running` while it waits, so the pass cannot end
                // behind its back.
                index_->host->post_background([self] { self->deep_task(); });
                return;
            }
        }
        // The last task out: the pass is over.
        if (walk.abandoned) {
            deep_walk_.reset();
            return abandon();
        }
        // No other task is left, so the rest can be taken without the flushing flag. After a
        // failed push this still runs, and `finish` reports the error.
        take_found();
        deep_walk_.reset();
        finish();
    }

    // Whether nothing asks the walk to stop: the root index is neither cancelled nor idle.
    bool keep_walking() {
        // Called under the walk's lock, and takes the root's times lock inside it. With no users
        // and a last use at 10.0 s, the walk goes on at 10.8 s and stops at 11.2 s, marking the
        // root dirty so that the next refresh rebuilds it.
        if (root_->token.cancelled())
            return false;
        if (root_->users.load(std::memory_order_acquire) == 0) {
            gui::TimePoint last;
            {
                std::lock_guard lock(root_->times_mutex);
                last = root_->last_used;
            }
            const gui::TimePoint t = now();
            if (t > last && t - last > kIdleStop) {
                root_->dirty.store(true, std::memory_order_release);
                return false;
            }
        }
        return true;
    }

    // One folder's entries by the walk rules, and the folders below it to list next.
    void list_folder(const Folder& folder, std::vector<IndexEntry>& entries,
                     std::vector<Folder>& below) {
        // Enters the folder's own scope from its parent's, so the rules are carried down the tree
        // one folder at a time.
        const auto scope = folder.parent ? folder.parent->enter(folder.name) : nullptr;
        DIR* dir = ::opendir(folder.path.c_str());
        // The folder itself stays listed, as its entry came from its parent; just its contents are
        // missing, and the status will say so.
        if (dir == nullptr) {
            had_errors_deep_.store(true, std::memory_order_relaxed);
            return;
        }
        std::string path = folder.path;
        // One buffer serves all names: for "/r/docs" the length is 8, so cutting back to 8 keeps
        // "/r/docs/" and the next name is appended to that.
        const std::size_t path_length = path.size() + 1;
        path.push_back('/');
        errno = 0;
        while (const dirent* item = ::readdir(dir)) {
            const std::string_view name = item->d_name;
            // Mind the negation: an entry is left out when `skip_git_entry` returns false.
            if (name == "." || name == ".." || !skip_git_entry(name) ||
                (!root_->show_hidden && name.front() == '.'))
                continue;
            path.resize(path_length);
            path.append(name);
            unsigned char type = item->d_type;
            struct stat st {};
            // Some file systems do not tell the type in the listing. It is asked for without
            // following links, so that a link stays a link for the checks below.
            if (type == DT_UNKNOWN) {
                if (::lstat(path.c_str(), &st) != 0)
                    continue;
                type = S_ISDIR(st.st_mode)   ? DT_DIR
                       : S_ISREG(st.st_mode) ? DT_REG
                       : S_ISLNK(st.st_mode) ? DT_LNK
                                             : DT_UNKNOWN;
            }
            if (type != DT_DIR && type != DT_REG && type != DT_LNK)
                continue;  // pipes, sockets and devices give no entry
            // A link is matched against the ignore rules as a file, even if it leads to a folder.
            const auto kind =
                type == DT_DIR ? ignore_rules::EntryKind::Folder : ignore_rules::EntryKind::File;
            if (scope && scope->ignores(name, kind))
                continue;
            bool directory = type == DT_DIR;
            if (type == DT_LNK) {
                // A link is listed as what it leads to, and never followed.
                if (::stat(path.c_str(), &st) != 0)
                    continue;
                // This changes the flag and not `type`, so a link to a folder is shown as a folder
                // but not queued below. That keeps linked loops from being walked without end.
                if (S_ISDIR(st.st_mode))
                    directory = true;
                else if (!S_ISREG(st.st_mode))
                    continue;
            }
            std::string relative = folder.relative;
            relative.push_back('/');
            relative.append(name);
            // Must come before the entry is added, which moves `relative` away. Listing "docs" at
            // depth 1 gives "docs/img" depth 1 as an entry, and queues it with depth 2 for its own
            // contents.
            if (type == DT_DIR)
                below.push_back(Folder{path, relative, folder.depth + 1, std::string(name), scope});
            entries.push_back(IndexEntry{std::move(relative), folder.depth, directory});
            errno = 0;
        }
        if (errno != 0)
            had_errors_deep_.store(true, std::memory_order_relaxed);
        ::closedir(dir);
    }

    // Moves what the tasks found on (one task at a time, under the walk's flushing flag or after
    // the last task has left): a full refresh into its batch, a progressive one straight into the
    // root's state, which is what merging a batch of them would do, without the batch outgrowing
    // its memory limits (and copying itself into a catalog of its own) between two merges.
    bool take_found() {
        std::vector<IndexEntry> found;
        {
            std::lock_guard lock(deep_walk_->mutex);
            // The swap keeps the walk's lock short: tasks can add new finds while these are
            // pushed.
            found.swap(deep_walk_->found);
        }
        if (found.empty())
            return true;
        if (replace_) {
            for (IndexEntry& e : found)
                if (!batch_->push(std::move(e), root_->kind)) {
                    had_errors_ = true;
                    return false;
                }
            return true;
        }
        std::lock_guard lock(root_->state_mutex);
        for (IndexEntry& e : found)
            if (!root_->state->push(std::move(e), root_->kind)) {
                had_errors_ = true;
                return false;
            }
        return true;
    }

    void flush_deep() {
        DeepWalk& walk = *deep_walk_;
        const bool ok = take_found();
        // A replacing run has changed only its batch, so waking the searches would show them
        // nothing new.
        if (ok && !replace_)
            notify();
        // The other tasks read the time of the last flush under the walk's lock.
        std::lock_guard lock(walk.mutex);
        // Timed after the push, so a slow flush is still followed by a full 100 ms before the next
        // one.
        last_flush_ = now();
        walk.flushing = false;
        // Stops without `abandoned`, so the last task goes to `finish` and the entries already
        // taken are kept.
        if (!ok)
            walk.stopped = true;
    }

    // Moves the batch into the root's state and starts an empty one, even when the merge failed.
    // `top_pending_` lets just the first merge of a run replace the top level; later ones carry
    // deeper entries and must leave it alone.
    bool merge(bool replace_top) {
        bool ok = false;
        {
            std::lock_guard lock(root_->state_mutex);
            ok = merge_batch(*root_->state, *batch_, root_->kind, replace_top).ok();
        }
        batch_ = std::make_unique<IndexState>(index_->budget);
        top_pending_ = false;
        return ok;
    }

    void give_way() {
        auto self = shared_from_this();
        auto continue_walk = [self] {
            // The new slice is timed from when it starts, so time spent waiting in the queue does
            // not use it up.
            self->slice_start_ = self->now();
            self->resume();
        };
        if (root_->kind == RootKind::Home)
            index_->host->post_background_after(kSlice, continue_walk);
        else
            index_->host->post_background(continue_walk);
    }

    // Collects the live subscriptions and drops the expired ones under the lock, then wakes them
    // after releasing it, because a wake runs the search's own handler.
    void notify() {
        std::vector<std::shared_ptr<Subscription>> live;
        {
            std::lock_guard lock(root_->subscribers_mutex);
            std::erase_if(root_->subscribers, [&](const std::weak_ptr<Subscription>& w) {
                auto s = w.lock();
                if (!s)
                    return true;
                live.push_back(std::move(s));
                return false;
            });
        }
        for (auto& s : live)
            s->wake();
    }

    // Ends a run that has a result to keep. The order matters: the state gets its entries and
    // final status first, then the watches follow the new folder list, and the searches are woken
    // last, so they can read the finished state.
    void finish() {
        walker_.reset();
        // The deep tasks report unreadable folders through this atomic flag; it must be folded in
        // before the status is chosen.
        if (had_errors_deep_.exchange(false, std::memory_order_relaxed))
            had_errors_ = true;
        if (replace_) {
            batch_->status = had_errors_ ? IndexStatus::CompleteWithErrors : IndexStatus::Complete;
            batch_->partial = false;
            // Declared outside the locked block so that it outlives the lock.
            std::unique_ptr<IndexState> old;
            {
                std::lock_guard lock(root_->state_mutex);
                old = std::move(root_->state);
                root_->state = std::move(batch_);
            }
            // The old state (and its catalog) goes outside the lock.
        } else {
            // `top_pending_` is still true here if the run failed during the top pass, before its
            // merge.
            if (!merge(top_pending_))
                had_errors_ = true;
            std::lock_guard lock(root_->state_mutex);
            root_->state->partial = false;
            root_->state->status =
                had_errors_ ? IndexStatus::CompleteWithErrors : IndexStatus::Complete;
        }
        batch_.reset();
        // An ordinary root also watches the folders it lists, in index order, until the list holds
        // 128 paths. The home folder keeps to the root and the ignore folders found at the start.
        if (root_->kind != RootKind::Home) {
            std::lock_guard lock(root_->state_mutex);
            IndexState& state = *root_->state;
            if (Catalog* catalog = state.catalog()) {
                (void)catalog->read(Catalog::Rows::All, 0, [&](std::int64_t, IndexEntry e) {
                    if (watch_list_.size() >= kMaxWatches)
                        return false;
                    if (e.directory)
                        watch_list_.push_back(root_->root / e.path);
                    return true;
                });
            } else {
                for (const IndexEntry& e : state.entries()) {
                    if (watch_list_.size() >= kMaxWatches)
                        break;
                    if (e.directory)
                        watch_list_.push_back(root_->root / e.path);
                }
            }
        }
        // A folder watched from now on may have changed between its listing and this call, with no
        // event to tell of it. Recording these folders as changed makes the rescan compare them
        // with the index once.
        const std::vector<Path> newly = update_watches(index_, root_, watch_list_);
        {
            std::lock_guard lock(root_->times_mutex);
            root_->last_refresh = now();
        }
        if (!newly.empty()) {
            {
                std::lock_guard lock(root_->changes->mutex);
                for (const Path& p : newly)
                    root_->changes->paths.insert(normal_path(p).string());
            }
            wake_rescan(index_, root_);
        }
        notify();
        end_round();
    }

    // Drops the run without a result. Entries merged earlier stay in the state, whose status
    // remains Incomplete, and the searches are not woken.
    void abandon() {
        walker_.reset();
        batch_.reset();
        end_round();
    }

    void end_round() {
        // The flag is cleared before `dirty` is read, while `schedule_refresh` sets `dirty` before
        // it tests the flag. A mark set at this moment is thus seen by one side or the other, and
        // the exchange below lets only one of them start the next round.
        root_->refresh_scheduled.store(false, std::memory_order_release);
        if (root_->users.load(std::memory_order_acquire) > 0 &&
            root_->dirty.load(std::memory_order_acquire) &&
            !root_->refresh_scheduled.exchange(true, std::memory_order_acq_rel)) {
            auto self = shared_from_this();
            // The next round keeps the same permit and is posted rather than called, so other work
            // gets a turn. Without users the dirty mark simply waits for the next refresh.
            index_->host->post_background([self] { self->start_round(); });
            return;
        }
        end();
    }

    void end() { permit_.reset(); }

    std::shared_ptr<IndexShared> index_;
    std::shared_ptr<RootIndex> root_;
    // Held across slices and repeated rounds until `end`, so a refresh that has given way still
    // counts against the limit on refreshes.
    gui::AsyncSemaphore::Permit permit_;
    bool replace_ = false;
    bool deep_ = false;
    // True until the first merge of a run has gone through.
    bool top_pending_ = true;
    bool had_errors_ = false;
    Pass pass_ = Pass::Top;
    WalkOptions options_;
    Path base_;
    // Empty while the deep tasks list the folders and after the run has ended, which also stops
    // the loop in `resume`.
    std::optional<Walker> walker_;
    // The top level's folders, where the deep pass starts.
    std::vector<std::string> top_folders_;
    std::shared_ptr<DeepWalk> deep_walk_;
    // Atomic because several tasks may set it at once, unlike `had_errors_`.
    std::atomic<bool> had_errors_deep_{false};
    std::unique_ptr<IndexState> batch_;
    std::vector<Path> watch_list_;
    gui::TimePoint last_flush_{};
    gui::TimePoint slice_start_{};
};

// Holds weak references, so a waiting rescan does not keep an evicted root alive.
void run_rescan(const std::weak_ptr<IndexShared>& weak_index,
                const std::weak_ptr<RootIndex>& weak) {
    auto root = weak.lock();
    auto index = weak_index.lock();
    if (!root || !index)
        return;
    // Cleared before the changes are taken. If it were cleared afterwards, an event recorded in
    // between would find a wake pending, post none, and lie unread until another event came.
    root->wake_pending->store(false, std::memory_order_release);
    if (root->token.cancelled())
        return;
    if (detect_changes(*root)) {
        // Set even without users: the next refresh then rebuilds the state although nobody needed
        // it now.
        root->dirty.store(true, std::memory_order_release);
        if (root->users.load(std::memory_order_acquire) != 0)
            schedule_refresh(index, root, MarkDirty::Yes);
    }
}

// Wakes the rescan once per burst: the first wake waits 150 ms for the rest of the burst; wakes
// while one is pending change nothing.
void wake_rescan(const std::shared_ptr<IndexShared>& index,
                 const std::shared_ptr<RootIndex>& root) {
    if (root->wake_pending->exchange(true, std::memory_order_acq_rel))
        return;
    std::weak_ptr<IndexShared> weak_index = index;
    std::weak_ptr<RootIndex> weak = root;
    index->host->post_background_after(kRescanDebounce,
                                       [weak_index, weak] { run_rescan(weak_index, weak); });
}

}  // namespace

void schedule_refresh(const std::shared_ptr<IndexShared>& index,
                      const std::shared_ptr<RootIndex>& root, MarkDirty mark) {
    // The mark comes before the flag test, so a refresh already scheduled either takes it at its
    // start or finds it in `end_round`.
    if (mark == MarkDirty::Yes)
        root->dirty.store(true, std::memory_order_release);
    if (root->refresh_scheduled.exchange(true, std::memory_order_acq_rel))
        return;
    // The flag stays set while the refresh waits for a permit, so further calls for this root add
    // no second task.
    index->host->post_background([index, root] {
        index->refresh_permits->acquire([index, root](gui::AsyncSemaphore::Permit permit) {
            auto task = std::make_shared<RefreshTask>(index, root, std::move(permit));
            task->start_round();
        });
    });
}

void record_fs_event(const std::shared_ptr<IndexShared>& index,
                     const std::weak_ptr<RootIndex>& weak, const FsEvent& event) {
    auto root = weak.lock();
    if (!root)
        return;
    bool wake = false;
    {
        ChangeSet& changes = *root->changes;
        std::lock_guard lock(changes.mutex);
        if (event.lost_events)
            changes.overflow = true;
        // Reading a file does not alter the listing, so such events are dropped unless events were
        // lost.
        if (event.kind == FsEvent::Kind::Access && !changes.overflow)
            return;
        const Path base = normal_path(root->root);
        for (const Path& raw : event.paths) {
            if (changes.overflow)
                break;
            const Path path = normal_path(raw);
            const std::string name = path.filename().string();
            // Ignore files pass both filters below: they may lie above the root, and a change to
            // their contents alone can alter what is listed.
            const bool ignore_file = name == ".ignore" || name == ".gitignore" || name == "exclude";
            if (!ignore_file) {
                if (!lies_under(path, base))
                    continue;
                bool in_git = false;
                // Just the parts below the root are tested, so a root that itself lies inside a
                // ".git" folder still gets its events.
                for (const Path& part : path.lexically_relative(base))
                    in_git = in_git || part == ".git";
                // The index keeps paths and folder flags, not contents, so a write to an ordinary
                // file changes nothing in it.
                if (in_git || event.kind == FsEvent::Kind::DataModified)
                    continue;
            }
            // The set holds up to 1024 paths. The next one that passes the filters gives up the
            // detail, and the overflow flag then stands for a full refresh.
            if (changes.paths.size() >= kMaxChanges) {
                changes.overflow = true;
                changes.paths.clear();
                break;
            }
            changes.paths.insert(path.string());
        }
        wake = changes.overflow || !changes.paths.empty();
    }
    if (wake)
        wake_rescan(index, root);
}

// Leans towards true: where it cannot compare, as after an overflow or a failed catalog read, it
// asks for the refresh. Index data is copied under the state lock, and the folders are walked
// after it is released.
bool detect_changes(RootIndex& root) {
    std::set<std::string> changed;
    {
        std::lock_guard lock(root.changes->mutex);
        const bool overflow = root.changes->overflow;
        root.changes->overflow = false;
        changed.swap(root.changes->paths);
        if (overflow)
            return true;
    }
    if (changed.empty())
        return false;
    const Path base = normal_path(root.root);
    // For each touched folder, its children as the index knows them, with their folder flags.
    std::map<Path, std::map<Path, bool>> known;
    bool partial = false;
    IndexStatus status = IndexStatus::Complete;
    {
        std::lock_guard state_lock(root.state_mutex);
        std::set<Path> watched;
        {
            std::lock_guard lock(root.watched_mutex);
            for (const Path& w : root.watched)
                watched.insert(normal_path(w));
        }
        std::vector<Path> ancestors;
        // From the root up to the top of the file system. A changed ignore file at one of these
        // levels can alter entries anywhere in the tree, so it counts without a comparison.
        for (Path level = base;; level = level.parent_path()) {
            ancestors.push_back(level);
            if (level == level.root_path() || !level.has_parent_path())
                break;
        }
        for (const std::string& text : changed) {
            const Path c(text);
            for (const Path& a : ancestors)
                if (c == a / ".gitignore" || c == a / ".ignore" ||
                    c == a / ".git" / "info" / "exclude")
                    return true;
            const Path parent = c.parent_path();
            const std::string name = c.filename().string();
            if (watched.count(parent) && (name == ".ignore" || name == ".gitignore"))
                return true;
            if (c == base && !exists_as(base, true))
                return true;
            // A changed path touches its parent's listing and, if it is a watched folder, its own.
            // The second case serves the newly watched folders that `finish` records. Folders that
            // are not watched are not compared.
            if (watched.count(parent))
                known.try_emplace(parent);
            if (watched.count(c))
                known.try_emplace(c);
        }
        // If the root is the only touched folder, its top-level rows are enough and the rest of
        // the index need not be read.
        bool only_root = true;
        for (auto& [folder, _] : known)
            only_root = only_root && folder == base;
        const auto collect = [&](const IndexEntry& e) {
            const Path full = base / e.path;
            auto it = known.find(full.parent_path());
            if (it != known.end())
                it->second.emplace(full, e.directory);
        };
        IndexState& state = *root.state;
        if (Catalog* catalog = state.catalog()) {
            auto read = catalog->read(only_root ? Catalog::Rows::TopLevel : Catalog::Rows::All, 0,
                                      [&](std::int64_t, IndexEntry e) {
                                          collect(e);
                                          return true;
                                      });
            if (!read)
                return true;
        } else {
            for (const IndexEntry& e : state.entries())
                if (!only_root || e.depth == 0)
                    collect(e);
        }
        partial = state.partial;
        status = state.status;
    }
    for (auto& [folder, children] : known) {
        // Entries missing from the index prove a change only if the folder was fully listed. For
        // the root's own level that holds unless the state is partial; for deeper folders the last
        // refresh must have completed without errors. Otherwise only the known entries are
        // checked.
        const bool full = folder == base ? !partial : status == IndexStatus::Complete;
        if (full) {
            std::map<Path, bool> found;
            Walker walker = configure_walk({std::nullopt, root.show_hidden, true}, folder, 0,
                                           WalkLevels::Single);
            while (auto result = walker.next()) {
                auto entry = entry_from_walk(*result, folder);
                if (!entry)
                    continue;
                found.emplace(folder / entry->path, entry->directory);
                // Stops early: if the index knows 3 children, the fourth one found settles it,
                // however large the folder is.
                if (found.size() > children.size())
                    return true;
            }
            if (found.size() != children.size())
                return true;
            // Equal counts can hide a change: "a.txt" renamed to "b.txt" leaves the number as it
            // was, and so does a file replaced by a folder of the same name.
            for (auto& [path, directory] : children) {
                auto it = found.find(path);
                if (it == found.end() || it->second != directory)
                    return true;
            }
        } else {
            for (auto& [path, directory] : children) {
                struct stat st {};
                // Follows links, as the listing did when it set the folder flag, so an unchanged
                // link to a folder still matches.
                if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) != directory)
                    return true;
            }
        }
    }
    return false;
}

std::vector<Path> update_watches(const std::shared_ptr<IndexShared>& index,
                                 const std::shared_ptr<RootIndex>& root,
                                 const std::vector<Path>& list) {
    std::set<Path> wanted;
    // Keeps the caller's order, which the set loses; earlier paths are offered to the watcher
    // first. Duplicates count towards the 128.
    std::vector<Path> wanted_order;
    for (const Path& p : list) {
        if (wanted_order.size() >= kMaxWatches)
            break;
        wanted_order.push_back(normal_path(p));
    }
    for (const Path& p : wanted_order)
        wanted.insert(p);
    std::vector<Path> added;
    std::lock_guard watched_lock(root->watched_mutex);
    if (root->watched == wanted)
        return added;
    std::lock_guard watcher_lock(root->watcher_mutex);
    if (!root->watcher) {
        if (!index->watchers)
            return added;
        // The root owns the watcher, and the watcher owns this callback. A strong reference to the
        // root in it would form a cycle that keeps both alive.
        std::weak_ptr<IndexShared> weak_index = index;
        std::weak_ptr<RootIndex> weak = root;
        root->watcher = index->watchers([weak_index, weak](const FsEvent& event) {
            if (auto i = weak_index.lock())
                record_fs_event(i, weak, event);
        });
        if (!root->watcher)
            return added;
    }
    // Unwanted folders go before new ones are added, so the root does not hold both sets at once.
    for (auto it = root->watched.begin(); it != root->watched.end();) {
        if (!wanted.count(*it)) {
            root->watcher->remove(*it);
            it = root->watched.erase(it);
        } else {
            ++it;
        }
    }
    // A duplicate whose first add succeeded is caught by `watched`; this set catches one whose
    // first add failed, so it is not tried twice in a call.
    std::set<Path> seen;
    for (const Path& p : wanted_order) {
        if (root->watched.count(p) || !seen.insert(p).second)
            continue;
        // A folder the watcher refuses stays out of `watched`, so the sets differ and the next
        // call tries it again.
        if (root->watcher->add(p)) {
            root->watched.insert(p);
            added.push_back(p);
        }
    }
    return added;
}

}  // namespace zephrin::file_search::index
