/*
 * Checks captions and local paths as plain functions, the store's release order without a real
 * decode, and the whole way from markdown to a drawn picture. The window tests draw once to start
 * the decodes, run the executor until it is idle, and draw again to see the result.
 */
#include "components/text/image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "components/test_support/widget_test.h"
#include "components/text/render.h"
#include "gui/element/div.h"

namespace zephrin::components::text {
namespace {

TEST(ImageCaption, FromTheSource) {
    struct Case {
        const char* source;
        ImageCaption caption;
    };
    const std::optional<std::string> home = "/home/ada";
    // The third case shares its leading characters with the home directory without lying inside
    // it, so it must not be shortened. The fourth decodes to a name with the byte 0xFF, which is
    // not valid UTF-8 and is shown as U+FFFD.
    const Case cases[] = {
        {"file:///home/ada/pic.png", {"pic.png", "~/pic.png"}},
        {"file:///srv/shots/pic%20one.png", {"pic one.png", "/srv/shots/pic one.png"}},
        {"file:///home/adam/pic.png", {"pic.png", "/home/adam/pic.png"}},
        {"file:///tmp/a%FF.png", {"a\uFFFD.png", "/tmp/a\uFFFD.png"}},
        {"data:image/png;base64,iVBORw0KGgo=", {std::nullopt, std::nullopt}},
        {"https://example.com/a/pic.png?size=2",
         {"/a/pic.png", "https://example.com/a/pic.png?size=2"}},
        {"img/pic.png", {"pic.png", "img/pic.png"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(image_caption(c.source, home), c.caption) << c.source;
}

TEST(ImageCaption, OnlyLocalFilesAreRead) {
    struct Case {
        const char* source;
        std::optional<std::string> path;
    };
    // A "file:" URL passes with no host or with localhost; another host names a file elsewhere and
    // gives none.
    const Case cases[] = {
        {"file:///tmp/pic.png", "/tmp/pic.png"},
        {"file://localhost/tmp/a%20b.png", "/tmp/a b.png"},
        {"/tmp/pic.png", "/tmp/pic.png"},
        {"file://elsewhere/tmp/pic.png", std::nullopt},
        {"https://example.com/pic.png", std::nullopt},
        {"data:image/png;base64,iVBORw0KGgo=", std::nullopt},
        {"pic.png", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(local_image_path(c.source), c.path) << c.source;
}

TEST(InlineImages, KeepsTheMostRecentlyShown) {
    // Past the kept number, finishing a decode releases the least recently used pictures.
    InlineImages images;
    auto picture = gui::ImageData::from_bgra(1, 1, {0, 0, 0, 255});
    for (size_t i = 0; i < kKeptImages; ++i) {
        std::string path = "/p" + std::to_string(i);
        // An empty task still counts as a decode in progress, so each round goes from Pending to
        // Ready as a real one does. The loop fills the store exactly to its limit, with "/p0" the
        // oldest.
        images.start(path, gui::Task<void>());
        images.finish(path, picture);
    }
    EXPECT_NE(images.lookup("/p0"), nullptr);  // used again: now the newest
    // `start` does not trim, so the store holds one entry over the limit until `finish`. The
    // lookup above made "/p0" newer, which leaves "/p1" as the one to go.
    images.start("/new", gui::Task<void>());
    images.finish("/new", picture);
    EXPECT_EQ(images.entries().size(), kKeptImages);
    EXPECT_NE(images.lookup("/p0"), nullptr);
    EXPECT_EQ(images.lookup("/p1"), nullptr);
    EXPECT_EQ(images.lookup("/new")->state, ImageEntry::State::Ready);
}

class InlineImageTest : public ::testing::Test {
protected:
    void SetUp() override { components::testing::install_widget_environment(cx_.app()); }

    // An SVG picture of `width` × `height` px in the test's temporary folder.
    std::string picture(const std::string& name, int width, int height) {
        std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / name;
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before its path is returned.
        std::ofstream(path) << "<svg xmlns='http://www.w3.org/2000/svg' width='" << width
                            << "' height='" << height
                            << "'><rect width='100%' height='100%' fill='#3080f0'/></svg>";
        return path.string();
    }

    gui::TestWindow show(const std::string& markdown) {
        ParseCache cache;
        auto doc = parse_content(cache, TextSource::markdown(markdown), {}, {});
        auto window =
            gui::TestWindow::open(cx_,
                                  [doc](gui::Window& w, gui::App& app) -> gui::AnyElement {
                                      return gui::div()
                                          .w(gui::px(300))
                                          .flex_col()
                                          .child(render_document(doc, RenderContext{}, w, app));
                                  },
                                  {400, 400});
        // Recording is turned on before the draw, since the tests look elements up by name in the
        // recorded tree.
        window.window().set_record_element_tree(true);
        window.draw();
        return window;
    }

    gui::TestAppContext cx_;
};

TEST_F(InlineImageTest, ALocalPictureIsDecodedInTheBackgroundAndFitsTheText) {
    std::string small = picture("small.svg", 40, 20);
    std::string wide = picture("wide.svg", 600, 200);
    auto window = show("![chart](file://" + small + ")\n\n![wide](" + wide +
                       ")\n\n![web](https://example.com/x.png)");
    // The draw in `show` only starts the decodes and lays out frames; the pictures can appear in
    // the draw after the decodes have run.
    window.run_until_parked();
    window.draw();
    std::vector<gui::Bounds<>> pictures;
    for (const auto& e : window.window().rendered_debug_tree())
        if (e.name == "picture")
            pictures.push_back(e.bounds);
    ASSERT_EQ(pictures.size(), 2u) << window.element_tree();
    // Its own size when it fits; else the text's width, its height in proportion.
    EXPECT_EQ(pictures[0].size.width, 40);
    EXPECT_EQ(pictures[0].size.height, 20);
    EXPECT_EQ(pictures[1].size.width, 300);
    EXPECT_EQ(pictures[1].size.height, 100);
    // The web address is not fetched: its frame keeps its name.
    EXPECT_NE(window.element_tree().find("web"), std::string::npos);
    // The two entries are the local files: a source without a local path never reaches the store.
    EXPECT_EQ(cx_.app().read(inline_images(cx_.app())).entries().size(), 2u);
}

TEST_F(InlineImageTest, AMissingFileStaysAFrame) {
    auto window = show("![gone](/no/such/picture.png)");
    window.run_until_parked();
    window.draw();
    EXPECT_FALSE(window.element_bounds("picture"));
    EXPECT_NE(window.element_tree().find("gone"), std::string::npos);
    auto images = inline_images(cx_.app());
    // The failure is kept as an entry, so later draws find it and do not start the decode again.
    EXPECT_EQ(cx_.app().read(images).entries().at("/no/such/picture.png").state,
              ImageEntry::State::Failed);
}

}  // namespace
}  // namespace zephrin::components::text
