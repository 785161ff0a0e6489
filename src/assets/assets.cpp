/*
 * Turns the generated records into views of the linked blob. Each record gives an offset and size
 * for its name in kNames and for its bytes in the blob, and name_of and bytes_of are the steps
 * that join them. Asset paths are found by binary search, while manifests are scanned by theme
 * name.
 */
#include "assets/assets.h"

#include <algorithm>
#include <cstring>

#include "assets/asset_data.h"

namespace zephrin::assets {
namespace {

std::string_view name_of(const data::Record& r) {
    return {data::kNames + r.name, r.name_size};
}
std::string_view bytes_of(const data::Record& r) {
    return {zephrin_asset_blob + r.offset, r.size};
}

std::span<const data::Record> table() {
    return {data::kTable, data::kTableSize};
}

std::vector<EmbeddedFile> files(const data::Record* records, size_t count) {
    std::vector<EmbeddedFile> out;
    for (size_t i = 0; i < count; ++i)
        out.push_back({name_of(records[i]), bytes_of(records[i])});
    return out;
}

}  // namespace

std::optional<std::string_view> asset_lookup(std::string_view path) {
    // lower_bound needs the table sorted byte-wise by name, as the generator promises.
    auto t = table();
    // string_view compares byte-wise, so a path that is a prefix of another sorts first.
    auto it =
        std::lower_bound(t.begin(), t.end(), path,
                         [](const data::Record& r, std::string_view p) { return name_of(r) < p; });
    // The search gives the first name not less than path, which may be a different one: "icons/"
    // lands on the first icon and must still miss.
    if (it == t.end() || name_of(*it) != path)
        return std::nullopt;
    return bytes_of(*it);
}

std::vector<std::string_view> asset_list(std::string_view prefix) {
    std::vector<std::string_view> out;
    for (const auto& r : table()) {
        std::string_view name = name_of(r);
        // An empty prefix matches all names, so it lists the whole table.
        if (name.size() >= prefix.size() && name.substr(0, prefix.size()) == prefix)
            out.push_back(name);
    }
    return out;
}

std::optional<std::string_view> icon_theme_manifest(std::string_view theme) {
    for (size_t i = 0; i < data::kManifestCount; ++i) {
        if (name_of(data::kManifests[i]) == theme)
            return bytes_of(data::kManifests[i]);
    }
    return std::nullopt;
}

std::vector<EmbeddedFile> builtin_fonts() {
    return files(data::kFonts, data::kFontCount);
}

std::string_view alert_sound() {
    return bytes_of(data::kSound);
}

std::vector<gui::FontFile> builtin_font_files() {
    std::vector<gui::FontFile> out;
    for (size_t i = 0; i < data::kFontCount; ++i) {
        const data::Record& r = data::kFonts[i];
        // kFontFaces has no names of its own; the shared index alone pairs a face with its font.
        const data::FontFace& f = data::kFontFaces[i];
        out.push_back(
            {{reinterpret_cast<const uint8_t*>(zephrin_asset_blob + r.offset), r.size},
             gui::FontFileFace{std::string(data::kNames + f.family, f.family_size),
                               std::string(data::kNames + f.legacy_family, f.legacy_family_size),
                               f.weight, f.italic}});
    }
    return out;
}

std::vector<EmbeddedFile> licences() {
    return files(data::kLicences, data::kLicenceCount);
}

}  // namespace zephrin::assets
