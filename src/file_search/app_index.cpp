#include "file_search/app_index.h"

#include <map>

#include "base/log.h"
#include "common/file_watcher.h"
#include "gui/app/app.h"
#include "watch/watcher.h"

namespace zephrin::file_search::index {

namespace {

// The folders of one root index, each one subscription of the shared watcher. Events arrive on
// the watcher's thread and go straight to the index's change recording.
class SharedFolderWatcher final : public FolderWatcher {
public:
    SharedFolderWatcher(std::weak_ptr<watch::Watcher> watcher,
                        std::function<void(const FsEvent&)> callback)
        : watcher_(std::move(watcher)), callback_(std::move(callback)) {}

    bool add(const Path& folder) override {
        auto watcher = watcher_.lock();
        if (!watcher)
            return false;  // quitting: the watcher is on its way out
        auto subscription = watcher->subscribe(
            folder, [callback = callback_](const watch::Event& e) { callback(translate(e)); });
        if (!subscription) {
            log::debug("file_search", "cannot watch {}: {}", folder.string(),
                       subscription.error().to_string());
            return false;
        }
        subscriptions_.insert_or_assign(folder, std::move(*subscription));
        return true;
    }
    void remove(const Path& folder) override { subscriptions_.erase(folder); }

private:
    static FsEvent translate(const watch::Event& e) {
        FsEvent out;
        switch (e.kind) {
            case watch::EventKind::Modified:
                out.kind = FsEvent::Kind::DataModified;
                break;
            case watch::EventKind::Rescan:
            case watch::EventKind::Error:
                // Lost events, or the watched folder itself went: the detail is gone.
                out.lost_events = true;
                break;
            case watch::EventKind::Created:
            case watch::EventKind::Deleted:
            case watch::EventKind::Moved:
                break;
        }
        out.paths.push_back(e.path);
        if (e.to)
            out.paths.push_back(*e.to);
        return out;
    }

    // Weak: the application releases its watcher on a cleanup thread at quit, and the index
    // must not keep it alive past that.
    std::weak_ptr<watch::Watcher> watcher_;
    std::function<void(const FsEvent&)> callback_;
    std::map<Path, watch::Subscription> subscriptions_;
};

}  // namespace

WatcherFactory app_watchers(gui::App& app) {
    auto shared = common::file_watcher(app);
    if (!shared) {
        log::warn("file_search", "file search runs without watching folders: {}",
                  shared.error().to_string());
        return {};
    }
    std::weak_ptr<watch::Watcher> watcher = *shared;
    return
        [watcher](std::function<void(const FsEvent&)> callback) -> std::unique_ptr<FolderWatcher> {
            return std::make_unique<SharedFolderWatcher>(watcher, std::move(callback));
        };
}

SearchIndex app_search_index(gui::App& app) {
    if (!app.has_global<SearchIndex>())
        app.set_global(SearchIndex::create(app.dispatcher(), app_watchers(app)));
    return app.global<SearchIndex>();
}

}  // namespace zephrin::file_search::index
