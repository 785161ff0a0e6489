#pragma once

// The application's one file index, made by the first path search and kept as an application
// global, its root indexes watching their folders through the application's one file watcher.

#include "file_search/index.h"

namespace gui {
class App;
}

namespace zephrin::file_search::index {

SearchIndex app_search_index(gui::App& app);

// A watcher factory over the shared file watcher: each root index gets its own set of folder
// subscriptions; a watcher that cannot start leaves the index without watches (it still follows
// the disk through staleness).
WatcherFactory app_watchers(gui::App& app);

}  // namespace zephrin::file_search::index
