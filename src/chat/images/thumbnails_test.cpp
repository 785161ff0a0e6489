/*
 * Checks the thumbnails at three levels: the pixels and error texts of the decode functions, the
 * cache as a transcript window drives it, and one cache shared by two views. Images are built in
 * memory as BMP files of known colours, so the expected pixels can be worked out by hand. The
 * window tests depend on the order of steps: a draw asks for thumbnails and starts decodes,
 * run_until_parked lets them finish and redraw, and a release takes two draws.
 */
#include "chat/images/thumbnails.h"

#include <gtest/gtest.h>

#include "chat/test_support/transcript_fixture.h"
#include "components/test_support/widget_test.h"
#include "gui/element/div.h"

namespace zephrin::chat {
namespace {

using TranscriptTest = testing::TranscriptTest;
namespace item = agent::journal_item;

// A 24-bit BMP of `width` × `height` whose pixel (x, y) has the colour `colour(x, y)` (0xRRGGBB).
template <typename F>
std::string bmp(int width, int height, F colour) {
    // BMP rows are padded to a multiple of 4 bytes: a width of 1 needs 3 bytes and takes 4, a
    // width of 100 needs 300 and takes 300.
    const int row = (width * 3 + 3) / 4 * 4;
    // The pixels follow a 14-byte file header and a 40-byte info header, hence 54.
    const uint32_t size = 54 + static_cast<uint32_t>(row * height);
    std::string out(size, '\0');
    // Writes the low `bytes` bytes of `v`, lowest first, as BMP header fields are little-endian.
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    out[0] = 'B';
    out[1] = 'M';
    put(2, size, 4);
    // Where the pixels begin, followed by the info header's size, width, height, one plane and 24
    // bits per pixel. Fields not written stay zero, which for the compression field means plain
    // pixels.
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(width), 4);
    put(22, static_cast<uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows are stored bottom-up, blue first.
            const uint32_t c = colour(x, y);
            // The top row goes last: with height 2, y = 0 lands one row after offset 54 and y = 1
            // right at it.
            const size_t at = 54 + static_cast<size_t>((height - 1 - y) * row + x * 3);
            out[at] = static_cast<char>(c & 0xFF);
            out[at + 1] = static_cast<char>((c >> 8) & 0xFF);
            out[at + 2] = static_cast<char>((c >> 16) & 0xFF);
        }
    return out;
}

// The pixel (x, y) of a BGRA image as 0xRRGGBB.
uint32_t rgb_at(const gui::ImageData& image, int x, int y) {
    const size_t at = (static_cast<size_t>(y) * image.width + x) * 4;
    return (uint32_t(image.bgra[at + 2]) << 16) | (uint32_t(image.bgra[at + 1]) << 8) |
           image.bgra[at];
}

// Grey x * 10 + y differs at every pixel of the 3 and 4 px squares used here, and their largest
// value, 33, fits a byte. Row 1 of the 4 px square is 1, 11, 21, 31.
std::shared_ptr<const gui::ImageData> grey_ramp(int width, int height) {
    std::vector<uint8_t> bgra;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto v = static_cast<uint8_t>(x * 10 + y);
            bgra.insert(bgra.end(), {v, v, v, 255});
        }
    return gui::ImageData::from_bgra(width, height, std::move(bgra));
}

// The middle square of 4000 × 1000 spans x from 1500 to 2499, exactly the green part. A crop that
// is off to one side would mix red into an edge column, which is why opposite corners are
// compared.
TEST(ThumbnailTest, TheCentreSquareIsKeptAndAveragedDownTo320) {
    // A wide image keeps its middle square; the sides are another colour and must not show.
    auto wide = decode_thumbnail(
        bmp(4000, 1000, [](int x, int) { return x < 1500 || x >= 2500 ? 0xFF0000u : 0x00FF00u; }));
    ASSERT_TRUE(wide.ok()) << wide.error().to_string();
    EXPECT_EQ(wide.value()->width, 320);
    EXPECT_EQ(wide.value()->height, 320);
    EXPECT_EQ(rgb_at(*wide.value(), 0, 0), 0x00FF00u);
    EXPECT_EQ(rgb_at(*wide.value(), 319, 319), 0x00FF00u);
    // A small one is never scaled up: 100 × 50 gives its middle 50 × 50.
    auto small = decode_thumbnail(
        bmp(100, 50, [](int x, int) { return x < 25 || x >= 75 ? 0xFF0000u : 0x0000FFu; }));
    ASSERT_TRUE(small.ok());
    // 50 is below the 320 limit, so the cropped square keeps its own size.
    EXPECT_EQ(small.value()->width, 50);
    EXPECT_EQ(rgb_at(*small.value(), 0, 0), 0x0000FFu);
    EXPECT_EQ(rgb_at(*small.value(), 49, 49), 0x0000FFu);
}

