#include "gui/text/harfbuzz_text_system.h"

#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb.h>
#include <unicode/ubidi.h>

#include <algorithm>
#include <bitset>
#include <cctype>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>

#include "base/lowercase.h"
#include "gui/text/font_file.h"
#include "gui/text/line_wrapper.h"

namespace gui {
namespace {

// The macOS family names the application asks for, mapped to fontconfig's generic families.
std::string system_family(const std::string& family) {
    if (family == ".SystemUIFont" || family == "Helvetica Neue" || family == "system-ui")
        return "sans-serif";
    if (family == "Menlo")
        return "monospace";
    return family;
}

// The process's fontconfig configurations: the settings-only one made current first, and the one
// with the system font list, built once when a text system first needs the list.
struct FontConfigurations {
    std::mutex mutex;
    bool settings_tried{false};
    bool settings_current{false};
    FcConfig* font_list{};
};

FontConfigurations& font_configurations() {
    static auto* configurations = new FontConfigurations();
    return *configurations;
}

// The configuration with the system font list, built on the first call (retried while it fails).
FcConfig* system_font_list() {
    auto& c = font_configurations();
    std::lock_guard lock(c.mutex);
    if (c.font_list)
        return c.font_list;
    if (c.settings_current) {
        c.font_list = FcInitLoadConfigAndFonts();
        // From now on the other engines match against the real list as well; the settings-only
        // configuration is freed with its last reference.
        if (c.font_list)
            FcConfigSetCurrent(c.font_list);
    } else {
        // Nothing replaced the default configuration: share it (made now if nobody asked yet).
        c.font_list = FcConfigReference(nullptr);
    }
    return c.font_list;
}

// Characters drawn together with the one before them, so they never leave its face: combining
// marks, joiners, variation selectors, emoji modifiers and tags.
bool continues_cluster(hb_unicode_funcs_t* unicode, char32_t cp) {
    if (cp < 0x300)
        return false;
    if (cp == 0x200c || cp == 0x200d || (cp >= 0xfe00 && cp <= 0xfe0f) ||
        (cp >= 0xe0100 && cp <= 0xe01ef) || (cp >= 0x1f3fb && cp <= 0x1f3ff) ||
        (cp >= 0xe0020 && cp <= 0xe007f))
        return true;
    auto category = hb_unicode_general_category(unicode, cp);
    return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

// Code points of right-to-left scripts and of the explicit right-to-left controls: text without
// any needs no bidirectional analysis.
bool may_be_rtl(char32_t cp) {
    return (cp >= 0x590 && cp <= 0x8ff) || (cp >= 0xfb1d && cp <= 0xfdff) ||
           (cp >= 0xfe70 && cp <= 0xfeff) || (cp >= 0x10800 && cp <= 0x10fff) ||
           (cp >= 0x1e800 && cp <= 0x1efff) || cp == 0x200f || cp == 0x202b || cp == 0x202e ||
           cp == 0x2067;
}

// Code points of scripts HarfBuzz shapes with its default shaper, written left to right: Latin,
// Greek, Cyrillic, Armenian, their marks, punctuation and symbols (bidi controls excluded).
bool simple_script(char32_t cp) {
    if (cp < 0x590 || (cp >= 0x1d00 && cp <= 0x1fff) || (cp >= 0xfe00 && cp <= 0xfe0f))
        return true;
    if (cp < 0x2000 || cp > 0x2bff)
        return false;
    return cp != 0x200e && cp != 0x200f && !(cp >= 0x202a && cp <= 0x202e) &&
           !(cp >= 0x2066 && cp <= 0x2069);
}

// A face of a font file. Its family and style are known from registration; its tables are opened
// (`face`, `font` and the metrics below) only once text resolves to it.
struct Face {
    hb_blob_t* blob{};
    hb_face_t* face{};
    hb_font_t* font{};     // scaled to font units: positions scale linearly to any pixel size
    bool unusable{false};  // opening found no usable face in the bytes
    std::span<const uint8_t> bytes;
    unsigned index{};
    std::string family;         // typographic family
    std::string legacy_family;  // the family of the name table's four-style model
    int weight{400};
    bool italic{false};
    float upem{1000};
    float ascent{}, descent{}, line_gap{}, underline_position{}, underline_thickness{};
    float m_advance{};
    FontId plain_id{UINT32_MAX};  // the font id that names this face alone
    std::bitset<128> ascii;       // which ASCII characters it has
    bool monospaced{false};       // every printable ASCII character it has advances alike

    bool has(char32_t cp) const {
        hb_codepoint_t glyph;
        return hb_font_get_nominal_glyph(font, cp, &glyph);
    }
};

// A resolved font request: its face, OpenType features and fallback faces.
struct Entry {
    uint32_t face{};
    std::vector<hb_feature_t> features;
    std::vector<uint32_t> fallbacks;
};

// A stretch of text shaped in one face, direction and script.
struct Item {
    size_t start{}, end{};
    uint32_t face{};
    const Entry* entry{};
    uint8_t level{};
    hb_script_t script{HB_SCRIPT_INVALID};
};

}  // namespace

struct HarfBuzzTextSystem::Impl {
    mutable std::mutex mutex;
    // Deques: shaping holds references to faces and entries while fallbacks add more.
    std::deque<Face> faces;
    std::deque<Entry> entries;  // FontId = index
    std::vector<std::pair<Font, FontId>> requested;
    std::map<std::pair<std::string, unsigned>, uint32_t> file_faces;
    std::map<std::tuple<char32_t, int, bool>, std::optional<uint32_t>> system_fallbacks;
    hb_buffer_t* buffer = hb_buffer_create();
    LineLayoutBuilder line;  // the line being shaped
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    hb_language_t language = hb_language_get_default();
    std::vector<uint32_t> memory_faces;  // the faces add_fonts registered

