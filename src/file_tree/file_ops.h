#pragma once

// The tree's changes on disk: checking a typed name, renaming and moving without ever replacing
// an entry that is there (an agent may have made one a moment ago), creating entries exclusively,
// and moving to the Trash. Each returns the new path or the user's text; nothing is changed on
// disk when one fails. Short synchronous calls, made on the main thread.

#include <optional>
#include <string>

#include "base/result.h"
#include "file_tree/folder_entry.h"

namespace zephrin::file_tree {

// `name` (trimmed) as a new entry of `parent` under `root`: the path, or "Enter a name",
// "<name> is not a valid name", "Folder is outside this folder", "<name> already exists" (unless
// the entry there is `renaming` itself, as when only the letter case changes).
// `s` without the Unicode white space at either end, as typed names are read.
std::string trim_spaces(const std::string& s);

Result<Path> validate_new_name(const Path& root, const Path& parent, const std::string& name,
                               const std::optional<Path>& renaming = std::nullopt);

// Moves `from` to `to` unless something is at `to`; onto `from`'s own entry (the same inode, a
// change of letter case) a plain rename is made. The error carries the system error code.
Result<void> rename_no_replace(const Path& from, const Path& to);

enum class EntryKind : uint8_t { File, Folder };
// A new empty file (created exclusively) or folder.
Result<void> create_entry(const Path& path, EntryKind kind);

// A drag of `dragged` dropped on folder `target` of the tree rooted at `root`: where it went, or
// the user's text ("ZIP contents are read-only", "Cannot move the open folder", ...).
Result<Path> move_entry(const Path& root, const Path& dragged, const Path& target);

// Moves `path` to the user's Trash; the error is the Trash's own description.
Result<void> trash_path(const Path& path);

// The system error code an operation failed with, if it was one.
std::optional<int> system_error_code(const Error& error);

}  // namespace zephrin::file_tree

namespace zephrin::file_tree {
// Shows `path` selected in the desktop's file manager, else opens the folder holding it, else says
// that nothing can (common/show_in_files.h). Returns at once; the call runs on a thread of its own.
void show_in_file_manager(const Path& path);
}  // namespace zephrin::file_tree
