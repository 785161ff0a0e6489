/*
 * Reads one face's family names, weight and slant through short-lived HarfBuzz objects, copying
 * them out so the result does not depend on the font bytes.
 */
#include "gui/text/font_file.h"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>

namespace gui {
namespace {

std::string name_of(hb_face_t* face, hb_ot_name_id_t id) {
    char buffer[256];
    // Goes in as the buffer's size and comes back as the bytes written, so a name over 255 bytes
    // is cut.
    unsigned len = sizeof buffer;
    if (hb_ot_name_get_utf8(face, id, HB_LANGUAGE_INVALID, &len, buffer) == 0)
        return {};
    return std::string(buffer, std::min<size_t>(len, sizeof buffer - 1));
}

}  // namespace

std::optional<FontFileFace> describe_font_face(std::span<const uint8_t> bytes, unsigned index) {
    hb_blob_t* blob =
        hb_blob_create(reinterpret_cast<const char*>(bytes.data()), unsigned(bytes.size()),
                       HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, index);
    // The face keeps its own reference to the blob.
    hb_blob_destroy(blob);
    std::optional<FontFileFace> out;
    // HarfBuzz answers unusable bytes with an empty face, not null, so the glyph count is the
    // test.
    if (hb_face_get_glyph_count(face) != 0) {
        hb_font_t* font = hb_font_create(face);
        FontFileFace f;
        f.legacy_family = name_of(face, HB_OT_NAME_ID_FONT_FAMILY);
        f.family = name_of(face, HB_OT_NAME_ID_TYPOGRAPHIC_FAMILY);
        if (f.family.empty())
            f.family = f.legacy_family;
        f.weight = int(hb_style_get_value(font, HB_STYLE_TAG_WEIGHT));
        f.italic = hb_style_get_value(font, HB_STYLE_TAG_ITALIC) > 0.5f;
        hb_font_destroy(font);
        out = std::move(f);
    }
    hb_face_destroy(face);
    return out;
}

}  // namespace gui