    ~Impl() {
        hb_buffer_destroy(buffer);
        for (auto& f : faces) {
            hb_font_destroy(f.font);
            hb_face_destroy(f.face);
            hb_blob_destroy(f.blob);
        }
    }

    static FcConfig* config() { return system_font_list(); }

    // Takes over `blob`. A face known ahead is recorded unread; any other is read now, and none is
    // returned when the bytes hold no usable face at `index`.
    std::optional<uint32_t> add_face(hb_blob_t* blob, unsigned index,
                                     std::optional<FontFileFace> known = std::nullopt) {
        unsigned len = 0;
        const char* data = hb_blob_get_data(blob, &len);
        std::span<const uint8_t> bytes{reinterpret_cast<const uint8_t*>(data), len};
        bool read_now = !known;
        if (read_now)
            known = describe_font_face(bytes, index);
        if (!known) {
            hb_blob_destroy(blob);
            return std::nullopt;
        }
        Face f;
        f.blob = blob;
        f.bytes = bytes;
        f.index = index;
        f.family = std::move(known->family);
        f.legacy_family = std::move(known->legacy_family);
        f.weight = known->weight;
        f.italic = known->italic;
        faces.push_back(std::move(f));
        if (read_now)
            open(faces.back());
        return uint32_t(faces.size() - 1);
    }

    // Opens the face's tables and reads its metrics, once; false when the bytes hold no usable
    // face after all (a file described wrongly ahead).
    bool open(Face& f) {
        if (f.font)
            return true;
        if (f.unusable)
            return false;
        hb_face_t* face = hb_face_create(f.blob, f.index);
        if (hb_face_get_glyph_count(face) == 0) {
            hb_face_destroy(face);
            f.unusable = true;
            return false;
        }
        f.face = face;
        f.font = hb_font_create(face);
        f.upem = float(hb_face_get_upem(face));
        hb_font_set_scale(f.font, int(f.upem), int(f.upem));
        hb_font_make_immutable(f.font);
        hb_font_extents_t extents{};
        hb_font_get_h_extents(f.font, &extents);
        f.ascent = float(extents.ascender);
        f.descent = float(-extents.descender);
        f.line_gap = float(extents.line_gap);
        hb_position_t position = 0;
        if (hb_ot_metrics_get_position(f.font, HB_OT_METRICS_TAG_UNDERLINE_OFFSET, &position))
            f.underline_position = float(-position);
        if (hb_ot_metrics_get_position(f.font, HB_OT_METRICS_TAG_UNDERLINE_SIZE, &position))
            f.underline_thickness = float(position);
        for (char32_t c = 0; c < 128; ++c)
            f.ascii[c] = f.has(c);
        hb_position_t first_advance = 0;
        f.monospaced = true;
        for (char32_t c = 0x20; c < 0x7f; ++c) {
            hb_codepoint_t glyph;
            if (!hb_font_get_nominal_glyph(f.font, c, &glyph))
                continue;
            hb_position_t advance = hb_font_get_glyph_h_advance(f.font, glyph);
            first_advance = first_advance ? first_advance : advance;
            f.monospaced = f.monospaced && advance == first_advance;
        }
        hb_codepoint_t m;
        if (hb_font_get_nominal_glyph(f.font, 'M', &m))
            f.m_advance = float(hb_font_get_glyph_h_advance(f.font, m));
        return true;
    }

