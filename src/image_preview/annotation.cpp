/*
 * Holds the state of an annotated picture and turns it into a stored attachment and back. An
 * AnnotationState joins the source picture, a Drawing with the marks, an optional label draft and
 * the last rendering known to match them. write_drawing stores marks and draft as JSON in the
 * attachment's edit record next to the unmarked source, and read_drawing rebuilds a state from it.
 * Reading checks size, then structure, then value ranges, so code that works with marks from a
 * record can rely on the limits below. Comparing marks and draft by value decides whether the
 * saved rendering may still be shown.
 */
#include "image_preview/annotation.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>

#include "agent/records/strict_json.h"
#include "base/utf8.h"
#include "gui/platform/image_decoder.h"
#include "image_preview/drawing_model.h"

namespace zephrin::image_preview {

namespace {

// The text limits, 8 MiB for marks and 1 MiB for a draft, are tested before parsing, so oversized
// input costs no parse.
constexpr size_t kMaxStrokesText = size_t{8} << 20;
constexpr size_t kMaxDraftText = size_t{1} << 20;
constexpr size_t kMaxMarks = 2048;
// Counted over the whole drawing, where a label adds its number of segments. The limit after this
// one applies to a single label.
constexpr size_t kMaxPoints = 65536;
constexpr size_t kMaxLabelSegments = 8192;
constexpr size_t kMaxLabelChars = 256;
// Applies to both signs; the value itself is still allowed.
constexpr float kMaxCoordinate = 1'000'000;
constexpr float kMaxSize = 100'000;

constexpr const char* kTooLarge = "Drawing is too large";
constexpr const char* kInvalid = "Invalid drawing";
constexpr const char* kNoVariant = "data did not match any variant of untagged enum Ink";
constexpr const char* kPngTooLarge = "Annotated image exceeds the 32 MB limit";

// Ids are 1, 2, 3, ... in creation order.
std::atomic<uint64_t> g_annotation_ids{1};

using agent::Json;
using agent::RecordView;

// ---- writing ----

// The shortest decimal text that reads back to the same float, with ".0" on integral values.
std::string float_text(float v) {
    // JSON has no infinity or NaN. The null written here is refused by read_float, so such a mark
    // does not read back.
    if (!std::isfinite(v))
        return "null";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, end);
    // Shortest output for 5 is "5", which becomes "5.0"; "0.1" and "1e+20" already show that they
    // are floats and stay as they are.
    if (s.find_first_of(".eEn") == std::string::npos)
        s += ".0";
    return s;
}

void put_point(std::string& out, const drawing::Point& p) {
    out += "{\"x\":" + float_text(p.x) + ",\"y\":" + float_text(p.y) + "}";
}

std::string json_string(std::string_view s) {
    // The replace handler turns invalid UTF-8 into the replacement character; with the default
    // one, dump would throw.
    return Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Close is written as a bare string, and the other kinds as an object with the kind as its one
// key, such as {"Line":{"x":1.0,"y":2.0}}. read_segment accepts exactly these shapes.
void put_segment(std::string& out, const drawing::Segment& seg) {
    using Kind = drawing::Segment::Kind;
    switch (seg.kind) {
        case Kind::Close:
            out += "\"Close\"";
            return;
        case Kind::Move:
        case Kind::Line:
            out += seg.kind == Kind::Move ? "{\"Move\":" : "{\"Line\":";
            // A segment without points is written as the default point, so the text keeps a shape
            // that can be read.
            put_point(out, seg.points.empty() ? drawing::Point{} : seg.points[0]);
            out += "}";
            return;
        case Kind::Quad:
        case Kind::Cubic:
            out += seg.kind == Kind::Quad ? "{\"Quad\":[" : "{\"Cubic\":[";
            for (size_t i = 0; i < seg.points.size(); ++i) {
                if (i)
                    out += ",";
                put_point(out, seg.points[i]);
            }
            out += "]}";
            return;
    }
}

// ---- reading ----

Result<float> read_float(const Json& v) {
    // Integers pass as well, so both 5 and 5.0 are read. Range is not looked at here; that is left
    // to mark_ok and read_draft.
    if (!v.is_number())
        return agent::invalid_type("f32", v, "f32");
    return static_cast<float>(v.get<double>());
}

Result<uint32_t> read_color(const Json& v) {
    // The whole 32-bit range is accepted, including a top byte that has no effect when the colour
    // is painted.
    auto n = ZTRY(agent::read_unsigned("u32", v, 0xFFFFFFFFull));
    return static_cast<uint32_t>(n);
}

// An object with the named fields, or an array of exactly that many values.
Result<agent::Fields> fields_of(const RecordView& record, std::string_view type,
                                std::initializer_list<std::string_view> names,
                                bool all_required = true) {
    // In the array form values are matched by position, so a missing or extra one would shift the
    // meaning of the rest.
    if (record.value().is_array() && record.value().size() != names.size())
        return Error("invalid length " + std::to_string(record.value().size()) + ", expected " +
                     std::string(type));
    auto f = ZTRY(agent::Fields::read(record, type, names, true));
    // A caller with an optional field passes false and checks its required fields itself, as
    // read_draft does for index.
    if (all_required)
        for (auto n : names)
            if (!f.present(n))
                return agent::missing_field(n);
    return f;
}

Result<drawing::Point> read_point(const RecordView& record) {
    auto f = ZTRY(fields_of(record, "Point", {"x", "y"}));
    return drawing::Point{ZTRY(read_float(*f.get("x"))), ZTRY(read_float(*f.get("y")))};
}

// Checks structure alone: an empty point list or a negative width gets through here and is stopped
// by mark_ok.
Result<drawing::StrokeInk> read_stroke(const RecordView& record) {
    auto f = ZTRY(fields_of(record, "StrokeInk", {"points", "width", "color"}));
    drawing::StrokeInk stroke;
    const RecordView points = f.view("points");
    if (!points.value().is_array())
        return agent::invalid_type("points", points.value(), "a sequence");
    for (size_t i = 0; i < points.value().size(); ++i)
        stroke.points.push_back(ZTRY(read_point(points.element(i))));
    stroke.width = ZTRY(read_float(*f.get("width")));
    stroke.color = ZTRY(read_color(*f.get("color")));
    return stroke;
}

Result<drawing::Segment> read_segment(const RecordView& record) {
    using Kind = drawing::Segment::Kind;
    const Json& v = record.value();
    if (v.is_string()) {
        if (v.get<std::string>() == "Close")
            return drawing::Segment{Kind::Close, {}};
        return agent::unknown_variant(v.get<std::string>(), {"Close"});
    }
    // Exactly one key is required, which also makes v.begin() valid on the next step.
    if (!v.is_object() || v.size() != 1)
        return agent::invalid_type("Segment", v, "enum Segment");
    const std::string name = v.begin().key();
    const RecordView data = record.child(name);
    if (name == "Move" || name == "Line")
        return drawing::Segment{name == "Move" ? Kind::Move : Kind::Line, {ZTRY(read_point(data))}};
    if (name == "Quad" || name == "Cubic") {
        // The exact count matters later: flattening indexes the points of a Quad up to 1 and of a
        // Cubic up to 2 without checking.
        const size_t n = name == "Quad" ? 2 : 3;
        if (!data.value().is_array() || data.value().size() != n)
            return agent::invalid_type(name, data.value(), "a tuple of points");
        drawing::Segment seg{name == "Quad" ? Kind::Quad : Kind::Cubic, {}};
        for (size_t i = 0; i < n; ++i)
            seg.points.push_back(ZTRY(read_point(data.element(i))));
        return seg;
    }
    return agent::unknown_variant(name, {"Move", "Line", "Quad", "Cubic", "Close"});
}

Result<drawing::Label> read_label(const RecordView& record) {
    auto f =
        ZTRY(fields_of(record, "Label", {"content", "origin", "font_size", "color", "outlines"}));
    drawing::Label label;
    label.content = ZTRY(f.string("content"));
    label.origin = ZTRY(read_point(f.view("origin")));
    label.font_size = ZTRY(read_float(*f.get("font_size")));
    label.color = ZTRY(read_color(*f.get("color")));
    const RecordView outlines = f.view("outlines");
    if (!outlines.value().is_array())
        return agent::invalid_type("outlines", outlines.value(), "a sequence");
    // Segments are read in order and nothing is dropped; the first one that does not fit fails the
    // whole label.
    for (size_t i = 0; i < outlines.value().size(); ++i) {
        const RecordView outline = outlines.element(i);
        if (!outline.value().is_array())
            return agent::invalid_type("outline", outline.value(), "a sequence");
        std::vector<drawing::Segment> segments;
        for (size_t j = 0; j < outline.value().size(); ++j)
            segments.push_back(ZTRY(read_segment(outline.element(j))));
        label.outlines.push_back(std::move(segments));
    }
    return label;
}

bool coordinate_ok(float v) {
    return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate;
}
bool point_ok(const drawing::Point& p) {
    return coordinate_ok(p.x) && coordinate_ok(p.y);
}
// Zero and negative sizes fail, as do NaN and infinity; 100000 itself passes.
bool size_ok(float v) {
    return std::isfinite(v) && v > 0 && v <= kMaxSize;
}

// The one place where the limits of a finished mark are decided, for marks read from a record and,
// through mark_within_limits, for callers outside this file.
bool mark_ok(const drawing::Ink& ink) {
    if (const auto* stroke = std::get_if<drawing::StrokeInk>(&ink))
        return !stroke->points.empty() && size_ok(stroke->width) &&
               std::all_of(stroke->points.begin(), stroke->points.end(), point_ok);
    const auto& label = std::get<drawing::Label>(ink);
    if (label.outlines.empty() || !point_ok(label.origin) || !size_ok(label.font_size) ||
        utf8::count(label.content) > kMaxLabelChars)
        return false;
    size_t segments = 0;
    for (const auto& outline : label.outlines) {
        // An outline has to begin with Move, since a Line or a curve needs a current point to
        // start from. Joining contours later relies on this as well.
        if (outline.empty() || outline.front().kind != drawing::Segment::Kind::Move)
            return false;
        segments += outline.size();
        for (const auto& seg : outline)
            if (!std::all_of(seg.points.begin(), seg.points.end(), point_ok))
                return false;
    }
    // The sum runs over all outlines of the label, so splitting it into more outlines does not
    // raise the limit.
    return segments <= kMaxLabelSegments;
}

size_t point_count(const drawing::Ink& ink) {
    if (const auto* stroke = std::get_if<drawing::StrokeInk>(&ink))
        return stroke->points.size();
    // A label counts segments and not points, so a Cubic with its three points adds 1, and so does
    // a Close.
    size_t n = 0;
    for (const auto& outline : std::get<drawing::Label>(ink).outlines)
        n += outline.size();
    return n;
}

bool same_ink(const std::shared_ptr<const drawing::Ink>& a,
              const std::shared_ptr<const drawing::Ink>& b) {
    // The pointer test comes first, so marks shared between a state and its snapshot compare
    // without looking at their contents. A null equals only another null.
    return a == b || (a && b && *a == *b);
}

}  // namespace

Result<void> check_annotated_png_size(size_t bytes) {
    if (bytes > kMaxAnnotatedPng)
        return Error(kPngTooLarge);
    return {};
}

Result<std::string> encode_png(int width, int height, const std::vector<uint8_t>& bgra) {
    std::string png = ZTRY(gui::encode_png(*gui::ImageData::from_bgra(width, height, bgra)));
    // The length is known only after compression, so the cap is tested on the finished file. An
    // image of exactly the maximum size passes.
    ZTRY(check_annotated_png_size(png.size()));
    return png;
}

namespace {

// The picture kinds an annotation can be made on.
bool known_image_type(std::string_view mime) {
    // Matching is exact: another letter case or an added parameter makes the type unknown, and
    // read_drawing then returns nothing.
    for (std::string_view t : {"image/png", "image/jpeg", "image/jpg", "image/webp", "image/gif",
                               "image/svg+xml", "image/bmp", "image/tiff", "image/tif"})
        if (mime == t)
            return true;
    return false;
}

}  // namespace

// ---- drawing ----

namespace drawing {

bool mark_within_limits(const Ink& ink) {
    return mark_ok(ink);
}

// Order counts, because it is also paint order: the same two marks swapped are a different
// drawing.
bool marks_equal(const Marks& a, const Marks& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!same_ink(a[i], b[i]))
            return false;
    return true;
}

// Strokes and labels carry no tag. The reader tells them apart by their field names, so a renamed
// or added field here has to be matched in read_stroke and read_label.
std::string write_strokes(const Marks& marks) {
    std::string out = "[";
    for (size_t i = 0; i < marks.size(); ++i) {
        if (i)
            out += ",";
        if (const auto* stroke = std::get_if<StrokeInk>(marks[i].get())) {
            out += "{\"points\":[";
            for (size_t j = 0; j < stroke->points.size(); ++j) {
                if (j)
                    out += ",";
                put_point(out, stroke->points[j]);
            }
            out += "],\"width\":" + float_text(stroke->width) +
                   ",\"color\":" + std::to_string(stroke->color) + "}";
        } else {
            const auto& label = std::get<Label>(*marks[i]);
            out += "{\"content\":" + json_string(label.content) + ",\"origin\":";
            put_point(out, label.origin);
            out += ",\"font_size\":" + float_text(label.font_size) +
                   ",\"color\":" + std::to_string(label.color) + ",\"outlines\":[";
            for (size_t j = 0; j < label.outlines.size(); ++j) {
                if (j)
                    out += ",";
                out += "[";
                for (size_t k = 0; k < label.outlines[j].size(); ++k) {
                    if (k)
                        out += ",";
                    put_segment(out, label.outlines[j][k]);
                }
                out += "]";
            }
            out += "]}";
        }
    }
    return out + "]";
}

// A null index stands for a label that is not yet among the marks; a number is the position of the
// label being edited.
std::string write_draft(const Draft& draft) {
    std::string out =
        "{\"index\":" + (draft.index ? std::to_string(*draft.index) : std::string("null")) +
        ",\"content\":" + json_string(draft.content) + ",\"origin\":";
    put_point(out, draft.origin);
    return out + ",\"font_size\":" + float_text(draft.font_size) +
           ",\"color\":" + std::to_string(draft.color) + "}";
}

Result<Marks> read_strokes(std::string_view text) {
    if (text.size() > kMaxStrokesText)
        return Error(kTooLarge);
    auto parsed = ZTRY(agent::parse_json_strict(text));
    if (!parsed.value.is_array())
        return agent::invalid_type("strokes", parsed.value, "a sequence");
    // The count is tested before any mark is built, so a long list is turned away early.
    if (parsed.value.size() > kMaxMarks)
        return Error(kTooLarge);
    const RecordView list(parsed.value, "", parsed.repeated);
    std::vector<Ink> inks;
    for (size_t i = 0; i < parsed.value.size(); ++i) {
        const RecordView element = list.element(i);
        // Each element is tried as a stroke first and then as a label. The two detailed errors are
        // dropped, because neither tells which of the kinds was meant.
        if (auto stroke = read_stroke(element); stroke.ok()) {
            inks.emplace_back(std::move(*stroke));
        } else if (auto label = read_label(element); label.ok()) {
            inks.emplace_back(std::move(*label));
        } else {
            return Error(kNoVariant);
        }
    }
    // The total is checked before the single marks, so a drawing that is both too large and
    // invalid is reported as too large.
    size_t points = 0;
    for (const Ink& ink : inks)
        points += point_count(ink);
    if (points > kMaxPoints)
        return Error(kTooLarge);
    Marks marks;
    for (Ink& ink : inks) {
        // One mark outside the limits fails the whole drawing; none is left out silently, which
        // would also shift the index a draft refers to.
        if (!mark_ok(ink))
            return Error(kInvalid);
        marks.push_back(std::make_shared<const Ink>(std::move(ink)));
    }
    return marks;
}

// The marks must be the ones stored with this draft, as the index is checked against their
// positions.
Result<Draft> read_draft(std::string_view text, const Marks& marks) {
    if (text.size() > kMaxDraftText)
        return Error(kTooLarge);
    auto parsed = ZTRY(agent::parse_json_strict(text));
    const RecordView record(parsed.value, "", parsed.repeated);
    auto f = ZTRY(
        fields_of(record, "Draft", {"index", "content", "origin", "font_size", "color"}, false));
    // Only index may be absent, which reads the same as a new label.
    for (std::string_view required : {"content", "origin", "font_size", "color"})
        if (!f.present(required))
            return agent::missing_field(required);
    Draft draft;
    draft.index = ZTRY(f.optional_u64("index"));
    draft.content = ZTRY(f.string("content"));
    draft.origin = ZTRY(read_point(f.view("origin")));
    draft.font_size = ZTRY(read_float(*f.get("font_size")));
    draft.color = ZTRY(read_color(*f.get("color")));
    if (!point_ok(draft.origin) || !size_ok(draft.font_size))
        return Error(kInvalid);
    // The size test has to come first, since it guards the element access after it. An index that
    // points at a stroke is refused, because a draft edits text.
    if (draft.index &&
        (*draft.index >= marks.size() || !std::holds_alternative<Label>(*marks[*draft.index])))
        return Error(kInvalid);
    return draft;
}

}  // namespace drawing

