#include "image_preview/annotation.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>

#include "agent/records/strict_json.h"
#include "gui/platform/image_decoder.h"

namespace zephrin::image_preview {

namespace {

constexpr size_t kMaxStrokesText = size_t{8} << 20;
constexpr size_t kMaxDraftText = size_t{1} << 20;
constexpr size_t kMaxMarks = 2048;
constexpr size_t kMaxPoints = 65536;
constexpr size_t kMaxLabelSegments = 8192;
constexpr size_t kMaxLabelChars = 256;
constexpr float kMaxCoordinate = 1'000'000;
constexpr float kMaxSize = 100'000;
constexpr size_t kMaxPng = size_t{32} << 20;

constexpr const char* kTooLarge = "Drawing is too large";
constexpr const char* kInvalid = "Invalid drawing";
constexpr const char* kNoVariant = "data did not match any variant of untagged enum Ink";
constexpr const char* kPngTooLarge = "Annotated image exceeds the 32 MB limit";

std::atomic<uint64_t> g_annotation_ids{0};

using agent::Json;
using agent::RecordView;

// ---- writing ----

// The shortest decimal text that reads back to the same float, with ".0" on integral values.
std::string float_text(float v) {
    if (!std::isfinite(v))
        return "null";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, end);
    if (s.find_first_of(".eEn") == std::string::npos)
        s += ".0";
    return s;
}

void put_point(std::string& out, const drawing::Point& p) {
    out += "{\"x\":" + float_text(p.x) + ",\"y\":" + float_text(p.y) + "}";
}

std::string json_string(std::string_view s) {
    return Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void put_segment(std::string& out, const drawing::Segment& seg) {
    using Kind = drawing::Segment::Kind;
    switch (seg.kind) {
        case Kind::Close:
            out += "\"Close\"";
            return;
        case Kind::Move:
        case Kind::Line:
            out += seg.kind == Kind::Move ? "{\"Move\":" : "{\"Line\":";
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
    if (!v.is_number())
        return agent::invalid_type("f32", v, "f32");
    return static_cast<float>(v.get<double>());
}

Result<uint32_t> read_color(const Json& v) {
    auto n = ZTRY(agent::read_unsigned("u32", v, 0xFFFFFFFFull));
    return static_cast<uint32_t>(n);
}

// An object with the named fields, or an array of exactly that many values.
Result<agent::Fields> fields_of(const RecordView& record, std::string_view type,
                                std::initializer_list<std::string_view> names,
                                bool all_required = true) {
    if (record.value().is_array() && record.value().size() != names.size())
        return Error("invalid length " + std::to_string(record.value().size()) + ", expected " +
                     std::string(type));
    auto f = ZTRY(agent::Fields::read(record, type, names, true));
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
    if (!v.is_object() || v.size() != 1)
        return agent::invalid_type("Segment", v, "enum Segment");
    const std::string name = v.begin().key();
    const RecordView data = record.child(name);
    if (name == "Move" || name == "Line")
        return drawing::Segment{name == "Move" ? Kind::Move : Kind::Line, {ZTRY(read_point(data))}};
    if (name == "Quad" || name == "Cubic") {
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
bool size_ok(float v) {
    return std::isfinite(v) && v > 0 && v <= kMaxSize;
}

size_t scalar_count(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

bool mark_ok(const drawing::Ink& ink) {
    if (const auto* stroke = std::get_if<drawing::StrokeInk>(&ink))
        return !stroke->points.empty() && size_ok(stroke->width) &&
               std::all_of(stroke->points.begin(), stroke->points.end(), point_ok);
    const auto& label = std::get<drawing::Label>(ink);
    if (label.outlines.empty() || !point_ok(label.origin) || !size_ok(label.font_size) ||
        scalar_count(label.content) > kMaxLabelChars)
        return false;
    size_t segments = 0;
    for (const auto& outline : label.outlines) {
        if (outline.empty() || outline.front().kind != drawing::Segment::Kind::Move)
            return false;
        segments += outline.size();
        for (const auto& seg : outline)
            if (!std::all_of(seg.points.begin(), seg.points.end(), point_ok))
                return false;
    }
    return segments <= kMaxLabelSegments;
}

size_t point_count(const drawing::Ink& ink) {
    if (const auto* stroke = std::get_if<drawing::StrokeInk>(&ink))
        return stroke->points.size();
    size_t n = 0;
    for (const auto& outline : std::get<drawing::Label>(ink).outlines)
        n += outline.size();
    return n;
}

bool same_ink(const std::shared_ptr<const drawing::Ink>& a,
              const std::shared_ptr<const drawing::Ink>& b) {
    return a == b || (a && b && *a == *b);
}

// ---- rendering ----

struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<uint8_t>& bgra;  // straight alpha

    // Paints `color` over the pixel with `coverage` (0..1).
    void blend(int x, int y, uint32_t color, float coverage) {
        if (coverage <= 0)
            return;
        coverage = std::min(coverage, 1.0f);
        uint8_t* px =
            &bgra[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                  4];
        const float src[3] = {static_cast<float>(color & 0xFF),
                              static_cast<float>((color >> 8) & 0xFF),
                              static_cast<float>((color >> 16) & 0xFF)};
        const float dst_a = px[3] / 255.0f;
        const float out_a = coverage + dst_a * (1 - coverage);
        for (int c = 0; c < 3; ++c) {
            const float v = (src[c] * coverage + px[c] * dst_a * (1 - coverage)) / out_a;
            px[c] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f)));
        }
        px[3] = static_cast<uint8_t>(std::lround(out_a * 255));
    }
};

float distance_to_segment(float px, float py, const drawing::Point& a, const drawing::Point& b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    float t = len2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0f, 1.0f);
    const float cx = a.x + t * dx - px, cy = a.y + t * dy - py;
    return std::sqrt(cx * cx + cy * cy);
}

// A polyline with round caps and joins: each pixel takes the coverage of its nearest segment,
// so overlapping segments of one stroke never darken its joints.
void draw_stroke(Canvas& canvas, const drawing::StrokeInk& stroke) {
    const float half = stroke.width / 2;
    float x0 = stroke.points[0].x, x1 = x0, y0 = stroke.points[0].y, y1 = y0;
    for (const auto& p : stroke.points) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y),
        y1 = std::max(y1, p.y);
    }
    const int left = std::max(0, static_cast<int>(std::floor(x0 - half - 1)));
    const int right = std::min(canvas.width - 1, static_cast<int>(std::ceil(x1 + half + 1)));
    const int top = std::max(0, static_cast<int>(std::floor(y0 - half - 1)));
    const int bottom = std::min(canvas.height - 1, static_cast<int>(std::ceil(y1 + half + 1)));
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const float cx = x + 0.5f, cy = y + 0.5f;
            float d = std::numeric_limits<float>::max();
            if (stroke.points.size() == 1)
                d = distance_to_segment(cx, cy, stroke.points[0], stroke.points[0]);
            for (size_t i = 1; i < stroke.points.size(); ++i)
                d = std::min(d,
                             distance_to_segment(cx, cy, stroke.points[i - 1], stroke.points[i]));
            canvas.blend(x, y, stroke.color, half + 0.5f - d);
        }
    }
}

