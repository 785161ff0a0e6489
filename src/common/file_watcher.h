#pragma once

// The application's one file-system watcher (lib/watch), held as an application global and
// started on first use, so documents, file trees and the search index share one inotify instance
// and one thread. Its thread is joined on a cleanup thread at quit, never on the main thread.

#include <memory>

#include "base/result.h"

namespace gui {
class App;
}

namespace zephrin::watch {
class Watcher;
}

namespace zephrin::common {

struct CleanupRegistry;

// The shared watcher; the error when inotify cannot start (the next call tries again).
Result<std::shared_ptr<watch::Watcher>> file_watcher(gui::App& app);

// Quit: takes the watcher out of the application and releases it on a "zephrin-cleanup" thread
// counted among the process and watcher cleanups. Nothing when it never started.
void release_file_watcher(gui::App& app, CleanupRegistry& registry);

}  // namespace zephrin::common
