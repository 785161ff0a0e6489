#pragma once

// Where a link of the preview leads when it is followed: a heading of the document (an anchor),
// a file to open in the workspace, or a web or mail address for the system's opener. A document
// is not trusted: only http, https and mailto addresses leave the application; any other scheme
// (a custom handler, javascript:, smb:, …) is ignored, so a link cannot make the desktop start a
// program the user did not mean to run.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markdown_preview/rows.h"

namespace zephrin::markdown_preview {

enum class LinkKind : uint8_t { None, Anchor, File, External };

struct LinkTarget {
    LinkKind kind{LinkKind::None};
    size_t offset{0};            // Anchor: the heading row's start
    std::filesystem::path path;  // File
    std::string url;             // External
};

// A heading's slug from its source line: "#"s and white space trimmed, lower-cased, spaces as
// "-", letters, digits, "-" and "_" kept, everything else dropped.
std::string heading_slug(std::string_view line);

// `folder`: the document's folder, for relative targets (none: they lead nowhere).
LinkTarget resolve_link(std::string_view url, const std::vector<MarkdownRow>& rows,
                        std::string_view text, const std::optional<std::filesystem::path>& folder);

}  // namespace zephrin::markdown_preview
