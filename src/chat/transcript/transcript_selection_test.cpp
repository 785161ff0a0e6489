#include <gtest/gtest.h>

#include "chat/test_support/transcript_fixture.h"
#include "components/text/search.h"
#include "components/text/selection.h"
#include "components/text/text_view.h"

namespace zephrin::chat {
namespace {

using TranscriptTest = testing::TranscriptTest;
namespace ev = agent::chat_event;
namespace item = agent::journal_item;
namespace text = components::text;

TEST(QuoteForComposerTest, SpacesGoOnlyWhereTheComposerHasNone) {
    struct Case {
        std::string composer;
        size_t start, end;
        std::string selected;
        std::string expected;
    };
    const Case cases[] = {
        // An empty composer: the trimmed text, no leading space, one trailing space.
        {"", 0, 0, "  two words \n", "\"two words\" "},
        // After a word: a space on both sides.
        {"word", 4, 4, "two words", " \"two words\" "},
        // Between a word and the space after it: no trailing space.
        {"word next", 4, 4, "x", " \"x\""},
        // After a wide space (U+3000) at the end: none before, one after.
        {"a\u3000", 4, 4, "x", "\"x\" "},
        // Replacing a selection that ends before a no-break space (U+00A0).
        {"ab\u00A0c", 0, 2, "x", "\"x\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quote_for_composer(c.composer, c.start, c.end, c.selected), c.expected)
            << c.composer;
}

struct TranscriptSelectionTest : TranscriptTest {
    const text::TextSelection& selection() { return cx_.read(t().selection()); }
    void select_all() {
        cx_.update(*transcript_, [&](Transcript& tr, gui::Context<Transcript>& tcx) {
            tr.select_all(window_->window(), tcx);
        });
        window_->run_until_parked();
    }
    std::string selected_text() {
        std::optional<std::string> out;
        cx_.update(t().selection(),
                   [&](text::TextSelection& s, auto&) { out = s.selected_text(); });
        return out.value_or("<none>");
    }
    gui::Bounds<> bounds_of(const std::string& id) {
        auto b = window_->element_bounds(id);
        EXPECT_TRUE(b) << id;
        return b.value_or(gui::Bounds<>{});
    }
};

TEST_F(TranscriptSelectionTest, SelectAllReachesTheLast20MessagesAndSkipsToolCalls) {
    for (int i = 0; i < 50; ++i)
        text("t" + std::to_string(i), "message " + std::to_string(i));
    apply(testing::entry_event(testing::tool("call", true)));
    sync();
    open_window({600, 400});
    select_all();
    ASSERT_TRUE(selection().anchor && selection().head);
    EXPECT_EQ(selection().anchor->key, 30u);
    EXPECT_EQ(selection().anchor->start, 0u);
    EXPECT_EQ(selection().head->key, 49u);
    EXPECT_FALSE(t().follow_tail());
    const std::string all = selected_text();
    EXPECT_TRUE(all.ends_with("message 48\n\nmessage 49")) << all;
    EXPECT_EQ(all.rfind("message 30", 0), 0u) << all;
    EXPECT_EQ(all.find("message 29"), std::string::npos);
}

TEST_F(TranscriptSelectionTest, DraggingAcrossTwoMessagesQuotesBothThroughTheCard) {
    std::vector<std::string> added;
    subscriptions_.push_back(cx_.app().subscribe<Transcript::AddToChat>(
        *transcript_,
        [&](const auto&, const Transcript::AddToChat& e, gui::App&) { added.push_back(e.text); }));
    int focus_requests = 0;
    subscriptions_.push_back(cx_.app().subscribe<Transcript::FocusComposer>(
        *transcript_, [&](const auto&, const auto&, gui::App&) { ++focus_requests; }));
    text("a", "first reply");
    text("b", "second reply");
    sync();
    open_window({600, 400});
    auto first = bounds_of("div#chat-text#" + std::to_string(conversation_.entry_key(0)));
    auto second = bounds_of("div#chat-text#" + std::to_string(conversation_.entry_key(1)));
    // A plain click on text selects nothing and hands the focus to the composer.
    window_->simulate_click({first.left() + 20, first.top() + first.size.height / 2});
    window_->run_until_parked();
    EXPECT_EQ(focus_requests, 1);
    EXPECT_TRUE(selection().is_empty());
    EXPECT_FALSE(window_->element_bounds("div#add-selection-to-chat"));

    // From the middle of "first" to the middle of "second": the release is elsewhere, so the
    // focus stays on the selection.
    window_->simulate_mouse_down({first.left() + 40, first.top() + first.size.height / 2});
    window_->simulate_mouse_move({second.left() + 60, second.top() + second.size.height / 2},
                                 gui::MouseButton::Left);
    window_->simulate_mouse_up({second.left() + 60, second.top() + second.size.height / 2});
    window_->run_until_parked();
    EXPECT_EQ(focus_requests, 1);
    const std::string selected = selected_text();
    EXPECT_TRUE(selected.starts_with("ply\n\nsecond")) << selected;

    // With no room above the selection's first line (the top of the list), the card sits just
    // below it; clicking it quotes and clears.
    window_->draw();
    auto card = bounds_of("div#add-selection-to-chat");
    // 6 px under the line, and the button 4 px inside the card.
    EXPECT_FLOAT_EQ(card.top(), first.bottom() + 6 + 4);
    window_->simulate_click({card.left() + card.size.width / 2, card.top() + card.size.height / 2});
    window_->run_until_parked();
    EXPECT_EQ(added, std::vector<std::string>{selected});
    EXPECT_TRUE(selection().is_empty());
    EXPECT_FALSE(window_->element_bounds("div#add-selection-to-chat"));
}

// A reply with a bidirectional control is laid out with the control as an escape: a selection
// across it reads what is shown, so its ends fall where the user put them.
TEST_F(TranscriptSelectionTest, ASelectionOfAReplyWithAnEscapeReadsWhatIsShown) {
    text("a", "go \u202Eexe.txt words");
    sync();
    open_window({600, 400});
    auto reply = bounds_of("div#chat-text#" + std::to_string(conversation_.entry_key(0)));
    const float middle = reply.top() + reply.size.height / 2;
    window_->simulate_mouse_down({reply.left() + 1, middle});
    window_->simulate_mouse_move({reply.right() - 1, middle}, gui::MouseButton::Left);
    window_->simulate_mouse_up({reply.right() - 1, middle});
    window_->run_until_parked();
    EXPECT_EQ(selected_text(), "go \\u{202E}exe.txt words");
}

TEST_F(TranscriptSelectionTest, RemovingAnEntryEndsTheSelection) {
    user("u", "hello");
    text("a", "first reply");
    sync();
    open_window({600, 400});
    select_all();
    ASSERT_FALSE(selection().is_empty());
    apply(testing::restored({item::Text{"r", "only reply"}}));
    sync();
    EXPECT_TRUE(selection().is_empty());
    EXPECT_EQ(selection().members.size(), 1u);
}

TEST_F(TranscriptSelectionTest, TheFindBarsMatchesArePaintedInTheirRows) {
    text("a", "nothing here");
    text("b", "a needle in text");
    sync();
    open_window({600, 300});
    const uint64_t key = conversation_.entry_key(1);
    // The row's edge pixels, which its first line's highlight partly covers, count as the row.
    auto row = bounds_of("div#chat-text#" + std::to_string(key));
    row.origin.y -= 1;
    row.size.height += 2;
    auto before = window_->render_rgba(gui::black());

    // The chat's search is keyed by entry key; it has run over both texts.
    auto search = cx_.app().new_entity<text::TextSearch>(text::TextSearch());
    cx_.update(search, [&](text::TextSearch& s, auto&) {
        s.set_query("needle");
        s.set_sources({{conversation_.entry_key(0), text::TextSource::plain("nothing here")},
                       {key, std::get<transcript_entry::Text>(conversation_.entry(1)).source}});
        s.finish_search(text::search_sources(s.sources, s.query, s.cache, {}), s.generation, 0);
    });
    ASSERT_EQ(cx_.read(search).matches.size(), 1u);
    cx_.update(*transcript_,
               [&](Transcript& tr, gui::Context<Transcript>& tcx) { tr.set_search(search, tcx); });
    window_->run_until_parked();
    auto after = window_->render_rgba(gui::black());
    size_t changed_in_row = 0, changed_elsewhere = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 600; ++x) {
            const size_t at = (static_cast<size_t>(y) * 600 + x) * 4;
            if (before[at] == after[at] && before[at + 1] == after[at + 1] &&
                before[at + 2] == after[at + 2])
                continue;
            (row.contains({float(x), float(y)}) ? changed_in_row : changed_elsewhere)++;
        }
    EXPECT_GT(changed_in_row, 0u);
    EXPECT_EQ(changed_elsewhere, 0u);
}

}  // namespace
}  // namespace zephrin::chat
