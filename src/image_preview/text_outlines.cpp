#include "image_preview/text_outlines.h"

#include <hb-ot.h>
#include <hb.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "assets/assets.h"
#include "base/utf8.h"
#include "gui/text/harfbuzz_text_system.h"

namespace zephrin::image_preview {

namespace {

// The text system the labels are shaped with: Geist Regular from the program itself, with the
// system's faces as fallbacks for what Geist lacks. Shaping is not safe from two threads at
// once, so every layout takes the lock.
struct LabelFonts {
    std::mutex lock;
    gui::HarfBuzzTextSystem text;
    gui::FontId geist = 0;
    // One HarfBuzz font per face that was drawn from, in its own units.
    std::unordered_map<gui::FontId, hb_font_t*> faces;

    LabelFonts() {
        for (const gui::FontFile& file : assets::builtin_font_files())
            if (file.face && file.face->family == "Geist" && file.face->weight == 400 &&
                !file.face->italic)
                (void)text.add_font_files({file});
        geist = text.font_id(gui::font("Geist"));
    }
    ~LabelFonts() {
        for (auto& [id, font] : faces)
            hb_font_destroy(font);
    }

    hb_font_t* face(gui::FontId id) {
        if (auto it = faces.find(id); it != faces.end())
            return it->second;
        const auto bytes = text.face_bytes(id);
        if (bytes.bytes.empty())
            return nullptr;
        // The bytes live as long as the text system, which outlives these fonts.
        hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.bytes.data()),
                                         static_cast<unsigned>(bytes.bytes.size()),
                                         HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        hb_face_t* hb_face = hb_face_create(blob, bytes.index);
        hb_font_t* font = hb_font_create(hb_face);
        hb_face_destroy(hb_face);
        hb_blob_destroy(blob);
        faces.emplace(id, font);
        return font;
    }
};

LabelFonts& label_fonts() {
    static LabelFonts* fonts = new LabelFonts();  // kept to the end: background layouts use it
    return *fonts;
}

// Collects a glyph's contours, mapped from font units (y up) into picture pixels (y down), into
// the one outline of the laid-out text. The contours stay together so a counter ("o", "e", "B")
// stays a hole: its contour winds against the outer one, and filling each contour alone would
// fill it in.
struct OutlineSink {
    std::vector<std::vector<drawing::Segment>>* outlines;
    float scale;
    drawing::Point at;

    drawing::Point map(float x, float y) const { return {at.x + x * scale, at.y - y * scale}; }
    std::vector<drawing::Segment>& current() {
        if (outlines->empty())
            outlines->emplace_back();
        return outlines->back();
    }
};

hb_draw_funcs_t* outline_funcs() {
    static hb_draw_funcs_t* funcs = [] {
        hb_draw_funcs_t* f = hb_draw_funcs_create();
        hb_draw_funcs_set_move_to_func(
            f,
            [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
                auto* sink = static_cast<OutlineSink*>(data);
                sink->current().push_back({drawing::Segment::Kind::Move, {sink->map(x, y)}});
            },
            nullptr, nullptr);
        hb_draw_funcs_set_line_to_func(
            f,
            [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
                auto* sink = static_cast<OutlineSink*>(data);
                sink->current().push_back({drawing::Segment::Kind::Line, {sink->map(x, y)}});
            },
            nullptr, nullptr);
        hb_draw_funcs_set_quadratic_to_func(
            f,
            [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float cx, float cy, float x, float y,
               void*) {
                auto* sink = static_cast<OutlineSink*>(data);
                sink->current().push_back(
                    {drawing::Segment::Kind::Quad, {sink->map(cx, cy), sink->map(x, y)}});
            },
            nullptr, nullptr);
        hb_draw_funcs_set_cubic_to_func(
            f,
            [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y, float c2x,
               float c2y, float x, float y, void*) {
                auto* sink = static_cast<OutlineSink*>(data);
                sink->current().push_back(
                    {drawing::Segment::Kind::Cubic,
                     {sink->map(c1x, c1y), sink->map(c2x, c2y), sink->map(x, y)}});
            },
            nullptr, nullptr);
        hb_draw_funcs_set_close_path_func(
            f,
            [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) {
                auto* sink = static_cast<OutlineSink*>(data);
                sink->current().push_back({drawing::Segment::Kind::Close, {}});
            },
            nullptr, nullptr);
        hb_draw_funcs_make_immutable(f);
        return f;
    }();
    return funcs;
}

bool is_blank(std::string_view s) {
    for (unsigned char c : s)
        if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'))
            return false;
    return true;
}

bool is_image_glyph(hb_font_t* font, hb_codepoint_t glyph) {
    hb_face_t* face = hb_font_get_face(font);
    if (hb_ot_color_has_layers(face) &&
        hb_ot_color_glyph_get_layers(face, glyph, 0, nullptr, nullptr) > 0)
        return true;
    if (!hb_ot_color_has_png(face))
        return false;
    hb_blob_t* png = hb_ot_color_glyph_reference_png(font, glyph);
    const bool has_png = hb_blob_get_length(png) > 0;
    hb_blob_destroy(png);
    return has_png;
}

}  // namespace