// ---- the state ----

AnnotationState::AnnotationState() : drawing_(std::make_unique<Drawing>()) {}

// A copy shares the marks (immutable values) but starts a history of its own.
AnnotationState::AnnotationState(const AnnotationState& other)
    : source_(other.source_),
      drawing_(std::make_unique<Drawing>()),
      strokes_cache_(other.strokes_cache_),
      saved_(other.saved_),
      draft_(other.draft_),
      changes_(other.changes_),
      id_(other.id_) {
    // Marks are put in through replace_marks and not by copying the Drawing, which is what leaves
    // the other state's history behind.
    drawing_->replace_marks(other.marks());
    // The cache is keyed by the Drawing's revision. The new Drawing counts its own revisions, so
    // an inherited number could match by chance and bring back the text of other marks.
    strokes_cache_.reset();
}

// Defaulted here, where Drawing is a complete type, as the unique_ptr needs when it deletes it.
AnnotationState::~AnnotationState() = default;

const drawing::Marks& AnnotationState::marks() const {
    return drawing_->marks();
}

uint64_t AnnotationState::revision() const {
    // Both counters are added so that a change to the draft alone moves the number too. The
    // Drawing's own revision covers just the marks.
    return drawing_->revision() + changes_;
}

std::shared_ptr<AnnotationState> AnnotationState::create(agent::ImageAttachment source) {
    auto state = std::make_shared<AnnotationState>();
    // The source is kept free of an edit record. It becomes the source inside the record that
    // write_drawing makes, and read_drawing refuses a source that has a record of its own.
    source.edit = nullptr;
    state->source_ = source;
    // An unmarked picture is its own rendering, so a new state already counts as saved. The source
    // is moved only here, after the copy above was taken.
    state->saved_ = Saved{std::nullopt, {}, std::move(source)};
    state->id_ = g_annotation_ids.fetch_add(1);
    return state;
}