// The label's outlines flattened into closed polygons and filled by the non-zero rule, sampled
// four by four in every pixel.
void draw_label(Canvas& canvas, const drawing::Label& label) {
    using Kind = drawing::Segment::Kind;
    std::vector<std::vector<drawing::Point>> polygons;
    for (const auto& outline : label.outlines) {
        std::vector<drawing::Point> poly;
        drawing::Point at;
        for (const auto& seg : outline) {
            switch (seg.kind) {
                case Kind::Move:
                    if (poly.size() > 1)
                        polygons.push_back(std::move(poly));
                    poly.clear();
                    at = seg.points[0];
                    poly.push_back(at);
                    break;
                case Kind::Line:
                    at = seg.points[0];
                    poly.push_back(at);
                    break;
                case Kind::Quad:
                case Kind::Cubic: {
                    const drawing::Point p0 = at;
                    for (int step = 1; step <= 16; ++step) {
                        const float t = step / 16.0f, u = 1 - t;
                        drawing::Point p;
                        if (seg.kind == Kind::Quad) {
                            const auto& c = seg.points[0];
                            const auto& e = seg.points[1];
                            p = {u * u * p0.x + 2 * u * t * c.x + t * t * e.x,
                                 u * u * p0.y + 2 * u * t * c.y + t * t * e.y};
                        } else {
                            const auto& c1 = seg.points[0];
                            const auto& c2 = seg.points[1];
                            const auto& e = seg.points[2];
                            p = {u * u * u * p0.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x +
                                     t * t * t * e.x,
                                 u * u * u * p0.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y +
                                     t * t * t * e.y};
                        }
                        poly.push_back(p);
                    }
                    at = seg.points.back();
                    break;
                }
                case Kind::Close:
                    break;
            }
        }
        if (poly.size() > 1)
            polygons.push_back(std::move(poly));
    }
    if (polygons.empty())
        return;
    float x0 = polygons[0][0].x, x1 = x0, y0 = polygons[0][0].y, y1 = y0;
    for (const auto& poly : polygons)
        for (const auto& p : poly)
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y),
            y1 = std::max(y1, p.y);
    const int left = std::max(0, static_cast<int>(std::floor(x0)));
    const int right = std::min(canvas.width - 1, static_cast<int>(std::ceil(x1)));
    const int top = std::max(0, static_cast<int>(std::floor(y0)));
    const int bottom = std::min(canvas.height - 1, static_cast<int>(std::ceil(y1)));
    auto winding = [&](float px, float py) {
        int w = 0;
        for (const auto& poly : polygons) {
            for (size_t i = 0; i < poly.size(); ++i) {
                const auto& a = poly[i];
                const auto& b = poly[(i + 1) % poly.size()];
                if ((a.y <= py) != (b.y <= py)) {
                    const float x = a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y);
                    if (x > px)
                        w += b.y > a.y ? 1 : -1;
                }
            }
        }
        return w;
    };
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            int inside = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    inside += winding(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4) != 0;
            canvas.blend(x, y, label.color, inside / 16.0f);
        }
    }
}

}  // namespace