Result<std::optional<drawing::Label>> text_mark_outlines(const drawing::Draft& draft) {
    return text_mark_outlines(draft, {});
}

Result<std::optional<drawing::Label>> text_mark_outlines(const drawing::Draft& draft,
                                                         const ImageGlyphLookup& image_glyph) {
    if (is_blank(draft.content))
        return std::optional<drawing::Label>();
    if (utf8::count(draft.content) > kMaxLabelCharacters)
        return Error(kTextTooLong);
    if (!std::isfinite(draft.font_size) || !(draft.font_size > 0) || draft.font_size > 100000)
        return Error(kTextBadSize);

    drawing::Label label;
    label.content = draft.content;
    label.origin = draft.origin;
    label.font_size = draft.font_size;
    label.color = draft.color;
    {
        LabelFonts& fonts = label_fonts();
        std::lock_guard guard(fonts.lock);
        // Line breaks and tabs are laid out as spaces: a label is one line.
        std::string line = draft.content;
        for (char& c : line)
            if (c == '\n' || c == '\r' || c == '\t')
                c = ' ';
        const gui::FontRun run{line.size(), fonts.geist};
        const gui::LineLayout layout =
            fonts.text.layout_line(line, draft.font_size, {&run, 1}, std::nullopt);
        const float baseline = draft.origin.y + draft.font_size;
        for (const gui::ShapedRun& shaped : layout.runs()) {
            hb_font_t* font = fonts.face(shaped.font);
            if (!font)
                continue;
            const int upem = static_cast<int>(hb_face_get_upem(hb_font_get_face(font)));
            hb_font_set_scale(font, upem, upem);
            const float scale = draft.font_size / static_cast<float>(upem > 0 ? upem : 1000);
            for (const gui::ShapedGlyph& glyph : shaped.glyphs) {
                // A colour or bitmap glyph (an emoji face, say) has no outline to burn in;
                // leaving it out would quietly drop part of what was typed.
                const bool picture = image_glyph ? image_glyph(shaped.font, glyph.id, glyph.index)
                                                 : is_image_glyph(font, glyph.id);
                if (picture)
                    return Error(kTextImageGlyphs);
                OutlineSink sink{
                    &label.outlines, scale, {draft.origin.x + glyph.x, baseline + glyph.y}};
                hb_font_get_glyph_shape(font, glyph.id, outline_funcs(), &sink);
            }
        }
    }
    std::erase_if(label.outlines, [](const auto& outline) { return outline.empty(); });
    if (!drawing::mark_within_limits(drawing::Ink(label)))
        return Error(kTextNotDrawable);
    return std::optional<drawing::Label>(std::move(label));
}

}  // namespace zephrin::image_preview
