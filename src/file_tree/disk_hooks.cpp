/*
 * Provides two factories for folder sources: one makes a folder watcher on top of the
 * application's shared watcher, the other a test that tells which names in a folder are ignored. A
 * shared watcher's event comes in through the subscription's callback, is put into the tree's own
 * event form and goes out through the callback given at construction. Each watched folder has one
 * subscription in a map behind a mutex, and destroying the subscription ends that watch.
 */
#include "file_tree/disk_hooks.h"

#include <map>
#include <mutex>
#include <utility>

#include "base/log.h"
#include "file_tree/folder_source.h"
#include "ignore_rules/scope.h"
#include "watch/watcher.h"

namespace zephrin::file_tree {
namespace {

// Kinds without a case keep the kind a new WatchEvent has. An event with a second path reports
// both: a move from /r/a/x to /r/b/x gives those two paths, so both places can be refreshed.
WatchEvent tree_event(const watch::Event& e) {
    WatchEvent out;
    switch (e.kind) {
        case watch::EventKind::Modified:
            out.kind = WatchEvent::Kind::ContentModified;
            break;
        case watch::EventKind::Rescan:
            out.needs_rescan = true;
            break;
        default:
            break;
    }
    out.paths.push_back(e.path);
    if (e.to)
        out.paths.push_back(*e.to);
    return out;
}

// One watch per shown folder, each a subscription of the shared watcher.
class SharedWatcher final : public FolderWatcher {
public:
    SharedWatcher(std::shared_ptr<watch::Watcher> watcher,
                  std::function<void(const Result<WatchEvent>&)> on_event)
        : watcher_(std::move(watcher)), on_event_(std::move(on_event)) {}

    Result<void> watch(const Path& folder) override {
        // The callback holds a bare `this`, so a subscription must not outlive this object; the
        // map owns them and the destructor empties it.
        auto sub = watcher_->subscribe(folder, [this](const watch::Event& e) {
            // A watch that ended (its folder deleted or moved) is a change its parent shows:
            // everything is listed again, which also drops the folder from the watched set.
            if (e.kind == watch::EventKind::Error) {
                on_event_(Result<WatchEvent>(Error(e.message)));
                return;
            }
            on_event_(tree_event(e));
        });
        if (!sub)
            return sub.error();
        std::lock_guard lock(mutex_);
        subscriptions_[folder] = std::move(sub).value();
        return {};
    }
    void unwatch(const Path& folder) override {
        // Declared outside the locked block so that the subscription is destroyed after the mutex
        // is released.
        watch::Subscription gone;
        {
            std::lock_guard lock(mutex_);
            auto it = subscriptions_.find(folder);
            if (it == subscriptions_.end())
                return;
            gone = std::move(it->second);
            subscriptions_.erase(it);
        }
    }
    ~SharedWatcher() override {
        std::map<Path, watch::Subscription> gone;
        {
            std::lock_guard lock(mutex_);
            gone.swap(subscriptions_);
        }
    }

private:
    std::shared_ptr<watch::Watcher> watcher_;
    std::function<void(const Result<WatchEvent>&)> on_event_;
    std::mutex mutex_;
    std::map<Path, watch::Subscription> subscriptions_;
};

}  // namespace

void use_watcher(std::shared_ptr<watch::Watcher> watcher) {
    // The factory shares ownership of the watcher, and a null one becomes an error when a source
    // asks.
    set_watcher_factory([watcher](std::function<void(const Result<WatchEvent>&)> on_event)
                            -> Result<std::unique_ptr<FolderWatcher>> {
        if (!watcher)
            return Error("no watcher");
        return std::unique_ptr<FolderWatcher>(
            std::make_unique<SharedWatcher>(watcher, std::move(on_event)));
    });
}

void use_ignore_rules() {
    set_ignore_matcher_factory([](const Path& folder, const Path&) -> IgnoreMatcher {
        std::shared_ptr<const ignore_rules::Scope> scope = ignore_rules::Scope::open(folder);
        if (!scope)
            return nullptr;
        // An unreadable ignore file never fails the listing; it is only worth a line in the log.
        for (const std::string& problem : scope->problems())
            log::debug("zephrin::file_tree", "error while loading ignore files: {}", problem);
        // The test shares ownership of the scope, so the rules live as long as it does. The kind
        // matters: a rule such as `build/` excludes a folder of that name but not a file.
        return [scope](const std::string& name, bool is_dir) {
            return scope->ignores(
                name, is_dir ? ignore_rules::EntryKind::Folder : ignore_rules::EntryKind::File);
        };
    });
}

}  // namespace zephrin::file_tree
