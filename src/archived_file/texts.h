#pragma once

// Every text the ZIP member view shows, in one place.

namespace zephrin::archived_file::text {

// What an archive member's pane waiting for its view names its kind by.
inline constexpr const char* kArchivedKind = "Archive";

inline constexpr const char* kCannotPreviewType = "This file type cannot be previewed inside a ZIP";
inline constexpr const char* kInvalidMember = "Invalid ZIP member";
inline constexpr const char* kZipChanged = "ZIP changed; reopen it to preview its current contents";
inline constexpr const char* kNotInZip = "File is not in this ZIP";
inline constexpr const char* kCannotReadZip = "Cannot read ZIP";
inline constexpr const char* kEncrypted = "Password-protected files cannot be previewed";
inline constexpr const char* kLink = "Links inside ZIP files cannot be previewed";
inline constexpr const char* kTooLarge = "ZIP file preview exceeds the 32 MB limit";
inline constexpr const char* kCannotOpen = "Cannot open file in ZIP";
inline constexpr const char* kCannotRead = "Cannot read file in ZIP";
inline constexpr const char* kChangedWhileReading = "ZIP changed while reading; reopen it";
inline constexpr const char* kBinary = "Binary file preview unavailable";
inline constexpr const char* kInvalidUtf8 = "stream did not contain valid UTF-8";

}  // namespace zephrin::archived_file::text