TEST(ThumbnailTest, EachPixelIsTheMeanOfTheAreaItCovers) {
    struct Case {
        int from, to;
        std::vector<uint8_t> expected;  // the grey of output row 0
    };
    // 4 → 2: whole 2 × 2 blocks. 3 → 2: the middle source pixel is shared half and half.
    const Case cases[] = {
        {4, 2, {6, 26}},  // (0 + 10 + 1 + 11) / 4 = 5.5 → 6, (20 + 30 + 21 + 31) / 4 = 25.5 → 26
        // Weights 2/3 and 1/3 on both axes: 10 · 1/3 + 1/3 ≈ 3.67 → 4, 10 · 5/3 + 1/3 = 17.
        {3, 2, {4, 17}},
    };
    for (const Case& c : cases) {
        auto out = square_thumbnail(*grey_ramp(c.from, c.from), c.to);
        ASSERT_EQ(out->width, c.to);
        // Reading the blue byte is enough, since the ramp gives all three colour channels the same
        // value.
        for (int x = 0; x < c.to; ++x)
            EXPECT_EQ(out->bgra[static_cast<size_t>(x) * 4], c.expected[static_cast<size_t>(x)])
                << c.from << " x " << x;
        EXPECT_EQ(out->bgra[3], 255);
    }
}

TEST(ThumbnailTest, WhatCannotBeDecodedFailsWithTheLimitsText) {
    struct Case {
        std::string bytes;
        std::string failure;
    };
    // Starts as a valid 1 × 1 file whose header is then made to claim more. Bytes 18 and 19 are
    // the low bytes of the width, 22 and 23 those of the height, so 0x00 0x40 reads as 0x4000 =
    // 16384. That side is still allowed; the product, about 268 million pixels, is not.
    std::string huge = bmp(1, 1, [](int, int) { return 0u; });
    huge[18] = huge[22] = 0;
    huge[19] = huge[23] = static_cast<char>(0x40);  // 16384 × 16384
    // In the second case 13 ASCII bytes come before 0xFF, hence index 13 in the message.
    const Case cases[] = {
        {"qoif: a format we do not draw",
         "Unsupported image format; use PNG, JPEG, GIF, WebP, TIFF, BMP or SVG"},
        {"not an image \xff", "invalid utf-8 sequence of 1 bytes from index 13"},
        {huge, "Image is too large (16 megapixels, 16384 pixels per side)"},
    };
    for (const Case& c : cases) {
        auto out = decode_thumbnail(c.bytes);
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error().to_string(), c.failure);
    }
}

struct TranscriptImagesTest : TranscriptTest {
    // Each call makes its own bytes, so two images get separate cache entries even if their
    // colours match.
    agent::ImageAttachment image(uint32_t colour) {
        return agent::ImageAttachment::from_bytes(
            "image/bmp", bmp(40, 20, [colour](int, int) { return colour; }));
    }
    const Thumbnails& thumbs() { return cx_.read(t().thumbnails()); }
    // Adds the comparison as 0 or 1 for each entry.
    size_t count(ThumbnailEntry::State state) {
        size_t n = 0;
        for (const auto& [key, entry] : thumbs().entries())
            n += entry.state == state;
        return n;
    }
};

TEST_F(TranscriptImagesTest, FiveImagesDecodeTwoAtATimeAndShowInTheirMessage) {
    open_window();
    conversation_.apply_item(item::User{"u",
                                        "look",
                                        {image(0xFF0000), image(0x00FF00), image(0x0000FF),
                                         image(0xFFFF00), image(0x00FFFF)}},
                             Replaying::No);
    sync();
    // The first frame starts two decodes; the others wait as empty frames for later frames.
    window_->draw();
    // An image refused by the limit gets no entry at all, so there are two entries here and not
    // five.
    EXPECT_EQ(thumbs().entries().size(), 2u);
    EXPECT_EQ(thumbs().decoding(), 2u);
    // Each finished decode frees its slot and asks for a redraw, which starts a waiting image,
    // until all five are Ready.
    window_->run_until_parked();
    EXPECT_EQ(count(ThumbnailEntry::State::Ready), 5u);
    // Each thumbnail is the 20 × 20 middle of its image, drawn in a 120 px frame.
    const MessageImage& first = std::get<transcript_entry::User>(conversation_.entry(0)).images[0];
    auto frame = window_->element_bounds("div#chat-message-image#" + std::to_string(first.key));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size.width, 120.f);
    auto pixels = window_->render_rgba(gui::black());
    // The middle of the 120 px frame, 60 px in from its top left, in a buffer 800 px wide with 4
    // bytes per pixel.
    const size_t at =
        (static_cast<size_t>(frame->top() + 60) * 800 + static_cast<size_t>(frame->left() + 60)) *
        4;
    // The first image is red, and the black background would give 0 here, so 0xFF shows that the
    // thumbnail itself was drawn.
    EXPECT_EQ(pixels[at], 0xFF);
    EXPECT_EQ(pixels[at + 1], 0x00);
}

