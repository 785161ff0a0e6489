/*
 * Checks the SVG preview through its public functions, with documents assembled as strings. Small
 * helpers build the markup and flatten a parse result into a string, so accepted and refused
 * documents can be compared the same way. The raster tests parse first and hand the resulting tree
 * on, which makes them cover the size computed by the parse as well as the pixels.
 */
#include "image_preview/svg_preview.h"

#include <gtest/gtest.h>

namespace zephrin::image_preview {
namespace {

// Declares both namespaces, so a body may use href and xlink:href alike.
std::string svg(std::string_view attributes, std::string_view body) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" " +
           std::string(attributes) + ">" + std::string(body) + "</svg>";
}

// Gives "ok" for a document that parses, otherwise the error's text.
std::string parse_error(std::string_view text) {
    auto tree = svg_preview_parse(text);
    return tree.ok() ? std::string("ok") : tree.error().to_string();
}

// Groups that each hold two uses of the one before: 2^levels copies of the first.
std::string use_bomb(int levels) {
    // Each level refers once through href and once through xlink:href, so the count only doubles
    // if both forms are followed. Expanding level n takes 5 * 2^n - 3 visits: 7 for one level,
    // over five million for twenty.
    std::string body = "<g id=\"g0\"><rect width=\"1\" height=\"1\"/></g>";
    for (int i = 1; i <= levels; ++i)
        body += "<g id=\"g" + std::to_string(i) + "\"><use href=\"#g" + std::to_string(i - 1) +
                "\"/><use xlink:href=\"#g" + std::to_string(i - 1) + "\"/></g>";
    return svg("width=\"10\" height=\"10\"", body);
}

TEST(SvgPreview, TextLimitIsTwoMebibytes) {
    // The body opens a comment that the tail closes, so the padding adds bytes but no elements,
    // and the length limit is the only one in play.
    const std::string head = svg("width=\"1\" height=\"1\"", "<!--");
    const std::string tail = "--></svg>";
    auto padded = [&](size_t total) {
        std::string s = head.substr(0, head.size() - 6);  // without "</svg>"
        // The filler makes up the difference, so the result is exactly `total` bytes long.
        s += std::string(total - s.size() - tail.size(), ' ');
        return s + tail;
    };
    EXPECT_EQ(parse_error(padded(kMaxSvgText)), "ok");
    EXPECT_EQ(parse_error(padded(kMaxSvgText + 1)), kSvgTooLarge);
}

TEST(SvgPreview, RefusesWhatIsNotPlainSvg) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Covers refusals by the XML parser, by the root check, by the id map and by the reference
    // walk. A bare DOCTYPE passes while one that declares an entity does not, and references that
    // lead nowhere in the document are accepted.
    const Case cases[] = {
        {"<!DOCTYPE svg [<!ENTITY a \"aaaa\">]>" + svg("", "&a;"), "XML with DTD detected"},
        {"<!DOCTYPE svg>" + svg("width=\"2\" height=\"2\"", ""), "ok"},
        {"<svg width=\"2\" height=\"2\"/>", kSvgNotSvg},
        {"<html xmlns=\"http://www.w3.org/2000/svg\"/>", kSvgNotSvg},
        {svg("", "<g id=\"a\"/><g><rect id=\"a\"/></g>"), kSvgDuplicateIds},
        {svg("", "<g id=\"\"/><g id=\"\"/>"), kSvgDuplicateIds},
        {use_bomb(20), kSvgTooComplex},
        {svg("", "<g id=\"self\"><use href=\"#self\"/></g>"), kSvgTooComplex},
        {svg("width=\"2\" height=\"2\"", "<use href=\"other.svg#a\"/><use href=\"#missing\"/>"),
         "ok"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_error(c.text), c.expected) << c.text;
    // One element over the node limit before the root is even counted. The parser gets the same
    // limit and stops first, hence its message and not kSvgTooComplex.
    std::string many = "";
    for (int i = 0; i < 20001; ++i)
        many += "<g/>";
    EXPECT_EQ(parse_error(svg("", many)), "nodes limit reached");
}

TEST(SvgPreview, ImagesInsideTheDocumentDrawNothing) {
    auto tree = svg_preview_parse(
        svg("width=\"4\" height=\"4\"",
            "<image width=\"4\" height=\"4\" href=\"/etc/passwd\"/>"
            "<image width=\"4\" height=\"4\" xlink:href=\"data:image/png;base64,iVBORw0KGgo=\"/>"));
    ASSERT_TRUE(tree.ok()) << tree.error().to_string();
    EXPECT_EQ((*tree)->text.find("image"), std::string::npos);
    auto raster = svg_preview_rasterize(**tree, 1);
    ASSERT_TRUE(raster.ok());
    // Starts at 3 and steps by 4 to read the alpha byte of each pixel.
    for (size_t i = 3; i < (*raster)->bgra.size(); i += 4)
        EXPECT_EQ((*raster)->bgra[i], 0);
}

TEST(SvgPreview, RasterSizeIsCappedAtTheLongestSide) {
    auto wide = svg_preview_parse(svg("width=\"10000\" height=\"100\"", ""));
    ASSERT_TRUE(wide.ok());
    struct Case {
        float scale;
        int width, height;
    };
    // The cap is 4096 / 10000 = 0.4096. Scales 1 and 0.5 lie above it and give the same picture,
    // with 100 * 0.4096 = 40.96 rounded up to 41; 0.25 lies below and is used as it is.
    for (const Case& c : {Case{1, 4096, 41}, Case{0.5f, 4096, 41}, Case{0.25f, 2500, 25}}) {
        auto raster = svg_preview_rasterize(**wide, c.scale);
        ASSERT_TRUE(raster.ok());
        EXPECT_EQ((*raster)->width, c.width) << c.scale;
        EXPECT_EQ((*raster)->height, c.height) << c.scale;
    }
    // 0.2 units at scale 1 still has to give a whole pixel.
    auto tiny = svg_preview_parse(svg("width=\"0.2\" height=\"0.2\"", ""));
    ASSERT_TRUE(tiny.ok());
    auto one = svg_preview_rasterize(**tiny, 1);
    ASSERT_TRUE(one.ok());
    EXPECT_EQ((*one)->width, 1);
    EXPECT_EQ((*one)->height, 1);
    // NaN is not above zero and infinity is not finite, so neither reaches the cap, where infinity
    // would otherwise pass as a very large scale.
    for (float bad : {0.f, -1.f, std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::quiet_NaN()}) {
        auto refused = svg_preview_rasterize(**tiny, bad);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().to_string(), kSvgBadScale);
    }
}

