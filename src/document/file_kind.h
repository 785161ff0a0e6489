#pragma once

// What a file is, told from its name alone: the kind decides how a document opens it (text in the
// editor, with a preview for markdown and SVG; pictures and videos in their viewers; a refusal),
// and the highlight language is what the code editor colours its text as.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace zephrin::document {

enum class FileKind : uint8_t { Text, Markdown, Svg, Image, Video, Unsupported };

// By the lower-cased extension of the last component: md, mkd, mdown, markdown are Markdown; svg
// Svg; png, jpg, jpeg, gif, webp Image; mp4, m4v, mov, webm, mkv, ogv Video; bmp, ico, tif, tiff,
// pdf, avif, heic, heif Unsupported; everything else (no extension, a leading dot only, "." or
// "..") Text.
FileKind file_kind_for_path(const std::filesystem::path& path);

// One of "rust", "python", "javascript", "typescript", "tsx", "go", "bash", "html", "css",
// "json", "dockerfile" or "text" (no highlighting).
std::string_view language_for_path(const std::filesystem::path& path);
// For an extension already lower-cased.
std::string_view language_for_extension(std::string_view extension);

}  // namespace zephrin::document
