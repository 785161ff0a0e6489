#include "gui/text/harfbuzz_text_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "gui/platform/qt/test_support/test_fonts.h"
#include "gui/text/text_system.h"

namespace gui::harfbuzz_test {
namespace {

struct Fonts {
    std::shared_ptr<HarfBuzzTextSystem> platform = std::make_shared<HarfBuzzTextSystem>();
    TextSystem text{platform};
    zephrin::Result<void> added = text.add_fonts(testing::builtin_font_files());
};

Fonts& fonts() {
    static Fonts* f = new Fonts();
    return *f;
}

std::shared_ptr<const LineLayout> shape(std::string_view text, Font f, float size = 13) {
    TextRun r;
    r.len = text.size();
    r.font = std::move(f);
    return fonts().text.shape_line(text, size, std::span(&r, 1));
}

std::vector<size_t> indices(const LineLayout& line) {
    std::vector<size_t> out;
    for (const auto& g : line.glyphs_in_order())
        out.push_back(g.index);
    return out;
}

// Every caret position the line offers when swept with the pointer.
std::set<size_t> caret_stops(const LineLayout& line) {
    std::set<size_t> stops;
    for (float x = -2; x < line.width + 2; x += 0.25f)
        stops.insert(line.closest_index_for_x(x));
    return stops;
}

const uint8_t* face_of(FontId id) {
    return fonts().platform->face_bytes(id).bytes.data();
}

// A line too long to shape at once is shaped in pieces whose clusters join up: they follow one
// another over the whole text, each where the glyph showing its first byte is, so the caret still
// stops at every character.
TEST(HarfBuzzTextSystem, ALongLineShapedInPiecesKeepsItsClusters) {
    std::string text;
    while (text.size() < 3 * kShapePieceBytes)
        text += "Wavy lines of proportional text, ";
    const std::vector<FontRun> runs{{text.size(), fonts().text.font_id(font("Geist"))}};
    LineLayout line = shape_in_pieces(*fonts().platform, text, 13, runs, std::nullopt);
    const std::vector<ShapedCluster> clusters = line.clusters_in_order();
    ASSERT_FALSE(line.clusters().empty()) << "proportional text has clusters of its own";
    std::map<size_t, float> glyph_x;
    for (const ShapedGlyph& g : line.glyphs_in_order())
        glyph_x.emplace(g.index, g.x);
    size_t at = 0;
    for (const ShapedCluster& c : clusters) {
        ASSERT_EQ(c.start, at);
        ASSERT_GT(c.end, c.start);
        ASSERT_TRUE(glyph_x.contains(c.start)) << c.start;
        ASSERT_FLOAT_EQ(c.x, glyph_x[c.start]) << c.start;
        at = c.end;
    }
    EXPECT_EQ(at, text.size());
}

// Pieces end after a space where there is one: cut between two letters, a kerned pair would
// stand apart, where the line shaped whole draws it close.
TEST(HarfBuzzTextSystem, ALongLineShapedInPiecesKeepsItsKernedPairsClose) {
    std::string text;
    while (text.size() < 3 * kShapePieceBytes)
        text += "AVAVAVAV ";
    const std::vector<FontRun> runs{{text.size(), fonts().text.font_id(font("Geist"))}};
    auto steps = [](const LineLayout& line) {
        std::vector<float> out;
        const auto glyphs = line.glyphs_in_order();
        for (size_t i = 1; i < glyphs.size(); ++i)
            out.push_back(glyphs[i].x - glyphs[i - 1].x);
        return out;
    };
    const auto whole = steps(fonts().platform->layout_line(text, 13, runs, std::nullopt));
    const auto pieces = steps(shape_in_pieces(*fonts().platform, text, 13, runs, std::nullopt));
    ASSERT_EQ(pieces.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i)
        ASSERT_NEAR(pieces[i], whole[i], 0.05f) << "after glyph " << i;
}

// "ab אבג cd": the Hebrew word reads right to left inside the left-to-right line.
TEST(HarfBuzzTextSystem, RightToLeftWordsMapBytesToTheirVisualPlace) {
    std::string text = "ab \xd7\x90\xd7\x91\xd7\x92 cd";
    auto line = shape(text, font("Geist"));
    EXPECT_EQ(indices(*line), (std::vector<size_t>{0, 1, 2, 7, 5, 3, 9, 10, 11}));
    auto glyphs = line->glyphs_in_order();
    float hebrew_left = glyphs[3].x, hebrew_right = glyphs[6].x;
    // The word starts (alef) at its right edge and ends (after gimel) at its left edge.
    EXPECT_FLOAT_EQ(line->x_for_index(3), hebrew_right);
    EXPECT_FLOAT_EQ(line->x_for_index(5), glyphs[5].x);
    EXPECT_FLOAT_EQ(line->x_for_index(7), glyphs[4].x);
    EXPECT_FLOAT_EQ(line->x_for_index(9), hebrew_right);
    // Near alef's right edge is before alef; near its left edge is after it.
    EXPECT_EQ(line->closest_index_for_x(hebrew_right - 0.5f), 3u);
    EXPECT_EQ(line->closest_index_for_x(glyphs[5].x + 0.5f), 5u);
    EXPECT_EQ(line->index_for_x((glyphs[5].x + hebrew_right) / 2), 3u);
    EXPECT_EQ(line->index_for_x((hebrew_left + glyphs[4].x) / 2), 7u);
}

// A base letter and its combining mark are one caret stop and one face.
TEST(HarfBuzzTextSystem, CombiningMarksStayWithTheirBase) {
    std::string text = "xe\xcc\x81y";  // x, e + combining acute, y
    auto line = shape(text, font("Geist"));
    EXPECT_EQ(caret_stops(*line), (std::set<size_t>{0, 1, 4, 5}));
    EXPECT_FLOAT_EQ(line->x_for_index(2), line->x_for_index(4));
    for (const auto& g : line->glyphs_in_order())
        EXPECT_NE(g.index, 2u);
    // A mark the font draws over a letter from a fallback face comes from that face too.
    auto hebrew = shape("\xd7\x90\xd6\xb8", font("Geist"));
    ASSERT_EQ(hebrew->runs().size(), 1u);
    EXPECT_EQ(caret_stops(*hebrew), (std::set<size_t>{0, 4}));
}

// "a👩‍💻b": the emoji sequence is one cluster, whichever face draws it.
TEST(HarfBuzzTextSystem, EmojiZwjSequenceIsOneCluster) {
    std::string text =
        "a\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb"
        "b";
    auto line = shape(text, font("Geist Mono"));
    EXPECT_EQ(caret_stops(*line), (std::set<size_t>{0, 1, 12, 13}));
    EXPECT_FLOAT_EQ(line->x_for_index(5), line->x_for_index(12));
    EXPECT_FLOAT_EQ(line->x_for_index(8), line->x_for_index(12));
    std::set<FontId> faces;
    for (const auto& run : line->runs())
        for (const auto& g : run.glyphs)
            if (g.index >= 1 && g.index < 12)
                faces.insert(run.font);
    EXPECT_EQ(faces.size(), 1u);
}

// A character the font lacks comes from the font's own fallbacks first, then the system's.
TEST(HarfBuzzTextSystem, FallbackFaces) {
    auto system = shape("ab\xd7\x90", font("Geist Mono"));
    ASSERT_EQ(system->runs().size(), 2u);
    EXPECT_NE(face_of(system->runs()[1].font), face_of(system->runs()[0].font));
    EXPECT_NE(system->runs()[1].glyphs[0].id, 0u);
    EXPECT_EQ(system->runs()[1].glyphs[0].index, 2u);

    // U+2603 is in both DejaVu Sans and DejaVu Sans Mono: the font's own order decides.
    std::string snowman = "ab\xe2\x98\x83";
    for (const char* family : {"DejaVu Sans Mono", "DejaVu Sans"}) {
        Font with_fallback = font("Geist Mono");
        with_fallback.fallbacks = {"Bricolage Grotesque", family};
        auto own = shape(snowman, with_fallback);
        ASSERT_EQ(own->runs().size(), 2u) << family;
        EXPECT_EQ(face_of(own->runs()[1].font), face_of(fonts().text.font_id(font(family))))
            << family;
    }
}

// "tnum" switches the font's own tabular digits on: every digit advances the same.
TEST(HarfBuzzTextSystem, TabularFiguresThroughTheFont) {
    auto widths = [](const Font& f) {
        std::set<float> out;
        for (const auto& c : shape("0123456789", f)->clusters())
            out.insert(c.width);
        return out;
    };
    Font tnum = font("Geist");
    tnum.features = {"tnum"};
    EXPECT_EQ(widths(tnum).size(), 1u);
    EXPECT_GT(widths(font("Geist")).size(), 1u);
}

// A line whose glyphs all advance alike keeps only its glyphs, its clusters following from them.
// They, its carets and its hits are the same to the bit as those of the same line shaped in two
// style runs, whose clusters are written out; a copy or a move keeps them.
TEST(HarfBuzzTextSystem, ClustersThatFollowFromTheGlyphsAreTheWrittenOnes) {
    struct Case {
        const char* family;
        std::string text;
        std::optional<float> forced_advance;
        size_t clusters;
    } cases[] = {
        {"Geist Mono", "render \xe2\x86\x92 42", std::nullopt, 11},
        {"Geist Mono", "caf\xc3\xa9 x+1 {y}", std::nullopt, 12},
        {"Geist Mono", "caf\xc3\xa9 x+1 {y}", 8.5f, 12},
        // A combining mark joins its letter's cluster: these clusters are written out.
        {"Geist Mono", "cafe\xcc\x81 x", std::nullopt, 6},
        {"Geist", "render \xe2\x86\x92 42", std::nullopt, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " \"" + c.text + "\"");
        const size_t cut = c.text.find(' ') + 1;
        TextRun whole{c.text.size(), font(c.family), white(), {}, {}, {}};
        TextRun halves[] = {{cut, font(c.family), white(), {}, {}, {}},
                            {c.text.size() - cut, font(c.family), white(), {}, {}, {}}};
        auto one = fonts().text.shape_line(c.text, 13, std::span(&whole, 1), c.forced_advance);
        auto two = fonts().text.shape_line(c.text, 13, halves, c.forced_advance);
        ASSERT_EQ(two->runs().size(), 1u);
        EXPECT_EQ(one->glyphs_in_order(), two->glyphs_in_order());
        EXPECT_EQ(one->width, two->width);
        const auto written = two->clusters_in_order();
        ASSERT_EQ(written.size(), c.clusters);
        EXPECT_EQ(one->clusters_in_order(), written);
        auto spans = std::vector(one->clusters().begin(), one->clusters().end());
        EXPECT_EQ(spans, written);
        for (size_t i = 0; i <= c.text.size(); ++i)
            EXPECT_EQ(one->x_for_index(i), two->x_for_index(i)) << i;
        for (float x = -2; x < one->width + 2; x += 0.25f) {
            EXPECT_EQ(one->closest_index_for_x(x), two->closest_index_for_x(x)) << x;
            EXPECT_EQ(one->index_for_x(x), two->index_for_x(x)) << x;
        }
        LineLayout copy = *one;
        EXPECT_EQ(copy.clusters_in_order(), written);
        LineLayout moved = std::move(copy);
        EXPECT_EQ(moved.clusters_in_order(), written);
        EXPECT_EQ(moved.x_for_index(cut), one->x_for_index(cut));
    }
}

bool is_builtin(std::span<const uint8_t> face) {
    auto files = testing::builtin_font_files();
    return std::any_of(files.begin(), files.end(),
                       [&](auto file) { return file.data() == face.data(); });
}

// Built-in fonts are registered with their faces described ahead, so only the faces text uses get
// read: every request resolves, measures and shapes exactly as with files read at once.
TEST(HarfBuzzTextSystem, DescribedFontFilesResolveLikeFilesReadAtOnce) {
    auto described = std::make_shared<HarfBuzzTextSystem>();
    std::vector<FontFile> files;
    for (auto bytes : testing::builtin_font_files()) {
        files.push_back({bytes, describe_font_face(bytes)});
        ASSERT_TRUE(files.back().face);
    }
    ASSERT_TRUE(described->add_font_files(files).ok());
    ASSERT_TRUE(fonts().added.ok());
    auto& read = *fonts().platform;
    const std::string text = "Agents 0123 \xd7\x90\xd7\x91 fi";
    for (const char* family : {"Geist", "Geist Mono", "Bricolage Grotesque", "Geist Medium",
                               "Geist Mono Bold", "DejaVu Sans", "No Such Family"}) {
        for (FontWeight weight :
             {FontWeight::Normal, FontWeight::Medium, FontWeight::Semibold, FontWeight::Bold}) {
            for (FontStyle style : {FontStyle::Normal, FontStyle::Italic}) {
                Font f = font(family);
                f.weight = weight;
                f.style = style;
                FontId a = read.font_id(f), b = described->font_id(f);
                SCOPED_TRACE(std::string(family) + " " + std::to_string(int(weight)) +
                             (style == FontStyle::Italic ? " italic" : ""));
                // System families map their files once per text system: compare those by size.
                auto fa = read.face_bytes(a).bytes, fb = described->face_bytes(b).bytes;
                EXPECT_TRUE(fa.data() == fb.data() || (!is_builtin(fa) && fa.size() == fb.size()));
                EXPECT_EQ(read.font_metrics(a, 13).ascent, described->font_metrics(b, 13).ascent);
                FontRun run{text.size(), a};
                float width_read =
                    read.layout_line(text, 13, std::span(&run, 1), std::nullopt).width;
                run.font = b;
                EXPECT_EQ(width_read,
                          described->layout_line(text, 13, std::span(&run, 1), std::nullopt).width);
            }
        }
    }
}

// A described file is left unread at registration: bytes that hold no font are only found out
// when text asks for their family, which then falls back to a usable face.
TEST(HarfBuzzTextSystem, ADescribedFileIsReadOnlyWhenTextResolvesToIt) {
    static const std::vector<uint8_t> not_a_font(4096, 0x5a);
    HarfBuzzTextSystem system;
    FontFileFace claimed{"Unread", "Unread", 400, false};
    std::vector<FontFile> files = {{not_a_font, claimed}};
    for (auto bytes : testing::builtin_font_files())
        files.push_back({bytes, describe_font_face(bytes)});
    ASSERT_TRUE(system.add_font_files(files).ok());
    EXPECT_FALSE(system.add_fonts({not_a_font}).ok());

    FontId unread = system.font_id(font("Unread"));
    EXPECT_NE(system.face_bytes(unread).bytes.data(), not_a_font.data());
    EXPECT_GT(system.font_metrics(unread, 13).ascent, 0);
    FontRun run{2, unread};
    EXPECT_GT(system.layout_line("ab", 13, std::span(&run, 1), std::nullopt).width, 0);
}

}  // namespace
}  // namespace gui::harfbuzz_test
