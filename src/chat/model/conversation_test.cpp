/*
 * Drives a Conversation through journal items, outbox refreshes and agent events, and checks what
 * each leaves in the transcript, the controller and the change log. Simple cases call the
 * conversation directly. The others use Chat, whose apply() runs the event applier against a fake
 * controller and a clock moved by hand, so elapsed times are exact. State builds up between the
 * calls of a test, so the order of events is part of what is tested. The change log is emptied by
 * taking it, and tests that check one step's changes first take and drop those of the setup.
 */
#include "chat/model/conversation.h"

#include <gtest/gtest.h>

#include "agent/rpc/texts.h"
#include "agent/updates/transcript_mirror.h"
#include "chat/model/event_applier.h"
#include "chat/test_support/fake_controller.h"
#include "chat/test_support/journal_items.h"

namespace zephrin::chat {
namespace {

using namespace std::chrono_literals;
namespace ev = agent::chat_event;
namespace item = agent::journal_item;
namespace tc = transcript_change;
using Delivery = MessageDelivery::Kind;
using FollowUp = EventOutcome::FollowUp;

// A conversation with a controller, a catalog and a clock that moves only when told.
struct Chat {
    // Starts far from zero, so the 60 seconds taken off for replayed tools still give a positive
    // time.
    gui::TimePoint now = gui::TimePoint(1000h);
    // The clock reads now through this, so a Chat has to stay where it was built: a copied or
    // moved one would still read the old object's time. now is declared first and is therefore set
    // before the conversation can ask for it.
    Conversation conversation{[this] { return now; }};
    FakeController controller;
    Catalog catalog;

    // Uses the same applier template as Conversation::apply_event, with FakeController in place of
    // ChatController. A new applier serves each event, so whatever has to last between events must
    // live in the conversation, the controller or the catalog.
    EventOutcome apply(agent::ChatEvent event) {
        return EventApplier<FakeController>(conversation, controller, catalog)
            .run(std::move(event));
    }
    // Taking the changes empties the log, so two calls in a row split the changes at the first
    // call.
    std::vector<TranscriptChange> changes() { return conversation.take_changes(); }
    // std::get throws if the entry is of another kind, so a wrong index fails the test instead of
    // reading the wrong data. The same holds for the two accessors below.
    const transcript_entry::User& user(size_t i) {
        return std::get<transcript_entry::User>(conversation.entry(i));
    }
    const transcript_entry::Tools& tools(size_t i) {
        return std::get<transcript_entry::Tools>(conversation.entry(i));
    }
    std::string text(size_t i) {
        return std::get<transcript_entry::Text>(conversation.entry(i)).source.text();
    }
};

using testing::entry_event;
using testing::tool;

// Wraps items in the event that carries a whole history, converting each one the way the fork
// tests do for their entries.
agent::ChatEvent history(const std::vector<agent::JournalItem>& items) {
    ev::Transcript t;
    for (const auto& i : items)
        t.entries.push_back(agent::transcript_entry_from_item(i));
    return t;
}

agent::Prompt prompt(uint64_t id, std::string text) {
    agent::Prompt p;
    p.id = id;
    p.text = std::move(text);
    return p;
}

// The event holds JSON, not a Child, so the record is written out and parsed back. That way the
// tests also cover the reading of the record, and the JSON has the fields that to_json writes.
agent::ChatEvent child_event(const char* id, agent::ChildStatus status) {
    agent::Child child{id, "", id, status, "", {}, 0, {0, 0}};
    return ev::Child{nlohmann::json::parse(child.to_json().dump())};
}

agent::PendingPrompt pending(uint64_t id, agent::PromptStatus status) {
    return {prompt(id, "hello"), status};
}

// ---- journal items ----

TEST(ConversationItems, ConsecutiveToolCallsShareOneToolsEntry) {
    // Three items give two entries, since the second call joins the Tools entry opened by the
    // first.
    Conversation c;
    c.apply_item(item::User{"u1", "hi", {}}, Replaying::Yes);
    c.apply_item(tool("t1"), Replaying::Yes);
    c.apply_item(tool("t2"), Replaying::Yes);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<transcript_entry::User>(c.entry(0)));
    EXPECT_EQ(std::get<transcript_entry::Tools>(c.entry(1)).rows.size(), 2u);
    // A position is the entry's index and the row within that entry: t2 is the second row of the
    // second entry, hence {1, 1}.
    EXPECT_EQ(c.position_of("t2"), (std::pair<size_t, size_t>{1, 1}));
    // Keys belong to entries, not to rows, so two tool rows in one entry share one key.
    EXPECT_EQ(c.entry_keys().size(), 2u);
}

// A tool call joins a Tools entry only while that entry is the last one. Here the text closes the
// first group, so t2 opens entry 2 as its row 0. Later tests use such a text to give each tool an
// entry of its own.
TEST(ConversationItems, TextBetweenToolCallsSplitsThem) {
    Conversation c;
    c.apply_item(tool("t1"), Replaying::Yes);
    c.apply_item(item::Text{"x", "between"}, Replaying::Yes);
    c.apply_item(tool("t2"), Replaying::Yes);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<transcript_entry::Tools>(c.entry(2)));
    EXPECT_EQ(c.position_of("t2"), (std::pair<size_t, size_t>{2, 0}));
}

// The id decides whether an item adds an entry or updates one. The second apply brings identical
// content and is still logged, so a reader of the log must accept an Updated that changes nothing
// visible.
TEST(ConversationItems, AKnownIdUpdatesInPlaceAndLogsEveryApply) {
    struct Case {
        const char* name;
        agent::JournalItem item;
    } cases[] = {
        {"text", item::Text{"x", "same"}},
        {"notice", item::Notice{"compaction-1"}},
    };
    for (const auto& c : cases) {
        // A new conversation for each case keeps the entry at index 0 and the log free of the
        // previous case.
        Conversation conversation;
        conversation.apply_item(c.item, Replaying::No);
        conversation.apply_item(c.item, Replaying::No);
        EXPECT_EQ(conversation.size(), 1u) << c.name;
        std::vector<TranscriptChange> want = {tc::Updated{0, 1}, tc::Updated{0, 1}};
        EXPECT_EQ(conversation.take_changes(), want) << c.name;
    }
    // The item passes just the id compaction-1; the wording shown to the user is supplied while
    // the item is applied.
    Conversation notice;
    notice.apply_item(item::Notice{"compaction-1"}, Replaying::No);
    EXPECT_EQ(std::get<transcript_entry::Notice>(notice.entry(0)).text, "Conversation compacted");
}

// The texts in between put the three tools in entries 0, 2 and 4. A tool first heard of when
// already finished gets zero elapsed time, because its start and its end are the same moment.
TEST(ConversationItems, ToolClocksDependOnLiveOrReplayed) {
    Chat chat;
    Conversation& c = chat.conversation;
    c.apply_item(tool("live", true), Replaying::No);
    c.apply_item(item::Text{"x", "t"}, Replaying::No);
    c.apply_item(tool("running", false), Replaying::No);
    c.apply_item(item::Text{"y", "t"}, Replaying::No);
    c.apply_item(tool("replayed", false), Replaying::Yes);

    const ToolRow* live = c.tool_row(0, 0);
    EXPECT_EQ(live->elapsed, gui::Duration::zero());
    EXPECT_FALSE(live->unconfirmed);
    // No elapsed value is what marks a call as still running; zero would mean that it finished at
    // once.
    EXPECT_FALSE(c.tool_row(2, 0)->elapsed.has_value());
    // A replayed call that history shows as running may be long over. It is marked unconfirmed,
    // gets a start 60 seconds before now and a fixed elapsed time of zero, so its clock does not
    // run.
    const ToolRow* replayed = c.tool_row(4, 0);
    EXPECT_TRUE(replayed->unconfirmed);
    EXPECT_EQ(replayed->started, chat.now - 60s);
    EXPECT_EQ(replayed->elapsed, gui::Duration::zero());
}

