#pragma once

// The reported texts of the session layer, in one place.

#include <string_view>

namespace zephrin::app_state::texts {

inline constexpr std::string_view kInvalidUtf8Path = "path contains invalid UTF-8 characters";
inline constexpr std::string_view kTimeBeforeEpoch = "SystemTime must be later than UNIX_EPOCH";

inline constexpr std::string_view kInvalidWorkspaces = "Invalid workspaces";
inline constexpr std::string_view kInvalidWorkspaceMetadata = "Invalid workspace metadata";
inline constexpr std::string_view kUnknownWorkspace = "Tab references an unknown workspace";
inline constexpr std::string_view kInvalidWorkspaceSelectedTab = "Invalid workspace selected tab";
inline constexpr std::string_view kInvalidSelectedTab = "Invalid selected tab";
inline constexpr std::string_view kInvalidWindowSize = "Invalid window size";
inline constexpr std::string_view kInvalidPaneLayout = "Invalid pane layout";
inline constexpr std::string_view kInvalidClosedChat = "Invalid closed chat";
inline constexpr std::string_view kTooManyChatHomes = "Too many chat homes";
// Told when one saved tab's panes are refused and the rest of the session is restored.
inline constexpr std::string_view kLeftOutTab = "Left out saved tab ";
inline constexpr std::string_view kCannotRestoreIdleClock = "Cannot restore idle clock: ";
inline constexpr std::string_view kLeftOutClosedChat = "Left out saved closed chat ";
inline constexpr std::string_view kLeftOutWorkspace = "Left out saved workspace ";
inline constexpr std::string_view kLeftOutSent = "Left out saved sent marker ";
inline constexpr std::string_view kLeftOutChatHome = "Left out saved chat home ";
// A single saved value that could not be used and took its default: "Reset saved window: …".
inline constexpr std::string_view kResetSaved = "Reset saved ";

inline constexpr std::string_view kSessionTooLarge = "Session state exceeds 32 MiB";
// A draft whose saved side was its file, which has changed since: "Left out unsaved changes of …".
inline constexpr std::string_view kLeftOutDraft = "Left out unsaved changes of ";
inline constexpr std::string_view kRecoveryTooLarge = "Recovery text exceeds 1 GiB";
inline constexpr std::string_view kCannotSaveSession = "Cannot save session";
inline constexpr std::string_view kCannotRestoreSession = "Cannot restore session: ";
// Follows the cause when the unreadable store was set aside and a fresh one started.
inline constexpr std::string_view kSessionKeptAs = ". The saved session was kept as ";
inline constexpr std::string_view kRejectedSuffix = ".rejected-";
inline constexpr std::string_view kCleaningChatRecovery = "Cleaning chat recovery: ";
inline constexpr std::string_view kSavingChatInput = "Saving chat input: ";
inline constexpr std::string_view kWriterThread = "session-writer";
inline constexpr std::string_view kStoreFileName = "workspaces.sqlite3";

}  // namespace zephrin::app_state::texts
