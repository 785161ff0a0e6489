#include "chat/transcript/long_message.h"

#include <gtest/gtest.h>

namespace zephrin::chat {
namespace {

using components::text::TextSource;

TEST(LongMessage, OnlyTheBeginningOfALongMessageIsShown) {
    // Short: the very source, uncut.
    TextSource short_text = TextSource::markdown("hello");
    ShownMessage shown = shown_message(short_text);
    EXPECT_FALSE(shown.cut);
    EXPECT_EQ(shown.source, short_text);

    // One paragraph with no line feed: cut at the limit, never inside a character.
    std::string accents;
    while (accents.size() < 3 * kShownMessageBytes)
        accents += "\u00e9";  // two bytes; the limit is even, so offset it by one
    accents = "a" + accents;
    shown = shown_message(TextSource::markdown(accents));
    ASSERT_TRUE(shown.cut);
    EXPECT_EQ(shown.total_bytes, accents.size());
    EXPECT_LE(shown.source.size(), kShownMessageBytes);
    EXPECT_GE(shown.source.size(), kShownMessageBytes - 1);
    EXPECT_EQ(accents.compare(0, shown.source.size(), shown.source.text()), 0);
    EXPECT_NE(static_cast<unsigned char>(accents[shown.source.size()]) & 0xC0, 0x80u);

    // Lines: cut after the last whole line within the limit.
    std::string lines;
    while (lines.size() < 2 * kShownMessageBytes)
        lines += "a line of text\n";
    shown = shown_message(TextSource::plain(lines));
    ASSERT_TRUE(shown.cut);
    EXPECT_EQ(shown.source.format(), components::text::TextFormat::Plain);
    EXPECT_EQ(shown.source.text().back(), '\n');
    EXPECT_GT(shown.source.size(), kShownMessageBytes - 16);

    // A grown (appended) text is cut the same way.
    TextSource grown = TextSource::markdown("");
    for (int i = 0; i < 4; ++i)
        grown.push_str(std::string(kShownMessageBytes / 2, 'x'));
    shown = shown_message(grown);
    ASSERT_TRUE(shown.cut);
    EXPECT_EQ(shown.source.size(), kShownMessageBytes);
}

// A plain text (a user's message) is cut by the same rules, and only its beginning is copied.
TEST(LongMessage, APlainTextIsCutLikeAMessage) {
    ShownMessage shown = shown_plain_text("hello");
    EXPECT_FALSE(shown.cut);
    EXPECT_EQ(shown.source, TextSource::plain("hello"));

    std::string lines;
    while (lines.size() < 2 * kShownMessageBytes)
        lines += "a line of text\n";
    ShownMessage plain = shown_plain_text(lines);
    ShownMessage as_source = shown_message(TextSource::plain(lines));
    ASSERT_TRUE(plain.cut);
    EXPECT_EQ(plain.total_bytes, lines.size());
    EXPECT_EQ(plain.source, as_source.source);
}

TEST(LongMessage, TheCutIsNamedWithBothSizes) {
    EXPECT_EQ(message_cut_notice(64 * 1024, 50u * 1024 * 1024),
              "Only the first 64 KB of this 50.0 MB message are shown. The whole message is kept, "
              "and copying it copies all of it.");
    EXPECT_EQ(message_cut_notice(1000, 300 * 1024),
              "Only the first 1 KB of this 300 KB message are shown. The whole message is kept, "
              "and copying it copies all of it.");
}

}  // namespace
}  // namespace zephrin::chat
