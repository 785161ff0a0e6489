/*
 * Runs the platform decoder over an in-memory asset source and checks what the cache hands back
 * for good, truncated and absent files. The good picture is a small fixture read from the source
 * tree, so the test needs ZEPHRIN_SOURCE_DIR or a working directory at the source root.
 */
#include "components/ui/image_assets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "gui/element/svg.h"
#include "gui/test/test_app_context.h"

namespace zephrin::ui {
namespace {

class MapAssets final : public gui::AssetSource {
public:
    // The transparent comparator lets lookup search by string_view without building a string. The
    // returned spans point into these strings, so an entry must stay unchanged while its span is
    // in use.
    std::map<std::string, std::string, std::less<>> files;
    std::optional<std::span<const uint8_t>> lookup(std::string_view path) const override {
        auto it = files.find(path);
        if (it == files.end())
            return std::nullopt;
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(it->second.data()),
                                        it->second.size());
    }
    std::vector<std::string> list(std::string_view) const override { return {}; }
};

std::string fixture(const char* name) {
    const char* src = std::getenv("ZEPHRIN_SOURCE_DIR");
    std::ifstream in(std::string(src ? src : ".") + "/lib/gui/platform/qt/testdata/" + name,
                     std::ios::binary);
    // A file that cannot be opened gives an empty string, not an error.
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ImageAssets, ThePlatformDecoderReadsRasterAssetsOnceAndSkipsBrokenOnes) {
    gui::TestAppContext cx;
    auto assets = std::make_shared<MapAssets>();
    assets->files["icons/logo.webp"] = fixture("decode_pixels.webp");
    assets->files["icons/broken.webp"] = fixture("decode_pixels.webp").substr(0, 20);
    // Fails early if the fixture was not found, and proves that the 20-byte cut really shortened
    // it.
    ASSERT_GT(assets->files["icons/logo.webp"].size(), 20u);
    cx.app().set_global(gui::AssetSourceGlobal{assets});

    // Without a decoder nothing decodes.
    EXPECT_EQ(image_asset("icons/logo.webp", cx.app()), nullptr);

    // A second app is needed because the first has already cached null for this path and would
    // keep returning it.
    gui::TestAppContext with_decoder;
    with_decoder.app().set_global(gui::AssetSourceGlobal{assets});
    with_decoder.app().set_global(platform_image_asset_decoder());
    auto logo = image_asset("icons/logo.webp", with_decoder.app());
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->width, 4);
    EXPECT_EQ(logo->height, 2);
    // The same decoded image each time: the renderer caches by its id.
    EXPECT_EQ(image_asset("icons/logo.webp", with_decoder.app()), logo);
    EXPECT_EQ(image_asset("icons/broken.webp", with_decoder.app()), nullptr);
    EXPECT_EQ(image_asset("icons/missing.webp", with_decoder.app()), nullptr);
}

}  // namespace
}  // namespace zephrin::ui
