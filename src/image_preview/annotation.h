#pragma once

// The annotation of one chat image: the marks drawn over it (strokes and text labels, in the
// picture's own pixels), the label being typed, and the last rendering of them. The chat keeps
// one `AnnotationState` per editable image; its stored form is the attachment's `ImageEdit`
// (the strokes and the label draft as JSON, the source picture, and whether the attachment's
// bytes are the rendering of exactly these marks). Before an image with marks that were never
// rendered is sent, `render_annotated_png` draws them into a PNG on a background thread and
// `load` makes that PNG the state's saved rendering.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/records/image_attachment.h"
#include "base/result.h"

namespace zephrin::image_preview {

namespace drawing {

struct Point {
    float x = 0;
    float y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// A polyline with round caps and joins; the colour is 0xRRGGBB, always drawn opaque.
struct StrokeInk {
    std::vector<Point> points;
    float width = 0;
    uint32_t color = 0;
    friend bool operator==(const StrokeInk&, const StrokeInk&) = default;
};

struct Segment {
    enum class Kind : uint8_t { Move, Line, Quad, Cubic, Close };
    Kind kind = Kind::Close;
    // The control points first, the end point last; as many as the kind takes.
    std::vector<Point> points;
    friend bool operator==(const Segment&, const Segment&) = default;
};

// A text mark, kept with the filled outlines of its glyphs (absolute picture pixels), so that it
// is drawn without fonts.
struct Label {
    std::string content;
    Point origin;
    float font_size = 0;
    uint32_t color = 0;
    std::vector<std::vector<Segment>> outlines;
    friend bool operator==(const Label&, const Label&) = default;
};

using Ink = std::variant<StrokeInk, Label>;

// The label being typed; `index` names the label it edits again, none for a new one.
struct Draft {
    std::optional<uint64_t> index;
    std::string content;
    Point origin;
    float font_size = 0;
    uint32_t color = 0;
    friend bool operator==(const Draft&, const Draft&) = default;
};

using Marks = std::vector<std::shared_ptr<const Ink>>;

bool marks_equal(const Marks& a, const Marks& b);

// Whether a mark keeps to the bounds every stored drawing keeps to (a stroke of at least one
// point and a sane width, a label of at most 256 characters with at most 8192 segments, every
// coordinate finite and within 1,000,000).
bool mark_within_limits(const Ink& ink);

// The strokes text of `marks` and the text of a draft: compact JSON, every key in its order.
std::string write_strokes(const Marks& marks);
std::string write_draft(const Draft& draft);

// Reads a strokes text with its limits: "Drawing is too large" (over 8 MiB, 2048 marks or 65,536
// points and segments), "Invalid drawing" (a mark out of bounds), or a reading error.
Result<Marks> read_strokes(std::string_view text);
// Reads a draft text (at most 1 MiB) and checks its bounds against `marks`.
Result<Draft> read_draft(std::string_view text, const Marks& marks);

}  // namespace drawing

// What a rendering is made from: the source picture, the marks and the draft at one moment.
struct AnnotationSnapshot {
    agent::ImageAttachment source;
    drawing::Marks marks;
    std::optional<drawing::Draft> draft;
};

// A finished rendering: the PNG of the snapshot's marks drawn over its source.
struct RenderedAnnotation {
    AnnotationSnapshot snapshot;
    agent::ImageAttachment image;
};

class Drawing;

class AnnotationState {
public:
    AnnotationState();
    AnnotationState(const AnnotationState& other);
    ~AnnotationState();

    // A picture without marks, its saved rendering the picture itself.
    static std::shared_ptr<AnnotationState> create(agent::ImageAttachment source);

    const drawing::Marks& marks() const;
    // The editable drawing: history, gesture, limits and eraser.
    Drawing& drawing() { return *drawing_; }
    const Drawing& drawing() const { return *drawing_; }
    const std::optional<drawing::Draft>& draft() const { return draft_; }
    const agent::ImageAttachment& source() const { return source_; }
    uint64_t id() const { return id_; }
    // Grows with every change of the marks or of the draft: thumbnails and caches key on it.
    uint64_t revision() const;

    void replace_marks(drawing::Marks marks);
    void set_draft(std::optional<drawing::Draft> draft);

    // No marks and no draft, or exactly those of the saved rendering: nothing left to render.
    bool is_unchanged() const;
    AnnotationSnapshot snapshot() const;
    // The rendering becomes the saved one when the marks and the draft are still those it was
    // made from; otherwise nothing changes.
    void load(const RenderedAnnotation& rendered);
    // The saved rendering when it shows the current marks and draft, else the source picture.
    const agent::ImageAttachment& current_image() const;
    // An independent copy with the same marks (shared, unchanged cells) and its own identity.
    std::shared_ptr<AnnotationState> copy() const;

private:
    friend agent::ImageAttachment write_drawing(const AnnotationState& state);
    friend std::optional<std::shared_ptr<AnnotationState>> read_drawing(
        agent::ImageAttachment attachment);

    struct Saved {
        std::optional<drawing::Draft> draft;
        drawing::Marks marks;
        agent::ImageAttachment image;
    };
    bool saved_matches() const;

    // The unannotated picture as stored (never carrying an edit of its own).
    agent::ImageAttachment source_;
    std::unique_ptr<Drawing> drawing_;
    mutable std::optional<std::pair<uint64_t, std::string>> strokes_cache_;
    std::optional<Saved> saved_;
    std::optional<drawing::Draft> draft_;
    uint64_t changes_ = 0;
    uint64_t id_ = 0;
};

// The sendable form of a state: the source picture alone without marks or draft; otherwise the
// saved rendering (or the source while it is out of date) with an `ImageEdit` recording them.
agent::ImageAttachment write_drawing(const AnnotationState& state);
// The editable form of a stored attachment; none when its type names no picture. A drawing that
// cannot be read back leaves the picture the attachment shows, without marks; a label draft that
// cannot be read back leaves the marks without the draft.
std::optional<std::shared_ptr<AnnotationState>> read_drawing(agent::ImageAttachment attachment);

// Draws the snapshot's marks over its decoded source and encodes the result as an 8-bit RGBA
// PNG; "Annotated image exceeds the 32 MB limit" when it would be larger, and
// `kCannotAllocateDrawing` when its buffers cannot be had. Any thread.
Result<RenderedAnnotation> render_annotated_png(const AnnotationSnapshot& snapshot);
inline constexpr const char* kCannotAllocateDrawing = "Cannot allocate drawing";
// Asked before the export takes its large buffers (the whole picture and one band), with their
// size in bytes: false refuses them as if memory had run out. Without it the allocator alone
// decides; tests give one that refuses, since a real shortage cannot be made on demand.
using ExportMemory = std::function<bool(size_t bytes)>;
Result<RenderedAnnotation> render_annotated_png(const AnnotationSnapshot& snapshot,
                                                const ExportMemory& memory);

// The annotated PNG's cap: 33,554,432 bytes are kept, one more is refused.
inline constexpr size_t kMaxAnnotatedPng = size_t{32} << 20;
Result<void> check_annotated_png_size(size_t bytes);

// An 8-bit RGBA PNG of straight-alpha BGRA pixels, rows top-down; none over 32 MiB.
Result<std::string> encode_png(int width, int height, const std::vector<uint8_t>& bgra);

// Each snapshot rendered in order; the first failure ends the job with its error.
Result<std::vector<RenderedAnnotation>> render_annotated_attachments(
    const std::vector<AnnotationSnapshot>& snapshots);

}  // namespace zephrin::image_preview
