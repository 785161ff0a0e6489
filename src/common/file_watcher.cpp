/*
 * Starts the shared watcher on first use, keeps it in an application global, and at quit hands it
 * to the cleanup registry.
 */
#include "common/file_watcher.h"

#include "common/cleanup.h"
#include "gui/app/app.h"
#include "watch/watcher.h"

namespace zephrin::common {
namespace {

struct FileWatcherGlobal {
    std::shared_ptr<watch::Watcher> watcher;
};

}  // namespace

Result<std::shared_ptr<watch::Watcher>> file_watcher(gui::App& app) {
    auto& global = app.default_global<FileWatcherGlobal>();
    if (global.watcher)
        return global.watcher;
    global.watcher = ZTRY(watch::Watcher::start());
    return global.watcher;
}

void release_file_watcher(gui::App& app, CleanupRegistry& registry) {
    if (!app.has_global<FileWatcherGlobal>())
        return;
    // Emptying the global first leaves the cleanup lambda holding the application's reference, so
    // dropping it, and any join that follows, happens off this thread.
    auto watcher = std::exchange(app.default_global<FileWatcherGlobal>().watcher, nullptr);
    if (!watcher)
        return;
    registry.add_process_cleanup(start_cleanup(registry, [watcher]() mutable { watcher.reset(); }));
}

}  // namespace zephrin::common