// The row starts with the assumed times of a replayed call. A live report that it runs replaces
// them: the start becomes the current time, 5 seconds in, and the elapsed value goes away.
// Finishing 3 seconds later gives 3s, not the 8s since the replay.
TEST(ConversationItems, ToolUpdatesRestartOrFinishTheRow) {
    Chat chat;
    Conversation& c = chat.conversation;
    c.apply_item(tool("t", false), Replaying::Yes);  // from history, unconfirmed
    chat.now += 5s;
    c.apply_item(tool("t", false), Replaying::No);  // runs again
    EXPECT_FALSE(c.tool_row(0, 0)->unconfirmed);
    EXPECT_EQ(c.tool_row(0, 0)->started, chat.now);
    EXPECT_FALSE(c.tool_row(0, 0)->elapsed);
    chat.now += 3s;
    item::Tool done = tool("t", true);
    done.output = "ok\n";
    c.apply_item(done, Replaying::No);
    EXPECT_EQ(c.tool_row(0, 0)->elapsed, 3s);
    EXPECT_EQ(c.tool_row(0, 0)->output.text(), "ok\n");
}

// A running tool's clock counts from its start through every update that leaves it running, and
// a running tool replayed from history stays unconfirmed through its replayed updates.
TEST(ConversationItems, ARunningToolKeepsItsClockThroughItsUpdates) {
    Chat chat;
    Conversation& c = chat.conversation;
    // Copied because chat.now moves on below, while the start must stay at this value.
    const gui::TimePoint started = chat.now;
    c.apply_item(tool("live", false), Replaying::No);
    chat.now += 4s;
    item::Tool streaming = tool("live", false);
    streaming.output = "partial\n";
    // This update brings output and leaves the call running, so it must not restart the clock. The
    // finish then counts 4s + 2s = 6s from the first report; a restart here would give 2s.
    c.apply_item(streaming, Replaying::No);
    EXPECT_EQ(c.tool_row(0, 0)->started, started);
    chat.now += 2s;
    c.apply_item(tool("live", true), Replaying::No);
    EXPECT_EQ(c.tool_row(0, 0)->elapsed, 6s);

    c.apply_item(item::Text{"between", "t"}, Replaying::Yes);
    c.apply_item(tool("old", false), Replaying::Yes);
    c.apply_item(tool("old", false), Replaying::Yes);
    EXPECT_TRUE(c.tool_row(2, 0)->unconfirmed);
    EXPECT_EQ(c.tool_row(2, 0)->started, chat.now - 60s);
}

// History replayed into the chat is not the answer to a message being delivered: that message
// stays as it was until output of its own arrives.
TEST(ConversationDelivery, ReplayedHistoryConfirmsNoMessage) {
    Chat chat;
    // Busy, then submitted, then sent with nothing behind it: this order brings the message to
    // Pending, the state that output from the agent would settle.
    chat.apply(ev::Busy{true});
    chat.conversation.mark_submitted(prompt(3, "next"));
    chat.apply(ev::Sent{prompt(3, "next")});
    ASSERT_EQ(chat.user(0).delivery.kind, Delivery::Pending);
    // Replays both a text and a tool call, the two kinds of output that would settle the message
    // if they came in live.
    chat.conversation.apply_item(item::Text{"old", "from history"}, Replaying::Yes);
    chat.conversation.apply_item(tool("old-tool", true), Replaying::Yes);
    EXPECT_EQ(chat.user(0).delivery.kind, Delivery::Pending);
}

TEST(ConversationItems, ToolRevisionAndCachesFollowTheChanges) {
    Conversation c;
    c.apply_item(tool("t"), Replaying::No);
    // The same pointer is read after each later apply. That works because these items update the
    // one row in place and add no other.
    const ToolRow* row = c.tool_row(0, 0);
    // The row is const here, yet its caches can be written: they hold derived values and can be
    // filled while reading.
    row->caches.command = "cached";
    item::Tool output_only = tool("t");
    output_only.output = "more";
    // Revision and caches answer different questions. The revision moves on for new output and for
    // a new target, 1 and then 2, while the cached command survives the first change and is
    // dropped by the second, since it depends on the target.
    c.apply_item(output_only, Replaying::No);
    EXPECT_EQ(row->revision, 1u);
    EXPECT_EQ(row->caches.command, "cached") << "output changes keep the caches";
    item::Tool retargeted = tool("t");
    retargeted.target = "other.cpp";
    c.apply_item(retargeted, Replaying::No);
    EXPECT_EQ(row->revision, 2u);
    EXPECT_FALSE(row->caches.command) << "a new target drops the caches";
    item::Tool no_kind = tool("t");
    no_kind.kind.reset();
    no_kind.name = "ignored";
    // Repeats the target already in the row, so that the missing kind and the name are what this
    // item tests.
    no_kind.target = "other.cpp";
    c.apply_item(no_kind, Replaying::No);
    EXPECT_EQ(row->name, "Read file") << "an item without a kind leaves kind and name alone";
}

// All kinds share one space of ids. Once x is a text, a tool call or a user message with that id
// neither replaces the entry nor adds a second one.
TEST(ConversationItems, AnItemWhoseIdBelongsToAnotherKindIsDropped) {
    Conversation c;
    c.apply_item(item::Text{"x", "words"}, Replaying::No);
    c.apply_item(tool("x", true), Replaying::No);
    c.apply_item(item::User{"x", "me", {}}, Replaying::No);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(std::get<transcript_entry::Text>(c.entry(0)).source.text(), "words");
}

TEST(ConversationItems, EntryKeysStayStableAndKeepCountingAcrossResets) {
    Conversation c;
    c.apply_item(item::Text{"a", "1"}, Replaying::No);
    c.apply_item(item::Text{"b", "2"}, Replaying::No);
    // Kept from before the reset, to show that a key from the old transcript can't lead to an
    // entry of the new one.
    const uint64_t second = c.entry_key(1);
    EXPECT_EQ(c.index_of_key(second), 1u);
    c.reset();
    c.apply_item(item::Text{"a", "1"}, Replaying::No);
    // Reset empties the entries but not the key counter. If keys started over, an old key could
    // match a new entry and index_of_key would answer with the wrong one.
    EXPECT_GT(c.entry_key(0), second);
    EXPECT_FALSE(c.index_of_key(second));
}

// ---- line index ----

TEST(LineTextTest, AppendsExtendTheLineStarts) {
    ToolRow row;
    row.append_output("a\nb");
    // Line starts are byte offsets: in "a\nb" the break is at 1, so the second line starts at 2.
    EXPECT_EQ(row.output.line_starts(), (std::vector<size_t>{0, 2}));
    EXPECT_EQ(nth_line(row.output, 0), "a");
    EXPECT_EQ(nth_line(row.output, 1), "b");
    // The text becomes "a\nbc\r\n". The c continues the open line, so no start is added for the
    // chunk itself; the new break is at offset 5, which gives the start 6.
    row.append_output("c\r\n");
    EXPECT_EQ(row.output.line_starts(), (std::vector<size_t>{0, 2, 6}));
    // The line comes back without its carriage return, although the offsets count it.
    EXPECT_EQ(nth_line(row.output, 1), "bc");
    // Text ending in a line break has an empty last line, which is why the start 6 lies at the
    // very end of the text.
    EXPECT_EQ(nth_line(row.output, 2), "");
    // Each append that brought text counted once, starting from zero.
    EXPECT_EQ(row.revision, 2u);
}

