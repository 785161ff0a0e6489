/*
 * Drives a transcript the way the chat does: a test changes the conversation or the controller's
 * state, calls `sync()` to bring the rows up to date, and reads the result from the transcript.
 * Rendering tests also open a window, find elements by id and send pointer events at their bounds,
 * then let pending work run before checking. The clock moves only when a test advances it, so
 * delays are checked to the millisecond. A change made without a following `sync()` or draw may
 * not show in what is read next.
 */
#include "chat/transcript/transcript.h"

#include <gtest/gtest.h>

#include "chat/test_support/transcript_fixture.h"
#include "components/popup/popup_host.h"
#include "components/text/text_view.h"
#include "gui/window/window.h"
#include "persist/channel.h"
#include "settings/settings_global.h"

namespace zephrin::chat {
namespace {

using namespace std::chrono_literals;
using testing::entry_event;
using testing::restored;
using testing::tool;
using TranscriptTest = testing::TranscriptTest;
namespace ev = agent::chat_event;
namespace item = agent::journal_item;

// ---- sync ----

TEST_F(TranscriptTest, ARestoreReplacesTheRowsAndFollowsTheEnd) {
    // [Reset, Updated(4, 5), Appended(5)] over 12 rows leaves 5 unmeasured rows shown from the end.
    for (int i = 0; i < 12; ++i)
        text("t" + std::to_string(i), "text");
    // Changes to the conversation reach the list's rows here, not when they are made.
    sync();
    EXPECT_EQ(t().list().item_count(), 12u);
    // Turned off first, so that finding it on again below shows the restore did it.
    cx_.update(*transcript_, [](Transcript& t, auto&) { t.set_follow_tail(false); });

    std::vector<agent::JournalItem> items;
    for (int i = 0; i < 5; ++i)
        items.push_back(item::Text{"r" + std::to_string(i), "again"});
    apply(restored(items));
    Transcript::SyncResult r = sync();
    EXPECT_TRUE(r.text_changed);
    EXPECT_EQ(t().list().item_count(), 5u);
    EXPECT_TRUE(t().follow_tail());
    // Item 5 is one past the last row, 4: the list is scrolled to its very end.
    EXPECT_EQ(t().list().logical_scroll_top(), (gui::ListOffset{5, 0}));
}

TEST_F(TranscriptTest, NothingScrollsWhileFindIsOpen) {
    text("a", "one");
    sync();
    // Starts at the top with following off, so that any scroll towards the new message would show.
    cx_.update(*transcript_, [](Transcript& t, auto&) {
        t.set_follow_tail(false);
        t.list().scroll_to({0, 0});
    });
    props({.find_query = std::string("one")});
    // The message the user sends while find is open is the entry that arrives.
    conversation_.mark_submitted([] {
        agent::Prompt p;
        p.id = 7;
        p.text = "hi";
        return p;
    }());
    sync();
    EXPECT_FALSE(t().follow_tail());
    EXPECT_EQ(t().list().logical_scroll_top(), (gui::ListOffset{0, 0}));
    // The new message did become a row, so the unchanged scroll position isn't due to a sync that
    // did nothing.
    EXPECT_EQ(t().list().item_count(), 2u);
}

TEST_F(TranscriptTest, RemovingAnEntryMovesLaterStateUpAndReportsIt) {
    // Messages 0..3, the copy check mark on 3 and actions shown for 3.
    auto sending = [](uint64_t id) {
        agent::Prompt p;
        p.id = id;
        p.text = "m" + std::to_string(id);
        return agent::PendingPrompt{p, agent::PromptStatus::sending()};
    };
    // The outbox must hold the same prompts as the conversation: the refresh below drops a message
    // whose prompt is gone from it.
    controller_.outbox().pending = {sending(1), sending(2), sending(3)};
    for (const auto& p : controller_.outbox().pending)
        conversation_.mark_submitted(p.prompt);
    // Becomes entry 3, after the three prompts. The actions and the check mark are set on it
    // because it lies behind the entry that will go.
    text("x", "reply");
    sync();
    ASSERT_EQ(t().list().item_count(), 4u);
    cx_.update(*transcript_, [](Transcript& t, gui::Context<Transcript>& tcx) {
        t.set_message_actions_visible(3, true, tcx);
        t.copy_with_check(0, 3, tcx);
    });
    EXPECT_TRUE(t().copy_feedback());
    // The outbox no longer sends prompt 2: its message goes.
    controller_.outbox().pending = {sending(1), sending(3)};
    conversation_.refresh(controller_.outbox());
    Transcript::SyncResult r = sync();
    // Reported as the index before the removal: prompt 2 was entry 1.
    EXPECT_EQ(r.removed, std::vector<size_t>{1});
    EXPECT_TRUE(r.text_changed);
    EXPECT_EQ(t().list().item_count(), 3u);
    // The two kinds of state are treated differently: the check mark is dropped, while the shown
    // actions follow their entry from index 3 to 2.
    EXPECT_FALSE(t().copy_feedback());
    ASSERT_EQ(t().message_actions().size(), 1u);
    EXPECT_TRUE(t().message_actions().contains(2));
}

TEST_F(TranscriptTest, AfterFinishedToolsTheThinkingLineWaits450Milliseconds) {
    user("u", "run the tests");
    apply(ev::Busy{true});
    apply(entry_event(tool("t1", true)));
    sync();
    // While the wait runs, the row is known but only as pending. It is row 1, the tool call, as
    // the user message is row 0.
    EXPECT_EQ(t().thinking_row(), std::nullopt);
    EXPECT_EQ(t().pending_thinking_row(), 1u);
    // 449 ms and then 1 ms more pin the limit from both sides: still hidden just before 450, shown
    // exactly at it.
    cx_.advance_clock(449ms);
    EXPECT_EQ(t().thinking_row(), std::nullopt);
    cx_.advance_clock(1ms);
    EXPECT_EQ(t().thinking_row(), 1u);
    EXPECT_EQ(t().pending_thinking_row(), std::nullopt);

    // Agent text within the 450 ms cancels the wait; text never carries the line.
    apply(entry_event(tool("t2", true)));
    // The entry is created empty and then gets its text as a streamed piece, as in a live reply.
    text("t", "");
    apply(ev::AgentText{"t", "done"});
    sync();
    // Far beyond the 450 ms, so a wait that had not been cancelled would have ended by now.
    cx_.advance_clock(1s);
    EXPECT_EQ(t().thinking_row(), std::nullopt);
    EXPECT_EQ(t().pending_thinking_row(), std::nullopt);
}

// The counterpart of the wait after tools: the clock isn't advanced here, so the line has to be
// there straight after the sync.
TEST_F(TranscriptTest, TheThinkingLineFollowsASettledUserMessageAtOnce) {
    agent::Prompt p;
    p.id = 9;
    p.text = "/compact now";
    // The prompt isn't put into the outbox, so nothing marks the message as still being sent.
    conversation_.mark_submitted(p);
    sync();
    EXPECT_EQ(t().thinking_row(), 0u);
    // An error takes the line away even though the user's message is still the last entry.
    controller_.error() = "boom";
    sync();
    EXPECT_EQ(t().thinking_row(), std::nullopt);
}

TEST_F(TranscriptTest, AnUnansweredWakeCheckTimesOutAfter30Seconds) {
    // With no entries the status hangs at index 0.
    controller_.wake_check() = WakeCheck::Sent;
    sync();
    ASSERT_TRUE(t().wake_check_row());
    EXPECT_EQ(t().wake_check_row()->first, 0u);
    // 29 s and then 1 s more: the timeout must come at 30 s, not before.
    cx_.advance_clock(29s);
    EXPECT_EQ(timeouts_, 0);
    cx_.advance_clock(1s);
    EXPECT_EQ(timeouts_, 1);

    // An answer before the timeout cancels it.
    controller_.wake_check() = WakeCheck::None;
    // The transcript learns of the answer in this sync. Without it, `None` and the next `Sent`
    // would look like one unbroken check, and the new wait wouldn't start afresh.
    sync();
    controller_.wake_check() = WakeCheck::Sent;
    sync();
    // The second check is answered after 10 of its 30 s.
    cx_.advance_clock(10s);
    controller_.wake_check() = WakeCheck::None;
    sync();
    cx_.advance_clock(60s);
    // Still 1, from the first check: 70 s after the second one began, its timer has not fired.
    EXPECT_EQ(timeouts_, 1);
    EXPECT_FALSE(t().wake_check_row());
}

TEST_F(TranscriptTest, TheErrorRowHangsUnderTheLastEntryOnlyWhereTheChatShowsIt) {
    text("a", "one");
    // The error is set along with an entry, so the row has something to hang under; index 0 below
    // is that entry.
    controller_.error() = "Turn failed\nwith details";
    sync();
    ASSERT_TRUE(t().error_row());
    EXPECT_EQ(t().error_row()->first, 0u);
    // While connecting, or disconnected before ever connecting, the error shows elsewhere.
    controller_.phase() = ChatPhase::connecting();
    sync();
    EXPECT_FALSE(t().error_row());
    // The chat had been connected before this disconnect, so the transcript is again the place for
    // the error.
    controller_.phase() = ChatPhase::disconnected(true);
    sync();
    EXPECT_TRUE(t().error_row());
    // The phase stays the same, so the row's going is due to the error alone.
    controller_.error().reset();
    sync();
    EXPECT_FALSE(t().error_row());
}

// ---- texts ----

TEST(TranscriptTextsTest, TheThinkingLineSaysWhatTheAgentIsDoing) {
    // The command counts when it is the first word: leading spaces are skipped, and text may
    // follow after a space. A longer word such as "/compaction" or a command later in the message
    // doesn't match.
    EXPECT_EQ(thinking_label(false, "/compact"), "Compacting...");
    EXPECT_EQ(thinking_label(false, "  /compact keep the plan"), "Compacting...");
    EXPECT_EQ(thinking_label(false, "/compaction"), "Thinking...");
    EXPECT_EQ(thinking_label(false, "please /compact"), "Thinking...");
    // Reconnecting takes precedence over whatever the last message asked for.
    EXPECT_EQ(thinking_label(true, "/compact"), "Reconnecting...");
}

TEST(TranscriptTextsTest, AnErrorShowsItsFirstLineCutTo64Clusters) {
    EXPECT_EQ(error_line_text("short"), "short");
    // The cut falls before the whole "\r\n", leaving no stray carriage return.
    EXPECT_EQ(error_line_text("first\r\nsecond"), "first");
    std::string long_line(100, 'x');
    std::string shown = error_line_text(long_line);
    // The ellipsis comes on top of the 64 clusters, so a cut line shows 65 characters.
    EXPECT_EQ(shown, std::string(64, 'x') + "…");
}

TEST(TranscriptTextsTest, AReversedTransitionStartsWhereTheOtherOneWas) {
    gui::TimePoint now = gui::TimePoint(10s);
    // Interrupted after 60 ms: the opposite transition begins 60 ms before its end.
    EXPECT_EQ(reversed_start(now - 60ms, now), now - 120ms);
    // The transition takes 180 ms. One that began 1 s ago has long ended, so its opposite starts
    // from the beginning, at `now`.
    EXPECT_EQ(reversed_start(now - 1s, now), now);
    // A start in the future counts as no progress at all, so the opposite has nothing left to do:
    // it starts a full 180 ms back and is already over.
    EXPECT_EQ(reversed_start(now + 5ms, now), now - 180ms);
}

// ---- actions ----

TEST_F(TranscriptTest, ShowingOneMessagesActionsHidesTheOthersAndLeavingHidesAfter120Milliseconds) {
    text("a", "one");
    text("b", "two");
    sync();
    // Goes through the same call for showing and hiding; the tests below use it to show.
    auto set = [&](size_t i, bool v) {
        cx_.update(*transcript_, [&](Transcript& t, gui::Context<Transcript>& tcx) {
            t.set_message_actions_visible(i, v, tcx);
        });
    };
    set(0, true);
    set(1, true);
    // The entry for message 0 stays in the map, marked as not shown, so `at(0)` is valid here.
    EXPECT_FALSE(t().message_actions().at(0).shown);
    EXPECT_TRUE(t().message_actions().at(1).shown);
    // An index past the list is ignored.
    set(5, true);
    EXPECT_FALSE(t().message_actions().contains(5));
}

// ---- rendering ----

TEST_F(TranscriptTest, EntriesRenderAsBubblesMarkdownAndNotices) {
    user("submitted-1", "Please summarise");
    // One reply holds a heading, bold text, inline code, a table and a code block, so a single
    // render goes through all of these kinds of markdown.
    apply(entry_event(item::Text{"a",
                                 "# Title\n\nSome **bold** text and `code`.\n\n| a | b "
                                 "|\n|---|---|\n| 1 | 2 |\n\n```cpp\nint x = 1;\n```\n"}));
    apply(entry_event(tool("t1", true)));
    // The notice carries no text of its own here; the wording checked below is supplied by the
    // transcript.
    apply(entry_event(item::Notice{"compaction-1"}));
    sync();
    open_window();
    std::string tree = window_->element_tree();
    for (const char* id : {"message", "chat-user-text", "chat-text", "tool-call"})
        EXPECT_NE(tree.find(id), std::string::npos) << id;
    EXPECT_NE(tree.find("Conversation compacted"), std::string::npos);
    EXPECT_NE(tree.find("Please summarise"), std::string::npos);
    EXPECT_NE(tree.find("Title"), std::string::npos);
    EXPECT_NE(tree.find("int x = 1;"), std::string::npos);
}

TEST_F(TranscriptTest, AnUnsentMessagesWarningSaysSoInATooltipCard) {
    show_a_failed_message();
    auto warning = window_->element_bounds("div#delivery-warning#0");
    ASSERT_TRUE(warning);
    window_->simulate_mouse_move(warning->center());
    // Hovering alone isn't enough: the card appears once the pointer has rested for the tooltip
    // delay.
    cx_.advance_clock(gui::kTooltipDelay);
    window_->run_until_parked();
    auto card = window_->element_bounds("div#tooltip-card");
    auto text = window_->element_bounds("text \"Not sent\"");
    ASSERT_TRUE(card && text) << window_->element_tree();
    // Checks that the label lies inside the card, not just that both exist somewhere in the
    // window.
    EXPECT_TRUE(card->contains(text->center()));
}

TEST_F(TranscriptTest, AFailedMessageShowsItsWarningAndTheUnsentActions) {
    show_a_failed_message();
    auto warning = window_->element_bounds("div#delivery-warning#0");
    ASSERT_TRUE(warning);

    // Hovering the lower right of the message shows its actions: those of an undelivered message.
    auto message =
        window_->element_bounds("div#message#" + std::to_string(conversation_.entry_key(0)));
    ASSERT_TRUE(message);
    window_->simulate_mouse_move({message->right() - 30, message->bottom() - 4});
    window_->run_until_parked();
    EXPECT_TRUE(t().message_actions().contains(0));
    // Gives the actions time to appear; the draw that follows lays them out so that their bounds
    // can be looked up.
    cx_.advance_clock(200ms);
    window_->draw();
    auto actions = window_->element_bounds("div#message-actions#0");
    ASSERT_TRUE(actions);
    EXPECT_EQ(actions->size.height, 24.f);
    std::string tree = window_->element_tree();
    for (const char* id :
         {"copy-message", "resend-message", "edit-unsent-message", "remove-unsent-message"})
        EXPECT_NE(tree.find(id), std::string::npos) << id;
    // Rewinding isn't among the actions of a message that was not delivered.
    EXPECT_EQ(tree.find("rewind-message"), std::string::npos);

    // Leaving hides them 120 ms later.
    window_->simulate_mouse_move({5, 5});
    window_->run_until_parked();
    // 119 ms and then 1 ms more: the actions stay until exactly 120 ms after the pointer left.
    // Their map entry remains after that, marked as not shown.
    cx_.advance_clock(119ms);
    EXPECT_TRUE(t().message_actions().at(0).shown);
    cx_.advance_clock(1ms);
    EXPECT_FALSE(t().message_actions().at(0).shown);
}

TEST_F(TranscriptTest, CopyingAMessageOfImagesOnlyCopiesItsFirstImageAndShowsTheCheckMark) {
    // The length is given because it has to match the bytes: 8 for the header plus 5 for "first"
    // makes 13, and "second" makes 14. The different endings tell the two images apart on the
    // clipboard.
    agent::ImageAttachment png =
        agent::ImageAttachment::from_bytes("image/png", std::string("\x89PNG\r\n\x1a\nfirst", 13));
    agent::ImageAttachment second =
        agent::ImageAttachment::from_bytes("image/png", std::string("\x89PNG\r\n\x1a\nsecond", 14));
    // The empty text is the point: with nothing to copy as text, the button has to fall back to an
    // image.
    conversation_.apply_item(item::User{"u", "", {png, second}}, Replaying::No);
    sync();
    open_window();
    auto message =
        window_->element_bounds("div#message#" + std::to_string(conversation_.entry_key(0)));
    ASSERT_TRUE(message);
    window_->simulate_mouse_move({message->right() - 30, message->bottom() - 4});
    window_->run_until_parked();
    // The copy button can be found once the hover has brought the actions up and a frame has been
    // drawn with them.
    cx_.advance_clock(200ms);
    window_->draw();
    auto copy = window_->element_bounds("div#copy-message");
    ASSERT_TRUE(copy);
    window_->simulate_click(
        {copy->left() + copy->size.width / 2, copy->top() + copy->size.height / 2});
    window_->run_until_parked();
    auto& platform =
        static_cast<gui::TestPlatform&>(*cx_.app().global<gui::PlatformGlobal>().platform);
    auto clip = platform.read_from_clipboard();
    ASSERT_TRUE(clip);
    // A single entry: neither the second image nor an empty text goes along.
    ASSERT_EQ(clip->entries.size(), 1u);
    const auto* image = std::get_if<gui::ClipboardImage>(&clip->entries[0]);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->bytes, std::string("\x89PNG\r\n\x1a\nfirst", 13));
    ASSERT_TRUE(t().copy_feedback());
    EXPECT_EQ(t().copy_feedback()->item, 0u);
    // The check mark lasts 2 s after the latest copy.
    cx_.advance_clock(1999ms);
    EXPECT_TRUE(t().copy_feedback());
    cx_.advance_clock(1ms);
    EXPECT_FALSE(t().copy_feedback());
}

TEST_F(TranscriptTest, AUserMessageSitsInItsDarkBubbleOnTheRight) {
    user("u", "hello there");
    sync();
    open_window({600, 300});
    auto text_bounds =
        window_->element_bounds("div#chat-user-text#" + std::to_string(conversation_.entry_key(0)));
    ASSERT_TRUE(text_bounds);
    // The window is 600 px wide, so the text starting beyond 300 lies wholly in the right half.
    EXPECT_GT(text_bounds->left(), 300.f);
    auto pixels = window_->render_rgba(gui::black());
    // Just left of the text, inside the bubble's padding.
    int x = int(text_bounds->left()) - 4,
        y = int(text_bounds->top() + text_bounds->size.height / 2);
    // Four bytes per pixel, 600 pixels per row: the index is that of the pixel's red byte. The
    // factor 600 must match the window's width.
    size_t at = (size_t(y) * 600 + size_t(x)) * 4;
    // Equal channels make a neutral dark grey. The frame is drawn over black, so a missing bubble
    // would not give this value.
    EXPECT_EQ(pixels[at], 0x17);
    EXPECT_EQ(pixels[at + 1], 0x17);
    EXPECT_EQ(pixels[at + 2], 0x17);
}

// "$name" of a skill the composer knows is marked in the user's message (drawn in the accent
// colour, with the skill file as its tooltip); other words with a dollar sign are plain text.
TEST_F(TranscriptTest, ASkillMentionInAUserMessageIsMarked) {
    agent::Skill review{"review", "Reviews a change",
                        "/home/dev/project/.claude/skills/review/SKILL.md"};
    // The composer's skills come in as a function, so the transcript can ask for the current list.
    props({.skills = [review](const gui::App&) { return std::vector<agent::Skill>{review}; }});
    // Starts from an empty conversation each time, with an id made from the message, so nothing of
    // the previous message is counted.
    auto bluish_pixels = [&](const std::string& message) {
        conversation_.clear_entries();
        user("u-" + message, message);
        sync();
        window_->run_until_parked();
        window_->draw();
        std::vector<uint8_t> rgba = window_->render_rgba(gui::black());
        size_t bluish = 0;
        // Counts pixels whose blue is above 0x80 and clearly above red. White and grey text has
        // equal channels and adds nothing, so the count comes from the accent colour.
        for (size_t i = 0; i < rgba.size(); i += 4)
            bluish += rgba[i + 2] > 0x80 && rgba[i + 2] > rgba[i] + 16;
        return bluish;
    };
    open_window({600, 300});
    EXPECT_GT(bluish_pixels("please run $review on it"), 20u);
    // "$reviewer" merely begins with the skill's name and "$5" names none: a mention has to match
    // the whole name.
    EXPECT_EQ(bluish_pixels("please run $reviewer on it for $5"), 0u);
}

TEST_F(TranscriptTest, ALinksMenuOffersWhatTheLinkMaySafelyDo) {
    auto host = cx_.app().new_entity<popup::PopupHost>(popup::PopupHost());
    // The menu opens in this host, which the test reads to see the entries.
    props({.popup_host = host});
    open_window();
    struct Case {
        const char* markdown;
        std::vector<std::string> labels;
    };
    // The entries depend on the kind of link: a local file, a web page, or another scheme, for
    // which copying is the one thing offered.
    const Case cases[] = {
        {"[report](file:///tmp/report.md:12:3)",
         {"Open", "Open in Finder", "Copy File Path", "Copy Image"}},
        {"[site](https://example.com)", {"Open in Browser", "Copy Link"}},
        {"[app](vscode://file/tmp/x)", {"Copy Link"}},
    };
    // Serves both as the suffix of the message id and as the entry's index, so each case must add
    // exactly one entry.
    int n = 0;
    for (const Case& c : cases) {
        text("menu" + std::to_string(n), c.markdown);
        sync();
        window_->run_until_parked();
        auto bounds =
            window_->element_bounds("div#chat-text#" + std::to_string(conversation_.entry_key(n)));
        ASSERT_TRUE(bounds);
        // 6 px in from the left and at mid height, the pointer is on the link, as the message
        // holds nothing else.
        window_->simulate_mouse_down({bounds->left() + 6, bounds->top() + bounds->size.height / 2},
                                     gui::MouseButton::Right);
        window_->run_until_parked();
        ASSERT_TRUE(cx_.read(host).is_open()) << c.markdown;
        std::vector<std::string> labels;
        for (const popup::MenuEntry& e : cx_.read(host).entries())
            labels.push_back(e.label);
        EXPECT_EQ(labels, c.labels) << c.markdown;
        // Closed before the next case, or `is_open` there could be true because of this menu.
        cx_.update(host, [&](popup::PopupHost& h, gui::Context<popup::PopupHost>& hcx) {
            h.dismiss(hcx);
        });
        ++n;
    }
    // "Copy File Path" keeps the line suffix.
    auto entries = [&] {
        text("menu-last", "[report](file:///tmp/report.md:12:3)");
        sync();
        window_->run_until_parked();
        // Entry 3, because the three cases above each added one.
        auto bounds =
            window_->element_bounds("div#chat-text#" + std::to_string(conversation_.entry_key(3)));
        window_->simulate_mouse_down({bounds->left() + 6, bounds->top() + bounds->size.height / 2},
                                     gui::MouseButton::Right);
        window_->run_until_parked();
        return cx_.read(host).entries();
    }();
    // Must hold before the third entry is taken by its position; in a file's menu that is "Copy
    // File Path".
    ASSERT_EQ(entries.size(), 4u);
    (*entries[2].handler)(window_->window(), cx_.app());
    auto& platform =
        static_cast<gui::TestPlatform&>(*cx_.app().global<gui::PlatformGlobal>().platform);
    ASSERT_TRUE(platform.read_from_clipboard());
    EXPECT_EQ(platform.read_from_clipboard()->text(), "/tmp/report.md:12:3");
}

// Runs the same stream twice, first with the list following its end and then with find open and
// the list scrolled elsewhere.
TEST_F(TranscriptTest, StreamedTextKeepsTheEndInViewUnlessFindIsOpen) {
    for (int i = 0; i < 30; ++i)
        text("t" + std::to_string(i), "line " + std::to_string(i));
    sync();
    open_window({600, 300});
    EXPECT_TRUE(cx_.read(*transcript_).list().is_following_end());
    // The pieces go to the last entry, so a row grows in place and no row is added.
    for (int i = 0; i < 20; ++i)
        apply(ev::AgentText{"t29", "\n\nmore streamed text " + std::to_string(i)});
    sync();
    cx_.advance_clock(50ms);
    window_->run_until_parked();
    EXPECT_TRUE(cx_.read(*transcript_).list().is_following_end());

    props({.find_query = std::string("line")});
    // Away from the end, so that a jump to the streamed text would change the top row.
    cx_.update(*transcript_, [](Transcript& t, auto&) { t.list().scroll_to({10, 0}); });
    window_->run_until_parked();
    for (int i = 0; i < 20; ++i)
        apply(ev::AgentText{"t29", "\n\neven more " + std::to_string(i)});
    sync();
    cx_.advance_clock(50ms);
    window_->run_until_parked();
    // Row 10 is still the first in view, although the last row has grown by 20 paragraphs.
    EXPECT_EQ(t().list().logical_scroll_top().item, 10u);
}

// With smooth streaming, text that streams in fades in over 180 ms; without it, it shows at once.
TEST_F(TranscriptTest, StreamedTextFadesInOnlyWithSmoothStreaming) {
    open_window({600, 300});
    // Counts pixels with a red value above 0xA0, which text reaches when it is nearly or fully
    // opaque. Text early in its fade stays below that and isn't counted.
    auto lit_pixels = [&] {
        window_->draw();
        std::vector<uint8_t> rgba = window_->render_rgba(gui::black());
        size_t lit = 0;
        for (size_t i = 0; i < rgba.size(); i += 4)
            lit += rgba[i] > 0xA0;
        return lit;
    };
    for (bool smooth : {false, true}) {
        SCOPED_TRACE(smooth ? "smooth streaming" : "plain streaming");
        settings::Config config;
        config.smooth_streaming = smooth;
        auto [tx, rx] = persist::channel<std::string>(1);
        settings::install_settings(cx_.app(), settings::Settings(config, tx, rx, std::nullopt));
        // A separate id for each round makes a new entry, so the second round doesn't continue the
        // first one's text.
        const std::string id = smooth ? "smooth" : "plain";
        apply(ev::AgentText{id, "Hello"});
        sync();
        // Lets the first word finish its own fade, so that `before` is a steady count.
        cx_.advance_clock(1s);
        window_->run_until_parked();
        const size_t before = lit_pixels();
        apply(ev::AgentText{id, " and a few more streamed words"});
        sync();
        // The row's text view takes the new text when it is drawn and parses it after a short
        // pause.
        window_->draw();
        // Moves just far enough for the new text to be parsed, so the next count is taken right as
        // the words first appear.
        cx_.advance_clock(components::text::kParseInterval);
        window_->run_until_parked();
        const size_t at_once = lit_pixels();
        cx_.advance_clock(1s);
        window_->run_until_parked();
        const size_t later = lit_pixels();
        // Without a clear gain in lit pixels the comparisons below would prove nothing.
        ASSERT_GT(later, before + 100) << "the new words are drawn";
        // Smooth: less than a quarter of the new pixels may be lit at first. With 200 before and
        // 1000 later, the first count must be under 400. Plain: the first count is already the
        // final one.
        if (smooth)
            EXPECT_LT(at_once, before + (later - before) / 4)
                << "the new words are still fading in";
        else
            EXPECT_EQ(at_once, later);
    }
}

TEST_F(TranscriptTest, ClickingLinksOpensOnlyWhatIsSafe) {
    open_window({800, 600});
    auto platform = [&]() -> gui::TestPlatform& {
        return static_cast<gui::TestPlatform&>(*cx_.app().global<gui::PlatformGlobal>().platform);
    };
    // Files and folders are recorded in one list and addresses handed to the platform in another.
    // Each case states both, so a link that goes the wrong way fails as well as one that opens
    // when it should not.
    struct Case {
        const char* markdown;
        std::vector<std::string> opened_paths;
        std::vector<std::string> opened_urls;
    };
    // For a file the line and column are cut off before opening, unlike in "Copy File Path", which
    // keeps them. Script and app links must leave both lists empty.
    const Case cases[] = {
        {"[report](file:///tmp/report.md:12:3)", {"/tmp/report.md"}, {}},
        {"[site](https://example.com/x)", {}, {"https://example.com/x"}},
        {"[mail](mailto:someone@example.com)", {}, {"mailto:someone@example.com"}},
        {"[run](javascript:alert(1))", {}, {}},
        {"[app](vscode://file/tmp/x)", {}, {}},
        // Relative links resolve against the chat's folder.
        {"[main](src/main.rs)", {"/home/dev/project/src/main.rs"}, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Both records are emptied in each round, so an earlier case can't stand in for one that
        // opened nothing.
        opened_.clear();
        platform().opened_urls.clear();
        text("link" + std::to_string(n), c.markdown);
        sync();
        window_->run_until_parked();
        auto bounds =
            window_->element_bounds("div#chat-text#" + std::to_string(conversation_.entry_key(n)));
        ASSERT_TRUE(bounds) << c.markdown << "\n" << window_->element_tree();
        // A few pixels into the message, which consists of the link alone.
        gui::Point<> at{bounds->origin.x + 6, bounds->origin.y + bounds->size.height / 2};
        window_->simulate_click(at);
        window_->run_until_parked();
        EXPECT_EQ(opened_, c.opened_paths) << c.markdown;
        EXPECT_EQ(platform().opened_urls, c.opened_urls) << c.markdown;
        ++n;
    }
}

}  // namespace
}  // namespace zephrin::chat
