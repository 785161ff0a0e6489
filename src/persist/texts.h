#pragma once

// The user-facing and reported texts of the persistence layer, in one place.

#include <string_view>

namespace zephrin::persist::texts {

inline constexpr std::string_view kDatabaseHasNoFolder = "Database has no folder";
inline constexpr std::string_view kDatabaseHasNoFileName = "Database has no file name";
inline constexpr std::string_view kDatabaseMustBeRegularFile = "Database must be a regular file";

}  // namespace zephrin::persist::texts
