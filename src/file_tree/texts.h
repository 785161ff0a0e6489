/*
 * Holds the wording as compile-time C strings, inline so that the including files share one
 * definition of each. Some are whole messages; others are fragments to be joined with a name, and
 * their leading or trailing space is part of the join.
 */
#pragma once

// The file tree's own user-facing texts, in one place.

namespace zephrin::file_tree::text {

inline constexpr const char* kDirectoryOutside = "Directory is outside this folder";
inline constexpr const char* kFolderNotInZip = "Folder is not in this ZIP";
inline constexpr const char* kZipOutside = "ZIP is outside this folder";
inline constexpr const char* kEnterPath = "Enter a file or directory path";
inline constexpr const char* kChooseDirectory = "Choose a directory, not a file";
inline constexpr const char* kHomeUnavailable = "Home directory is unavailable";
inline constexpr const char* kTooManyMatches = "Too many matches. Type more of the path.";
// Made to stand before a name, with kCantWatchSuffix after it: around "src" the two read "Can't
// watch src for changes".
inline constexpr const char* kCantWatchPrefix = "Can't watch ";
inline constexpr const char* kCantWatchSuffix = " for changes";
inline constexpr const char* kFolderNotFound = "Folder not found";
inline constexpr const char* kNoAccessToFolder = "No access to this folder";
inline constexpr const char* kCannotOpenFolder = "Cannot open this folder";

// FileTreeState uses kLoading and kEmpty as names of placeholder rows. A file on disk can be
// called "Empty" too, so tell such rows by TreeRow::placeholder, not by comparing the text.
inline constexpr const char* kLoading = "Loading…";
inline constexpr const char* kEmpty = "Empty";

inline constexpr const char* kEnterName = "Enter a name";
// This and kAlreadyExists begin with a space because a name goes in front: "notes.txt" gives
// "notes.txt already exists".
inline constexpr const char* kNotValidName = " is not a valid name";
inline constexpr const char* kAlreadyExists = " already exists";
inline constexpr const char* kFolderOutside = "Folder is outside this folder";
inline constexpr const char* kZipReadOnly = "ZIP contents are read-only";
inline constexpr const char* kCannotRenameRoot = "Cannot rename the open folder";
inline constexpr const char* kCannotMoveRoot = "Cannot move the open folder";
inline constexpr const char* kCannotMoveOutside = "Cannot move an entry outside the open folder";
inline constexpr const char* kChooseFolderInside = "Choose a folder inside the open folder";
inline constexpr const char* kCannotMoveIntoItself = "Cannot move a folder into itself";
inline constexpr const char* kCannotDeleteRoot = "Cannot delete the open folder";

inline constexpr const char* kFilter = "Filter";
inline constexpr const char* kPartialResults = "Showing partial results";
inline constexpr const char* kNoMatches = "No matches";
inline constexpr const char* kDotfiles = "Dotfiles";
inline constexpr const char* kOpenFolder = "Open folder";

inline constexpr const char* kNewFile = "New File";
inline constexpr const char* kNewFolder = "New Folder";
inline constexpr const char* kOpenInFileManager = "Show in Files";
inline constexpr const char* kOpenInBrowser = "Open in Browser";
inline constexpr const char* kCopyFilePath = "Copy File Path";
inline constexpr const char* kCopyPath = "Copy Path";
inline constexpr const char* kRename = "Rename";
inline constexpr const char* kMoveToTrash = "Move to Trash";

}  // namespace zephrin::file_tree::text