TEST(SvgPreview, HalfTransparentPixelsComeOutStraight) {
    auto tree = svg_preview_parse(
        svg("width=\"2\" height=\"2\"",
            "<rect width=\"2\" height=\"2\" fill=\"#ff0000\" fill-opacity=\"0.5\"/>"));
    ASSERT_TRUE(tree.ok());
    auto raster = svg_preview_rasterize(**tree, 1);
    ASSERT_TRUE(raster.ok());
    // Bytes are B, G, R, A. Premultiplied, the red would be about 128; dividing by the alpha
    // brings it back to 255.
    const uint8_t* px = (*raster)->bgra.data();
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[2], 255);
    EXPECT_NEAR(px[3], 128, 1);
}

TEST(SvgPreview, SizeComesFromWidthHeightOrViewBox) {
    // The view box has the same aspect but a tenth of the size, so 30 by 20 can only come from the
    // attributes.
    auto sized = svg_preview_parse(svg("width=\"30px\" height=\"20\" viewBox=\"0 0 3 2\"", ""));
    ASSERT_TRUE(sized.ok());
    EXPECT_EQ((*sized)->width, 30);
    EXPECT_EQ((*sized)->height, 20);
    auto boxed = svg_preview_parse(svg("viewBox=\"0 0 48 24\"", ""));
    ASSERT_TRUE(boxed.ok());
    EXPECT_EQ((*boxed)->width, 48);
    EXPECT_EQ((*boxed)->height, 24);
}

}  // namespace
}  // namespace zephrin::image_preview
