#include <cstdlib>
#include <string>

#include "archived_file/zip_member.h"
#include "fuzz_entries.h"
#include "scratch.h"

namespace zephrin::fuzz {

// Any bytes as a ZIP: a few member names looked up in it, as the member view reads them; a text
// preview must stay within the limit and hold no control bytes.
void run_zip_member(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes = as_text(data, size);
    for (const char* member : {"a.txt", "README.md", "dir/b.rs", "logo.svg", "x.png"}) {
        auto read = archived_file::read_member_from_bytes(bytes, member);
        if (!read)
            continue;
        if (auto* text = std::get_if<archived_file::TextPreview>(&*read)) {
            if (text->text.len() > archived_file::kMemberLimit)
                std::abort();
            for (char c : text->text.to_string()) {
                auto u = static_cast<unsigned char>(c);
                if (u <= 0x08 || (u >= 0x0E && u <= 0x1F))
                    std::abort();
            }
        }
    }
}

}  // namespace zephrin::fuzz