    std::optional<uint32_t> file_face(const std::string& path, unsigned index) {
        auto key = std::pair{path, index};
        if (auto it = file_faces.find(key); it != file_faces.end())
            return it->second;
        // Mapped, not read: only the pages shaping touches become resident.
        hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
        if (!blob)
            return std::nullopt;
        auto face = add_face(blob, index);
        if (face)
            file_faces.emplace(key, *face);
        return face;
    }

    // The closest usable face of a family registered from memory, opened.
    std::optional<uint32_t> memory_face(const std::string& family, int weight, bool italic) {
        for (;;) {
            std::optional<uint32_t> best;
            int best_score = INT32_MAX;
            for (uint32_t i : memory_faces) {
                const Face& f = faces[i];
                if (f.unusable || (!zephrin::equals_ignoring_ascii_case(f.family, family) &&
                                   !zephrin::equals_ignoring_ascii_case(f.legacy_family, family)))
                    continue;
                int score = std::abs(f.weight - weight) + (f.italic != italic ? 10000 : 0);
                if (score < best_score) {
                    best = i;
                    best_score = score;
                }
            }
            if (!best || open(faces[*best]))
                return best;
        }
    }

    // Fontconfig's choice for a pattern, limited to faces a platform can load from the file's
    // bytes alone (the first face of a file), optionally covering one character.
    std::optional<uint32_t> fontconfig_face(const std::string& family, int weight, bool italic,
                                            std::optional<char32_t> covering) {
        FcConfig* fc = config();
        if (!fc)
            return std::nullopt;
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        if (covering) {
            FcCharSet* set = FcCharSetCreate();
            FcCharSetAddChar(set, *covering);
            FcPatternAddCharSet(pattern, FC_CHARSET, set);
            FcCharSetDestroy(set);
        }
        FcConfigSubstitute(fc, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        FcFontSet* set = FcFontSort(fc, pattern, FcFalse, nullptr, &result);
        FcPatternDestroy(pattern);
        std::optional<uint32_t> found;
        for (int i = 0; set && i < set->nfont && !found; ++i) {
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
                continue;
            FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
            if (index != 0)
                continue;
            if (covering) {
                FcCharSet* chars = nullptr;
                if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &chars) != FcResultMatch ||
                    !FcCharSetHasChar(chars, *covering))
                    continue;
            }
            auto face = file_face(reinterpret_cast<const char*>(file), 0);
            if (face && (!covering || faces[*face].has(*covering)))
                found = face;
        }
        if (set)
            FcFontSetDestroy(set);
        return found;
    }

    uint32_t resolve_face(const std::string& requested_family, int weight, bool italic) {
        std::string family = system_family(requested_family);
        if (auto face = memory_face(family, weight, italic))
            return *face;
        if (auto face = fontconfig_face(family, weight, italic, std::nullopt))
            return *face;
        if (auto face = fontconfig_face("sans-serif", weight, italic, std::nullopt))
            return *face;
        for (uint32_t i = 0; i < faces.size(); ++i)
            if (open(faces[i]))
                return i;
        // No font anywhere: an empty face still shapes (to missing glyphs) and measures as zero.
        Face f;
        f.blob = hb_blob_get_empty();
        f.face = hb_face_get_empty();
        f.font = hb_font_get_empty();
        faces.push_back(f);
        return uint32_t(faces.size() - 1);
    }

