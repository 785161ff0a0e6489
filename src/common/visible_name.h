#pragma once

// Names from outside (file names, titles) drawn so that what the user reads is what the name
// holds: a control character or a bidirectional control would otherwise reorder or break the
// text around it ("exe.txt" shown for a name that ends in "txt.exe" behind a right-to-left
// override, a name that goes on after a line break shown as its first line).

#include <string>
#include <string_view>

namespace zephrin::common {

// `text` (UTF-8) with every control character (C0, DEL, C1), line and paragraph separator and
// bidirectional control written as an escape: "\n", "\r" and "\t" for those three, "\u{202E}"
// for the others. Everything else, bad UTF-8 included, is left as it is.
std::string visible_name(std::string_view text);

// Whether `c` is a bidirectional control: the Arabic letter mark, the implicit marks, the
// embeddings and overrides, or the isolates.
bool is_bidi_control(char32_t c);
// Whether `text` (UTF-8) holds a bidirectional control.
bool has_bidi_control(std::string_view text);
// `text` with only its bidirectional controls written as escapes ("\u{202E}"), for text whose
// line breaks and tabs are its own (an agent's message): one would reorder the rest of its
// paragraph on screen, so that what is read differs from what is copied or run.
std::string bidi_controls_visible(std::string_view text);

}  // namespace zephrin::common
