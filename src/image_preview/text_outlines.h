#pragma once

// Text marks as outlines: the label being typed is laid out in the built-in Geist Regular face
// (characters it lacks come from the system's fonts) and its glyphs become path segments in the
// picture's pixels, so the mark is drawn, erased and exported without fonts. The font database is
// built once per process and shared by every layout; any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Whether a shaped glyph is a picture rather than an outline (a colour-layer or bitmap glyph of
// an emoji face): `face` is the text system's font id of the face that drew it, `byte_index` the
// offset in the content of the first character it shows. The real lookup asks the face's colour
// tables; a test gives its own, since which faces a system has is not up to it.
using ImageGlyphLookup = std::function<bool(uint32_t face, uint32_t glyph, size_t byte_index)>;
// The same layout with `image_glyph` deciding which glyphs are refused with
// "This text contains unsupported image glyphs".
Result<std::optional<drawing::Label>> text_mark_outlines(const drawing::Draft& draft,
                                                         const ImageGlyphLookup& image_glyph);

}  // namespace zephrin::image_preview
