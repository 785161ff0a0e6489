// The panel follows the disk through the application's file watcher: a change in the work tree,
// or a commit, stage or branch switch made by another program, refreshes the panel within moments
// instead of at its next two-second look. Watches are not recursive: the panel watches the work
// tree's top folder, every folder holding a listed change (at most kMostFolders) and the git
// folder; a change deeper in an unlisted folder still shows at the next timed refresh.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>

#include "common/file_watcher.h"
#include "git/path_compare.h"
#include "git_panel/git_panel.h"

namespace zephrin::git_panel {

struct DiskWatch {
    // Whether a refresh request is already on its way to the main thread: a burst of writes
    // posts one.
    std::atomic<bool> posted{false};
    // The panel's own git commands rewrite the index and its lock files; until this millisecond
    // of the application's clock the git folder's events are taken as those and ignored.
    std::atomic<int64_t> quiet_until{0};
};

namespace {

constexpr size_t kMostFolders = 64;

int64_t app_clock_ms(gui::TimePoint t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

bool under_git_folder(const std::filesystem::path& path) {
    for (const auto& part : path)
        if (part == ".git")
            return true;
    return false;
}

}  // namespace

void GitPanel::quiet_git_folder(int64_t until_ms) {
    if (disk_)
        disk_->quiet_until.store(until_ms);
}

void GitPanel::follow_disk(gui::Context<GitPanel>& cx) {
    if (state_ != PanelState::Ready || !repository_ || !status_) {
        watches_.clear();
        watched_.clear();
        return;
    }
    std::vector<std::string> folders{repository_->root.string()};
    for (const auto& file : status_->files) {
        if (folders.size() > kMostFolders)
            break;
        auto parent = (repository_->root / Path(file.path)).parent_path().string();
        if (std::find(folders.begin(), folders.end(), parent) == folders.end())
            folders.push_back(std::move(parent));
    }
    const std::string git_dir = repository_->git_dir.string();
    folders.push_back(git_dir);
    if (folders == watched_ &&
        std::all_of(watches_.begin(), watches_.end(), [](const auto& w) { return w.active(); }))
        return;
    auto watcher = common::file_watcher(cx.app());
    if (!watcher)
        return;  // the timed refresh still runs
    if (!disk_)
        disk_ = std::make_shared<DiskWatch>();
    watches_.clear();
    watched_ = folders;
    gui::App* app = &cx.app();
    auto weak = cx.weak_entity();
    std::weak_ptr<git::RepositoryShared> shared = repository_->shared;
    for (const auto& folder : folders) {
        const bool git_folder = folder == git_dir;
        auto callback = [app, weak, shared, disk = disk_, git_folder](const watch::Event& e) {
            if (git_folder) {
                // Lock files come and go around every git command, ours included; a lock
                // renamed into place ("index.lock" to "index") is the command's result.
                const bool lock =
                    e.path.extension() == ".lock" && (!e.to || e.to->extension() == ".lock");
                if (lock || app_clock_ms(app->now()) < disk->quiet_until.load())
                    return;
            } else if (e.kind != watch::EventKind::Error && under_git_folder(e.path)) {
                return;
            }
            // The next status read may not reuse the cached snapshot.
            if (auto s = shared.lock())
                s->status_generation.fetch_add(1);
            if (disk->posted.exchange(true))
                return;
            app->dispatcher().post([app, weak, disk] {
                disk->posted.store(false);
                (void)weak.update(*app, [](GitPanel& p, gui::Context<GitPanel>& c) {
                    p.request_refresh(true, c);
                });
            });
        };
        if (auto sub = (*watcher)->subscribe(folder, std::move(callback)))
            watches_.push_back(std::move(*sub));
    }
}

}  // namespace zephrin::git_panel
