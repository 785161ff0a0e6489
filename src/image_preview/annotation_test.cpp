/*
 * Checks how marks are written to and read from their JSON text, how a stored attachment becomes
 * an editable state again, and when a rendering counts as that state's own. Small helpers build
 * white PNGs, strokes and attachments with an edit, so the tests need no picture files. The text
 * tests use the `drawing` functions alone, mostly at the exact edge of a limit. The state tests
 * follow the path of an image: create, replace marks, write, take a snapshot, render, load, then
 * write and read back. A rendering has to be loaded into the state before a write reports it as
 * rendered.
 */
#include "image_preview/annotation.h"

#include <gtest/gtest.h>

#include "gui/platform/image_decoder.h"

namespace zephrin::image_preview {
namespace {

// An opaque white picture, `side` pixels square.
agent::ImageAttachment white_png(int side) {
    // Every byte is 0xFF, so colour and alpha are both full: a side of 4 gives 64 bytes of opaque
    // white.
    std::vector<uint8_t> pixels(static_cast<size_t>(side * side) * 4, 0xFF);
    auto png = encode_png(side, side, pixels);
    // An ASSERT macro cannot be used in a function that returns a value, so a failed encode is
    // only recorded here. The empty string below then keeps `*png` from being read on an error.
    EXPECT_TRUE(png.ok());
    return agent::ImageAttachment::from_bytes("image/png", png.ok() ? *png : std::string());
}

// Returned as a shared const cell, the element type of `Marks`, so that one stroke can stand in
// several lists without being copied.
std::shared_ptr<const drawing::Ink> stroke(std::vector<drawing::Point> points, float width,
                                           uint32_t color) {
    return std::make_shared<const drawing::Ink>(
        drawing::StrokeInk{std::move(points), width, color});
}

// `image` as the type `mime` says it is.
agent::ImageAttachment typed(agent::ImageAttachment image, std::string mime) {
    // Only the type name changes. The bytes stay those of a PNG, so the cases typed image/jpg or
    // image/tif test how the name is taken, not another format.
    image.mime_type = std::move(mime);
    return image;
}

// An attachment annotated with `strokes` (and `text`), its bytes the source's.
agent::ImageAttachment with_edit(std::string strokes,
                                 std::optional<std::string> text = std::nullopt,
                                 bool rendered = false, std::string mime = "image/png") {
    auto source = typed(white_png(4), std::move(mime));
    auto edit = std::make_shared<agent::ImageEdit>();
    // The copy is made before any edit is attached, so the recorded source has no edit of its own,
    // as the stored form wants it.
    edit->source = std::make_shared<const agent::ImageAttachment>(source);
    edit->strokes = std::move(strokes);
    edit->rendered = rendered;
    edit->text = std::move(text);
    agent::ImageAttachment out = source;
    out.edit = std::move(edit);
    return out;
}

// Spelled exactly as the writer spells it, with the keys in order and floats with a decimal part,
// because the tests compare whole strings. The colour 15749714 is 0xF05252 in decimal.
const std::string kStroke = R"({"points":[{"x":1.0,"y":2.5}],"width":3.0,"color":15749714})";
// One outline with all five segment kinds: Line takes a bare point, Quad and Cubic take arrays
// ending in the end point, and Close is a plain string.
const std::string kLabel =
    R"({"content":"hi","origin":{"x":1.0,"y":1.0},"font_size":12.0,"color":3907327,"outlines":[[{"Move":{"x":0.0,"y":0.0}},{"Line":{"x":2.0,"y":0.0}},{"Quad":[{"x":2.0,"y":2.0},{"x":0.0,"y":2.0}]},{"Cubic":[{"x":0.0,"y":1.5},{"x":0.5,"y":1.0},{"x":0.0,"y":0.0}]},"Close"]]})";

TEST(Drawing, WritesCompactJsonInKeyOrder) {
    drawing::Marks marks{stroke({{1, 2.5f}}, 3, 15749714)};
    EXPECT_EQ(drawing::write_strokes(marks), "[" + kStroke + "]");
    // Reading the label first spares building its outlines by hand, and makes this a round trip:
    // the text has to come back byte for byte.
    auto label = drawing::read_strokes("[" + kLabel + "]");
    ASSERT_TRUE(label.ok()) << label.error().to_string();
    EXPECT_EQ(drawing::write_strokes(*label), "[" + kLabel + "]");
    // 0.1f has to be written as 0.1, not with the digits it gains when widened to a double. The
    // missing index becomes null, and the quotes in the content are escaped.
    drawing::Draft draft{std::nullopt, "a \"b\"", {0.1f, 2}, 16, 16766011};
    EXPECT_EQ(
        drawing::write_draft(draft),
        R"({"index":null,"content":"a \"b\"","origin":{"x":0.1,"y":2.0},"font_size":16.0,"color":16766011})");
}

TEST(Drawing, ReadsStrokesWithinTheirLimits) {
    const std::string big_label =
        R"({"content":")" + std::string(256, 'x') +
        R"(","origin":[0,0],"font_size":1,"color":0,"outlines":[[{"Move":[0,0]}]]})";
    // A label of two outlines holding `segments` segments in all.
    const auto label_of_segments = [](size_t segments) {
        // The Move counts as the first segment, so the loop starts at 1 and the outline holds `n`
        // segments in all.
        const auto outline = [](size_t n) {
            std::string out = R"([{"Move":[0,0]})";
            for (size_t i = 1; i < n; ++i)
                out += R"(,{"Line":[1,1]})";
            return out + "]";
        };
        // The segments are split over two outlines to show that the limit is on their sum: 8193
        // becomes 4096 and 4097, each well under 8192 by itself, and the label is still refused.
        return R"([{"content":"a","origin":[0,0],"font_size":1,"color":0,"outlines":[)" +
               outline(segments / 2) + "," + outline(segments - segments / 2) + "]}]";
    };
    struct Case {
        // The refused `big_label` case is cut after 13 characters, which are the 12 of the opening
        // up to the content's quote and the first x. The x put in there makes the content 257
        // characters, one over the limit.
        std::string text;
        std::optional<std::string> error;  // none: read
    } cases[] = {
        {"[]", std::nullopt},
        {label_of_segments(8192), std::nullopt},
        {label_of_segments(8193), "Invalid drawing"},
        {" [ " + kStroke + " ] ", std::nullopt},
        {"[" + kLabel + "]", std::nullopt},
        // The point and stroke array forms; an integral width reads as a float.
        {R"([{"points":[[10,20]],"width":3,"color":1}])", std::nullopt},
        {R"([[[[10,20]],100000,1]])", std::nullopt},
        {R"([{"points":[{"x":-1000000,"y":0}],"width":1,"color":1}])", std::nullopt},
        {"[" + big_label + "]", std::nullopt},
        // An element with the keys of a stroke is a stroke, whatever else it has.
        {R"([{"points":[{"x":1,"y":1}],"width":1,"color":1,"content":"x"}])", std::nullopt},
        {"", "any"},
        {"{}", "any"},
        {"[] x", "any"},
        {R"([{"points":[],"width":1,"color":1}])", "Invalid drawing"},
        {R"([{"points":[[0,0]],"width":0,"color":1}])", "Invalid drawing"},
        {R"([{"points":[[0,0]],"width":-1,"color":1}])", "Invalid drawing"},
        {R"([{"points":[[0,0]],"width":100000.5,"color":1}])", "Invalid drawing"},
        {R"([{"points":[[1000001,0]],"width":1,"color":1}])", "Invalid drawing"},
        {"[" + big_label.substr(0, 13) + "x" + big_label.substr(13) + "]", "Invalid drawing"},
        {R"([{"content":"a","origin":[0,0],"font_size":1,"color":0,"outlines":[[{"Line":[0,0]}]]}])",
         "Invalid drawing"},
        {R"([{"content":"a","origin":[0,0],"font_size":1,"color":0,"outlines":[]}])",
         "Invalid drawing"},
        {R"([{"points":[[0,0]],"width":1,"color":-1}])",
         "data did not match any variant of untagged enum Ink"},
        {R"([{"points":[[0,0]],"width":1,"color":3.5}])",
         "data did not match any variant of untagged enum Ink"},
        {R"([{"points":[[0,0,0]],"width":1,"color":1}])",
         "data did not match any variant of untagged enum Ink"},
        {R"([{"points":[[0,0]],"width":1,"width":2,"color":1}])",
         "data did not match any variant of untagged enum Ink"},
    };
    for (const Case& c : cases) {
        // The text is cut to 120 characters because the labels with thousands of segments would
        // flood a failure message.
        SCOPED_TRACE(c.text.substr(0, 120));
        auto read = drawing::read_strokes(c.text);
        if (!c.error) {
            EXPECT_TRUE(read.ok()) << read.error().to_string();
        } else {
            // A text that is wrongly accepted ends the test here, before `error()` is asked of a
            // successful result.
            ASSERT_FALSE(read.ok());
            // "any" marks texts that must fail but whose wording is not pinned down.
            if (*c.error != "any") {
                EXPECT_EQ(read.error().to_string(), *c.error);
            }
        }
    }
}

