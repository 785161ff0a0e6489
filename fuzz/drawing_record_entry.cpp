#include <cstdlib>

#include "fuzz_entries.h"
#include "image_preview/annotation.h"
#include "image_preview/drawing_model.h"
#include "scratch.h"

namespace zephrin::fuzz {

// A stored drawing: a record the reader accepts keeps to every limit, writes back and reads back
// to the same marks, and a draft read against it names a label when it names anything.
void run_drawing_record(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = as_text(data, size);
    if (auto draft = image_preview::drawing::read_draft(text, {}); draft.ok()) {
        if (draft->index)
            std::abort();
        auto again =
            image_preview::drawing::read_draft(image_preview::drawing::write_draft(*draft), {});
        if (!again.ok() || !(*again == *draft))
            std::abort();
    }
    auto marks = image_preview::drawing::read_strokes(text);
    if (!marks.ok())
        return;
    if (marks->size() > image_preview::kDrawingMaxMarks)
        std::abort();
    uint64_t points = 0;
    for (const auto& mark : *marks) {
        if (!image_preview::drawing::mark_within_limits(*mark))
            std::abort();
        points += image_preview::mark_points(*mark);
    }
    if (points > image_preview::kDrawingMaxPoints)
        std::abort();
    auto again =
        image_preview::drawing::read_strokes(image_preview::drawing::write_strokes(*marks));
    if (!again.ok() || !image_preview::drawing::marks_equal(*again, *marks))
        std::abort();
    // The editor's model takes what the reader gives.
    image_preview::Drawing drawing;
    drawing.replace_marks(*marks);
    if (drawing.point_total() != points)
        std::abort();
}

}  // namespace zephrin::fuzz
