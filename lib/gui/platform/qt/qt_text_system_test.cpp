#include "gui/platform/qt/qt_text_system.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QRawFont>
#include <algorithm>

#include "gui/platform/platform_text_system.h"
#include "gui/platform/qt/qt_renderer.h"
#include "gui/platform/qt/test_support/reference_image.h"
#include "gui/platform/qt/test_support/test_fonts.h"
#include "gui/platform/svg_renderer.h"
#include "gui/text/paint_line.h"
#include "gui/text/text_system.h"

namespace gui {
namespace {

// One text system with the built-in fonts for the whole test program (Qt keeps registered fonts
// for the process anyway).
struct Fonts {
    std::shared_ptr<QtTextSystem> platform = std::make_shared<QtTextSystem>();
    TextSystem text{platform};
    zephrin::Result<void> added = text.add_fonts(testing::builtin_font_files());
};

Fonts& fonts() {
    static Fonts* f = new Fonts();
    return *f;
}

TextRun run(size_t len, Font f, Hsla color = black()) {
    TextRun r;
    r.len = len;
    r.font = std::move(f);
    r.color = color;
    return r;
}

std::shared_ptr<const LineLayout> shape(std::string_view text, Font f, float size = 13,
                                        std::optional<float> forced = std::nullopt) {
    TextRun r = run(text.size(), std::move(f));
    return fonts().text.shape_line(text, size, std::span(&r, 1), forced);
}

std::vector<size_t> indices(const LineLayout& line) {
    std::vector<size_t> out;
    for (const auto& g : line.glyphs_in_order())
        out.push_back(g.index);
    return out;
}

TEST(QtTextSystem, RegistersTheBuiltInFamilies) {
    ASSERT_TRUE(fonts().added.ok()) << fonts().added.error().to_string();
    auto families = fonts().text.all_font_families();
    for (const char* family : {"Geist", "Geist Mono", "Bricolage Grotesque"})
        EXPECT_NE(std::find(families.begin(), families.end(), family), families.end()) << family;
}

TEST(QtTextSystem, RefusesBytesThatAreNoFont) {
    static const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    QtTextSystem system;
    auto result = system.add_fonts({std::span<const uint8_t>(junk)});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().to_string(), "font 1 of 1 is not a usable font file");
}

TEST(QtTextSystem, MonospaceMetrics) {
    auto m = fonts().text.metrics(font("Geist Mono"), 13);
    EXPECT_GT(m.m_advance, 5);
    EXPECT_LT(m.m_advance, 13);
    EXPECT_GT(m.ascent, 8);
    EXPECT_GT(m.descent, 1);
    auto line = shape("iiii MMMM", font("Geist Mono"));
    EXPECT_NEAR(line->width, 9 * m.m_advance, 0.01);
    // Metrics scale with the size, fractional sizes included.
    EXPECT_NEAR(fonts().text.metrics(font("Geist Mono"), 19.5f).m_advance, m.m_advance * 1.5f,
                0.01);
}

// Glyph positions carry UTF-8 byte offsets, however many bytes a character takes.
TEST(QtTextSystem, GlyphsCarryByteIndices) {
    auto line = shape("a\xc3\xa9z \xe2\x86\x92 b", font("Geist"));
    EXPECT_EQ(indices(*line), (std::vector<size_t>{0, 1, 3, 4, 5, 8, 9}));
    auto glyphs = line->glyphs_in_order();
    for (size_t i = 1; i < glyphs.size(); ++i)
        EXPECT_GT(glyphs[i].x, glyphs[i - 1].x);
    EXPECT_EQ(line->x_for_index(3), glyphs[2].x);
    EXPECT_EQ(line->closest_index_for_x(glyphs[2].x + 0.2f), 3u);
    EXPECT_EQ(line->closest_index_for_x(line->width + 5), line->len);
}

// A character the font lacks comes from a system fallback face, not as a missing glyph.
TEST(QtTextSystem, FallsBackForMissingGlyphs) {
    auto line = shape("ab\xe4\xb8\xad", font("Geist Mono"));
    ASSERT_GE(line->runs().size(), 2u);
    const auto& last = line->runs().back();
    EXPECT_NE(last.font, line->runs().front().font);
    ASSERT_EQ(last.glyphs.size(), 1u);
    EXPECT_EQ(last.glyphs[0].index, 2u);
    EXPECT_NE(last.glyphs[0].id, 0u);
    // The renderer can draw the fallback face.
    EXPECT_TRUE(fonts().platform->raw_font(last.font, 13).isValid());
}

TEST(QtTextSystem, RunsShapeInTheirOwnFonts) {
    std::string text = "Geist Bold";
    TextRun runs[] = {run(6, font("Geist")),
                      run(4, Font{"Geist Mono", FontWeight::Bold, FontStyle::Normal, {}, {}})};
    auto line = fonts().text.shape_line(text, 16, runs);
    ASSERT_EQ(line->runs().size(), 2u);
    EXPECT_NE(line->runs()[0].font, line->runs()[1].font);
    EXPECT_EQ(line->runs()[1].glyphs.front().index, 6u);
}

// Terminals: every character cell advances by exactly the cell width, wide ones included.
TEST(QtTextSystem, ForcedCellAdvances) {
    auto line = shape(
        "ab\xe4\xb8\xad"
        "c",
        font("Geist Mono"), 13, 8.f);
    std::vector<float> xs;
    for (const auto& g : line->glyphs_in_order())
        xs.push_back(g.x);
    EXPECT_EQ(xs, (std::vector<float>{0, 8, 16, 24}));
    EXPECT_EQ(line->width, 32);
}

// With "tnum" every digit takes the same width.
TEST(QtTextSystem, TabularFigures) {
    Font tnum{"Geist", FontWeight::Normal, FontStyle::Normal, {"tnum"}, {}};
    EXPECT_NEAR(shape("1111", tnum)->width, shape("0000", tnum)->width, 0.01);
}

TEST(QtTextSystem, WrapsWithRealAdvances) {
    auto wrapper = fonts().text.line_wrapper(font("Geist Mono"), 10);
    float m = fonts().text.em_advance(font("Geist Mono"), 10);
    auto boundaries = wrapper.wrap_line("hello brave new world", m * 12);
    ASSERT_EQ(boundaries.size(), 1u);
    EXPECT_EQ(boundaries[0].index, 12u);
}

// A line of two styles, two colours, a background and an underline, drawn by the renderer.
QImage text_run_image(Fonts& f) {
    std::string text = "Zephrin agent \xe2\x86\x92 ok";
    TextRun runs[] = {
        run(8, Font{"Geist", FontWeight::Semibold, FontStyle::Normal, {}, {}}, rgb(0x202020)),
        run(text.size() - 8, font("Geist Mono"), rgb(0x2060c0))};
    runs[1].underline = UnderlineStyle{1, std::nullopt, true};
    runs[0].background_color = rgb(0xfff0a0);
    auto line = f.text.shape_line(text, 18, runs);
    Scene scene;
    paint_line(scene, {6, 4}, 28, *line, runs);
    scene.finish();
    QtRenderer renderer(f.platform.get());
    renderer.render(scene, {260, 36}, 1, white());
    return renderer.image().copy();
}

TEST(QtTextSystem, TextRunPixels) {
    QImage image = text_run_image(fonts());
    EXPECT_EQ(testing::compare_with_reference(image, "text_run"), "");
    // Some dark ink falls inside the first word's box.
    int dark = 0;
    for (int y = 8; y < 28; ++y)
        for (int x = 8; x < 40; ++x)
            dark += image.pixelColor(x, y).lightness() < 80;
    EXPECT_GT(dark, 20);
}

// The font files fontconfig's current configuration lists.
int listed_font_files() {
    FcConfig* current = FcConfigReference(nullptr);
    int files = 0;
    FcFontSet* set = current ? FcConfigGetFonts(current, FcSetSystem) : nullptr;
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8* file = nullptr;
        files += FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch;
    }
    FcConfigDestroy(current);
    return files;
}

