// Build-time generator of the embedded assets. Reads the pinned icon, font and theme packages
// and the project's own art, and writes:
//   assets.bin        every embedded file, back to back (16-byte aligned)
//   assets_index.cpp  the sorted asset table, the theme manifests, fonts, alert sound and
//                     licences as offsets into the blob, which it pulls in with `.incbin`
//   licenses/         the packages' licence texts, beside the output
// Usage: asset_gen --out DIR --art DIR --mingcute DIR --vscode-icons DIR --vscode-manifest DIR
//                  --material DIR --geist DIR --bricolage DIR

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui/platform/image_decoder.h"
#include "gui/text/font_file.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

[[noreturn]] void fail(const std::string& message) {
    std::cerr << "asset_gen: " << message << "\n";
    std::exit(1);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read " + path.string());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A picture of the project's own art as it is stored. WebP art is stored as PNG with the same
// pixels: every start reads PNG anyway, while one WebP logo on screen would load a reader
// plugin and its libraries into the process. The name stays, as readers go by the content.
std::string stored_art(const fs::path& path) {
    std::string bytes = read_file(path);
    if (path.extension() != ".webp")
        return bytes;
    auto image = gui::decode_image(bytes);
    if (!image.ok())
        fail(path.string() + ": " + image.error().to_string());
    auto png = gui::encode_png(**image);
    if (!png.ok())
        fail(path.string() + ": " + png.error().to_string());
    return std::move(*png);
}

json read_json(const fs::path& path) {
    try {
        return json::parse(read_file(path));
    } catch (const std::exception& e) {
        fail(path.string() + ": " + e.what());
    }
}

void write_if_changed(const fs::path& path, const std::string& content) {
    std::error_code ec;
    if (fs::exists(path, ec) && read_file(path) == content)
        return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        fail("cannot write " + path.string());
}

// ---- Icon sets in the Iconify JSON layout ---------------------------------------------------

class IconSet {
public:
    explicit IconSet(const fs::path& package) : data_(read_json(package / "icons.json")) {}

    bool has(const std::string& name) const {
        return data_["icons"].contains(name) ||
               data_.value("aliases", json::object()).contains(name);
    }

    // The icon as a standalone SVG document.
    std::string svg(const std::string& requested) const {
        std::string name = requested;
        const json aliases = data_.value("aliases", json::object());
        for (int depth = 0; !data_["icons"].contains(name); ++depth) {
            if (!aliases.contains(name) || depth > 8)
                fail("icon missing from set: " + requested);
            name = aliases[name].at("parent").get<std::string>();
        }
        const json& icon = data_["icons"][name];
        int width = icon.value("width", data_.value("width", 16));
        int height = icon.value("height", data_.value("height", 16));
        int left = icon.value("left", data_.value("left", 0));
        int top = icon.value("top", data_.value("top", 0));
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
               "\" height=\"" + std::to_string(height) + "\" viewBox=\"" + std::to_string(left) +
               " " + std::to_string(top) + " " + std::to_string(width) + " " +
               std::to_string(height) + "\">" + icon.at("body").get<std::string>() + "</svg>";
    }

private:
    json data_;
};

// ---- Theme manifests -----------------------------------------------------------------------

// The stored manifest layout: default icons, the four lookup maps, and the root folder icons.
// Values are asset paths under the theme's folder.
struct Manifest {
    json doc = json::object();
    std::set<std::string> files;  // icon file names the manifest names
};

const char* const kMapKeys[] = {"fileNames", "fileExtensions", "folderNames",
                                "folderNamesExpanded"};
const char* const kSingleKeys[] = {"file", "folder", "folderExpanded", "rootFolder",
                                   "rootFolderExpanded"};

// Builds the stored manifest from a theme whose entries name icon definitions with paths.
Manifest convert_theme(const json& theme, const std::string& folder,
                       const std::map<std::string, std::string>& extra_extensions = {}) {
    Manifest m;
    const json& defs = theme.at("iconDefinitions");
    auto path_of = [&](const std::string& def) -> std::optional<std::string> {
        if (!defs.contains(def))
            return std::nullopt;
        std::string icon_path = defs[def].value("iconPath", "");
        if (icon_path.empty())
            return std::nullopt;
        std::string file = fs::path(icon_path).filename().string();
        m.files.insert(file);
        return "icons/" + folder + "/" + file;
    };
    for (const char* key : kSingleKeys) {
        auto p = path_of(theme.at(key).get<std::string>());
        if (!p)
            fail(folder + ": default icon " + key + " has no file");
        m.doc[key] = *p;
    }
    for (const char* key : kMapKeys) {
        json map = json::object();
        // Lookups lower-case the name, so keys are stored lower case; a key written in lower case
        // by the theme wins over a differently cased twin.
        for (auto& [name, def] : theme.at(key).items()) {
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            if (lower != name && map.contains(lower))
                continue;
            if (auto p = path_of(def.get<std::string>()))
                map[lower] = *p;
        }
        if (std::string(key) == "fileExtensions") {
            for (auto& [ext, def] : extra_extensions) {
                if (map.contains(ext))
                    continue;
                if (auto p = path_of(def))
                    map[ext] = *p;
            }
        }
        m.doc[key] = map;
    }
    return m;
}

// The vscode theme maps most extensions through language ids; they become plain extensions.
std::map<std::string, std::string> vscode_language_extensions(const fs::path& package,
                                                              const json& theme) {
    std::map<std::string, std::string> out;
    const json& ids = theme.at("languageIds");
    json vscode_langs = read_json(package / "data" / "static" / "languages-vscode.json");
    json vsi_langs = read_json(package / "data" / "generated" / "languages-vsi.json");
    auto add = [&](std::string ext, const std::string& def) {
        while (!ext.empty() && ext.front() == '.')
            ext.erase(ext.begin());
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (!ext.empty())
            out.emplace(ext, def);
    };
    for (auto& [lang, def] : ids.items()) {
        if (vscode_langs.contains(lang)) {
            for (const auto& ext : vscode_langs[lang].value("extensions", json::array())) {
                add(ext.get<std::string>(), def.get<std::string>());
            }
        }
        if (vsi_langs.contains(lang) && vsi_langs[lang].contains("defaultExtension")) {
            add(vsi_langs[lang]["defaultExtension"].get<std::string>(), def.get<std::string>());
        }
    }
    return out;
}

// ---- Alert sound ---------------------------------------------------------------------------

// A short two-tone chime as 16-bit mono PCM WAV, made here rather than shipped.
std::string alert_chime() {
    const int rate = 22050;
    const double seconds = 0.22;
    const int samples = static_cast<int>(rate * seconds);
    std::string pcm;
    for (int i = 0; i < samples; ++i) {
        double t = static_cast<double>(i) / rate;
        double freq = t < 0.09 ? 880.0 : 1318.5;
        double attack = std::min(1.0, t / 0.005);
        double decay = std::exp(-(t < 0.09 ? t : t - 0.09) * 18.0);
        double v = std::sin(2 * M_PI * freq * t) * attack * decay * 0.45;
        auto s = static_cast<int16_t>(std::lround(v * 32767));
        pcm += static_cast<char>(s & 0xFF);
        pcm += static_cast<char>((s >> 8) & 0xFF);
    }
    auto u32 = [](uint32_t v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i)
            s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    auto u16 = [](uint16_t v) {
        return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    };
    std::string wav = "RIFF" + u32(36 + static_cast<uint32_t>(pcm.size())) + "WAVEfmt " + u32(16) +
                      u16(1) + u16(1) + u32(rate) + u32(rate * 2) + u16(2) + u16(16) + "data" +
                      u32(static_cast<uint32_t>(pcm.size())) + pcm;
    return wav;
}

// ---- Output ------------------------------------------------------------------------------

struct Blob {
    std::string bytes;
    // Appends `data` and returns its offset.
    size_t add(const std::string& data) {
        while (bytes.size() % 16)
            bytes += '\0';
        size_t offset = bytes.size();
        bytes += data;
        return offset;
    }
};

std::string c_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

struct Named {
    std::string name;
    size_t offset;
    size_t size;
};

// The names of all records, back to back in one constant array that the records point into by
// offset: the table then holds no pointers, so the loader relocates nothing in it and it stays
// shared, read-only data, and a lookup's comparisons read one compact run of names.
struct Names {
    std::string text;
    std::string literals;
    // Appends `name` and returns its offset.
    size_t add(const std::string& name) {
        size_t offset = text.size();
        text += name;
        literals += "    " + c_string(name) + "\n";
        return offset;
    }
};

std::string u32(size_t value) {
    if (value > UINT32_MAX)
        fail("an offset or size beyond 32 bits: " + std::to_string(value));
    return std::to_string(value);
}

std::string entry(const Named& e, Names& names) {
    return "{" + u32(names.add(e.name)) + ", " + u32(e.name.size()) + ", " + u32(e.offset) + ", " +
           u32(e.size) + "}";
}

std::string entries(const std::vector<Named>& list, Names& names) {
    std::string out;
    for (const auto& e : list)
        out += "    " + entry(e, names) + ",\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, fs::path> args;
    for (int i = 1; i + 1 < argc; i += 2)
        args[argv[i]] = argv[i + 1];
    for (const char* key : {"--out", "--art", "--mingcute", "--vscode-icons", "--vscode-manifest",
                            "--material", "--geist", "--bricolage", "--ui-icons"}) {
        if (!args.count(key))
            fail(std::string("missing ") + key);
    }
    fs::path out = args["--out"];
    fs::create_directories(out / "licenses");

    std::map<std::string, std::string> table;  // path -> bytes; sorted by byte order
    std::vector<std::string> notes;

    // Interface icons: the list names them; the icon set provides most, the project's art the rest.
    IconSet mingcute(args["--mingcute"]);
    // Names with no icon in the set that a close icon of the set stands in for.
    const std::map<std::string, std::string> kStandIns = {
        {"ai-magic-fill", "magic-2-fill"},
        {"openai", "openai-fill"},
    };
    std::istringstream ui_list(read_file(args["--ui-icons"]));
    for (std::string file; std::getline(ui_list, file);) {
        if (file.empty() || file[0] == '#')
            continue;
        fs::path art = args["--art"] / file;
        std::string stem = fs::path(file).stem().string();
        if (fs::exists(art)) {
            table["icons/" + file] = stored_art(art);
            notes.push_back(file + ": drawn for this project");
        } else if (fs::path(file).extension() == ".svg" && mingcute.has(stem)) {
            table["icons/" + file] = mingcute.svg(stem);
        } else if (kStandIns.count(stem)) {
            table["icons/" + file] = mingcute.svg(kStandIns.at(stem));
            notes.push_back(file + ": stands in with the set's " + kStandIns.at(stem));
        } else {
            fail("interface icon without a source: " + file);
        }
    }

    // File-icon theme "vscode": manifest from the theme package, pictures from the icon set.
    json vscode_theme = read_json(args["--vscode-manifest"] / "data" / "generated" / "icons.json");
    Manifest vscode =
        convert_theme(vscode_theme, "vscode",
                      vscode_language_extensions(args["--vscode-manifest"], vscode_theme));
    IconSet vscode_icons(args["--vscode-icons"]);
    for (const auto& file : vscode.files) {
        std::string name = fs::path(file).stem().string();
        std::replace(name.begin(), name.end(), '_', '-');
        if (!vscode_icons.has(name))
            fail("vscode icon missing: " + file);
        table["icons/vscode/" + file] = vscode_icons.svg(name);
    }

    // File-icon theme "material": manifest and pictures from the same package.
    Manifest material =
        convert_theme(read_json(args["--material"] / "dist" / "material-icons.json"), "material");
    for (const auto& file : material.files) {
        table["icons/material/" + file] = read_file(args["--material"] / "icons" / file);
    }

    // The blob is laid out in the order a launch reads it, so that what it reads sits together
    // instead of faulting in a block of the executable for every few bytes: the kernel maps the
    // blocks around each page touched. A launch draws interface icons and sets text in the
    // interface faces; the file-icon themes and the other fonts wait for a project or a terminal.
    // The table stays sorted by path; only the offsets follow this order.
    Blob blob;
    std::map<std::string, size_t> table_offsets;
    auto is_interface_icon = [](const std::string& path) {
        return path.find('/', std::string("icons/").size()) == std::string::npos;
    };
    for (const auto& [path, bytes] : table) {
        if (is_interface_icon(path))
            table_offsets[path] = blob.add(bytes);
    }

    // The twelve built-in fonts, in the order the text system receives them.
    const fs::path geist = args["--geist"] / "dist" / "fonts";
    const std::vector<std::pair<std::string, fs::path>> fonts = {
        {"Geist Mono Regular", geist / "geist-mono" / "GeistMono-Regular.ttf"},
        {"Geist Mono Bold", geist / "geist-mono" / "GeistMono-Bold.ttf"},
        {"Geist Mono Italic", geist / "geist-mono" / "GeistMono-Italic.ttf"},
        {"Geist Mono Bold Italic", geist / "geist-mono" / "GeistMono-BoldItalic.ttf"},
        {"Geist Regular", geist / "geist-sans" / "Geist-Regular.ttf"},
        {"Geist Medium", geist / "geist-sans" / "Geist-Medium.ttf"},
        {"Geist SemiBold", geist / "geist-sans" / "Geist-SemiBold.ttf"},
        {"Geist Bold", geist / "geist-sans" / "Geist-Bold.ttf"},
        {"Geist Italic", geist / "geist-sans" / "Geist-Italic.ttf"},
        {"Geist SemiBold Italic", geist / "geist-sans" / "Geist-SemiBoldItalic.ttf"},
        {"Geist Bold Italic", geist / "geist-sans" / "Geist-BoldItalic.ttf"},
        {"Bricolage Grotesque Medium",
         args["--bricolage"] / "500Medium" / "BricolageGrotesque_500Medium.ttf"},
    };
    // The faces the interface's own text is set in (regular and medium sans), read by every
    // launch's first frame.
    const std::set<std::string> kInterfaceFonts = {"Geist Regular", "Geist Medium"};
    std::vector<std::string> font_bytes;
    std::vector<Named> font_entries;
    // Each font's family and style, read here with the text system's own code, so that at run
    // time a font is read only once text uses it.
    std::vector<gui::FontFileFace> font_faces;
    for (const auto& [name, path] : fonts) {
        std::string bytes = read_file(path);
        auto face =
            gui::describe_font_face({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
        if (!face) {
            std::cerr << "asset_gen: " << path << " holds no usable font\n";
            return 1;
        }
        font_faces.push_back(*face);
        font_entries.push_back({name, 0, bytes.size()});
        font_bytes.push_back(std::move(bytes));
    }
    for (size_t i = 0; i < fonts.size(); ++i) {
        if (kInterfaceFonts.count(fonts[i].first))
            font_entries[i].offset = blob.add(font_bytes[i]);
    }

    for (const auto& [path, bytes] : table) {
        if (!is_interface_icon(path))
            table_offsets[path] = blob.add(bytes);
    }
    std::vector<Named> table_entries;
    for (const auto& [path, bytes] : table)
        table_entries.push_back({path, table_offsets.at(path), bytes.size()});

    std::vector<Named> manifests = {
        {"material", 0, 0},
        {"vscode", 0, 0},
    };
    for (auto& m : manifests) {
        std::string text = (m.name == "material" ? material : vscode).doc.dump();
        m.offset = blob.add(text);
        m.size = text.size();
    }

    for (size_t i = 0; i < fonts.size(); ++i) {
        if (!kInterfaceFonts.count(fonts[i].first))
            font_entries[i].offset = blob.add(font_bytes[i]);
    }

    std::string chime = alert_chime();
    Named sound{"alert.wav", blob.add(chime), chime.size()};

    // Licences: the packages' own files; the icon sets carry theirs only as metadata.
    auto licence_from_info = [&](const fs::path& package) {
        json info = read_json(package / "info.json");
        json pkg = read_json(package / "package.json");
        return pkg.value("name", std::string()) + " " + pkg.value("version", std::string()) + "\n" +
               "Icon set: " + info.value("name", std::string()) + "\n" +
               "Licence: " + info["license"].value("title", std::string()) + " (" +
               info["license"].value("spdx", std::string()) + ")\n" +
               "Licence text: " + info["license"].value("url", std::string()) + "\n";
    };
    const std::vector<std::pair<std::string, std::string>> licences = {
        {"mingcute-icons.txt", licence_from_info(args["--mingcute"])},
        {"vscode-icons.txt", licence_from_info(args["--vscode-icons"])},
        {"vscode-icons-js.txt", read_file(args["--vscode-manifest"] / "LICENSE")},
        {"material-icon-theme.txt", read_file(args["--material"] / "LICENSE")},
        {"geist.txt", read_file(args["--geist"] / "LICENSE.txt")},
        {"bricolage-grotesque.txt", read_file(args["--bricolage"] / "LICENSE_FONT")},
    };
    std::vector<Named> licence_entries;
    for (const auto& [name, text] : licences) {
        write_if_changed(out / "licenses" / name, text);
        licence_entries.push_back({name, blob.add(text), text.size()});
    }

    std::string notes_text;
    for (const auto& n : notes)
        notes_text += n + "\n";
    write_if_changed(out / "asset-notes.txt", notes_text);

    write_if_changed(out / "assets.bin", blob.bytes);
    std::string bin_path = fs::absolute(out / "assets.bin").string();
    std::string cpp;
    cpp += "// Generated by tools/asset_gen; do not edit.\n";
    cpp += "// blob: " + std::to_string(blob.bytes.size()) + " bytes, " +
           std::to_string(table_entries.size()) + " table entries\n";
    cpp += "#include \"assets/asset_data.h\"\n\n";
    cpp +=
        "asm(\".section .rodata.zephrin_assets,\\\"a\\\",@progbits\\n\"\n"
        "    \".balign 16\\n\"\n"
        "    \".globl zephrin_asset_blob\\n\"\n"
        "    \".hidden zephrin_asset_blob\\n\"\n"
        "    \"zephrin_asset_blob:\\n\"\n"
        "    \".incbin \\\"" +
        bin_path +
        "\\\"\\n\"\n"
        "    \".byte 0\\n\"\n"
        "    \".previous\\n\");\n\n";
    Names names;  // the table's first, in table order
    std::string records;
    records += "const Record kTable[] = {\n" + entries(table_entries, names) + "};\n";
    records += "const size_t kTableSize = " + std::to_string(table_entries.size()) + ";\n\n";
    records += "const Record kManifests[] = {\n" + entries(manifests, names) + "};\n";
    records += "const size_t kManifestCount = " + std::to_string(manifests.size()) + ";\n\n";
    records += "const Record kFonts[] = {\n" + entries(font_entries, names) + "};\n";
    records += "const size_t kFontCount = " + std::to_string(font_entries.size()) + ";\n";
    records += "const FontFace kFontFaces[] = {\n";
    for (const auto& face : font_faces) {
        records += "    {" + u32(names.add(face.family)) + ", " + u32(face.family.size()) + ", " +
                   u32(names.add(face.legacy_family)) + ", " + u32(face.legacy_family.size()) +
                   ", " + std::to_string(face.weight) + ", " + (face.italic ? "true" : "false") +
                   "},\n";
    }
    records += "};\n\n";
    records += "const Record kSound = " + entry(sound, names) + ";\n";
    records += "\nconst Record kLicences[] = {\n" + entries(licence_entries, names) + "};\n";
    records += "const size_t kLicenceCount = " + std::to_string(licence_entries.size()) + ";\n\n";
    cpp += "namespace zephrin::assets::data {\n\n";
    cpp += "const char kNames[] =\n" + names.literals + "    \"\";\n\n";
    cpp += records;
    cpp += "}  // namespace zephrin::assets::data\n";
    write_if_changed(out / "assets_index.cpp", cpp);

    std::cout << "asset_gen: " << table_entries.size() << " table entries (" << blob.bytes.size()
              << " bytes)\n";
    return 0;
}
