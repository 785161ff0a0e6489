#pragma once

// Connects the tree's two seams to the application's services: the shared inotify watcher
// delivers the change events, and the one gitignore matcher decides what a listing marks ignored.

#include <memory>

namespace zephrin::watch {
class Watcher;
}

namespace zephrin::file_tree {

// New sources watch through `watcher` (shared with the rest of the application).
void use_watcher(std::shared_ptr<watch::Watcher> watcher);
// Filtered listings mark what the folder's ignore rules (and those of the folders above it up to
// the repository's top, info/exclude and the global excludes) exclude.
void use_ignore_rules();

}  // namespace zephrin::file_tree
