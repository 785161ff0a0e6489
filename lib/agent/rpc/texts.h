/*
 * Holds the wording as compile-time views over string literals, which live as long as the program,
 * so a view can be kept without copying. Most entries are complete messages, while some are
 * fragments that the caller joins with a name or a reason.
 */
#pragma once

// The user-facing texts of the agent protocol client, kept together.

#include <string_view>

namespace zephrin::agent::texts {

inline constexpr std::string_view kSignIn = "Sign in";
inline constexpr std::string_view kSetUpOrvik = "Set up orvik";
inline constexpr std::string_view kSignInToOrvik = "Sign in to orvik to continue";
inline constexpr std::string_view kSetUpOrvikToContinue = "Set up orvik to continue";
inline constexpr std::string_view kInstallNode = "Install Node.js";
inline constexpr std::string_view kNodeDownloadUrl = "https://nodejs.org/en/download";
inline constexpr std::string_view kOrvikSetupUrl = "https://orvik.dev/docs/setup";

inline constexpr std::string_view kConnectionLost = "Connection lost";
// After the harness's name: its adapter no longer knows the chat's saved session.
inline constexpr std::string_view kSessionUnknownGoesOn =
    " no longer knows this chat’s earlier session, so the chat goes on in a new session. The "
    "agent does not see the messages above.";
inline constexpr std::string_view kConversationClosed = "Conversation closed";
inline constexpr std::string_view kOpenInAnotherTab = "This conversation is open in another tab";
// Adjacent literals join with nothing between them, so the space before the closing quote keeps
// the words apart. The curly apostrophe takes three bytes in UTF-8, which makes size() larger than
// the number of visible characters.
inline constexpr std::string_view kUnconfirmedClose =
    "The previous session did not confirm closure. Close this harness’s other chats and reconnect "
    "after its adapter exits.";
inline constexpr std::string_view kGenerationExhausted = "Conversation generation exhausted";
inline constexpr std::string_view kNoSessionId = "The harness returned no session id";
inline constexpr std::string_view kHarnessUnavailable = "Harness is unavailable or busy";
// The trailing space is part of the text, so whatever is appended follows the colon directly.
inline constexpr std::string_view kCannotStartChat = "Cannot start chat: ";
inline constexpr std::string_view kWriterUnavailable = "Conversation writer is unavailable";
inline constexpr std::string_view kUnverifiedSubmission =
    "The previous submission could not be verified; reconnect before retrying";
inline constexpr std::string_view kDeliveryUnconfirmed =
    "Connection lost; delivery is unconfirmed. Check native history before retrying.";

}  // namespace zephrin::agent::texts