TEST(Drawing, SizeLimitsComeFirst) {
    auto strokes = [](size_t marks, size_t points) {
        std::string one = R"({"points":[)";
        for (size_t i = 0; i < points; ++i)
            one += (i ? ",[0,0]" : "[0,0]");
        one += R"(],"width":1,"color":1})";
        std::string text = "[";
        for (size_t i = 0; i < marks; ++i)
            text += (i ? "," : "") + one;
        return text + "]";
    };
    EXPECT_TRUE(drawing::read_strokes(strokes(2048, 1)).ok());
    EXPECT_EQ(drawing::read_strokes(strokes(2049, 1)).error().to_string(), "Drawing is too large");
    // Points are counted over the whole drawing: two strokes of 32,768 make exactly 65,536 and
    // pass, while a single stroke of 65,537 is refused.
    EXPECT_TRUE(drawing::read_strokes(strokes(2, 32768)).ok());
    EXPECT_EQ(drawing::read_strokes(strokes(1, 65537)).error().to_string(), "Drawing is too large");
    // The two brackets and the spaces make exactly 8,388,608 bytes, so one more space goes over.
    // The list is empty, so only the length of the text can decide.
    std::string padded = "[]" + std::string((size_t{8} << 20) - 2, ' ');
    EXPECT_TRUE(drawing::read_strokes(padded).ok());
    EXPECT_EQ(drawing::read_strokes(padded + " ").error().to_string(), "Drawing is too large");
}

