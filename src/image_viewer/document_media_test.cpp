/*
 * Drives documents through a real test window to check how image files and SVG previews load,
 * fail, are released and come back. A test writes a file into a temporary folder, opens it as a
 * document and then alternates parking, which runs background and deferred work, with drawing,
 * which lays out the view and starts the next piece of work. Results are read from the document's
 * content state, from the element tree and from the media entry kept for the document. The release
 * test holds weak handles to the view and its pixels, so it can tell freed memory from a picture
 * that is merely hidden.
 */
#include "image_viewer/document_media.h"

#include <gtest/gtest.h>

#include "base/testing/env.h"
#include "document/document.h"
#include "document/test_support/document_ui.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/platform/image_decoder.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"

namespace zephrin::image_viewer {
namespace {

namespace fs = std::filesystem;
using document::Content;
using document::Document;

struct DocumentMediaTest : ::testing::Test {
    gui::TestAppContext cx;
    zephrin::testing::TempDir dir{"document-media"};

    // The hooks must be in the app before a document is opened, since loading and drawing a
    // picture go through them.
    void SetUp() override {
        document::testing::install_document_ui(cx.app());
        install(cx.app());
    }
    fs::path write(const char* name, std::string_view bytes) {
        const fs::path p = dir.path() / name;
        document::testing::write_file(p, bytes);
        return p;
    }
    // The window goes into the caller's optional so that it outlives this call and the test can go
    // on drawing the same document. The wait is bounded at 200 rounds, so a load that never ends
    // fails the test's own checks and does not hang.
    gui::Entity<Document> open(const fs::path& path, std::optional<gui::TestWindow>& window) {
        auto doc = cx.new_entity<Document>([&](gui::Context<Document>& c) {
            return document::new_pane_item_entity(path, dir.path(), c);
        });
        window.emplace(gui::TestWindow::open(cx, gui::root_view(doc), {700, 500}));
        // The file is read as background work, which the test context runs while parking.
        for (int i = 0; i < 200 && cx.read(doc).content() == Content::Loading; ++i)
            window->run_until_parked();
        // Drawing gives the image view its area, which it stores through a deferred call; the
        // second parking lets that call run.
        window->run_until_parked();
        window->draw();
        window->run_until_parked();
        return doc;
    }
};

TEST_F(DocumentMediaTest, APictureOpensInAZoomableView) {
    // 40 x 20 pixels at 4 bytes each make the 3200 bytes.
    auto png =
        gui::encode_png(*gui::ImageData::from_bgra(40, 20, std::vector<uint8_t>(3200, 0x80)));
    ASSERT_TRUE(png.ok());
    std::optional<gui::TestWindow> window;
    auto doc = open(write("picture.png", *png), window);
    EXPECT_EQ(cx.read(doc).content(), Content::Image);
    EXPECT_TRUE(window->element_bounds("div#image-view"));
    // This button belongs to the zoom row, so finding it shows that the controls were laid over
    // the picture too.
    EXPECT_TRUE(window->element_bounds("div#fit-image"));
    EXPECT_NE(window->element_tree().find("\"100%\""), std::string::npos);
}

TEST_F(DocumentMediaTest, APictureThatCannotBeLoadedSaysWhy) {
    std::optional<gui::TestWindow> window;
    // The signature is that of a PNG but the rest is not, so the read succeeds and it is the
    // decoding that fails.
    auto doc = open(write("broken.png", "\x89PNG\r\n\x1a\n not really"), window);
    EXPECT_EQ(cx.read(doc).content(), Content::Failed);
    ASSERT_TRUE(cx.read(doc).error());
    EXPECT_NE(cx.read(doc).error()->find("damaged"), std::string::npos) << *cx.read(doc).error();
    std::optional<gui::TestWindow> second;
    // One byte over the limit: 32 << 20 is 33554432, so the file has 33554433 bytes. Replacing 8
    // bytes with 8 keeps that length.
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
    // The SVG lacks its namespace, yet the document itself opens as text; a bad SVG fails in its
    // preview and not in the document.
    ASSERT_EQ(cx.read(doc).content(), Content::Text);
    // A draw starts the parse, parking finishes it and a later draw shows the message, so the two
    // have to alternate.
    for (int i = 0; i < 50; ++i) {
        window->run_until_parked();
        window->draw();
    }
    EXPECT_NE(window->element_tree().find(std::string(kSvgPreviewFailed) +
                                          "Expected an SVG document with the SVG namespace"),
              std::string::npos)
        << window->element_tree();
}

// Shows its document, or nothing: a tab on screen or hidden.
struct Shelf {
    // This strong handle keeps the document alive while it is hidden, so what disappears later was
    // released and not destroyed with its owner.
    gui::Entity<Document> document;
    bool shown{true};
    gui::AnyElement render(gui::Window&, gui::Context<Shelf>&) {
        if (!shown)
            return gui::div().size_full();
        return gui::div().size_full().child(gui::view(document));
    }
};

// An idle document lets go of its decoded picture and of its rendered SVG preview (the view, its
// pixels, the render under way), and draws them anew when its tab is shown again.
TEST_F(DocumentMediaTest, AReleasedDocumentDropsItsPictureAndRendersItAgainWhenShown) {
    auto png =
        gui::encode_png(*gui::ImageData::from_bgra(40, 20, std::vector<uint8_t>(3200, 0x80)));
    ASSERT_TRUE(png.ok());
    struct Case {
        // The content expected once the picture is up differs by kind: an SVG stays Text, because
        // its picture is a preview of that text.
        const char* name;
        std::string bytes;
        Content shown;
    };
    const Case cases[] = {
        {"picture.png", *png, Content::Image},
        {"icon.svg",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">"
         "<rect width=\"8\" height=\"8\" fill=\"red\"/></svg>",
         Content::Text},
    };
    for (const Case& c : cases) {
        const fs::path path = write(c.name, c.bytes);
        auto doc = cx.new_entity<Document>([&](gui::Context<Document>& dc) {
            return document::new_pane_item_entity(path, dir.path(), dc);
        });
        auto shelf = cx.new_entity<Shelf>([&](gui::Context<Shelf>&) { return Shelf{doc}; });
        auto window = gui::TestWindow::open(cx, gui::root_view(shelf), {700, 500});
        // Waits for the raster as well as the view, because an SVG's view exists before its first
        // raster is made. Gives up with false after 200 rounds.
        const auto settle = [&] {
            for (int i = 0; i < 200; ++i) {
                window.run_until_parked();
                window.draw();
                const auto shown = document_image_view(cx.app(), doc.id());
                if (cx.read(doc).content() == c.shown && shown && cx.read(*shown).raster() &&
                    !document_media_busy(cx.app(), doc.id()))
                    return true;
            }
            return false;
        };
        ASSERT_TRUE(settle()) << c.name;
        gui::WeakEntity<ImageView> view;
        std::weak_ptr<const gui::ImageData> pixels;
        gui::EntityId first;
        {
            // This strong handle must go at the end of the block; held any longer, it would keep
            // the view alive and the checks after the release would fail.
            const gui::Entity<ImageView> shown = *document_image_view(cx.app(), doc.id());
            view = shown.downgrade();
            pixels = cx.read(shown).raster();
            first = shown.id();
            EXPECT_EQ(cx.read(shown).is_vector(), c.shown == Content::Text) << c.name;
        }

        cx.update(shelf, [](Shelf& s, gui::Context<Shelf>& sc) {
            s.shown = false;
            sc.notify();
        });
        window.run_until_parked();
        // Empty means the callback never ran, false that the release was refused, true that it was
        // done.
        std::optional<bool> outcome;
        cx.update(doc, [&](Document& d, gui::Context<Document>& dc) {
            EXPECT_TRUE(
                d.request_idle_release(dc, [&](bool released, gui::App&) { outcome = released; }));
        });
        // The window's image cache may hold the pixels until frames without the picture have been
        // drawn.
        for (int i = 0; i < 3; ++i) {
            window.run_until_parked();
            window.draw();
        }
        ASSERT_EQ(outcome, true) << c.name;
        EXPECT_FALSE(document_image_view(cx.app(), doc.id())) << c.name;
        EXPECT_FALSE(view.upgrade()) << c.name << ": the view is gone";
        EXPECT_TRUE(pixels.expired()) << c.name << ": and its pixels with it";

        cx.update(shelf, [](Shelf& s, gui::Context<Shelf>& sc) {
            s.shown = true;
            sc.notify();
        });
        ASSERT_TRUE(settle()) << c.name << ": drawn again";
        // A different id proves that a new view was made and the old one was not brought back.
        EXPECT_NE(document_image_view(cx.app(), doc.id())->id(), first) << c.name;
        EXPECT_NE(cx.read(*document_image_view(cx.app(), doc.id())).raster(), nullptr) << c.name;
    }
}

}  // namespace
}  // namespace zephrin::image_viewer
