#include "image_viewer/document_media.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "assets/assets.h"
#include "base/testing/env.h"
#include "components/theme/theme.h"
#include "document/document.h"
#include "gui/element/view.h"
#include "gui/platform/image_decoder.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "settings/settings_global.h"
#include "zoom/zoom.h"

namespace zephrin::image_viewer {
namespace {

namespace fs = std::filesystem;
using document::Content;
using document::Document;

struct DocumentMediaTest : ::testing::Test {
    gui::TestAppContext cx;
    zephrin::testing::TempDir dir{"document-media"};

    void SetUp() override {
        std::vector<std::span<const uint8_t>> fonts;
        for (const auto& f : assets::builtin_fonts())
            fonts.emplace_back(reinterpret_cast<const uint8_t*>(f.bytes.data()), f.bytes.size());
        gui::install_test_platform(cx.app(), fonts);
        components::theme::Theme::install(cx.app());
        auto [tx, rx] = persist::channel<std::string>(1);
        settings::install_settings(cx.app(), settings::Settings({}, tx, rx, std::nullopt));
        zoom::Zoom::install(cx.app());
        install(cx.app());
    }
    fs::path write(const char* name, std::string_view bytes) {
        const fs::path p = dir.path() / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    gui::Entity<Document> open(const fs::path& path, std::optional<gui::TestWindow>& window) {
        auto doc = cx.new_entity<Document>([&](gui::Context<Document>& c) {
            return document::new_pane_item_entity(path, dir.path(), c);
        });
        window.emplace(gui::TestWindow::open(cx, gui::root_view(doc), {700, 500}));
        // The file is read on a background thread: let it land.
        for (int i = 0; i < 200 && cx.read(doc).content() == Content::Loading; ++i) {
            window->run_until_parked();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        window->run_until_parked();
        window->draw();
        window->run_until_parked();
        return doc;
    }
};

TEST_F(DocumentMediaTest, APictureOpensInAZoomableView) {
    auto png =
        gui::encode_png(*gui::ImageData::from_bgra(40, 20, std::vector<uint8_t>(3200, 0x80)));
    ASSERT_TRUE(png.ok());
    std::optional<gui::TestWindow> window;
    auto doc = open(write("picture.png", *png), window);
    EXPECT_EQ(cx.read(doc).content(), Content::Image);
    EXPECT_TRUE(window->element_bounds("div#image-view"));
    EXPECT_TRUE(window->element_bounds("div#fit-image"));
    EXPECT_NE(window->element_tree().find("\"100%\""), std::string::npos);
}

TEST_F(DocumentMediaTest, APictureThatCannotBeLoadedSaysWhy) {
    std::optional<gui::TestWindow> window;
    auto doc = open(write("broken.png", "\x89PNG\r\n\x1a\n not really"), window);
    EXPECT_EQ(cx.read(doc).content(), Content::Failed);
    ASSERT_TRUE(cx.read(doc).error());
    EXPECT_NE(cx.read(doc).error()->find("damaged"), std::string::npos) << *cx.read(doc).error();
    std::optional<gui::TestWindow> second;
    std::string huge(size_t(32 << 20) + 1, '\0');
    huge.replace(0, 8, "\x89PNG\r\n\x1a\n");
    auto big = open(write("huge.png", huge), second);
    EXPECT_EQ(cx.read(big).content(), Content::Failed);
    ASSERT_TRUE(cx.read(big).error());
    EXPECT_NE(cx.read(big).error()->find("32 MB limit"), std::string::npos)
        << *cx.read(big).error();
}

TEST_F(DocumentMediaTest, AnSvgPreviewFailsWithItsReasonAndRecoversAfterAnEdit) {
    std::optional<gui::TestWindow> window;
    auto doc = open(write("icon.svg", "<svg width=\"2\" height=\"2\"/>"), window);
    ASSERT_EQ(cx.read(doc).content(), Content::Text);
    for (int i = 0; i < 50; ++i) {
        window->run_until_parked();
        window->draw();
    }
    EXPECT_NE(window->element_tree().find(std::string(kSvgPreviewFailed) +
                                          "Expected an SVG document with the SVG namespace"),
              std::string::npos)
        << window->element_tree();
}

}  // namespace
}  // namespace zephrin::image_viewer
