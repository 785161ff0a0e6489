#pragma once

// The generated side of the embedded assets (tools/asset_gen): records that point into one
// constant blob linked into the executable.

#include <cstddef>
#include <cstdint>

extern "C" const char zephrin_asset_blob[];

namespace zephrin::assets::data {

// A named run of bytes in the blob. The name is a run of kNames: records hold no pointers, so
// the tables need no relocation at load and stay shared, read-only pages.
struct Record {
    uint32_t name;  // where the name starts in kNames
    uint32_t name_size;
    uint32_t offset;  // where the bytes start in the blob
    uint32_t size;
};

extern const char kNames[];  // every record's name, back to back

extern const Record kTable[];  // sorted by path, byte order, no duplicates
extern const size_t kTableSize;
extern const Record kManifests[];  // icon theme manifests by theme name
extern const size_t kManifestCount;
extern const Record kFonts[];  // the built-in fonts in loading order
extern const size_t kFontCount;
// The family and style of each built-in font, in the same order.
struct FontFace {
    uint32_t family;  // runs of kNames, as a record's name
    uint32_t family_size;
    uint32_t legacy_family;
    uint32_t legacy_family_size;
    int weight;
    bool italic;
};
extern const FontFace kFontFaces[];
extern const Record kSound;  // the alert sound
extern const Record kLicences[];
extern const size_t kLicenceCount;

}  // namespace zephrin::assets::data
