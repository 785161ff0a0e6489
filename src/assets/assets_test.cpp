/*
 * Checks the generated asset data as built into the test: table order, exact lookup, icon themes,
 * fonts, sound, licences and the placement of bytes in the blob. Most checks go through the public
 * functions of assets.h and compare them with one another, such as a manifest with the listing of
 * its folder. The logo check also reads drawn files from the source tree, so it needs
 * ZEPHRIN_SOURCE_DIR. A regenerated asset set that changes a count or an order shows up here.
 */
#include "assets/assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "gui/platform/image_decoder.h"

namespace zephrin::assets {
namespace {

// asset_lookup does a binary search, so an unsorted table would lose entries without an error.
// Strict less-than between neighbours proves both the order and the absence of duplicates.
TEST(Assets, TableIsSortedByteWiseWithoutDuplicates) {
    auto all = asset_list("");
    ASSERT_FALSE(all.empty());
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_LT(all[i - 1], all[i]) << all[i];
    EXPECT_EQ(all.front(), "icons/add-line.svg");
    EXPECT_EQ(all.back(), "icons/zoom-out-fill.svg");
    // The count matches only if all table paths begin with "icons/".
    EXPECT_EQ(asset_list("icons/").size(), all.size());
}

// Lookup is exact: no extension guessing, no case folding, no leading slash.
TEST(Assets, LookupMatchesExactPathsOnly) {
    auto alert = asset_lookup("icons/alert-fill.svg");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->substr(0, 4), "<svg");
    EXPECT_EQ(alert->back(), '>');
    for (const char* miss : {"icons/alert-fill", "icons/Alert-fill.svg", "/icons/alert-fill.svg",
                             "icons/", "", "icons/alert-fill.svgx", "icons/vscode"}) {
        EXPECT_FALSE(asset_lookup(miss)) << miss;
    }
    for (const char* hit : {"icons/vscode/default_file.svg", "icons/vscode/default_folder.svg",
                            "icons/vscode/default_folder_opened.svg", "icons/material/file.svg",
                            "icons/material/folder.svg", "icons/material/folder-open.svg"}) {
        EXPECT_TRUE(asset_lookup(hit)) << hit;
    }
    // Views of the same constant data every time.
    EXPECT_EQ(asset_lookup("icons/alert-fill.svg")->data(), alert->data());
}

TEST(Assets, InterfaceIconsAndImagesAreAllThere) {
    std::vector<std::string_view> direct;
    for (auto p : asset_list("icons/")) {
        // Dropping the six characters of "icons/" leaves a slash only for files in a theme folder:
        // "vscode/default_file.svg" has one, "add-line.svg" has none.
        if (p.substr(6).find('/') == std::string_view::npos)
            direct.push_back(p);
    }
    EXPECT_EQ(direct.size(), 125u);
    // The two logos drawn as WebP are stored as PNG (read without a plugin), pixel for pixel.
    for (const char* logo : {"claude-logo.webp", "pi-logo.webp"}) {
        SCOPED_TRACE(logo);
        auto bytes = asset_lookup(std::string("icons/") + logo);
        ASSERT_TRUE(bytes);
        // The name still ends in .webp, but the bytes must begin with the eight-byte PNG
        // signature.
        EXPECT_EQ(bytes->substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
        auto stored = gui::decode_image(*bytes);
        auto drawn = gui::decode_image_file(
            std::filesystem::path(std::getenv("ZEPHRIN_SOURCE_DIR")) / "src/assets/art" / logo);
        ASSERT_TRUE(stored.ok() && drawn.ok());
        EXPECT_GT((*drawn)->width, 0);
        EXPECT_EQ((*stored)->width, (*drawn)->width);
        EXPECT_EQ((*stored)->height, (*drawn)->height);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole pixel buffers.
        EXPECT_TRUE((*stored)->bgra == (*drawn)->bgra);
    }
    for (const char* svg : {"icons/signal-bars-1.svg", "icons/signal-bars-4.svg", "icons/orvik.svg",
                            "icons/openai.svg", "icons/ai-magic-fill.svg", "icons/zoom-in-fill.svg",
                            "icons/keyboard-line.svg"}) {
        ASSERT_TRUE(asset_lookup(svg)) << svg;
    }
}

// Each theme folder holds exactly what its manifest names, and the manifest names nothing else.
TEST(Assets, ThemeFoldersMatchTheirManifests) {
    for (std::string theme : {"vscode", "material"}) {
        auto text = icon_theme_manifest(theme);
        ASSERT_TRUE(text) << theme;
        auto manifest = nlohmann::json::parse(*text);
        // Many names and extensions share one icon, so a set is needed to compare with the
        // folder's listing.
        std::set<std::string> named;
        // These three keys are required: at() throws when one is missing.
        for (const char* key : {"file", "folder", "folderExpanded"})
            named.insert(manifest.at(key).get<std::string>());
        for (const char* key :
             {"fileNames", "fileExtensions", "folderNames", "folderNamesExpanded"}) {
            for (auto& [k, v] : manifest.at(key).items()) {
                // Keys must be stored in lower case, so that a lookup with a lowered file name can
                // find them.
                EXPECT_EQ(k,
                          [&] {
                              std::string lower = k;
                              std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
                              return lower;
                          }())
                    << theme << " key not lower case: " << k;
                named.insert(v.get<std::string>());
            }
        }
        // The root folder icons are optional in a manifest, unlike the keys above.
        for (const char* key : {"rootFolder", "rootFolderExpanded"}) {
            if (manifest.contains(key))
                named.insert(manifest[key].get<std::string>());
        }
        auto listed = asset_list("icons/" + theme + "/");
        // Set equality works both ways: it fails on an icon that is named but not embedded, and on
        // one embedded but never named.
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), named) << theme;
    }
    EXPECT_FALSE(icon_theme_manifest("default"));
    auto material = nlohmann::json::parse(*icon_theme_manifest("material"));
    EXPECT_EQ(material["file"], "icons/material/file.svg");
    EXPECT_EQ(material["fileExtensions"]["md"], "icons/material/markdown.svg");
    // An extension key may itself contain a dot, as "d.ts" does beside "ts".
    EXPECT_EQ(material["fileExtensions"]["d.ts"], "icons/material/typescript-def.svg");
    auto vscode = nlohmann::json::parse(*icon_theme_manifest("vscode"));
    EXPECT_EQ(vscode["folderExpanded"], "icons/vscode/default_folder_opened.svg");
    EXPECT_EQ(vscode["fileExtensions"]["md"], "icons/vscode/file_type_markdown.svg");
    EXPECT_EQ(vscode["fileExtensions"]["ts"], "icons/vscode/file_type_typescript.svg");
    EXPECT_EQ(vscode["fileNames"]["package.json"], "icons/vscode/file_type_npm.svg");
}