Result<std::string> encode_png(int width, int height, const std::vector<uint8_t>& bgra) {
    std::string png = ZTRY(gui::encode_png(*gui::ImageData::from_bgra(width, height, bgra)));
    if (png.size() > kMaxPng)
        return Error(kPngTooLarge);
    return png;
}

namespace {

// The picture kinds an annotation can be made on.
bool known_image_type(std::string_view mime) {
    for (std::string_view t : {"image/png", "image/jpeg", "image/jpg", "image/webp", "image/gif",
                               "image/svg+xml", "image/bmp", "image/tiff"})
        if (mime == t)
            return true;
    return false;
}

}  // namespace

// ---- drawing ----

namespace drawing {

bool marks_equal(const Marks& a, const Marks& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!same_ink(a[i], b[i]))
            return false;
    return true;
}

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
    if (parsed.value.size() > kMaxMarks)
        return Error(kTooLarge);
    const RecordView list(parsed.value, "", parsed.repeated);
    std::vector<Ink> inks;
    for (size_t i = 0; i < parsed.value.size(); ++i) {
        const RecordView element = list.element(i);
        if (auto stroke = read_stroke(element); stroke.ok()) {
            inks.emplace_back(std::move(*stroke));
        } else if (auto label = read_label(element); label.ok()) {
            inks.emplace_back(std::move(*label));
        } else {
            return Error(kNoVariant);
        }
    }
    size_t points = 0;
    for (const Ink& ink : inks)
        points += point_count(ink);
    if (points > kMaxPoints)
        return Error(kTooLarge);
    Marks marks;
    for (Ink& ink : inks) {
        if (!mark_ok(ink))
            return Error(kInvalid);
        marks.push_back(std::make_shared<const Ink>(std::move(ink)));
    }
    return marks;
}

Result<Draft> read_draft(std::string_view text, const Marks& marks) {
    if (text.size() > kMaxDraftText)
        return Error(kTooLarge);
    auto parsed = ZTRY(agent::parse_json_strict(text));
    const RecordView record(parsed.value, "", parsed.repeated);
    auto f = ZTRY(
        fields_of(record, "Draft", {"index", "content", "origin", "font_size", "color"}, false));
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
    if (draft.index &&
        (*draft.index >= marks.size() || !std::holds_alternative<Label>(*marks[*draft.index])))
        return Error(kInvalid);
    return draft;
}

}  // namespace drawing

// ---- the state ----

std::shared_ptr<AnnotationState> AnnotationState::create(agent::ImageAttachment source) {
    auto state = std::make_shared<AnnotationState>();
    source.edit = nullptr;
    state->source_ = source;
    state->saved_ = Saved{std::nullopt, {}, std::move(source)};
    state->id_ = g_annotation_ids.fetch_add(1);
    return state;
}

