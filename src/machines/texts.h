/*
 * Holds the messages and the file name as string_view constants over string literals, so they live
 * for the whole program and can be kept or compared without copying. They are inline, so source
 * files that include the header share one object for each.
 */
#pragma once

// The user-facing texts of the saved machines and the askpass helper, in one place.

#include <string_view>

namespace zephrin::machines::texts {

inline constexpr std::string_view kTooLarge = "Machine registry exceeds size limit";
inline constexpr std::string_view kTooMany = "Too many saved machines";
// The limit of 120 appears here only as text, so it has to follow the check that enforces it.
inline constexpr std::string_view kBadName = "Enter a machine name (up to 120 characters)";
inline constexpr std::string_view kBadDestination =
    "Enter an SSH alias or user@hostname; configure ports and jump hosts in ~/.ssh/config";
inline constexpr std::string_view kDuplicate = "Duplicate saved machine";
inline constexpr std::string_view kThisComputer = "This computer";
inline constexpr std::string_view kUnavailable = "Unavailable machine";
inline constexpr std::string_view kFileName = "machines.json";

inline constexpr std::string_view kNoSocket = "No SSH prompt connection";
inline constexpr std::string_view kPromptTooLong = "SSH prompt too long";
inline constexpr std::string_view kResponseTooLong = "SSH response too long";
inline constexpr std::string_view kCancelled = "SSH prompt cancelled";
inline constexpr std::string_view kInvalidResponse = "Invalid SSH response";

}  // namespace zephrin::machines::texts