TEST(Assets, FontsSoundAndLicencesSitBesideTheTable) {
    auto fonts = builtin_fonts();
    ASSERT_EQ(fonts.size(), 12u);
    EXPECT_EQ(fonts.front().name, "Geist Mono Regular");
    EXPECT_EQ(fonts.back().name, "Bricolage Grotesque Medium");
    for (const auto& font : fonts) {
        ASSERT_GT(font.bytes.size(), 4u) << font.name;
        // The explicit length 4 is needed because the TrueType signature starts with a zero byte.
        EXPECT_EQ(font.bytes.substr(0, 4), std::string_view("\0\1\0\0", 4)) << font.name;
    }
    auto sound = alert_sound();
    // A WAV file starts with "RIFF", then four bytes of size, then "WAVE" at offset 8.
    EXPECT_EQ(sound.substr(0, 4), "RIFF");
    EXPECT_EQ(sound.substr(8, 4), "WAVE");
    auto texts = licences();
    EXPECT_GE(texts.size(), 6u);
    for (const auto& l : texts)
        EXPECT_FALSE(l.bytes.empty()) << l.name;
    // The sound has its own record, so it cannot be reached by a table path.
    EXPECT_FALSE(asset_lookup("alert.wav"));
}

// A launch reads the interface icons and the interface's two text faces: they sit together ahead
// of the file-icon themes, the manifests and the other fonts, so a launch maps a few blocks of
// the executable for them instead of one for every icon.
TEST(Assets, WhatALaunchReadsSitsTogetherAtTheFront) {
    const char* launch_end = nullptr;
    const char* rest_start = nullptr;
    // Keeps the highest end address of what a launch reads and the lowest start address of
    // everything else. The addresses can be compared because all of these bytes lie in one blob.
    auto place = [&](bool at_launch, std::string_view bytes) {
        if (at_launch)
            launch_end = std::max(launch_end, bytes.data() + bytes.size());
        else
            rest_start = rest_start ? std::min(rest_start, bytes.data()) : bytes.data();
    };
    size_t icons = 0;
    for (auto path : asset_list("icons/")) {
        bool interface = path.substr(6).find('/') == std::string_view::npos;
        place(interface, *asset_lookup(path));
        // Adds one for an interface icon and nothing for a theme icon.
        icons += interface;
    }
    EXPECT_EQ(icons, 125u);
    for (const auto& font : builtin_fonts()) {
        place(font.name == "Geist Regular" || font.name == "Geist Medium", font.bytes);
    }
    place(false, *icon_theme_manifest("material"));
    place(false, *icon_theme_manifest("vscode"));
    ASSERT_TRUE(launch_end && rest_start);
    // Equal addresses pass: the rest may start right where the launch part ends.
    EXPECT_LE(launch_end, rest_start);
}

}  // namespace
}  // namespace zephrin::assets

