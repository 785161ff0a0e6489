/*
 * Supplies string constants from which the archive code takes its error text, its launch failure
 * message and the store's file name.
 */
#pragma once

// The texts of the terminal archive, in one place.

#include <string_view>

namespace zephrin::terminal_archive::texts {

// Ends in a space because install_at_launch prints the error straight after it.
inline constexpr std::string_view kUnavailableAtLaunch = "Terminal archives unavailable: ";
inline constexpr std::string_view kUnavailable = "Terminal archives are unavailable";
inline constexpr std::string_view kInvalid = "Invalid terminal archive";
inline constexpr std::string_view kCannotArchive = "Cannot archive terminal: ";
inline constexpr std::string_view kCannotArchiveDirectory = "Cannot archive terminal directory: ";
inline constexpr std::string_view kFileName = "terminals.sqlite3";

}  // namespace zephrin::terminal_archive::texts