void AnnotationState::replace_marks(drawing::Marks marks) {
    drawing_->replace_marks(marks);
}

void AnnotationState::set_draft(std::optional<drawing::Draft> draft) {
    // Setting an equal draft is no change and leaves the revision alone, so observers of it see
    // nothing new.
    if (draft == draft_)
        return;
    draft_ = std::move(draft);
    ++changes_;
}

bool AnnotationState::saved_matches() const {
    // Compared by value and not by revision: undoing back to the marks that were rendered makes
    // the saved image valid again.
    return saved_ && saved_->draft == draft_ && drawing::marks_equal(saved_->marks, marks());
}

bool AnnotationState::is_unchanged() const {
    // An empty drawing counts as unchanged even if the last saved rendering had marks on it.
    return (marks().empty() && !draft_) || saved_matches();
}

AnnotationSnapshot AnnotationState::snapshot() const {
    return {source_, marks(), draft_};
}

void AnnotationState::load(const RenderedAnnotation& rendered) {
    // A rendering belongs to the snapshot it was made from. If marks or draft have moved on in the
    // meantime, it is ignored, and an earlier saved rendering stays in place.
    if (rendered.snapshot.draft != draft_ ||
        !drawing::marks_equal(rendered.snapshot.marks, marks()))
        return;
    saved_ = Saved{rendered.snapshot.draft, rendered.snapshot.marks, rendered.image};
}

