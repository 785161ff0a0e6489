#include <cstdlib>

#include "fuzz_entries.h"
#include "image_preview/annotation.h"
#include "scratch.h"

namespace zephrin::fuzz {

// An image's stored marks and label draft (the part before the first NUL is the strokes text,
// the rest the draft): what is read is written back and reads back the same.
void run_annotation(const std::uint8_t* data, std::size_t size) {
    namespace drawing = image_preview::drawing;
    std::string_view text = as_text(data, size);
    size_t nul = text.find('\0');
    std::string_view strokes = text.substr(0, nul);
    std::string_view draft =
        nul == std::string_view::npos ? std::string_view() : text.substr(nul + 1);
    auto marks = drawing::read_strokes(strokes);
    if (!marks)
        return;
    auto again = drawing::read_strokes(drawing::write_strokes(*marks));
    if (!again || !drawing::marks_equal(*again, *marks))
        std::abort();
    auto label = drawing::read_draft(draft, *marks);
    if (!label)
        return;
    auto label_again = drawing::read_draft(drawing::write_draft(*label), *marks);
    if (!label_again || *label_again != *label)
        std::abort();
}

}  // namespace zephrin::fuzz