void AnnotationState::replace_marks(drawing::Marks marks) {
    marks_ = std::move(marks);
    ++marks_revision_;
}

void AnnotationState::set_draft(std::optional<drawing::Draft> draft) {
    if (draft == draft_)
        return;
    draft_ = std::move(draft);
    ++changes_;
}

bool AnnotationState::saved_matches() const {
    return saved_ && saved_->draft == draft_ && drawing::marks_equal(saved_->marks, marks_);
}

bool AnnotationState::is_unchanged() const {
    return (marks_.empty() && !draft_) || saved_matches();
}

AnnotationSnapshot AnnotationState::snapshot() const {
    return {source_, marks_, draft_};
}

void AnnotationState::load(const RenderedAnnotation& rendered) {
    if (rendered.snapshot.draft != draft_ || !drawing::marks_equal(rendered.snapshot.marks, marks_))
        return;
    saved_ = Saved{rendered.snapshot.draft, rendered.snapshot.marks, rendered.image};
}

const agent::ImageAttachment& AnnotationState::current_image() const {
    return saved_matches() ? saved_->image : source_;
}

std::shared_ptr<AnnotationState> AnnotationState::copy() const {
    auto state = std::make_shared<AnnotationState>(*this);
    state->id_ = g_annotation_ids.fetch_add(1);
    return state;
}

agent::ImageAttachment write_drawing(const AnnotationState& state) {
    if (state.marks_.empty() && !state.draft_)
        return state.source_;
    if (!state.strokes_cache_ || state.strokes_cache_->first != state.marks_revision_)
        state.strokes_cache_.emplace(state.marks_revision_, drawing::write_strokes(state.marks_));
    auto edit = std::make_shared<agent::ImageEdit>();
    edit->source = std::make_shared<const agent::ImageAttachment>(state.source_);
    edit->strokes = state.strokes_cache_->second;
    edit->rendered = state.saved_matches();
    if (state.draft_)
        edit->text = drawing::write_draft(*state.draft_);
    agent::ImageAttachment out = state.current_image();
    out.edit = std::move(edit);
    return out;
}

std::optional<std::shared_ptr<AnnotationState>> read_drawing(agent::ImageAttachment attachment) {
    if (!known_image_type(attachment.mime_type))
        return std::nullopt;
    if (!attachment.edit)
        return AnnotationState::create(std::move(attachment));
    const agent::ImageEdit& edit = *attachment.edit;
    if (!edit.source || edit.source->edit || !known_image_type(edit.source->mime_type))
        return std::nullopt;
    auto marks = drawing::read_strokes(edit.strokes);
    if (!marks.ok())
        return std::nullopt;
    std::optional<drawing::Draft> draft;
    if (edit.text) {
        auto read = drawing::read_draft(*edit.text, *marks);
        if (!read.ok())
            return std::nullopt;
        draft = std::move(*read);
    }
    auto state = AnnotationState::create(*edit.source);
    state->marks_ = std::move(*marks);
    state->draft_ = draft;
    state->saved_.reset();
    if (edit.rendered) {
        agent::ImageAttachment image = attachment;
        image.edit = nullptr;
        state->saved_ = AnnotationState::Saved{draft, state->marks_, std::move(image)};
    }
    return state;
}

Result<RenderedAnnotation> render_annotated_png(const AnnotationSnapshot& snapshot) {
    auto decoded = gui::decode_image(snapshot.source.data());
    if (!decoded.ok())
        return decoded.error();
    const gui::ImageData& image = **decoded;
    std::vector<uint8_t> pixels = image.bgra;
    Canvas canvas{image.width, image.height, pixels};
    for (const auto& mark : snapshot.marks) {
        if (const auto* stroke = std::get_if<drawing::StrokeInk>(mark.get()))
            draw_stroke(canvas, *stroke);
        else
            draw_label(canvas, std::get<drawing::Label>(*mark));
    }
    std::string png = ZTRY(encode_png(image.width, image.height, pixels));
    return RenderedAnnotation{snapshot,
                              agent::ImageAttachment::from_bytes("image/png", std::move(png))};
}

Result<std::vector<RenderedAnnotation>> render_annotated_attachments(
    const std::vector<AnnotationSnapshot>& snapshots) {
    std::vector<RenderedAnnotation> out;
    for (const auto& snapshot : snapshots)
        out.push_back(ZTRY(render_annotated_png(snapshot)));
    return out;
}

}  // namespace zephrin::image_preview
