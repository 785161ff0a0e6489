/*
 * Plain constants for the wording the browser shows, without any logic. Being inline, each is one
 * object shared by all the sources that include it.
 */
#pragma once

// The browser's own user-facing texts, in one place.

namespace zephrin::web_browser::texts {

// What a browser pane waiting for its view names its kind by.
inline constexpr const char* kBrowserKind = "Browser";

// Address rules.
inline constexpr const char* kEnterSearchOrUrl =
    "Enter a search or an HTTP, HTTPS, or local file URL";
inline constexpr const char* kNoHome = "Home directory is unavailable";
inline constexpr const char* kAbsolutePath = "Enter an absolute local path";
inline constexpr const char* kEnterUrl = "Enter an HTTP, HTTPS, or local file URL";
inline constexpr const char* kEnterFileUrl =
    "Enter a local file URL such as file:///Users/name/site/index.html";
inline constexpr const char* kOnlyWeb = "Only HTTP, HTTPS, and local file URLs can be opened";
inline constexpr const char* kInvalidFileUrl = "Invalid local file URL";
inline constexpr const char* kNotADevice = "Choose a file or directory, not a device";
// The listing returns this when an entry, file or folder, has no file URL.
inline constexpr const char* kInvalidFilePath = "Invalid local file path";
// Folder listings.
inline constexpr const char* kTooManyEntries = "Directory has too many entries to display";
// The listing returns this when the parent folder's address cannot be formed.
inline constexpr const char* kInvalidDirectoryPath = "Invalid local directory path";
// The space at the end is needed: the folder's path is appended directly.
inline constexpr const char* kIndexOf = "Index of ";
// Pages.
inline constexpr const char* kNativeUnavailable = "Native browser unavailable";
inline constexpr const char* kStopped = "The page stopped responding. Reload to try again.";
inline constexpr const char* kPlaceholder = "Search or enter address";
inline constexpr const char* kFindPlaceholder = "Find in page";
inline constexpr const char* kTryAgain = "Try again";
// Same text as kBrowserKind but a separate constant, so changing one leaves the other as it was.
inline constexpr const char* kBrowser = "Browser";
inline constexpr const char* kNewTab = "New Tab";
inline constexpr const char* kUserAgent = "User agent";

}  // namespace zephrin::web_browser::texts
