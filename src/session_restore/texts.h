/*
 * Gives the prefixes of the restore's two standard-error lines and the title for closed chats that
 * have none.
 */
#pragma once

// The restore's reported texts.

#include <string_view>

namespace zephrin::session_restore::texts {

inline constexpr std::string_view kCombiningDuplicateChats = "Combining duplicate chats: ";
inline constexpr std::string_view kClearingInactiveChat = "Clearing inactive chat: ";
inline constexpr std::string_view kNewChat = "New Chat";

}  // namespace zephrin::session_restore::texts
