#pragma once

// Every text a document shows or reports, in one place.

namespace zephrin::document::text {

// What a document pane waiting for its view names its kind by.
inline constexpr const char* kDocumentKind = "Document";
inline constexpr const char* kUntitled = "Untitled";
inline constexpr const char* kUnsupportedFormat = "Unsupported file format";
inline constexpr const char* kNotRegularFile = "Not a regular file";
inline constexpr const char* kEnterFilename = "Enter a filename";
inline constexpr const char* kChooseDirectory = "Choose a directory";
inline constexpr const char* kFileExists =
    "A file with that name already exists. Choose another name.";
inline constexpr const char* kLoading = "Loading…";

// Reading.
inline constexpr const char* kTextTooLarge = "File exceeds the 1 GiB text limit";
inline constexpr const char* kTextGrew = "File grew beyond the 1 GiB text limit";
inline constexpr const char* kBinary = "Unsupported binary file";
inline constexpr const char* kNoValidUtf8 = "stream did not contain valid UTF-8";
inline constexpr const char* kInvalidUtf8 = "stream contained invalid UTF-8";
inline constexpr const char* kImageTooLarge = "File exceeds the 32 MB limit";
inline constexpr const char* kImageGrew = "File grew beyond the size limit while reading";
inline constexpr const char* kChangedWhileReading = "File changed while reading; retrying";

// Saving.
inline constexpr const char* kNoParent = "File has no parent directory";
inline constexpr const char* kNoFilename = "File has no filename";
inline constexpr const char* kFileChanged = "File changed outside Zephrin";
// On standard error: the next launch will not know this save for the user's own.
inline constexpr const char* kCannotNoteSave = "Cannot note a save: ";

// Watching.
inline constexpr const char* kRefreshing = "Refreshing document: ";
inline constexpr const char* kUpdatesUnavailable = "File updates unavailable; retrying";
inline constexpr const char* kDeletedOrMoved = "File was deleted or moved; save to write it again";

// The outside-change notice and the comparison.
inline constexpr const char* kCompare = "Compare";
inline constexpr const char* kSavedFile = "Saved file";
inline constexpr const char* kYourEdits = "Your edits";
inline constexpr const char* kUseThisVersion = "Use this version";

// Videos open only on the main thread, as regular files.
inline constexpr const char* kVideoMainThread = "Video must open on the main thread";
inline constexpr const char* kNotRegularVideo = "Not a regular video file";

}  // namespace zephrin::document::text
