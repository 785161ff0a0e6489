#pragma once

// Every text a document shows or reports, in one place.

namespace zephrin::document::text {

inline constexpr const char* kUntitled = "Untitled";
inline constexpr const char* kUnsupportedFormat = "Unsupported file format";
inline constexpr const char* kNotRegularFile = "Not a regular file";
inline constexpr const char* kEnterFilename = "Enter a filename";
inline constexpr const char* kChooseDirectory = "Choose a directory";
inline constexpr const char* kFileExists =
    "A file with that name already exists. Choose another name.";
// "<name> changed on disk since it was opened. Save again to replace it."
inline constexpr const char* kChangedOnDisk =
    " changed on disk since it was opened. Save again to replace it.";
inline constexpr const char* kLoading = "Loading…";

}  // namespace zephrin::document::text
