#pragma once

// Text marks as outlines: the label being typed is laid out in the built-in Geist Regular face
// (characters it lacks come from the system's fonts) and its glyphs become path segments in the
// picture's pixels, so the mark is drawn, erased and exported without fonts. The font database is
// built once per process and shared by every layout; any thread.

#include <optional>

#include "base/result.h"
#include "image_preview/annotation.h"

namespace zephrin::image_preview {

inline constexpr size_t kMaxLabelCharacters = 256;
inline constexpr const char* kTextTooLong = "Text is limited to 256 characters";
inline constexpr const char* kTextBadSize = "Invalid text size";
inline constexpr const char* kTextImageGlyphs = "This text contains unsupported image glyphs";
inline constexpr const char* kTextNotDrawable = "Text is empty or too complex to draw";

// None for text that is blank; else the label with the draft's content as typed (the baseline one
// font size below the origin), or why it cannot be drawn.
Result<std::optional<drawing::Label>> text_mark_outlines(const drawing::Draft& draft);

}  // namespace zephrin::image_preview