#include "assets/asset_source.h"

namespace zephrin::assets {
namespace {

// Fonts are registered by these descriptions and read only when text uses them, so each must be
// what the font itself says.
TEST(Assets, EachBuiltinFontIsDescribedAsItsBytesSay) {
    auto fonts = builtin_fonts();
    auto files = builtin_font_files();
    ASSERT_EQ(files.size(), fonts.size());
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(std::string(fonts[i].name));
        // Comparing addresses shows that both lists view the same blob bytes. The cast to void*
        // keeps them pointers in the output rather than text.
        EXPECT_EQ(static_cast<const void*>(files[i].bytes.data()), fonts[i].bytes.data());
        EXPECT_EQ(files[i].bytes.size(), fonts[i].bytes.size());
        // Reads the font's own tables and compares them with the generated description, so a font
        // replaced without its description fails.
        EXPECT_EQ(files[i].face, gui::describe_font_face(files[i].bytes));
    }
    // The indexes follow the loading order: 4 is Geist Regular and 10 is Geist Bold Italic.
    EXPECT_EQ(files[4].face->family, "Geist");
    EXPECT_EQ(files[10].face->weight, 700);
    EXPECT_TRUE(files[10].face->italic);
}

TEST(Assets, FrameworkSourceServesTheSameViews) {
    auto source = embedded_asset_source();
    auto bytes = source->lookup("icons/alert-fill.svg");
    ASSERT_TRUE(bytes);
    // Equal addresses show that the adapter passes the view on without copying the bytes.
    EXPECT_EQ(static_cast<const void*>(bytes->data()),
              static_cast<const void*>(asset_lookup("icons/alert-fill.svg")->data()));
    EXPECT_FALSE(source->lookup("icons/alert-fill"));
    EXPECT_EQ(source->list("icons/vscode/").size(), asset_list("icons/vscode/").size());
}

}  // namespace
}  // namespace zephrin::assets