// Empty text has no lines at all, while a lone line break has two, starting at 0 and 1. In
// "ab\ncd\n" the breaks are at 2 and 5, so lines start at 0, 3 and 6.
TEST(LineTextTest, StartsFromText) {
    struct Case {
        const char* text;
        std::vector<size_t> starts;
    } cases[] = {
        {"", {}},
        {"x", {0}},
        {"\n", {0, 1}},
        {"ab\ncd\n", {0, 3, 6}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LineText::from_text(c.text).line_starts(), c.starts) << c.text;
}

// Asking for a line the text does not have is a broken invariant, never a read past the end.
TEST(LineTextDeathTest, ALineNumberPastTheEndStopsTheProcess) {
    // In this style the child process runs the test binary anew up to the death statement instead
    // of going on from a fork, which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Two lines have the numbers 0 and 1, so 2 is the first number out of range.
    EXPECT_DEATH(nth_line(LineText::from_text("a\nb"), 2), "line number past the end of the text");
    EXPECT_DEATH(nth_line(LineText(), 0), "line number past the end of the text");
}

// ---- prompts and delivery ----

TEST(ConversationDelivery, MarkingTheSamePromptTwiceShowsOneMessage) {
    Conversation c;
    c.mark_submitted(prompt(7, "hi"));
    c.mark_submitted(prompt(7, "hi"));
    EXPECT_EQ(c.size(), 1u);
    // The entry id is built from the prompt id. The second call finds the message through it and
    // adds nothing, so the log below shows one addition.
    EXPECT_EQ(std::get<transcript_entry::User>(c.entry(0)).id, "submitted-7");
    std::vector<TranscriptChange> want = {tc::Updated{0, 1}, tc::Appended{1}};
    EXPECT_EQ(c.take_changes(), want);
}

// Walks one message through its states. Marked during a running turn it is Waiting, because the
// agent is busy with something else; Sent says the agent took it up, which makes it Pending; the
// first output after that settles it.
TEST(ConversationDelivery, WaitingBecomesPendingThenSettled) {
    Chat chat;
    chat.apply(ev::Busy{true});
    chat.conversation.mark_submitted(prompt(3, "next"));
    EXPECT_EQ(chat.user(0).delivery.kind, Delivery::Waiting);
    chat.apply(ev::Sent{prompt(3, "next")});
    EXPECT_EQ(chat.user(0).delivery.kind, Delivery::Pending);
    chat.apply(ev::AgentText{"m1", "answer"});
    EXPECT_EQ(chat.user(0).delivery.kind, Delivery::Settled);
}

TEST(ConversationDelivery, AStartedPromptWithOutputBehindItSettles) {
    Chat chat;
    chat.apply(ev::Busy{true});
    chat.conversation.mark_submitted(prompt(3, "next"));
    // The tool call comes before Sent, so output already stands behind the message when the agent
    // reports taking it up. The message then goes straight to Settled and skips Pending.
    chat.conversation.apply_item(tool("t"), Replaying::No);
    chat.apply(ev::Sent{prompt(3, "next")});
    EXPECT_EQ(chat.user(0).delivery.kind, Delivery::Settled);
}

TEST(ConversationDelivery, RefreshFollowsTheOutbox) {
    Chat chat;
    agent::Outbox& outbox = chat.controller.outbox();
    outbox.pending = {pending(1, agent::PromptStatus::sending())};
    // Nothing marked prompt 1 as submitted: refresh itself creates the message for a prompt it
    // finds in the outbox.
    chat.conversation.refresh(outbox);
    ASSERT_EQ(chat.conversation.size(), 1u);
    EXPECT_EQ(chat.conversation.submitted_ids().count(1), 1u);

    outbox.pending = {pending(1, agent::PromptStatus::failed("nope"))};
    // The second refresh changes the delivery of the message it finds, so the size stays 1. The
    // failed state carries the prompt's id, here 1.
    chat.conversation.refresh(outbox);
    ASSERT_EQ(chat.conversation.size(), 1u);
    EXPECT_EQ(chat.user(0).delivery, MessageDelivery::failed(1));

    outbox.pending.clear();
    // Drops what the first two refreshes logged, so that the removal stands alone in the check
    // below.
    chat.changes();
    chat.conversation.refresh(outbox);
    EXPECT_EQ(chat.conversation.size(), 0u) << "a prompt the outbox dropped leaves the transcript";
    EXPECT_EQ(chat.changes(), (std::vector<TranscriptChange>{tc::Removed{0}}));
}

// The message sits at index 1 between two texts. When it goes, the text after it moves from 2 to
// 1, and the lookup by id has to follow, or later updates to that text would reach the wrong
// entry.
TEST(ConversationDelivery, RemovalMovesLaterPositionsDown) {
    Chat chat;
    agent::Outbox& outbox = chat.controller.outbox();
    chat.conversation.apply_item(item::Text{"before", "x"}, Replaying::No);
    outbox.pending = {pending(1, agent::PromptStatus::sending())};
    chat.conversation.refresh(outbox);
    chat.conversation.apply_item(item::Text{"after", "y"}, Replaying::No);
    outbox.pending.clear();
    chat.conversation.refresh(outbox);
    ASSERT_EQ(chat.conversation.size(), 2u);
    EXPECT_EQ(chat.conversation.position_of("after"), (std::pair<size_t, size_t>{1, 0}));
}

// Reconciling removes the messages of prompts the outbox dropped, also one whose id spells the
// number with a plus sign, in transcript order; settled messages of earlier prompts stay.
TEST(ConversationDelivery, RefreshRemovesTheMessagesOfDroppedPromptsInTranscriptOrder) {
    Chat chat;
    agent::Outbox& outbox = chat.controller.outbox();
    Conversation& c = chat.conversation;
    c.apply_item(item::User{"submitted-2", "settled long ago", {}}, Replaying::Yes);
    // An id like this one parses to prompt 5 although it isn't spelled the way new messages are,
    // so both spellings count when prompt 5 leaves the outbox.
    c.apply_item(item::User{"submitted-+5", "five, as the history spells it", {}}, Replaying::Yes);
    outbox.pending = {pending(3, agent::PromptStatus::failed("nope")),
                      pending(4, agent::PromptStatus::sending()),
                      pending(5, agent::PromptStatus::sending())};
    c.refresh(outbox);
    c.apply_item(item::Text{"answer", "done"}, Replaying::No);
    // Two messages from history, one for each of the three prompts and the answer make 2 + 3 + 1 =
    // 6. Prompt 5 gets its own message next to the one spelled with a plus sign.
    ASSERT_EQ(c.size(), 6u);
    // Drops the setup's changes, so that the next check sees just the removals.
    chat.changes();

    outbox.pending = {pending(4, agent::PromptStatus::sending())};
    c.refresh(outbox);
    EXPECT_EQ(chat.changes(),
              (std::vector<TranscriptChange>{tc::Removed{1}, tc::Removed{2}, tc::Removed{2}}));
    ASSERT_EQ(c.size(), 3u);
    // This message has the same form of id as the removed ones, but prompt 2 was not in the outbox
    // at the refresh before. Missing from the outbox is therefore not enough to remove a message.
    EXPECT_EQ(chat.user(0).id, "submitted-2");
    EXPECT_EQ(chat.user(1).id, "submitted-4");
    EXPECT_EQ(c.position_of("answer"), (std::pair<size_t, size_t>{2, 0}));

    // Once the agent took the prompt up, its message stays when the outbox lets go of it.
    chat.apply(ev::Sent{prompt(4, "four")});
    outbox.pending.clear();
    c.refresh(outbox);
    EXPECT_EQ(c.size(), 3u);
    // Settled and not Pending, because the answer already stood behind the message when Sent
    // arrived.
    EXPECT_EQ(chat.user(1).delivery.kind, Delivery::Settled);
}

// The whole rest after the prefix must be a number that fits 64 bits. A plus sign is accepted,
// while a minus sign, trailing letters or no digits give no id. The twenty nines exceed the
// largest 64-bit value, about 1.8 * 10^19, and give no id instead of a wrapped one.
TEST(ConversationDelivery, SubmittedIdsParse) {
    struct Case {
        const char* id;
        std::optional<uint64_t> want;
    } cases[] = {
        {"submitted-12", 12},
        {"submitted-+12", 12},
        {"submitted-", std::nullopt},
        {"submitted--1", std::nullopt},
        {"submitted-1x", std::nullopt},
        {"user-1", std::nullopt},
        {"submitted-99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_submitted_id(c.id), c.want) << c.id;
}

// ---- background work and children ----

TEST(ConversationWork, BackgroundWorkFlagsItsToolRow) {
    Conversation c;
    c.apply_item(tool("call-1"), Replaying::No);
    c.take_changes();
    // The third field is the id of the tool call that started the work. It is the link by which
    // the row gets its flag.
    c.set_background_work({{"task", "Build", "call-1", "/tmp/out.log"}});
    EXPECT_TRUE(c.tool_row(0, 0)->background);
    // Setting the flag is logged as an update of the entry, so the row is drawn again although no
    // item arrived for it.
    EXPECT_EQ(c.take_changes(), (std::vector<TranscriptChange>{tc::Updated{0, 1}}));
    EXPECT_EQ(c.background_tool("task"), c.tool_row(0, 0));
    // Takes the list as an argument and reads no conversation state; it pairs the work's id with
    // its output file.
    EXPECT_EQ(Conversation::background_output_files(c.background_work()),
              (std::vector<std::pair<std::string, std::string>>{{"task", "/tmp/out.log"}}));
    // Each call replaces the whole list. Work missing from the new one loses its flag, so an empty
    // list clears them all.
    c.set_background_work({});
    EXPECT_FALSE(c.tool_row(0, 0)->background);
}

TEST(ConversationWork, LabelsAreTheDisplayCommandElseTheDescription) {
    Conversation c;
    item::Tool run = tool("call-1");
    run.kind = ToolKind::Run;
    // The shell wrapper is not part of the label: what remains of this target is npm run dev. That
    // command wins over the description "Dev server", while work b has no tool call and falls back
    // to its description.
    run.target = "bash -lc 'npm run dev'";
    c.apply_item(run, Replaying::No);
    c.set_background_work(
        {{"a", "Dev server", "call-1", std::nullopt}, {"b", "Tests", std::nullopt, std::nullopt}});
    EXPECT_EQ(c.background_labels(), (std::vector<std::pair<std::string, std::string>>{
                                         {"a", "npm run dev"}, {"b", "Tests"}}));
}

// Nothing runs any more for a chat that was loaded from disk, so Running and Waiting both become
// Interrupted. A finished child keeps its status, and the order is that of the saved list.
TEST(ConversationWork, RunningChildrenOfASavedChatComeBackInterrupted) {
    Conversation c;
    agent::Child running{"c1", "", "Explore", agent::ChildStatus::Running, "", {}, 0, {0, 0}};
    agent::Child waiting{"c2", "", "Plan", agent::ChildStatus::Waiting, "", {}, 0, {0, 0}};
    agent::Child done{"c3", "", "Done", agent::ChildStatus::Complete, "", {}, 0, {0, 0}};
    c.restore_children({running, waiting, done});
    auto listed = c.children().listed();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0]->status, agent::ChildStatus::Interrupted);
    EXPECT_EQ(listed[1]->status, agent::ChildStatus::Interrupted);
    EXPECT_EQ(listed[2]->status, agent::ChildStatus::Complete);
}

// ---- agent events ----

TEST(ApplyEvent, RestoredWithNoItemsLeavesAResetAndNothingPending) {
    Chat chat;
    // Leaves an error, a goal and an open request behind, so that the fork has something of each
    // to clear.
    chat.controller.error() = "old";
    chat.apply(ev::Goal{nlohmann::json{{"objective", "Ship"}, {"status", "active"}}});
    chat.apply(ev::Request{agent::AgentRequest{"r1", {}, {}, {}, {}, {}}});
    chat.changes();
    EventOutcome out = chat.apply(ev::Forked{"session-2", {}});
    // The log has a Reset and an Appended even when there is nothing to replay. The number in
    // Appended matches the entry count, here 0.
    EXPECT_EQ(chat.changes(), (std::vector<TranscriptChange>{tc::Reset{}, tc::Appended{0}}));
    EXPECT_FALSE(chat.conversation.goal());
    EXPECT_FALSE(chat.controller.error());
    EXPECT_TRUE(chat.conversation.pending_requests().empty());
    // The chat goes on under the session named by the event, and the outcome asks for a save so
    // that this is not lost.
    EXPECT_EQ(chat.controller.state().session, "session-2");
    EXPECT_TRUE(out.save);
}

TEST(ApplyEvent, RestoredReplaysItsItems) {
    Chat chat;
    std::vector<agent::TranscriptEntry> entries = {
        agent::transcript_entry_from_item(item::User{"u", "hi", {}}),
        agent::transcript_entry_from_item(item::Text{"a", "hello"}),
    };
    chat.apply(ev::Forked{"s", entries});
    // The two replayed entries appear as one batch after the Reset, not as a change for each of
    // them.
    EXPECT_EQ(chat.changes(),
              (std::vector<TranscriptChange>{tc::Reset{}, tc::Updated{1, 2}, tc::Appended{2}}));
    EXPECT_EQ(chat.text(1), "hello");
}

// A call still running when its turn ends stops counting towards the turn's time there; only a
// stopped turn also ends the call, unconfirmed.
TEST(ApplyEvent, TheEndOfATurnStopsToolClocksOnlyAfterAStop) {
    for (bool stopped : {true, false}) {
        Chat chat;
        chat.apply(ev::Busy{true});
        chat.apply(entry_event(tool("t")));
        // The run state at the time of the end tells the two cases apart; the Busy{false} event is
        // the same in both.
        if (stopped)
            chat.conversation.set_run_state(RunState::Stopping);
        chat.now += 3s;
        // Taken before the clock moves on another 40 seconds, so the check below shows that
        // turn_ended holds the moment of the end and not the time of reading.
        const gui::TimePoint end = chat.now;
        EventOutcome out = chat.apply(ev::Busy{false});
        chat.now += 40s;
        EXPECT_EQ(out.follow_up, FollowUp::TurnEnded);
        EXPECT_EQ(chat.conversation.run_state(), RunState::Idle);
        const ToolRow* row = chat.conversation.tool_row(0, 0);
        EXPECT_EQ(row->unconfirmed, stopped) << stopped;
        // Without a stop the call counts as running even after its turn: background work may
        // outlive the turn that started it.
        EXPECT_EQ(row->running(), !stopped) << stopped;
        EXPECT_EQ(row->turn_ended, std::optional<gui::TimePoint>(end)) << stopped;
        if (!stopped) {
            // A later turn's end leaves the time where the call's own turn ended.
            chat.apply(ev::Busy{true});
            chat.now += 5s;
            // This turn ends 3 + 40 + 5 = 48 seconds after the start, yet the row keeps its 3.
            chat.apply(ev::Busy{false});
            EXPECT_EQ(chat.conversation.tool_row(0, 0)->turn_ended,
                      std::optional<gui::TimePoint>(end));
        } else {
            // A stopped call the agent reports running again counts on from now.
            chat.apply(entry_event(tool("t")));
            row = chat.conversation.tool_row(0, 0);
            EXPECT_TRUE(row->running());
            EXPECT_EQ(row->turn_ended, std::nullopt);
        }
    }
}

TEST(ApplyEvent, ATurnStartClearsFinishedWorkOnlyWhenIdle) {
    Chat chat;
    chat.conversation.set_background_work({{"task", "Build", std::nullopt, std::nullopt}});
    chat.apply(ev::TaskFinished{"task", "exit 1", true});
    ASSERT_EQ(chat.conversation.finished_work().size(), 1u);
    // Going from idle to busy is what starts a turn and clears the failures of earlier work. The
    // second Busy{true} below arrives while the turn runs and must not count as another start.
    chat.apply(ev::Busy{true});
    EXPECT_TRUE(chat.conversation.finished_work().empty());
    chat.conversation.set_background_work({{"task", "Build", std::nullopt, std::nullopt}});
    chat.apply(ev::TaskFinished{"task", std::nullopt, true});
    // Set during the turn, to show that the repeated Busy{true} leaves this flag alone as well.
    chat.controller.settings_changed() = true;
    chat.apply(ev::Busy{true});
    EXPECT_EQ(chat.conversation.finished_work().size(), 1u)
        << "a turn already running changes nothing";
    EXPECT_TRUE(chat.controller.settings_changed());
}

// Losing the connection touches everything that waited for the agent: the request is dropped, the
// tool call becomes unconfirmed, the child is interrupted and prompts on their way fail. The setup
// creates one of each.
TEST(ApplyEvent, ALostConnectionSettlesInterruptsAndFailsDeliveries) {
    Chat chat;
    chat.controller.outbox().pending = {pending(4, agent::PromptStatus::sending())};
    chat.controller.outbox().in_flight = {4};
    chat.apply(ev::Busy{true});
    chat.apply(child_event("c1", agent::ChildStatus::Running));
    chat.apply(entry_event(tool("t")));
    chat.apply(ev::Request{agent::AgentRequest{"r1", {}, {}, {}, {}, {}}});
    // Prompt 9 has a message but no outbox entry, unlike prompt 4, which has an outbox entry and
    // no message yet.
    chat.conversation.mark_submitted(prompt(9, "later"));

    EventOutcome out = chat.apply(ev::Closed{});
    EXPECT_EQ(out.follow_up, FollowUp::Disconnected);
    EXPECT_EQ(chat.controller.phase(), ChatPhase::disconnected(true));
    EXPECT_TRUE(chat.conversation.pending_requests().empty());
    // Looked up by id, since the messages that come and go during the disconnect could shift a
    // fixed index.
    auto tool_position = chat.conversation.position_of("t");
    ASSERT_TRUE(tool_position);
    EXPECT_TRUE(
        chat.conversation.tool_row(tool_position->first, tool_position->second)->unconfirmed);
    EXPECT_FALSE(chat.conversation.position_of("submitted-9"))
        << "a message the outbox never had leaves";
    EXPECT_EQ(chat.conversation.children().records.at("c1").status,
              agent::ChildStatus::Interrupted);
    EXPECT_TRUE(chat.controller.outbox().in_flight.empty());
    EXPECT_TRUE(chat.controller.outbox().reload_saved_input);
    // The failed prompt stays in the outbox although it is no longer in flight, so its text is not
    // lost and can be sent again.
    ASSERT_EQ(chat.controller.outbox().pending.size(), 1u);
    EXPECT_EQ(
        chat.controller.outbox().pending[0].status,
        agent::PromptStatus::failed(
            "Connection lost; delivery is unconfirmed. Check native history before retrying."));
    // The test never marked prompt 4. Its message comes from bringing the transcript in line with
    // the outbox, which therefore happens after the prompt was set to failed.
    auto position = chat.conversation.position_of("submitted-4");
    ASSERT_TRUE(position);
    EXPECT_EQ(chat.user(position->first).delivery, MessageDelivery::failed(4));
}

TEST(ApplyEvent, TheDisconnectedPhaseRemembersWhetherTheChatWasConnected) {
    // Ready and changing the model both count as connected, connecting does not. A chat that is
    // already disconnected keeps its flag, so a second Closed event can't overwrite what the first
    // one recorded.
    struct Case {
        ChatPhase before;
        ChatPhase after;
    } cases[] = {
        {ChatPhase::ready(), ChatPhase::disconnected(true)},
        {ChatPhase::model_changing("m"), ChatPhase::disconnected(true)},
        {ChatPhase::connecting(), ChatPhase::disconnected(false)},
        {ChatPhase::disconnected(true), ChatPhase::disconnected(true)},
        {ChatPhase::disconnected(false), ChatPhase::disconnected(false)},
    };
    for (const auto& c : cases) {
        Chat chat;
        chat.controller.phase() = c.before;
        chat.apply(ev::Closed{});
        EXPECT_EQ(chat.controller.phase(), c.after);
    }
}

TEST(ApplyEvent, TheFirstPlainPromptTitlesTheChat) {
    Chat chat;
    // The space after \x07 ends the hex escape. A b in its place would be read as a further hex
    // digit and change the character.
    EventOutcome first = chat.apply(ev::Sent{prompt(1, "Fix\u200b the\x07 build")});
    EXPECT_EQ(first.title, chat.controller.state().title);
    ASSERT_TRUE(first.title);
    EXPECT_EQ(first.title->find('\x07'), std::string::npos) << "titles are sanitised";
    EXPECT_TRUE(first.save);
    // The chat already has a title, and a later prompt does not replace it. An explicit Title
    // event does, as the next line shows.
    EXPECT_FALSE(chat.apply(ev::Sent{prompt(2, "Something else")}).title);
    EXPECT_TRUE(chat.apply(ev::Title{"Renamed"}).title);
    // The outcome carries a title only when it changed, so a repeated one gives the caller nothing
    // to do.
    EXPECT_FALSE(chat.apply(ev::Title{"Renamed"}).title) << "the same title again is no change";
}

TEST(ApplyEvent, GoalCommandsTitleWithTheirObjectiveOnly) {
    // A goal command gives its objective as the title, without the command word. Without an
    // objective, or with a control word such as pause, there is none, and other slash commands
    // don't title the chat either.
    struct Case {
        const char* text;
        std::optional<std::string> title;
    } cases[] = {
        {"/goal ship the release", "ship the release"},
        {"/goal", std::nullopt},
        {"/goal pause", std::nullopt},
        {"/compact", std::nullopt},
    };
    for (const auto& c : cases) {
        Chat chat;
        chat.apply(ev::Sent{prompt(1, c.text)});
        EXPECT_EQ(chat.controller.state().title, c.title) << c.text;
    }
}

TEST(ApplyEvent, HistoryTitlesAnUntitledChatWithTheFirstNonBlankMessage) {
    Chat chat;
    EventOutcome out =
        chat.apply(history({item::User{"u0", "  ", {}}, item::User{"u1", "Hello there", {}}}));
    EXPECT_EQ(out.title, "Hello there");
    // The blank message is passed over for the title but still belongs to the transcript.
    EXPECT_EQ(chat.conversation.size(), 2u);
}

// The choice goes in steps: the chat's own model if it is listed, else the remembered one if
// listed, else the first of the list. With z and y both unlisted the result is a; with b listed, a
// remembered a changes nothing.
TEST(ApplyEvent, ModelsChooseTheChatsModel) {
    auto list = [](bool known) {
        // In the inner braces each element is a pair that begins with a string, which the JSON
        // library turns into an object.
        return nlohmann::json::array({{{"id", "a"}, {"name", "A"}, {"capabilities_known", known}},
                                      {{"id", "b"}, {"name", "B"}, {"capabilities_known", known}}});
    };
    struct Case {
        const char* name;
        std::optional<std::string> model;
        std::optional<std::string> remembered;
        bool known;
        std::string want;
        // True when the chosen model's capabilities are unknown. The agent is then asked to set
        // the model, and the phase stays at model_changing until a report arrives.
        bool sends;
    } cases[] = {
        {"no model, nothing remembered", std::nullopt, std::nullopt, true, "a", false},
        {"no model, remembered listed", std::nullopt, "b", true, "b", false},
        {"unlisted model, remembered unlisted", "z", "y", true, "a", false},
        {"listed model kept", "b", "a", true, "b", false},
        {"capabilities unknown", std::nullopt, std::nullopt, false, "a", true},
    };
    for (const auto& c : cases) {
        Chat chat;
        chat.controller.phase() = ChatPhase::connecting();
        chat.controller.error() = "Connecting failed";
        chat.controller.state().model = c.model;
        if (c.remembered)
            chat.catalog.prefs.record_selection(agent::Harness::Codex, *c.remembered, std::nullopt);
        EventOutcome out = chat.apply(ev::Models{list(c.known)});
        EXPECT_EQ(chat.controller.state().model, c.want) << c.name;
        EXPECT_EQ(chat.controller.sent.size(), c.sends ? 1u : 0u) << c.name;
        EXPECT_EQ(chat.controller.phase(),
                  c.sends ? ChatPhase::model_changing(c.want) : ChatPhase::ready())
            << c.name;
        // The error of the failed connection goes once models arrive, since the list proves that
        // the agent answers.
        EXPECT_FALSE(chat.controller.error()) << c.name;
        EXPECT_TRUE(out.save && out.status) << c.name;
        EXPECT_EQ(chat.controller.models().size(), 2u) << c.name;
    }
    // With an empty list there is no first model to fall back on, so the chat keeps the one it
    // has.
    Chat empty;
    empty.controller.state().model = "kept";
    empty.apply(ev::Models{nlohmann::json::array()});
    EXPECT_EQ(empty.controller.state().model, "kept");
}

TEST(ApplyEvent, ARefusedSetModelLeavesThePhase) {
    Chat chat;
    chat.controller.phase() = ChatPhase::connecting();
    // The controller now turns the request down. The phase must then be ready: no model report
    // would follow to end model_changing, and the chat would stay stuck in it.
    chat.controller.refuse = true;
    chat.apply(ev::Models{nlohmann::json::array({{{"id", "a"}, {"capabilities_known", false}}})});
    EXPECT_EQ(chat.controller.phase(), ChatPhase::ready());
}

TEST(ApplyEvent, AModelReportReplacesItsEntry) {
    Chat chat;
    chat.controller.phase() = ChatPhase::model_changing("a");
    // Puts the outdated entry into the catalog for the report to replace. If the report were added
    // instead, the list would have two models.
    chat.catalog.cache(agent::Harness::Codex, "/home/dev/project",
                       {Model{"a", "Old", {}, false, {}, {}, {}}});
    // The report does two things: it renews the entry with the same id and ends the model_changing
    // phase set above.
    EventOutcome out = chat.apply(
        ev::Model{nlohmann::json{{"id", "a"}, {"name", "New"}, {"capabilities_known", true}}});
    EXPECT_EQ(chat.controller.phase(), ChatPhase::ready());
    ASSERT_EQ(chat.controller.models().size(), 1u);
    EXPECT_EQ(chat.controller.models()[0].name, "New");
    EXPECT_TRUE(out.status);
}

// Requests are told apart by id. After r1, r2 and r1 again there are two, not three, with r1 now
// behind r2 because the repeat counts as the newest.
TEST(ApplyEvent, ARepeatedRequestMovesToTheEnd) {
    Chat chat;
    chat.apply(ev::Request{agent::AgentRequest{"r1", {}, {}, {}, {}, {}}});
    chat.apply(ev::Request{agent::AgentRequest{"r2", {}, {}, {}, {}, {}}});
    chat.apply(ev::Request{agent::AgentRequest{"r1", {}, {}, {}, {}, {}}});
    ASSERT_EQ(chat.conversation.pending_requests().size(), 2u);
    EXPECT_EQ(chat.conversation.pending_requests()[0].id, "r2");
    EXPECT_EQ(chat.conversation.pending_requests()[1].id, "r1");
    chat.apply(ev::RequestClosed{"r2"});
    EXPECT_EQ(chat.conversation.pending_requests().size(), 1u);
}

TEST(ApplyEvent, OnlyFailuresOfListedWorkAreKept) {
    Chat chat;
    chat.conversation.set_background_work({{"task", "Build", std::nullopt, std::nullopt}});
    // Fails the first of two conditions, as the work did not fail. The next event fails the other:
    // it reports a failure, but of work that isn't listed.
    chat.apply(ev::TaskFinished{"task", "fine", false});
    chat.apply(ev::TaskFinished{"other", "bad", true});
    EXPECT_TRUE(chat.conversation.finished_work().empty());
    chat.apply(ev::TaskFinished{"task", "first", true});
    chat.apply(ev::TaskFinished{"task", "second", true});
    ASSERT_EQ(chat.conversation.finished_work().size(), 1u);
    // One record is kept for each work id, so the second failure replaces the first. The name
    // Build comes from the list of background work, as the event carries just the id.
    EXPECT_EQ(chat.conversation.finished_work()[0], (FinishedWork{"Build", "task", "second"}));
}

TEST(ApplyEvent, QueueStatusAndFolderMissingEndWithoutFollowUp) {
    Chat chat;
    // Prompt 5 is in flight and 6 merely queued, which decides what happens to each when the
    // agent's queue arrives without them.
    chat.controller.outbox().in_flight = {5};
    chat.controller.outbox().pending = {pending(5, agent::PromptStatus::sending()),
                                        pending(6, agent::PromptStatus::queued())};
    EventOutcome queue =
        chat.apply(ev::QueueChanged{{pending(7, agent::PromptStatus::queued())}, true});
    EXPECT_EQ(queue.follow_up, FollowUp::None);
    // The new list is the reported queue, 7, followed by the prompts in flight, 5. Prompt 6 is in
    // neither and drops out.
    ASSERT_EQ(chat.controller.outbox().pending.size(), 2u);
    EXPECT_EQ(chat.controller.outbox().pending[0].prompt.id, 7u);
    EXPECT_EQ(chat.controller.outbox().pending[1].prompt.id, 5u)
        << "prompts in flight stay behind the queue";
    EXPECT_TRUE(chat.controller.outbox().paused);
    EXPECT_EQ(chat.conversation.size(), 0u) << "the queue event does not reconcile the transcript";

    EXPECT_EQ(chat.apply(ev::Diagnosis{{"Authentication required", std::nullopt}}).follow_up,
              FollowUp::None);
    EXPECT_EQ(chat.controller.session_status()->message, "Authentication required");
    EventOutcome missing = chat.apply(ev::FolderMissing{});
    EXPECT_EQ(missing.follow_up, FollowUp::None);
    // The missing folder shows up twice in the controller, as an error to display and as a flag
    // that code can test.
    EXPECT_EQ(chat.controller.error(), "Folder not found");
    EXPECT_TRUE(chat.controller.folder_missing());
}

// A prompt the agent took up is neither pending nor on its way any more, so no later queue report
// keeps it behind the queue.
TEST(ApplyEvent, ASentPromptLeavesTheOutbox) {
    Chat chat;
    chat.controller.outbox().in_flight = {4, 5};
    chat.controller.outbox().paused = true;
    chat.controller.outbox().pending = {pending(4, agent::PromptStatus::sending()),
                                        pending(5, agent::PromptStatus::sending())};
    // Removes prompt 4 from both places. Left in flight, it would be put back behind the queue by
    // the next queue report.
    chat.apply(ev::Sent{prompt(4, "four")});
    EXPECT_EQ(chat.controller.outbox().in_flight, (std::set<uint64_t>{5}));
    ASSERT_EQ(chat.controller.outbox().pending.size(), 1u);
    EXPECT_EQ(chat.controller.outbox().pending[0].prompt.id, 5u);
    // A prompt the agent now reports as queued is no longer on its way either.
    chat.apply(ev::QueueChanged{{pending(5, agent::PromptStatus::queued())}, false});
    EXPECT_TRUE(chat.controller.outbox().in_flight.empty());
    // Prompt 5 is now listed once, as queued, and not a second time as a prompt in flight.
    ASSERT_EQ(chat.controller.outbox().pending.size(), 1u);
    // The pause flag is taken from each queue report, so a report without a pause lifts an earlier
    // one.
    EXPECT_FALSE(chat.controller.outbox().paused);
}

TEST(ApplyEvent, TextChunks) {
    Chat chat;
    chat.apply(ev::AgentText{"m", ""});
    EXPECT_EQ(chat.conversation.size(), 0u) << "an empty chunk changes nothing";
    EXPECT_TRUE(chat.changes().empty());
    chat.apply(ev::AgentText{"m", "Hel"});
    EXPECT_EQ(chat.text(0), "Hel")
        << "a chunk for a new id makes an entry holding exactly the chunk";
    chat.changes();
    // The same id as before, so the chunk is added to the end of the existing entry: Hel and lo
    // make Hello.
    chat.apply(ev::AgentText{"m", "lo"});
    EXPECT_EQ(chat.text(0), "Hello");
    EXPECT_EQ(chat.changes(), (std::vector<TranscriptChange>{tc::Updated{0, 1}}))
        << "one chunk re-measures one row";
}

TEST(ApplyEvent, BadItemsAndChunksAreDropped) {
    Chat chat;
    // User messages don't enter the transcript through this event, though the same item is
    // accepted from history.
    chat.apply(entry_event(item::User{"u", "from the agent", {}}));
    chat.apply(entry_event(item::Text{"t", ""}));
    // Tool output needs a row that already exists; unlike agent text it creates nothing. A chunk
    // without an id is dropped too, since later chunks could not be matched to it.
    chat.apply(ev::ToolOutput{"unknown", "data"});
    chat.apply(ev::AgentText{"", "no id"});
    EXPECT_EQ(chat.conversation.size(), 0u);
    chat.apply(entry_event(item::Text{"t", "words"}));
    // The id is known but belongs to a text, so the output is dropped and not added to the words.
    chat.apply(ev::ToolOutput{"t", "not a tool"});
    EXPECT_EQ(chat.text(0), "words");
}

TEST(ApplyEvent, ToolOutputStreamsIntoItsRow) {
    Chat chat;
    chat.apply(entry_event(tool("t")));
    chat.changes();
    chat.apply(ev::ToolOutput{"t", "line 1\n"});
    // The empty chunk leaves no change, which is why three events log two updates.
    chat.apply(ev::ToolOutput{"t", ""});
    chat.apply(ev::ToolOutput{"t", "line 2"});
    EXPECT_EQ(chat.conversation.tool_row(0, 0)->output.text(), "line 1\nline 2");
    EXPECT_EQ(chat.changes(),
              (std::vector<TranscriptChange>{tc::Updated{0, 1}, tc::Updated{0, 1}}));
}

TEST(ApplyEvent, FailedTurnsSettleAndShowTheMessage) {
    Chat chat;
    chat.apply(ev::Busy{true});
    chat.conversation.mark_submitted(prompt(1, "x"));
    chat.apply(ev::Sent{prompt(1, "x")});
    // Puts the chat into the reconnecting state, so that the error can be seen to end it. The
    // message is Pending at this point and would otherwise wait for an answer that the failed turn
    // won't give.
    chat.apply(ev::Connecting{true});
    EventOutcome out = chat.apply(ev::Error{"Turn failed"});
    EXPECT_EQ(chat.user(0).delivery.kind, Delivery::Settled);
    EXPECT_FALSE(chat.conversation.reconnecting());
    EXPECT_EQ(chat.controller.error(), "Turn failed");
    EXPECT_TRUE(out.status);
}

// A wake check in state Sent waits for a sign that the agent is alive. Models count as one only
// while connecting, the end of a turn only outside of that, and activity only if it is newer than
// the check.
TEST(ApplyEvent, WakeChecksEndOnAnswers) {
    struct Case {
        const char* name;
        ChatPhase phase;
        agent::ChatEvent event;
        WakeCheck want;
    } cases[] = {
        {"disconnected", ChatPhase::ready(), ev::Closed{}, WakeCheck::None},
        {"models while connecting", ChatPhase::connecting(), ev::Models{nlohmann::json::array()},
         WakeCheck::None},
        {"models while ready", ChatPhase::ready(), ev::Models{nlohmann::json::array()},
         WakeCheck::Sent},
        {"turn end", ChatPhase::ready(), ev::Busy{false}, WakeCheck::None},
        {"turn end while connecting", ChatPhase::connecting(), ev::Busy{false}, WakeCheck::Sent},
        {"newer activity", ChatPhase::ready(), ev::Activity{agent::SteadyTime(10s)},
         WakeCheck::None},
        {"older activity", ChatPhase::ready(), ev::Activity{agent::SteadyTime(2s)},
         WakeCheck::Sent},
    };
    // Not const, because the event is moved out of the case below.
    for (auto& c : cases) {
        Chat chat;
        chat.controller.phase() = c.phase;
        chat.controller.wake_check() = WakeCheck::Sent;
        // The check is placed at 5s: activity at 10s came after it and answers it, activity at 2s
        // came before and proves nothing.
        chat.controller.wake_check_time() = agent::SteadyTime(5s);
        chat.apply(std::move(c.event));
        EXPECT_EQ(chat.controller.wake_check(), c.want) << c.name;
    }
}

TEST(ApplyEvent, ADeferredWakeCheckRunsOnceNoRequestWaits) {
    Chat chat;
    // The check has been put off. It must not run while a request waits for the user, so the count
    // stays 0 until closing r1 leaves no request open.
    chat.controller.wake_check_deferred() = true;
    chat.apply(ev::Request{agent::AgentRequest{"r1", {}, {}, {}, {}, {}}});
    EXPECT_EQ(chat.controller.wake_checks, 0);
    chat.apply(ev::RequestClosed{"r1"});
    EXPECT_EQ(chat.controller.wake_checks, 1);
}

// These kinds are not dealt with by the applier: it returns the event in the outcome, and the
// caller has to act on it.
TEST(ApplyEvent, HandedOnKinds) {
    agent::ChatEvent handed[] = {ev::Account{},  ev::Commands{}, ev::Taken{},
                                 ev::EditDone{}, ev::Run{},      ev::UsageLimits{}};
    for (auto& event : handed) {
        Chat chat;
        const size_t index = event.index();
        EventOutcome out = chat.apply(std::move(event));
        EXPECT_EQ(out.follow_up, FollowUp::HandedOn) << index;
        // Stops the test before the next check would read an empty optional.
        ASSERT_TRUE(out.handed_on);
        // handed_on is a narrower variant with indexes of its own. Turning its content back into a
        // ChatEvent makes the two indexes comparable.
        EXPECT_EQ(
            std::visit([](const auto& on) { return agent::ChatEvent(on).index(); }, *out.handed_on),
            index);
    }
}

TEST(ApplyEvent, MessageIdsReplaceTheEditBoundary) {
    Chat chat;
    chat.conversation.apply_item(item::User{"u", "hi", {}}, Replaying::Yes);
    // Drops the changes of the setup, so the Reset below can only come from the edit event.
    chat.changes();
    chat.apply(ev::EditAvailability{
        ev::EditMode::Blocked, "Wait for the reply before editing", {"n1", "n2"}});
    // Blocked turns into the boundary kind Unavailable and keeps the reason, which can be shown to
    // the user.
    EXPECT_EQ(chat.conversation.edit_boundary(),
              (EditBoundary{EditBoundary::Kind::Unavailable, "Wait for the reply before editing"}));
    EXPECT_EQ(chat.conversation.native_message_ids(), (std::set<std::string>{"n1", "n2"}));
    // No entry changed its content, yet the log starts over with a Reset, as which messages can be
    // edited affects rows throughout the transcript.
    EXPECT_EQ(chat.changes(),
              (std::vector<TranscriptChange>{tc::Reset{}, tc::Updated{0, 1}, tc::Appended{1}}));
}

TEST(ApplyEvent, ChildrenListedPerTurn) {
    Chat chat;
    chat.apply(ev::Busy{true});
    chat.apply(child_event("done", agent::ChildStatus::Complete));
    chat.apply(child_event("running", agent::ChildStatus::Running));
    chat.apply(ev::Busy{false});
    EXPECT_EQ(chat.conversation.children().listed().size(), 2u);
    // A second end without a start in between changes nothing; children are sorted out when a turn
    // starts.
    chat.apply(ev::Busy{false});
    EXPECT_EQ(chat.conversation.children().listed().size(), 2u) << "idle again is no new turn";
    chat.apply(ev::Busy{true});
    ASSERT_EQ(chat.conversation.children().listed().size(), 1u)
        << "a new turn drops finished children";
    EXPECT_EQ(chat.conversation.children().listed()[0]->id, "running");
    // A number in place of the id makes the record unreadable. The order still has two children,
    // since done has left the listing but not the records.
    chat.apply(ev::Child{nlohmann::json{{"id", 5}}});
    EXPECT_EQ(chat.conversation.children().order.size(), 2u) << "an unreadable record is dropped";
}

agent::ChatEvent child_event(const char* id, agent::ChildStatus status, const char* output) {
    agent::Child child{id, "", id, status, output, {}, 0, {0, 0}};
    return ev::Child{nlohmann::json::parse(child.to_json().dump())};
}

// Gives the ids in listing order, which the tests below compare along with the membership.
std::vector<std::string> listed_ids(const Conversation& c) {
    std::vector<std::string> out;
    for (const agent::Child* child : c.children().listed())
        out.push_back(child->id);
    return out;
}

// A sub-agent that finished in an earlier turn stays as it finished: a late report of it is not
// listed again. Reported running, it is back, with the new record.
TEST(ApplyEvent, ASubAgentOfAnEarlierTurnComesBackOnlyWhenItRunsAgain) {
    Chat chat;
    chat.apply(ev::Busy{true});
    chat.apply(child_event("c", agent::ChildStatus::Running, ""));
    chat.apply(child_event("c", agent::ChildStatus::Complete, "first"));
    chat.apply(ev::Busy{false});
    chat.apply(ev::Busy{true});
    // The turn that began just before retired c, so this report is ignored as a whole: the record
    // keeps the output "first" and the listing stays empty.
    chat.apply(child_event("c", agent::ChildStatus::Complete, "late"));
    EXPECT_EQ(chat.conversation.children().records.at("c").output, "first");
    EXPECT_TRUE(listed_ids(chat.conversation).empty());

    // Running is the status that brings a retired child back. It must also leave both sets, or the
    // next turn's start would hide it while it still works.
    chat.apply(child_event("c", agent::ChildStatus::Running, "again"));
    EXPECT_EQ(listed_ids(chat.conversation), std::vector<std::string>{"c"});
    EXPECT_EQ(chat.conversation.children().records.at("c").output, "again");
    EXPECT_FALSE(chat.conversation.children().retired.count("c"));
    EXPECT_FALSE(chat.conversation.children().finished.count("c"));
}

// What a turn's start retires is what had finished when the previous turn ended: a sub-agent that
// finishes between turns, or during a second start of the same turn, is still listed.
TEST(ApplyEvent, ATurnRetiresWhatHadFinishedWhenTheLastTurnEnded) {
    // At the first turn's end early has finished and late has not, so early alone is noted as
    // finished. late completes between the turns, and the next start retires early but keeps late.
    Chat chat;
    chat.apply(ev::Busy{true});
    chat.apply(child_event("early", agent::ChildStatus::Complete, ""));
    chat.apply(child_event("late", agent::ChildStatus::Running, ""));
    chat.apply(ev::Busy{false});
    chat.apply(child_event("late", agent::ChildStatus::Complete, ""));
    chat.apply(ev::Busy{true});
    EXPECT_EQ(listed_ids(chat.conversation), std::vector<std::string>{"late"});
    chat.apply(child_event("now", agent::ChildStatus::Failed, ""));
    // The turn is already running, so this is no start and now stays listed although it has
    // failed.
    chat.apply(ev::Busy{true});
    EXPECT_EQ(listed_ids(chat.conversation), (std::vector<std::string>{"late", "now"}));
}

// Order is the order of first reports; a fork starts a new one.
TEST(ApplyEvent, SubAgentsKeepTheOrderOfTheirFirstReportUntilAFork) {
    Chat chat;
    chat.apply(child_event("b", agent::ChildStatus::Running, ""));
    chat.apply(child_event("a", agent::ChildStatus::Running, ""));
    // Later reports change the status and leave the place alone, so b stays ahead of a.
    chat.apply(child_event("a", agent::ChildStatus::Complete, ""));
    chat.apply(child_event("b", agent::ChildStatus::Waiting, ""));
    EXPECT_EQ(listed_ids(chat.conversation), (std::vector<std::string>{"b", "a"}));
    // Only the child still waiting becomes Interrupted; the completed one keeps its result.
    chat.apply(ev::Closed{});
    EXPECT_EQ(chat.conversation.children().records.at("b").status, agent::ChildStatus::Interrupted);
    EXPECT_EQ(chat.conversation.children().records.at("a").status, agent::ChildStatus::Complete);

    chat.apply(ev::Forked{});
    EXPECT_TRUE(chat.conversation.children().order.empty());
    // Reported in the opposite order from before. The result a, b shows that nothing of the old
    // order survived the fork.
    chat.apply(child_event("a", agent::ChildStatus::Running, ""));
    chat.apply(child_event("b", agent::ChildStatus::Running, ""));
    EXPECT_EQ(listed_ids(chat.conversation), (std::vector<std::string>{"a", "b"}));
}

// The sub-agents of a saved chat count as finished: listed until the next turn begins, and late
// reports of them do not bring them back after that.
TEST(ConversationWork, RestoredSubAgentsAreRetiredByTheNextTurn) {
    Chat chat;
    agent::Child running{"c1", "", "Explore", agent::ChildStatus::Running, "", {}, 0, {0, 0}};
    agent::Child done{"c2", "", "Done", agent::ChildStatus::Complete, "saved", {}, 0, {0, 0}};
    chat.conversation.restore_children({running, done});
    // Both are in the set, also c1, which was saved as running and is interrupted by the restore.
    // That is what lets the next turn's start retire them.
    EXPECT_EQ(chat.conversation.children().finished, (std::unordered_set<std::string>{"c1", "c2"}));
    EXPECT_EQ(listed_ids(chat.conversation), (std::vector<std::string>{"c1", "c2"}));
    chat.apply(ev::Busy{true});
    EXPECT_TRUE(listed_ids(chat.conversation).empty());
    chat.apply(child_event("c2", agent::ChildStatus::Complete, "late"));
    // The late report did not reach the record either: its output is still the saved one.
    EXPECT_EQ(chat.conversation.children().records.at("c2").output, "saved");
    EXPECT_TRUE(listed_ids(chat.conversation).empty());
}

}  // namespace
}  // namespace zephrin::chat

namespace zephrin::chat {
namespace {

// A busy chat counts as working for its pane's alerts only while its agent answers.
TEST(ChatWorking, ABusyChatWhoseAgentStoppedAnsweringIsNotWorking) {
    EXPECT_TRUE(counts_as_working(true, WakeCheck::None));
    EXPECT_TRUE(counts_as_working(true, WakeCheck::Sent));
    EXPECT_FALSE(counts_as_working(true, WakeCheck::Failed));
    EXPECT_FALSE(counts_as_working(false, WakeCheck::None));
    EXPECT_FALSE(counts_as_working(false, WakeCheck::Failed));
}

}  // namespace
}  // namespace zephrin::chat