TEST(ReadDrawing, RestoresWhatCanBeRestored) {
    const std::string draft_new = R"({"content":"t","origin":[1,1],"font_size":10,"color":0})";
    // Index 0 serves two cases: with `kStroke` in the list it names a mark that is not a label,
    // and with an empty list it points past the end. Both lose the draft and keep the state.
    const std::string draft_on_stroke =
        R"({"index":0,"content":"t","origin":[1,1],"font_size":10,"color":0})";
    struct Case {
        const char* name;
        agent::ImageAttachment attachment;
        // False means that no state comes back at all; the two fields below are then not looked
        // at.
        bool restored;
        size_t marks = 0;
        bool draft = false;
    } cases[] = {
        {"no edit", white_png(2), true},
        {"no marks", with_edit("[]"), true},
        {"a stroke", with_edit("[" + kStroke + "]"), true, 1},
        {"a new label being typed", with_edit("[" + kStroke + "]", draft_new), true, 1, true},
        // A bad draft costs the draft, a bad record the marks: never the picture.
        {"a draft that edits a stroke", with_edit("[" + kStroke + "]", draft_on_stroke), true, 1},
        {"a draft past the marks", with_edit("[]", draft_on_stroke), true, 0},
        {"unreadable strokes", with_edit("[1]"), true, 0},
        {"unreadable strokes and a draft", with_edit("[1]", draft_new), true, 0},
        {"an unknown type", agent::ImageAttachment::from_bytes("image/heic", "x"), false},
        // The short spellings of JPEG's and TIFF's types are theirs too.
        {"a picture typed image/tif", typed(white_png(2), "image/tif"), true},
        {"an annotated image/jpg", with_edit("[" + kStroke + "]", {}, false, "image/jpg"), true, 1},
        {"an annotated image/tif", with_edit("[" + kStroke + "]", {}, false, "image/tif"), true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = read_drawing(c.attachment);
        ASSERT_EQ(state.has_value(), c.restored);
        if (!state)
            continue;
        EXPECT_EQ((*state)->marks().size(), c.marks);
        EXPECT_EQ((*state)->draft().has_value(), c.draft);
    }
    // An edit whose source has an edit of its own.
    agent::ImageAttachment nested = with_edit("[]");
    // The edit is copied and the changed copy put in its place, this time with a source that is
    // itself annotated. What comes back is the picture the attachment shows, without marks.
    auto edit = std::make_shared<agent::ImageEdit>(*nested.edit);
    edit->source = std::make_shared<const agent::ImageAttachment>(with_edit("[]"));
    nested.edit = edit;
    auto kept = read_drawing(nested);
    ASSERT_TRUE(kept.has_value());
    EXPECT_TRUE((*kept)->marks().empty());
    EXPECT_EQ((*kept)->source().bytes, nested.bytes);
}

// A label written with an outline per glyph contour (as labels once were) comes back with its
// contours in one outline, so the hole of a counter stays a hole when the editor fills it.
TEST(ReadDrawing, ALabelsContoursAreJoinedIntoOneOutline) {
    // Each of the two outlines is a Move, two Lines and a Close. Joined, they make one outline of
    // 8 segments, with the second Move at index 4.
    const std::string ring =
        R"({"content":"o","origin":{"x":0.0,"y":0.0},"font_size":4.0,"color":0,"outlines":[)"
        R"([{"Move":{"x":0.0,"y":0.0}},{"Line":{"x":4.0,"y":0.0}},{"Line":{"x":4.0,"y":4.0}},"Close"],)"
        R"([{"Move":{"x":1.0,"y":1.0}},{"Line":{"x":1.0,"y":3.0}},{"Line":{"x":3.0,"y":3.0}},"Close"]]})";
    auto state = read_drawing(with_edit("[" + ring + "," + kLabel + "]"));
    ASSERT_TRUE(state.has_value());
    ASSERT_EQ((*state)->marks().size(), 2u);
    const auto& joined = std::get<drawing::Label>(*(*state)->marks()[0]);
    ASSERT_EQ(joined.outlines.size(), 1u);
    ASSERT_EQ(joined.outlines[0].size(), 8u);
    EXPECT_EQ(joined.outlines[0][4].kind, drawing::Segment::Kind::Move);
    EXPECT_EQ(joined.outlines[0][4].points[0], (drawing::Point{1, 1}));
    // A label of one outline is as it was.
    EXPECT_EQ(drawing::write_strokes({(*state)->marks()[1]}), "[" + kLabel + "]");
}

TEST(AnnotationState, RendersBeforeItCountsAsUnchanged) {
    auto state = AnnotationState::create(white_png(20));
    EXPECT_TRUE(state->is_unchanged());
    // Without marks the sendable form is the picture itself.
    EXPECT_EQ(write_drawing(*state), state->source());
    EXPECT_FALSE(write_drawing(*state).edit);

    // The line runs along y = 10 with a width of 4, so it covers about y 8 to 12. The pixels
    // checked at the end, at y 3 and 17, lie well outside it.
    state->replace_marks({stroke({{2, 10}, {18, 10}}, 4, 0xF05252)});
    EXPECT_FALSE(state->is_unchanged());
    agent::ImageAttachment before = write_drawing(*state);
    ASSERT_TRUE(before.edit);
    EXPECT_FALSE(before.edit->rendered);
    // Until a rendering is loaded the write carries the source's bytes, with the marks only in the
    // edit and `rendered` false.
    EXPECT_EQ(before.bytes, state->source().bytes);

    auto rendered = render_annotated_png(state->snapshot());
    ASSERT_TRUE(rendered.ok()) << rendered.error().to_string();
    // A rendering of other marks is not taken.
    auto other = AnnotationState::create(white_png(20));
    // Both states have the same white picture, so only the differing marks can make `load` turn
    // the rendering down.
    other->replace_marks({stroke({{0, 0}}, 1, 0)});
    other->load(*rendered);
    EXPECT_FALSE(other->is_unchanged());

    state->load(*rendered);
    EXPECT_TRUE(state->is_unchanged());
    agent::ImageAttachment after = write_drawing(*state);
    ASSERT_TRUE(after.edit);
    EXPECT_TRUE(after.edit->rendered);
    EXPECT_EQ(after.mime_type, "image/png");
    EXPECT_EQ(after.bytes, rendered->image.bytes);
    // The plain source stays in the edit beside the rendered bytes, so the marks can still be
    // changed after sending.
    EXPECT_EQ(after.edit->source->bytes, state->source().bytes);

    // The stored form reads back as the same marks, already rendered.
    auto back = read_drawing(after);
    ASSERT_TRUE(back.has_value());
    // The rendered flag lets the attachment's own bytes serve as the saved rendering, so reading
    // it back calls for no new one.
    EXPECT_TRUE((*back)->is_unchanged());
    EXPECT_TRUE(drawing::marks_equal((*back)->marks(), state->marks()));
    EXPECT_EQ(write_drawing(**back), after);

    // Drawn over the picture: red on the stroke, white beside it.
    auto decoded = gui::decode_image(rendered->image.data());
    ASSERT_TRUE(decoded.ok());
    auto at = [&](int x, int y) {
        // Rows are 20 pixels of 4 bytes, so (10, 10) starts at byte 840. The pixels are BGRA, and
        // the array below puts them in RGBA order.
        const uint8_t* p = &(*decoded)->bgra[static_cast<size_t>(y * 20 + x) * 4];
        return std::array<int, 4>{p[2], p[1], p[0], p[3]};
    };
    EXPECT_EQ(at(10, 10), (std::array<int, 4>{0xF0, 0x52, 0x52, 255}));
    EXPECT_EQ(at(10, 3), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(at(10, 17), (std::array<int, 4>{255, 255, 255, 255}));
}

// Every write holds the marks drawn up to then: a stroke added after an earlier write is stored
// with the first, and one taken away is gone from the next write.
TEST(AnnotationState, EachWriteHoldsTheMarksDrawnSoFar) {
    auto state = AnnotationState::create(white_png(20));
    const drawing::Marks one{stroke({{1, 1}}, 1, 0)};
    // The second list shares the first stroke's cell and adds one. Going from one to two and back
    // to one shows that a write does not hand out the text of the round before.
    const drawing::Marks two{one[0], stroke({{2, 2}, {5, 5}}, 2, 0xF05252)};
    for (const drawing::Marks& marks : {one, two, one}) {
        state->replace_marks(marks);
        const agent::ImageAttachment written = write_drawing(*state);
        ASSERT_TRUE(written.edit);
        EXPECT_EQ(written.edit->strokes, drawing::write_strokes(marks));
        auto back = read_drawing(written);
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(drawing::marks_equal((*back)->marks(), marks));
    }
}

// A copy starts a history of its own: what it sends is its own marks, whatever the original had
// written before, and a label being typed counts as a change.
TEST(AnnotationState, ACopySendsItsOwnMarksAndADraftIsAChange) {
    auto state = AnnotationState::create(white_png(20));
    state->replace_marks({stroke({{1, 1}}, 1, 0)});
    (void)write_drawing(*state);
    const drawing::Marks second{stroke({{2, 2}, {5, 5}}, 2, 0xF05252)};
    state->replace_marks(second);
    // The copy is taken after the original has written its first stroke but not yet its second, so
    // text left from that earlier write would show up here.
    const AnnotationState copy(*state);
    const agent::ImageAttachment sent = write_drawing(copy);
    ASSERT_TRUE(sent.edit);
    EXPECT_EQ(sent.edit->strokes, drawing::write_strokes(second));

    auto fresh = AnnotationState::create(white_png(20));
    // No marks are set, so the draft alone has to make the state count as changed and has to
    // travel in the snapshot.
    const drawing::Draft draft{std::nullopt, "Hi", {4, 4}, 24, 0};
    fresh->set_draft(draft);
    EXPECT_FALSE(fresh->is_unchanged());
    EXPECT_EQ(fresh->snapshot().draft, draft);
}

TEST(AnnotationState, APictureThatDoesNotDecodeCannotBeRendered) {
    auto state =
        AnnotationState::create(agent::ImageAttachment::from_bytes("image/png", "not a picture"));
    // Neither creating the state nor marking it reports an error for bytes that are no picture.
    // The failure comes out when the snapshot is rendered, and ends the whole job.
    state->replace_marks({stroke({{1, 1}}, 1, 0)});
    auto rendered = render_annotated_attachments({state->snapshot()});
    EXPECT_FALSE(rendered.ok());
}

}  // namespace
}  // namespace zephrin::image_preview
