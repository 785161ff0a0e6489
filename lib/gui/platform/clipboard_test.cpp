#include "gui/platform/clipboard.h"

#include <gtest/gtest.h>

namespace gui {
namespace {

TEST(ClipboardOffer, WhatIsWrittenReadsBackTheSame) {
    const ClipboardItem items[] = {
        ClipboardItem::text("hello"),
        ClipboardItem::text("hello", R"({"selections":[1]})"),
        ClipboardItem{{ClipboardImage{ImageFormat::Png, "png bytes"},
                       ClipboardImage{ImageFormat::Bmp, std::string("B\0M", 3)}}},
        ClipboardItem{{ClipboardString{"caption", std::nullopt},
                       ClipboardImage{ImageFormat::Jpeg, "jpeg bytes"}}},
    };
    for (const ClipboardItem& item : items)
        EXPECT_EQ(read_clipboard_offer(clipboard_offer(item)), item);
}

TEST(ClipboardOffer, WhatAnotherProgramLeftIsReadSafely) {
    // Text that is not UTF-8 reads with its bad bytes replaced.
    ClipboardOffer bad_text{std::string("a\xff\xc3"), {}};
    EXPECT_EQ(read_clipboard_offer(bad_text), ClipboardItem::text("a\uFFFD\uFFFD"));

    // Metadata whose hash is not the text's own belongs to another copy and is dropped; so is
    // metadata with no hash at all.
    ClipboardOffer ours = clipboard_offer(ClipboardItem::text("mine", "{}"));
    ClipboardOffer replaced = ours;
    replaced.text = "theirs";
    EXPECT_EQ(read_clipboard_offer(replaced), ClipboardItem::text("theirs"));
    ClipboardOffer no_hash{"mine", {{kClipboardMetadataMime, "{}"}}};
    EXPECT_EQ(read_clipboard_offer(no_hash), ClipboardItem::text("mine"));

    // Images come out in the reader's order, one per type, whatever the offer's order; other
    // types are not read.
    ClipboardOffer images{std::nullopt,
                          {{"image/gif", "g"},
                           {"application/x-other", "x"},
                           {"image/png", "p"},
                           {"image/png", "second"}}};
    EXPECT_EQ(read_clipboard_offer(images),
              (ClipboardItem{
                  {ClipboardImage{ImageFormat::Png, "p"}, ClipboardImage{ImageFormat::Gif, "g"}}}));

    EXPECT_EQ(read_clipboard_offer(ClipboardOffer{std::nullopt, {{"text/html", "<b>"}}}),
              std::nullopt);
}

}  // namespace
}  // namespace gui