// A launch draws the built-in fonts without reading the system font list, and its glyphs come
// out as they do once the list is read: the same rendering settings from the same configuration.
// The list is read when a fallback first needs a system face. In a process of its own, where no
// list has been read yet.
TEST(QtTextSystemDeathTest, BuiltInTextDrawsWithoutTheSystemFontList) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            load_system_font_configuration();
            Fonts before;
            QImage drawn = text_run_image(before);
            const int files_before = listed_font_files();
            const bool as_reference = testing::compare_with_reference(drawn, "text_run").empty();
            // A character the built-in fonts lack needs the list.
            TextRun mono = run(5, font("Geist Mono"));
            auto line = before.text.shape_line("ab\xe4\xb8\xad", 13, std::span(&mono, 1));
            const auto& last = line->runs().back();
            const bool fell_back = line->runs().size() >= 2 && last.glyphs.size() == 1 &&
                                   last.glyphs[0].id != 0 &&
                                   before.platform->raw_font(last.font, 13).isValid();
            const int files_after = listed_font_files();
            // New raw fonts now take their settings from a configuration with the list.
            Fonts after;
            const bool same_pixels = text_run_image(after) == drawn;
            std::fprintf(stderr, "files before %d, as reference %d, fell back %d, same pixels %d\n",
                         files_before, as_reference, fell_back, same_pixels);
            std::exit(files_before == 0 && files_after > 0 && as_reference && fell_back &&
                              same_pixels
                          ? 0
                          : 1);
        },
        ::testing::ExitedWithCode(0), "files before 0, as reference 1, fell back 1, same pixels 1");
}

