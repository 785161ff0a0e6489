#pragma once

// A font file as the text system receives it, and what its name and style tables say about a
// face: the family and style that font requests are matched against. Uses HarfBuzz alone, so the
// build's asset packer can describe the built-in fonts with the same code that reads them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace gui {

struct FontFileFace {
    std::string family;         // the typographic family, else the legacy one
    std::string legacy_family;  // the family of the name table's four-style model
    int weight{400};
    bool italic{false};

    bool operator==(const FontFileFace&) const = default;
};

// Font bytes, borrowed for the life of the text system. With `face` known ahead (its first face,
// as describe_font_face gives it), the bytes stay untouched until text first resolves to it, so
// faces never drawn never become resident.
struct FontFile {
    std::span<const uint8_t> bytes;
    std::optional<FontFileFace> face;
};

// The face at `index` of a font file; none when the bytes hold no usable face there.
std::optional<FontFileFace> describe_font_face(std::span<const uint8_t> bytes, unsigned index = 0);

}  // namespace gui