TEST_F(TranscriptImagesTest, ClosingTheChatCancelsItsDecodesAndEmptiesTheCache) {
    open_window();
    conversation_.apply_item(
        item::User{"u", "look", {image(0xFF0000), image(0x00FF00), image(0x0000FF)}},
        Replaying::No);
    sync();
    window_->draw();
    // Decodes must be under way at this point, or closing would have nothing to cancel.
    ASSERT_EQ(thumbs().decoding(), 2u);
    // Neither close nor this lambda calls notify, so the update itself asks for no redraw that
    // would request the images again.
    cx_.update(t().thumbnails(),
               [](Thumbnails& cache, gui::Context<Thumbnails>&) { cache.close(); });
    EXPECT_TRUE(thumbs().entries().empty());
    // The cancelled decodes leave nothing behind once the background work has run out.
    cx_.run_until_parked();
    EXPECT_TRUE(thumbs().entries().empty());
    EXPECT_EQ(thumbs().decoding(), 0u);
}

TEST_F(TranscriptImagesTest, ABrokenImageStaysAnEmptyFrameAndIsReleasedWithItsMessage) {
    agent::ImageAttachment broken = agent::ImageAttachment::from_bytes("image/png", "not an image");
    conversation_.apply_item(item::User{"u", "", {broken}}, Replaying::No);
    sync();
    open_window();
    window_->run_until_parked();
    ASSERT_EQ(count(ThumbnailEntry::State::Failed), 1u);
    // Later frames do not decode it again.
    window_->draw();
    // The Failed entry still answers the lookup, so thumbnail_for never gets as far as starting a
    // decode.
    EXPECT_EQ(thumbs().decoding(), 0u);
    EXPECT_EQ(count(ThumbnailEntry::State::Failed), 1u);
    // Once no row shows it, the frame after releases it.
    apply(testing::restored({item::Text{"t", "something else"}}));
    sync();
    // The first draw opens a frame in which nothing asks for the image; the sweep it schedules
    // runs with the second and erases the entry.
    window_->draw();
    window_->draw();
    EXPECT_TRUE(thumbs().entries().empty());
}

// The transcript and the composer draw from one cache: copies of an image (the same bytes) shown
// by both are decoded once, and one view's frame does not release what the other still shows.
TEST(ThumbnailCache, ViewsSharingItDecodeAnImageOnce) {
    gui::TestAppContext cx;
    components::testing::install_widget_environment(cx.app());
    auto cache = cx.new_entity<Thumbnails>([](gui::Context<Thumbnails>&) { return Thumbnails(); });
    const auto red = agent::ImageAttachment::from_bytes(
        "image/bmp", bmp(8, 8, [](int, int) { return 0xFF0000u; }));
    const auto blue = agent::ImageAttachment::from_bytes(
        "image/bmp", bmp(8, 8, [](int, int) { return 0x0000FFu; }));
    std::vector<agent::ImageAttachment> first{red};
    // The copy of red shares its bytes and so its key, while blue has bytes of its own.
    std::vector<agent::ImageAttachment> second{agent::ImageAttachment(red), blue};
    // The lists are passed by pointer so that clearing one later changes what the next draw shows.
    auto view = [&](const char* name, const std::vector<agent::ImageAttachment>* shown,
                    gui::Window& w, gui::App& app) {
        // Both views call this in every frame, as the transcript and composer would; the second
        // call must leave the first view's marks alone.
        begin_thumbnail_frame(cache, w, app);
        auto column = gui::div().flex_col();
        for (size_t i = 0; i < shown->size(); ++i)
            column = std::move(column).child(
                thumbnail_for(cache, gui::ElementId(name, static_cast<int64_t>(i)),
                              thumbnail_key((*shown)[i]), (*shown)[i], 40, app));
        return column;
    };
    auto window = gui::TestWindow::open(cx,
                                        [&](gui::Window& w, gui::App& app) -> gui::AnyElement {
                                            return gui::div()
                                                .flex_row()
                                                .child(view("first", &first, w, app))
                                                .child(view("second", &second, w, app));
                                        },
                                        {400, 200});
    window.run_until_parked();
    // Three thumbnails are drawn from two keys.
    EXPECT_EQ(cx.read(cache).entries().size(), 2u) << "red once, blue once";
    // Blue now has no view asking for it, while red is still marked by the first view in each
    // frame.
    second.clear();
    window.draw();
    window.draw();
    ASSERT_EQ(cx.read(cache).entries().size(), 1u);
    EXPECT_TRUE(cx.read(cache).entries().contains(thumbnail_key(red)))
        << "the first view still shows it";
    first.clear();
    window.draw();
    window.draw();
    EXPECT_TRUE(cx.read(cache).entries().empty());
}

}  // namespace
}  // namespace zephrin::chat
