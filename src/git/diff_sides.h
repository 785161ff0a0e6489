#pragma once

// `load_diff_sides`: the two versions of one file a diff pane compares (HEAD, the index or the
// "ours" stage against the index or the working tree), each read through git, the working-tree
// side passed through git's own clean conversion in a throwaway index, classified (text,
// binary, link, submodule, image) and cached per repository so an unchanged file is cheap to
// load again. Blocking: background threads only.

#include <memory>
#include <string>
#include <string_view>

#include "git/repository.h"

namespace zephrin::git {

inline constexpr std::string_view kInvalidDiffLocation = "Invalid diff location";
inline constexpr std::string_view kTooLarge = "File exceeds the 32 MB comparison limit";
inline constexpr std::string_view kCannotCompareType = "Cannot compare this file type";
inline constexpr size_t kSideLimit = 32u << 20;

struct DiffLocation {
    Path root;
    Path path;
    bool staged{false};
};

Result<std::shared_ptr<const LoadedDiff>> load_diff_sides(const Repository& repo,
                                                          const DiffLocation& request);

DiffSide side_from_bytes(std::string bytes, std::string mode);

}  // namespace zephrin::git