    FontId plain_id(uint32_t face) {
        Face& f = faces[face];
        if (f.plain_id == UINT32_MAX) {
            entries.push_back({face, {}, {}});
            f.plain_id = FontId(entries.size() - 1);
        }
        return f.plain_id;
    }

    // The face that draws `cp` for a request: its own, its fallbacks', the system's.
    uint32_t face_for(const Entry& entry, char32_t cp) {
        if (faces[entry.face].has(cp))
            return entry.face;
        for (uint32_t fallback : entry.fallbacks)
            if (faces[fallback].has(cp))
                return fallback;
        const Face& primary = faces[entry.face];
        auto key = std::tuple{cp, primary.weight, primary.italic};
        auto it = system_fallbacks.find(key);
        if (it == system_fallbacks.end())
            it = system_fallbacks
                     .emplace(key, fontconfig_face(std::string(primary.family), primary.weight,
                                                   primary.italic, cp))
                     .first;
        return it->second.value_or(entry.face);
    }

    void shape_item(const Item& item, std::string_view text) {
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf8(buffer, text.data(), int(text.size()), unsigned(item.start),
                           int(item.end - item.start));
        hb_buffer_set_direction(buffer, item.level & 1 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        if (item.script != HB_SCRIPT_INVALID && item.script != HB_SCRIPT_COMMON) {
            hb_buffer_set_script(buffer, item.script);
            hb_buffer_set_language(buffer, language);
        } else {
            hb_buffer_guess_segment_properties(buffer);
        }
        const auto& features = item.entry->features;
        hb_shape(faces[item.face].font, buffer, features.data(), unsigned(features.size()));
    }

    bool shaped_missing_glyphs() const {
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        for (unsigned g = 0; g < count; ++g)
            if (infos[g].codepoint == 0)
                return true;
        return false;
    }

    // Splits [start, end) of one request into items of one face and script, in logical order.
    void itemize(std::string_view text, size_t start, size_t end, const Entry& entry,
                 const std::vector<uint8_t>& levels, std::vector<Item>& items) {
        size_t i = start;
        bool after_joiner = false;
        while (i < end) {
            size_t at = i;
            char32_t cp = decode_utf8(text, i);
            uint8_t level = levels.empty() ? 0 : levels[at];
            hb_script_t script = hb_unicode_script(unicode, cp);
            bool joins = after_joiner || continues_cluster(unicode, cp);
            after_joiner = cp == 0x200d;
            Item* last = items.empty() || items.back().end != at ? nullptr : &items.back();
            if (last && last->entry == &entry && joins && last->level == level) {
                last->end = i;
                continue;
            }
            uint32_t face = face_for(entry, cp);
            bool neutral = script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED ||
                           script == HB_SCRIPT_UNKNOWN;
            if (last && last->entry == &entry && last->face == face && last->level == level &&
                (neutral || last->script == script || last->script == HB_SCRIPT_COMMON)) {
                if (!neutral)
                    last->script = script;
                last->end = i;
                continue;
            }
            items.push_back({at, i, face, &entry, level, neutral ? HB_SCRIPT_COMMON : script});
        }
    }

    // Bidi embedding levels per byte, or none when the text is all left to right.
    std::vector<uint8_t> bidi_levels(std::string_view text) {
        std::vector<uint8_t> levels;
        bool rtl = false;
        std::u16string u16;
        std::vector<uint32_t> u16_to_u8;
        u16.reserve(text.size());
        for (size_t i = 0; i < text.size();) {
            size_t at = i;
            char32_t cp = decode_utf8(text, i);
            rtl = rtl || may_be_rtl(cp);
            if (cp >= 0x10000) {
                u16.push_back(char16_t(0xd7c0 + (cp >> 10)));
                u16.push_back(char16_t(0xdc00 | (cp & 0x3ff)));
                u16_to_u8.push_back(uint32_t(at));
            } else {
                u16.push_back(char16_t(cp));
            }
            u16_to_u8.push_back(uint32_t(at));
        }
        if (!rtl)
            return levels;
        UErrorCode error = U_ZERO_ERROR;
        UBiDi* bidi = ubidi_openSized(int32_t(u16.size()), 0, &error);
        // The interface reads left to right, whatever the line's first strong character.
        ubidi_setPara(bidi, u16.data(), int32_t(u16.size()), UBIDI_LTR, nullptr, &error);
        const UBiDiLevel* per_unit = U_SUCCESS(error) ? ubidi_getLevels(bidi, &error) : nullptr;
        if (per_unit && U_SUCCESS(error)) {
            levels.assign(text.size(), 0);
            for (size_t k = 0; k < u16.size(); ++k) {
                size_t from = u16_to_u8[k];
                size_t to = k + 1 < u16.size() ? u16_to_u8[k + 1] : text.size();
                for (size_t b = from; b < to; ++b)
                    levels[b] = per_unit[k];
            }
        }
        ubidi_close(bidi);
        return levels;
    }
};

HarfBuzzTextSystem::HarfBuzzTextSystem() : impl_(std::make_unique<Impl>()) {}
HarfBuzzTextSystem::~HarfBuzzTextSystem() = default;

zephrin::Result<void> HarfBuzzTextSystem::add_fonts(
    const std::vector<std::span<const uint8_t>>& fonts) {
    std::vector<FontFile> files;
    for (const auto& bytes : fonts)
        files.push_back({bytes, std::nullopt});
    return add_font_files(files);
}

zephrin::Result<void> HarfBuzzTextSystem::add_font_files(const std::vector<FontFile>& files) {
    std::lock_guard lock(impl_->mutex);
    auto& d = *impl_;
    d.requested.clear();
    for (size_t i = 0; i < files.size(); ++i) {
        hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(files[i].bytes.data()),
                                         unsigned(files[i].bytes.size()), HB_MEMORY_MODE_READONLY,
                                         nullptr, nullptr);
        if (files[i].face) {
            d.memory_faces.push_back(*d.add_face(blob, 0, files[i].face));
            continue;
        }
        unsigned count = hb_face_count(blob);
        bool any = false;
        for (unsigned index = 0; index < count; ++index) {
            if (auto face = d.add_face(hb_blob_reference(blob), index)) {
                d.memory_faces.push_back(*face);
                any = true;
            }
        }
        hb_blob_destroy(blob);
        if (!any)
            return zephrin::Error("font " + std::to_string(i + 1) + " of " +
                                  std::to_string(files.size()) + " is not a usable font file");
    }
    return {};
}

std::vector<std::string> HarfBuzzTextSystem::all_font_families() const {
    std::lock_guard lock(impl_->mutex);
    auto& d = *impl_;
    std::vector<std::string> out;
    for (uint32_t i : d.memory_faces)
        out.push_back(d.faces[i].family);
    if (FcConfig* fc = d.config()) {
        FcPattern* pattern = FcPatternCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
        FcFontSet* set = FcFontList(fc, pattern, objects);
        for (int i = 0; set && i < set->nfont; ++i) {
            FcChar8* family = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch)
                out.emplace_back(reinterpret_cast<const char*>(family));
        }
        if (set)
            FcFontSetDestroy(set);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

FontId HarfBuzzTextSystem::font_id(const Font& font) {
    std::lock_guard lock(impl_->mutex);
    auto& d = *impl_;
    for (const auto& [f, id] : d.requested)
        if (f == font)
            return id;
    int weight = int(font.weight);
    bool italic = font.style != FontStyle::Normal;
    Entry entry;
    entry.face = d.resolve_face(font.family, weight, italic);
    for (const auto& tag : font.features) {
        hb_feature_t feature;
        if (hb_feature_from_string(tag.c_str(), int(tag.size()), &feature))
            entry.features.push_back(feature);
    }
    for (const auto& family : font.fallbacks) {
        uint32_t face = d.resolve_face(family, weight, italic);
        if (face != entry.face)
            entry.fallbacks.push_back(face);
    }
    d.entries.push_back(std::move(entry));
    FontId id = FontId(d.entries.size() - 1);
    d.requested.emplace_back(font, id);
    return id;
}

FontMetrics HarfBuzzTextSystem::font_metrics(FontId font, float font_size) {
    std::lock_guard lock(impl_->mutex);
    auto& d = *impl_;
    FontMetrics m;
    if (font >= d.entries.size())
        return m;
    const Face& f = d.faces[d.entries[font].face];
    float s = font_size / f.upem;
    m.ascent = f.ascent * s;
    m.descent = f.descent * s;
    m.line_gap = f.line_gap * s;
    m.m_advance = f.m_advance * s;
    m.underline_position = f.underline_position * s;
    m.underline_thickness = std::max(1.f, f.underline_thickness * s);
    return m;
}

float HarfBuzzTextSystem::advance(FontId font, float font_size, char32_t ch) {
    std::lock_guard lock(impl_->mutex);
    auto& d = *impl_;
    if (font >= d.entries.size())
        return 0;
    const Face& f = d.faces[d.face_for(d.entries[font], ch)];
    hb_codepoint_t glyph = 0;
    hb_font_get_nominal_glyph(f.font, ch, &glyph);
    return float(hb_font_get_glyph_h_advance(f.font, glyph)) * font_size / f.upem;
}

LineLayout HarfBuzzTextSystem::layout_line(std::string_view text, float font_size,
                                           std::span<const FontRun> runs,
                                           std::optional<float> forced_advance) {
    std::lock_guard lock(impl_->mutex);
    auto& d = *impl_;
    LineLayout out;
    out.font_size = font_size;
    out.len = text.size();
    if (runs.empty())
        return out;

    // Line metrics come from the requested fonts, so a line's height never jumps when a fallback
    // face happens to be taller.
    for (const auto& run : runs) {
        if (run.font >= d.entries.size())
            continue;
        const Face& f = d.faces[d.entries[run.font].face];
        out.ascent = std::max(out.ascent, f.ascent * font_size / f.upem);
        out.descent = std::max(out.descent, f.descent * font_size / f.upem);
    }
    if (text.empty())
        return out;

    // Most lines are in scripts HarfBuzz shapes alike and need no bidirectional analysis: they
    // shape per style run in one call, and only a run with missing glyphs is split by face.
    bool ascii = true, simple = true;
    for (size_t i = 0; i < text.size() && simple;) {
        // Eight bytes at a time while they are all ASCII, as most of a line usually is.
        for (uint64_t word; i + 8 <= text.size(); i += 8) {
            std::memcpy(&word, text.data() + i, 8);
            if (word & 0x8080808080808080u)
                break;
        }
        if (i >= text.size())
            break;
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        ascii = false;
        simple = simple_script(decode_utf8(text, i));
    }

    d.line.clear();
    float x = 0;
    // Writes the glyphs and clusters of the item just shaped, at x, where `glyph` and `clusters`
    // point (room for as many of each as it has glyphs); returns the clusters written. Written
    // in place through locals: this loop runs for every glyph of every line shaped.
    auto write = [&](const Item& item, ShapedGlyph* glyph, ShapedCluster* const clusters) {
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(d.buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(d.buffer, nullptr);
        const Face& face = d.faces[item.face];
        const float s = font_size / face.upem;
        const bool rtl = item.level & 1;
        const auto item_end = uint32_t(item.end);
        const bool forced = forced_advance.has_value();
        const float forced_width = forced_advance.value_or(0);
        ShapedCluster* cluster_out = clusters;
        float pen_x = x;
        // Positions add up in whole font units, so equal advances stay exactly equal in pixels.
        int64_t pen = 0;
        for (unsigned g = 0; g < count;) {
            // One cluster: the glyphs sharing a cluster value.
            const uint32_t cluster = infos[g].cluster;
            const int64_t cluster_pen = pen;
            unsigned h = g;
            for (; h < count && infos[h].cluster == cluster; ++h) {
                const float offset = float(pen - cluster_pen + positions[h].x_offset) * s;
                *glyph++ = {infos[h].codepoint, pen_x + offset, cluster,
                            float(-positions[h].y_offset) * s};
                pen += positions[h].x_advance;
            }
            const float width = forced ? forced_width : float(pen - cluster_pen) * s;
            *cluster_out++ = {cluster, item_end, pen_x, width, rtl};
            pen_x += width;
            g = h;
        }
        x = pen_x;
        const auto added_count = size_t(cluster_out - clusters);
        // A cluster ends where the next one in logical order starts.
        std::span<ShapedCluster> added(clusters, added_count);
        if (rtl) {
            // Visual order is reversed logical order: the leftmost cluster ends the item.
            uint32_t end = uint32_t(item.end);
            for (auto& c : added) {
                c.end = end;
                end = c.start;
            }
        } else {
            for (size_t c = 0; c + 1 < added.size(); ++c)
                added[c].end = added[c + 1].start;
        }
        return added_count;
    };
    // The same, appended to the line being built.
    auto append = [&](const Item& item) {
        unsigned count = 0;
        hb_buffer_get_glyph_infos(d.buffer, &count);
        auto& line = d.line;
        const size_t first_cluster = line.cluster_count();
        ShapedGlyph* glyph = line.add_glyphs(d.plain_id(item.face), count).data();
        ShapedCluster* const clusters = line.add_clusters(count).data();
        line.truncate_clusters(first_cluster + write(item, glyph, clusters));
    };
    // A line of one item is written straight into its own block, unless the face lacks some of
    // its glyphs (then false, and nothing is written). When every glyph is a cluster of its own,
    // unmoved from its pen position, and all advance alike (a monospaced face, or a forced
    // advance), the clusters follow from the glyphs and only the glyphs are written.
    auto write_whole_line = [&](const Item& item) {
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(d.buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(d.buffer, nullptr);
        const bool forced = forced_advance.has_value();
        // A monospaced face's line is written glyphs alone at once, checked on the way: most of
        // its lines qualify, and a line that does not is written again below. (A face with no
        // font id of its own yet takes the path below, which names it only once it writes.)
        if (const Face& face = d.faces[item.face];
            face.monospaced && face.plain_id != UINT32_MAX && count > 0 && !(item.level & 1)) {
            // The same arithmetic as `write`, so positions and widths are the same to the bit.
            const float s = font_size / face.upem;
            const hb_position_t advance = positions[0].x_advance;
            const float cluster_width = forced ? *forced_advance : float(int64_t(advance)) * s;
            ShapedGlyph* glyph = out.make_one_run(face.plain_id, count, 0).glyphs.data();
            float pen_x = x;
            int64_t last_cluster = -1;
            unsigned g = 0;
            for (; g < count; ++g) {
                const bool fits = (infos[g].codepoint != 0) & (positions[g].x_offset == 0) &
                                  (forced || positions[g].x_advance == advance) &
                                  (int64_t(infos[g].cluster) > last_cluster);
                if (!fits)
                    break;
                last_cluster = infos[g].cluster;
                glyph[g] = {infos[g].codepoint, pen_x + 0.f, infos[g].cluster,
                            float(-positions[g].y_offset) * s};
                pen_x += cluster_width;
            }
            if (g == count) {
                out.imply_clusters(cluster_width);
                x = pen_x;
                out.width = x;
                return true;
            }
        }
        // One pass over the glyphs finds both.
        bool missing = false, uniform = count > 0 && !(item.level & 1);
        const hb_position_t advance = count > 0 ? positions[0].x_advance : 0;
        for (unsigned g = 0; g < count; ++g) {
            missing |= infos[g].codepoint == 0;
            uniform &= (g == 0 || infos[g].cluster > infos[g - 1].cluster) &
                       (positions[g].x_offset == 0) & (forced || positions[g].x_advance == advance);
        }
        if (missing)
            return false;
        const FontId font = d.plain_id(item.face);
        if (!uniform) {
            auto room = out.make_one_run(font, count, count);
            out.keep_clusters(write(item, room.glyphs.data(), room.clusters.data()));
            out.width = x;
            return true;
        }
        // The same arithmetic as `write`, so positions and widths are the same to the bit.
        const float s = font_size / d.faces[item.face].upem;
        const float cluster_width = forced ? *forced_advance : float(int64_t(advance)) * s;
        ShapedGlyph* glyph = out.make_one_run(font, count, 0).glyphs.data();
        float pen_x = x;
        for (unsigned g = 0; g < count; ++g) {
            glyph[g] = {infos[g].codepoint, pen_x + 0.f, infos[g].cluster,
                        float(-positions[g].y_offset) * s};
            pen_x += cluster_width;
        }
        out.imply_clusters(cluster_width);
        x = pen_x;
        out.width = x;
        return true;
    };

    std::vector<Item> items;
    if (simple) {
        size_t start = 0;
        for (size_t k = 0; k < runs.size() && start < text.size(); ++k) {
            size_t end =
                k + 1 == runs.size() ? text.size() : std::min(text.size(), start + runs[k].len);
            FontId id = runs[k].font < d.entries.size() ? runs[k].font : runs.front().font;
            if (end > start && id < d.entries.size()) {
                const Entry& entry = d.entries[id];
                Item whole{start,  end, entry.face,
                           &entry, 0,   ascii ? HB_SCRIPT_LATIN : HB_SCRIPT_INVALID};
                d.shape_item(whole, text);
                const bool whole_line = start == 0 && end == text.size();
                if (whole_line && write_whole_line(whole))
                    return out;
                if (!whole_line && !d.shaped_missing_glyphs()) {
                    append(whole);
                } else {
                    items.clear();
                    d.itemize(text, start, end, entry, {}, items);
                    for (const auto& item : items) {
                        d.shape_item(item, text);
                        append(item);
                    }
                }
            }
            start = end;
        }
        out.width = x;
        d.line.finish(out);
        return out;
    }

    // Items in logical order: per style run, split by face, script and direction. The last run
    // also covers any shortfall of the runs' lengths.
    std::vector<uint8_t> levels = d.bidi_levels(text);
    size_t start = 0;
    for (size_t k = 0; k < runs.size() && start < text.size(); ++k) {
        size_t end =
            k + 1 == runs.size() ? text.size() : std::min(text.size(), start + runs[k].len);
        FontId id = runs[k].font < d.entries.size() ? runs[k].font : runs.front().font;
        if (end > start && id < d.entries.size())
            d.itemize(text, start, end, d.entries[id], levels, items);
        start = end;
    }

    // Visual order of the items.
    std::vector<int32_t> order(items.size());
    if (levels.empty()) {
        for (size_t k = 0; k < items.size(); ++k)
            order[k] = int32_t(k);
    } else {
        std::vector<UBiDiLevel> item_levels;
        for (const auto& item : items)
            item_levels.push_back(item.level);
        ubidi_reorderVisual(item_levels.data(), int32_t(items.size()), order.data());
    }
    for (int32_t k : order) {
        d.shape_item(items[size_t(k)], text);
        append(items[size_t(k)]);
    }
    out.width = x;
    d.line.finish(out);
    return out;
}

void use_font_settings_without_font_list() {
    auto& c = font_configurations();
    std::lock_guard lock(c.mutex);
    if (c.settings_tried || c.font_list)
        return;
    c.settings_tried = true;
    // The configuration files as the default configuration reads them, less their font folders.
    FcConfig* settings = FcInitLoadConfig();
    if (!settings)
        return;
    const auto* no_folders =
        reinterpret_cast<const FcChar8*>("<fontconfig><reset-dirs/></fontconfig>");
    FcFontSet* fonts = nullptr;
    if (FcConfigParseAndLoadFromMemory(settings, no_folders, FcTrue) &&
        FcConfigBuildFonts(settings))
        fonts = FcConfigGetFonts(settings, FcSetSystem);
    // One face without properties, so every match an engine makes finds it: the result then
    // holds the request's settings as the configuration's rules edited them, the rules for
    // matched fonts included, as it would for a system face; with no face at all there would
    // be no result, and no settings.
    FcPattern* any_face = fonts ? FcPatternCreate() : nullptr;
    if (any_face) {
        FcPatternAddBool(any_face, FC_OUTLINE, FcTrue);
        FcPatternAddBool(any_face, FC_SCALABLE, FcTrue);
        if (FcFontSetAdd(fonts, any_face))
            c.settings_current = FcConfigSetCurrent(settings);
        else
            FcPatternDestroy(any_face);
    }
    // The current configuration holds its own reference.
    FcConfigDestroy(settings);
}

void use_system_font_list() {
    (void)system_font_list();
}

HarfBuzzTextSystem::FaceBytes HarfBuzzTextSystem::face_bytes(FontId font) const {
    std::lock_guard lock(impl_->mutex);
    auto& d = *impl_;
    if (font >= d.entries.size())
        return {};
    const Face& f = d.faces[d.entries[font].face];
    return {f.bytes, f.index};
}

}  // namespace gui
