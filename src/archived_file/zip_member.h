#pragma once

// Reading one member of a ZIP file for a read-only preview, off the main thread, with strict
// limits: encrypted members, links and members over 32 MiB are refused before any data is read,
// and the read stops one byte past the limit, so a lying header cannot make it run on. The ZIP's
// identity is checked before and after, so a ZIP replaced meanwhile is never shown half old.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "app_state/pane_item_state.h"
#include "base/result.h"
#include "components/input/rope.h"

namespace zephrin::archived_file {

inline constexpr size_t kMemberLimit = size_t{32} << 20;

struct TextPreview {
    components::Rope text;
};
// A picture's bytes (raster or SVG), for the image viewer to decode.
struct ImagePreview {
    std::string bytes;
    bool svg{false};
};
using MemberPreview = std::variant<TextPreview, ImagePreview>;

Result<MemberPreview> read_archived_member(const app_state::Member& member);

// The same over a ZIP held in memory (fuzzing): the identity checks are left out.
Result<MemberPreview> read_member_from_bytes(std::string_view zip, const std::string& member);

// The Unix mode of an entry from its external attributes and the system it was made on (0 when
// there is none).
uint32_t unix_mode(uint8_t system, uint32_t attributes);

// A stored name as UTF-8: names that are not valid UTF-8 are CP437, the ZIP format's old default.
std::string entry_name_utf8(std::string_view raw);

}  // namespace zephrin::archived_file