// Text in an SVG document is drawn in system faces, also when built-in text was drawn first
// without the system font list: two different words never come out as the same pixels (the
// boxes of missing glyphs would).
TEST(QtTextSystemDeathTest, SvgTextAfterBuiltInTextFindsSystemFaces) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Fonts built_in;
            (void)text_run_image(built_in);
            auto word = [](const char* text) {
                std::string svg =
                    "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='30'><text x='2' "
                    "y='22' font-size='20' font-family='sans-serif'>" +
                    std::string(text) + "</text></svg>";
                return render_svg_rgba(svg, {100, 30}, 100, 30).value();
            };
            const bool differ = word("Hello") != word("lllll");
            std::fprintf(stderr, "words differ %d\n", differ);
            std::exit(differ ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "words differ 1");
}

// Text effects reach the pixels: a blurred run spreads its ink past the sharp glyphs' edges, and
// a shimmer band tints only the glyphs under it.
TEST(QtTextSystem, BlurredAndShimmeringRuns) {
    auto line = shape("MMMMMMMM", font("Geist Mono"), 24);
    auto render = [&](float blur, std::optional<GlyphShimmer> shimmer) {
        Scene scene;
        GlyphRun run{line->runs()[0].font, 24, {}, black(), blur, shimmer};
        for (const auto& g : line->runs()[0].glyphs)
            run.glyphs.push_back({g.id, {10 + g.x, 40}});
        scene.paint_glyphs(run);
        scene.finish();
        QtRenderer renderer(fonts().platform.get());
        renderer.render(scene, {10 + int(line->width) + 20, 60}, 1, white());
        return renderer.image().copy();
    };
    auto inked_rows = [](const QImage& image) {
        int rows = 0;
        for (int y = 0; y < image.height(); ++y) {
            bool ink = false;
            for (int x = 0; x < image.width(); ++x)
                ink = ink || image.pixelColor(x, y).lightness() < 250;
            rows += ink;
        }
        return rows;
    };
    QImage sharp = render(0, std::nullopt), blurred = render(4, std::nullopt);
    EXPECT_GT(inked_rows(blurred), inked_rows(sharp) + 4);

    float middle = 10 + line->width / 2;
    QImage swept = render(0, GlyphShimmer{middle - 30, 60, rgb(0xff0000)});
    auto redness = [&](const QImage& image, int x0, int x1) {
        int most = 0;
        for (int y = 20; y < 40; ++y)
            for (int x = x0; x < x1; ++x) {
                QColor c = image.pixelColor(x, y);
                most = std::max(most, c.red() - c.green());
            }
        return most;
    };
    EXPECT_GT(redness(swept, int(middle) - 5, int(middle) + 5), 150);
    EXPECT_LT(redness(swept, 10, 20), 10);
}

}  // namespace
}  // namespace gui