const agent::ImageAttachment& AnnotationState::current_image() const {
    // When the rendering is out of date the plain source is given, never an image that shows other
    // marks.
    return saved_matches() ? saved_->image : source_;
}

std::shared_ptr<AnnotationState> AnnotationState::copy() const {
    auto state = std::make_shared<AnnotationState>(*this);
    // The copy constructor carries the id over, so a fresh one is drawn here to tell the two
    // states apart.
    state->id_ = g_annotation_ids.fetch_add(1);
    return state;
}

agent::ImageAttachment write_drawing(const AnnotationState& state) {
    // Without marks or a draft there is nothing to record, and the source goes out with no edit
    // record.
    if (state.marks().empty() && !state.draft_)
        return state.source_;
    const uint64_t revision = state.drawing_->revision();
    // Only the marks' revision is compared, since the draft is not part of this text. Typing in a
    // label therefore does not write all strokes again.
    if (!state.strokes_cache_ || state.strokes_cache_->first != revision)
        state.strokes_cache_.emplace(revision, drawing::write_strokes(state.marks()));
    auto edit = std::make_shared<agent::ImageEdit>();
    edit->source = std::make_shared<const agent::ImageAttachment>(state.source_);
    edit->strokes = state.strokes_cache_->second;
    // Tells the reader whether the attachment's bytes show these marks. When false, the bytes are
    // the unmarked source.
    edit->rendered = state.saved_matches();
    if (state.draft_)
        edit->text = drawing::write_draft(*state.draft_);
    agent::ImageAttachment out = state.current_image();
    out.edit = std::move(edit);
    return out;
}

