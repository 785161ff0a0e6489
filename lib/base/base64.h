#pragma once

// Standard Base64 (RFC 4648, "+" and "/", "=" padding) read back into bytes, for the data an
// outside peer sends inline.

#include <optional>
#include <string>
#include <string_view>

namespace zephrin {

// The bytes of `text`; none when it is not whole standard Base64 (a stray character, a length
// that is not a multiple of four, padding anywhere but at the end). Line breaks are not skipped.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace zephrin