namespace {

// Labels were once stored with an outline per glyph contour; filled one by one, the contour of a
// counter ("o", "e", "B") fills in instead of staying a hole. Their contours come from one
// laid-out text, so they are joined into the one outline a label has now.
drawing::Marks join_label_contours(drawing::Marks marks) {
    for (auto& mark : marks) {
        const auto* label = std::get_if<drawing::Label>(mark.get());
        // A label with a single outline is left as it is and keeps its shared mark object.
        if (!label || label->outlines.size() < 2)
            continue;
        // Marks are shared and immutable, so the change is made on a copy that then replaces the
        // pointer in this list.
        drawing::Label joined = *label;
        std::vector<drawing::Segment> outline;
        // Each contour begins with Move, as mark_ok has checked, so the joined outline still falls
        // apart into the same contours when it is flattened. The number of segments stays the
        // same, and with it the limits.
        for (auto& contours : joined.outlines)
            outline.insert(outline.end(), contours.begin(), contours.end());
        joined.outlines = {std::move(outline)};
        mark = std::make_shared<const drawing::Ink>(std::move(joined));
    }
    return marks;
}

}  // namespace

// Returns nothing only for an unknown picture type. With a known type there is always a state,
// with the stored marks or, if the record does not hold up, without them.
std::optional<std::shared_ptr<AnnotationState>> read_drawing(agent::ImageAttachment attachment) {
    if (!known_image_type(attachment.mime_type))
        return std::nullopt;
    if (!attachment.edit)
        return AnnotationState::create(std::move(attachment));
    // A record that cannot be read back costs the marks, never the picture: the attachment's own
    // image (what the chat showed and sent) stays, as a picture without marks.
    const std::shared_ptr<const agent::ImageEdit> edit = attachment.edit;
    auto plain = [&] {
        agent::ImageAttachment image = attachment;
        image.edit = nullptr;
        return AnnotationState::create(std::move(image));
    };
    // The source must be a plain picture of a known type. One with its own record would nest
    // annotations.
    if (!edit->source || edit->source->edit || !known_image_type(edit->source->mime_type))
        return plain();
    auto marks = drawing::read_strokes(edit->strokes);
    if (!marks.ok())
        return plain();
    // A label draft that cannot be read back costs only the draft.
    std::optional<drawing::Draft> draft;
    if (edit->text)
        if (auto read = drawing::read_draft(*edit->text, *marks); read.ok())
            draft = std::move(*read);
    auto state = AnnotationState::create(*edit->source);
    state->drawing_->replace_marks(join_label_contours(std::move(*marks)));
    state->draft_ = draft;
    // Drops the entry made by create, which pairs the bare source with an empty drawing. Until a
    // rendering is known, the state has none.
    state->saved_.reset();
    // The bytes are the rendering of these marks only when the draft they were made with came
    // back too.
    if (edit->rendered && draft.has_value() == edit->text.has_value()) {
        agent::ImageAttachment image = attachment;
        image.edit = nullptr;
        // Takes the marks from the state and not from the record: their contours may have been
        // joined, and saved_matches has to compare equal right after reading.
        state->saved_ = AnnotationState::Saved{draft, state->marks(), std::move(image)};
    }
    return state;
}

}  // namespace zephrin::image_preview
