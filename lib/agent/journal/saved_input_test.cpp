/*
 * Exercises saving, loading, flushing and merging of a chat's unsent input against a real SQLite
 * store in a temporary directory. The tests build chats in memory, store them through `save_draft`
 * and `save_queue`, and then check both what loading returns and what the tables hold. Raw SQL
 * through the fixture creates states the normal calls would not leave behind, such as broken JSON
 * or old timestamps. Refusals are checked on both sides: the error itself, and that chat and rows
 * stayed as they were.
 */
#include "agent/journal/saved_input.h"

#include <gtest/gtest.h>

#include <functional>

#include "agent/journal/chat_input_store.h"
#include "agent/journal/drafts.h"
#include "agent/journal/durable_queue.h"
#include "agent/journal/merge.h"
#include "agent/records/strict_json.h"
#include "base/testing/env.h"

namespace zephrin::agent {
namespace {

using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;

// The model is filled in with a fixed value; tests tell prompts apart by id, and by text where it
// matters.
Prompt prompt(uint64_t id, std::string text = "p") {
    Prompt p;
    p.id = id;
    p.text = std::move(text);
    p.model = "m";
    return p;
}

// Member order matters: `env` needs the path of `root`, and both exist before `stores` is
// constructed and outlive it. Each test gets its own fixture object, so no rows carry over between
// tests, though they do between loop rounds inside one.
class JournalTest : public ::testing::Test {
protected:
    TempDir root{"journal"};
    ScopedEnv env{"ZEPHRIN_STATE_DIR", (root / "state").string()};
    AgentStores stores;

    // `ChatState::create` supplies a recovery, which the tests use without checking. The merge
    // tests also depend on two calls giving different recovery ids, since equal ids take the short
    // path that combines nothing.
    ChatState chat(std::optional<std::string> session = "s1") {
        auto c = ChatState::create("/project");
        c.session = std::move(session);
        return c;
    }
    // Arguments bind in order from ?1, one above their index in the vector. A failed assertion
    // leaves only this helper, not the calling test.
    void sql(const std::string& text, const std::vector<std::string>& args = {}) {
        ASSERT_TRUE(with_chat_input_store(stores,
                                          [&](sqlite::Database& db) -> Result<void> {
                                              auto st = ZTRY(db.prepare(text));
                                              for (size_t i = 0; i < args.size(); ++i)
                                                  st.bind(static_cast<int>(i + 1), args[i]);
                                              return st.run();
                                          })
                        .ok())
            << text;
    }
    // Reads the first column of the first row, so the query must yield a single integer. A failure
    // is reported with EXPECT because ASSERT cannot be used in a function that returns a value; -1
    // then remains as the result.
    int64_t count(const std::string& text) {
        int64_t n = -1;
        EXPECT_TRUE(with_chat_input_store(stores, [&](sqlite::Database& db) -> Result<void> {
                        auto st = ZTRY(db.prepare(text));
                        (void)ZTRY(st.step());
                        n = st.column_int64(0);
                        return {};
                    }).ok());
        return n;
    }
    std::vector<uint64_t> ids(const Queue& q) {
        std::vector<uint64_t> out;
        for (const auto& e : q.prompts)
            out.push_back(e.prompt.id);
        return out;
    }
};

TEST_F(JournalTest, ChatWithoutSessionOrRecoveryReadsNothing) {
    // Built directly instead of through `chat()`, which would bring a recovery along. Without one
    // there is no id to look a queue up by, so the result is an absent queue, not an empty one.
    ChatState c;
    c.directory = "/x";
    auto before = *c.serialize(stores);
    auto q = load_saved_input(stores, c);
    ASSERT_TRUE(q.ok());
    EXPECT_FALSE(*q);
    EXPECT_EQ(*c.serialize(stores), before);
}

TEST_F(JournalTest, SendingEntriesComeBackUnconfirmed) {
    auto c = chat();
    Queue q;
    // One entry of each status: just the first may change on loading, and the third must keep its
    // own failure message instead of getting the general one.
    q.prompts = {{prompt(1), PromptStatus::sending()},
                 {prompt(2), PromptStatus::queued()},
                 {prompt(3), PromptStatus::failed("x")}};
    ASSERT_TRUE(save_queue(stores, c, q, nullptr).ok());
    auto loaded = load_saved_input(stores, c);
    ASSERT_TRUE(loaded.ok() && *loaded);
    auto& p = (*loaded)->prompts;
    EXPECT_EQ(p[0].status, PromptStatus::failed(kDeliveryUnconfirmed));
    EXPECT_EQ(p[1].status, PromptStatus::queued());
    EXPECT_EQ(p[2].status, PromptStatus::failed("x"));
}

TEST_F(JournalTest, UnreadableQueueLeavesChatUnchanged) {
    auto c = chat();
    // The row carries the chat's own id and session, so the load does find it and fails in
    // parsing. The chat must not have been touched by then, and the final count shows that the
    // broken text is still stored.
    sql("INSERT INTO chat_queues VALUES(?1,'s1','{broken',0)", {c.recovery->id});
    auto before = *c.serialize(stores);
    EXPECT_FALSE(load_saved_input(stores, c).ok());
    EXPECT_EQ(*c.serialize(stores), before);
    EXPECT_EQ(count("SELECT count(*) FROM chat_queues WHERE queue='{broken'"), 1);
}

// A queue saved again unchanged is written again whenever anything wrote to the store since, by
// this process's connection or another, so the stored row always ends up as the queue saved.
TEST_F(JournalTest, AnUnchangedQueueIsWrittenAgainAfterAnyOtherWrite) {
    auto c = chat();
    Queue q;
    q.prompts = {{prompt(1), PromptStatus::queued()}, {prompt(2), PromptStatus::queued()}};
    // Valid JSON without prompts, so a second save that was wrongly skipped shows up as an empty
    // queue in the id comparison, not as a parse error.
    const std::string hidden = R"({"prompts":[],"paused":false})";
    struct Case {
        const char* name;
        std::function<void()> write;
    };
    std::vector<Case> cases = {
        {"the same connection",
         [&] {
             sql("UPDATE chat_queues SET queue=?1 WHERE id=?2", {hidden, c.recovery->id});
         }},
        {"another connection",
         [&] {
             // A separate connection to the same file, so its write does not pass through anything
             // `stores` keeps for its own connection.
             auto other = *sqlite::Database::open(root / "state/chats.sqlite3");
             auto st = *other.prepare("UPDATE chat_queues SET queue=?1 WHERE id=?2");
             st.bind(1, hidden).bind(2, c.recovery->id);
             ASSERT_TRUE(st.run().ok());
         }},
        {"a deleted row",
         [&] {
             // With the row gone, the second save has to insert it again; an update alone would
             // match nothing.
             auto other = *sqlite::Database::open(root / "state/chats.sqlite3");
             ASSERT_TRUE(other.exec("DELETE FROM chat_queues").ok());
         }},
    };
    // The same `c` and `q` serve every round: save, change the row behind the store's back, save
    // the identical queue, then load. Ids 1 and 2 can only come back if the second save really
    // wrote.
    for (const Case& test : cases) {
        ASSERT_TRUE(save_queue(stores, c, q, nullptr).ok()) << test.name;
        test.write();
        ASSERT_TRUE(save_queue(stores, c, q, nullptr).ok()) << test.name;
        auto loaded = load_saved_input(stores, c);
        ASSERT_TRUE(loaded.ok() && *loaded) << test.name;
        EXPECT_EQ(ids(**loaded), (std::vector<uint64_t>{1, 2})) << test.name;
    }
    // A change of the queue itself is written, however often the same one was saved before.
    ASSERT_TRUE(save_queue(stores, c, q, nullptr).ok());
    // Leaves prompt 1 alone in the queue, so a load that still returned 1 and 2 would mean the
    // change had been taken for a repeat.
    q.prompts.pop_back();
    ASSERT_TRUE(save_queue(stores, c, q, nullptr).ok());
    auto loaded = load_saved_input(stores, c);
    ASSERT_TRUE(loaded.ok() && *loaded);
    EXPECT_EQ(ids(**loaded), (std::vector<uint64_t>{1}));
}

TEST_F(JournalTest, DraftRevisionsDecideWhatIsApplied) {
    // Without a session the draft row is filed under `draft:` followed by the recovery id, which
    // the count below checks.
    auto c = chat(std::nullopt);
    c.recovery->revision = 3;
    c.recovery->draft.text = "stored";
    c.title = "stored title";
    c.extra["pinned"] = true;
    ASSERT_TRUE(save_draft(stores, c).ok());
    EXPECT_EQ(
        count("SELECT count(*) FROM chat_drafts WHERE session='draft:" + c.recovery->id + "'"), 1);

    auto mine = c;
    mine.title = "mine";
    // Emptied so that `pinned` can only reappear from the stored row.
    mine.extra = Json::object();
    mine.recovery->draft.text = "newer in memory";
    // Revision 4 in memory against 3 in the store: the stored row is older and nothing of it is
    // applied.
    mine.recovery->revision = 4;
    ASSERT_TRUE(load_saved_draft(stores, mine).ok());
    EXPECT_EQ(mine.recovery->draft.text, "newer in memory");
    // Now 3 against 3, and the stored row applies. Its draft replaces the text in memory and its
    // extra keys are added, but the title stays `mine`, because a stored title only fills an empty
    // one.
    mine.recovery->revision = 3;
    ASSERT_TRUE(load_saved_draft(stores, mine).ok());
    EXPECT_EQ(mine.recovery->draft.text, "stored");
    EXPECT_EQ(mine.title, "mine");
    EXPECT_EQ(mine.extra->dump(), R"({"pinned":true})");
}

TEST_F(JournalTest, QueueOfAnotherSessionIsFollowedOrLeft) {
    auto c = chat("s1");
    c.title = "t";
    auto stored = c;
    // Same recovery id but no session, so the queue row found for `c` names a different
    // conversation than `s1`.
    stored.session.reset();
    Queue q;
    q.prompts = {{prompt(1), PromptStatus::queued()}};
    ASSERT_TRUE(save_queue(stores, stored, q, nullptr).ok());
    // This copy brings its own recovery, so it follows the queue: the session becomes that of the
    // row, here none, and the title goes with the conversation it belonged to.
    auto follows = c;
    auto r = load_saved_input(stores, follows);
    ASSERT_TRUE(r.ok() && *r);
    EXPECT_FALSE(follows.session);
    EXPECT_FALSE(follows.title);

    // A chat whose recovery only came from its stored draft leaves the queue alone.
    ASSERT_TRUE(save_draft(stores, c).ok());
    // Without a recovery of its own, the chat gets the id from the draft stored under `s1`. The
    // queue row under that id still has no session, so the chat keeps `s1`, receives no queue, and
    // is given a new id at revision 0.
    auto fresh = c;
    fresh.recovery.reset();
    r = load_saved_input(stores, fresh);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(*r);
    ASSERT_TRUE(fresh.recovery);
    EXPECT_NE(fresh.recovery->id, c.recovery->id);
    EXPECT_EQ(fresh.recovery->revision, 0u);
}

// A chat that follows its queue into another conversation leaves the sub-agents of the one it
// left behind; a chat whose stored queue is another conversation's starts an identity of its own,
// counted from the start.
TEST_F(JournalTest, LeavingAConversationLeavesItsSubAgentsAndItsCount) {
    auto c = chat("s1");
    c.recovery->children.push_back(Child{"c", "p", "l", ChildStatus::Running, "", {}, 0, {0, 0}});
    auto stored = c;
    // The queue is stored under the recovery id of `c` but for `s2`, so loading `c` moves it
    // there. Its running child belongs to `s1` and must not come along.
    stored.session = "s2";
    Queue q;
    q.prompts = {{prompt(1), PromptStatus::queued()}};
    ASSERT_TRUE(save_queue(stores, stored, q, nullptr).ok());
    auto follows = c;
    auto r = load_saved_input(stores, follows);
    ASSERT_TRUE(r.ok() && *r);
    EXPECT_EQ(follows.session, "s2");
    EXPECT_TRUE(follows.recovery->children.empty());

    auto drafted = chat("s3");
    // Set above 0 so that the last check can tell a count started afresh from the stored 4 being
    // carried over.
    drafted.recovery->revision = 4;
    ASSERT_TRUE(save_draft(stores, drafted).ok());
    auto elsewhere = drafted;
    // Puts the queue under the same recovery id but in `s4`, while the draft stays in `s3`. A chat
    // opened in `s3` then finds its draft and a queue that is not its own.
    elsewhere.session = "s4";
    ASSERT_TRUE(save_queue(stores, elsewhere, q, nullptr).ok());
    auto fresh = drafted;
    fresh.recovery.reset();
    r = load_saved_input(stores, fresh);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(*r);
    ASSERT_TRUE(fresh.recovery);
    EXPECT_NE(fresh.recovery->id, drafted.recovery->id);
    EXPECT_EQ(fresh.recovery->revision, 0u);
}

// A duplicate with nothing typed adds nothing to the queue: only a draft holds a message.
TEST_F(JournalTest, MergingADuplicateWithoutADraftQueuesNothing) {
    auto t = chat();
    auto d = chat();
    t.recovery->draft.text = "typed here";
    auto r = merge_duplicate_chat_inputs(stores, t, d);
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    EXPECT_EQ(t.recovery->draft.text, "typed here");
    // The merge writes the target's queue row even when there is nothing to queue, so the load
    // returns a queue that is present and empty. An empty prompt made from the blank draft would
    // show up here.
    auto loaded = load_saved_input(stores, t);
    ASSERT_TRUE(loaded.ok() && *loaded);
    EXPECT_TRUE((*loaded)->prompts.empty());
}

// Two copies of the same edit of an earlier message are one edit after the merge, not two.
TEST_F(JournalTest, TheSameEditInBothChatsIsKeptOnce) {
    auto t = chat();
    auto d = chat();
    // Text and images are equal, so `same_draft` holds and nothing is appended. Otherwise the
    // result would be the wording twice, with a blank line between.
    t.recovery->edit = Draft{"fixed wording", {}};
    d.recovery->edit = Draft{"fixed wording", {}};
    ASSERT_TRUE(merge_duplicate_chat_inputs(stores, t, d).ok());
    ASSERT_TRUE(t.recovery->edit);
    EXPECT_EQ(t.recovery->edit->text, "fixed wording");
}

// A merge whose checkpoint count cannot grow, or whose absorbed count cannot be recorded, is
// refused whole: the chat and the store stay as they were.
TEST_F(JournalTest, AMergeThatCannotCountItsCheckpointsIsRefused) {
    struct Case {
        uint64_t target_revision;
        uint64_t duplicate_revision;
        const char* error;
    } cases[] = {
        {UINT64_MAX, 1, "Too many recovery checkpoints"},
        {1, static_cast<uint64_t>(INT64_MAX) + 1, "The merged revision is too large to record"},
    };
    for (const Case& c : cases) {
        auto t = chat();
        auto d = chat();
        t.recovery->revision = c.target_revision;
        d.recovery->revision = c.duplicate_revision;
        // Gives the merge something to carry over, so an unchanged target is a result of the
        // refusal and not of an empty duplicate.
        d.recovery->draft.text = "from the duplicate";
        auto before = *t.serialize(stores);
        auto r = merge_duplicate_chat_inputs(stores, t, d);
        ASSERT_FALSE(r.ok()) << c.error;
        EXPECT_EQ(r.error().to_string(), c.error);
        EXPECT_EQ(*t.serialize(stores), before) << c.error;
        EXPECT_EQ(count("SELECT count(*) FROM merged_drafts"), 0) << c.error;
        EXPECT_EQ(count("SELECT count(*) FROM chat_queues"), 0) << c.error;
    }
}

// A draft saved again unchanged, in a later run that has not written it yet, is left as stored:
// its row keeps the age it had, so the purge still sees how long it was untouched.
TEST_F(JournalTest, ADraftSavedUnchangedInALaterRunIsNotWrittenAgain) {
    auto c = chat();
    c.recovery->draft.text = "kept as it was";
    ASSERT_TRUE(save_draft(stores, c).ok());
    // Old, but not old enough for the purge at the later run's open.
    const int64_t written = unix_now() - 10 * 86400;
    sql("UPDATE chat_drafts SET updated_at=" + std::to_string(written));
    // A second `AgentStores` on the same directory plays the later run: it has not saved this
    // draft itself, so only the stored row can show that nothing changed.
    AgentStores later;
    ASSERT_TRUE(save_draft(later, c).ok());
    EXPECT_EQ(count("SELECT updated_at FROM chat_drafts"), written);
}

// Flushing a chat that had nothing queued leaves no queue behind: a stored queue, even an empty
// one, would tie the chat's recovery to the session it had then.
TEST_F(JournalTest, FlushingAChatWithoutAQueueStoresNone) {
    auto c = chat();
    // With text to flush, the call has real work to do; the missing queue row is therefore not
    // just the effect of an early exit.
    c.recovery->draft.text = "typed";
    ASSERT_TRUE(flush_recovery(stores, c).ok());
    EXPECT_EQ(count("SELECT count(*) FROM chat_queues"), 0);
}

TEST_F(JournalTest, SaveDraftRefusesOlderAndMergedVersions) {
    auto c = chat();
    c.recovery->revision = 5;
    c.recovery->draft.text = "five";
    ASSERT_TRUE(save_draft(stores, c).ok());
    auto older = c;
    older.recovery->revision = 4;
    older.recovery->draft.text = "four";
    // An older revision is no error for the caller: the save reports success and the stored text
    // stays `five`.
    ASSERT_TRUE(save_draft(stores, older).ok());
    // Reads the state without a filter, which works because this test keeps a single row in the
    // table.
    auto text = [&] {
        std::string s;
        EXPECT_TRUE(with_chat_input_store(stores, [&](sqlite::Database& db) -> Result<void> {
                        auto st = ZTRY(db.prepare("SELECT state FROM chat_drafts"));
                        if (ZTRY(st.step()))
                            s = st.column_text(0);
                        return {};
                    }).ok());
        return s;
    };
    EXPECT_EQ(ChatState::deserialize_json(stores, text())->recovery->draft.text, "five");
    // The same revision may overwrite: 5 against 5 replaces the text, while 4 against 5 above did
    // not.
    auto same = c;
    same.recovery->draft.text = "five again";
    ASSERT_TRUE(save_draft(stores, same).ok());
    EXPECT_EQ(ChatState::deserialize_json(stores, text())->recovery->draft.text, "five again");

    sql("INSERT INTO merged_drafts VALUES(?1,7)", {c.recovery->id});
    // The merge record covers everything up to and including 7. Both revisions are newer than the
    // stored 5, so only that record can be what holds them back.
    for (uint64_t rev : {6u, 7u}) {
        auto m = c;
        m.recovery->revision = rev;
        m.recovery->draft.text = "merged away";
        ASSERT_TRUE(save_draft(stores, m).ok());
        EXPECT_EQ(ChatState::deserialize_json(stores, text())->recovery->draft.text, "five again");
    }
    // 8 is the first revision past the record, so it is stored normally.
    auto eight = c;
    eight.recovery->revision = 8;
    eight.recovery->draft.text = "eight";
    ASSERT_TRUE(save_draft(stores, eight).ok());
    EXPECT_EQ(ChatState::deserialize_json(stores, text())->recovery->draft.text, "eight");

    // Makes the stored revision impossible to read. The save must then fail even though 9 is
    // newer, because it cannot tell what it would overwrite.
    sql("UPDATE chat_drafts SET state='nope'");
    auto nine = eight;
    nine.recovery->revision = 9;
    auto r = save_draft(stores, nine);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "Saved draft is unreadable; original data has been retained");
    EXPECT_EQ(text(), "nope");
}

// A stored row that holds no recovery identity (or an empty one) is no newer version of the
// chat: the next save writes over it instead of calling it unreadable.
TEST_F(JournalTest, AStoredStateWithoutARecoveryIsWrittenOver) {
    const char* stored[] = {
        R"({})",
        R"({"recovery":null})",
        R"({"zeta":1,"title":"kept elsewhere","recovery":null})",
    };
    for (const char* text : stored) {
        SCOPED_TRACE(text);
        auto c = chat();
        c.recovery->draft.text = std::string("typed over ") + text;
        ASSERT_TRUE(save_draft(stores, c).ok());
        // Swaps the state in place and keeps the row's key, so the next save of this chat meets
        // it.
        sql("UPDATE chat_drafts SET state=?1", {text});
        c.recovery->draft.text += " again";
        auto saved = save_draft(stores, c);
        ASSERT_TRUE(saved.ok()) << saved.error().to_string();
        std::string state;
        ASSERT_TRUE(with_chat_input_store(stores, [&](sqlite::Database& db) -> Result<void> {
                        auto st = ZTRY(db.prepare("SELECT state FROM chat_drafts"));
                        if (ZTRY(st.step()))
                            state = st.column_text(0);
                        return {};
                    }).ok());
        // The whole text is compared, so fields of the old state such as `zeta` or its title must
        // not be blended into the new one.
        EXPECT_EQ(state, *c.serialize(stores));
        // Each round reads the table without a filter and must start with no row from the one
        // before.
        sql("DELETE FROM chat_drafts");
    }
}

TEST_F(JournalTest, FirstSessionReplacesPlaceholderRowAndEmptyFlag) {
    auto c = chat(std::nullopt);
    // A child alone does not count as input: the row is stored with `empty` set to 1.
    c.recovery->children.push_back(Child{"c", "p", "l", ChildStatus::Running, "", {}, 0, {0, 0}});
    ASSERT_TRUE(save_draft(stores, c).ok());
    EXPECT_EQ(count("SELECT empty FROM chat_drafts"), 1);
    c.session = "s9";
    // An edit that is present but blank still counts as input, which turns the flag to 0. Gaining
    // a session at the same time changes the row's key, and the single remaining row shows that
    // the placeholder was removed.
    c.recovery->edit = Draft{};
    ASSERT_TRUE(save_draft(stores, c).ok());
    EXPECT_EQ(count("SELECT count(*) FROM chat_drafts"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM chat_drafts WHERE session='s9' AND empty=0"), 1);
}

TEST_F(JournalTest, FlushRecoveryEmptiesDraftAndQueue) {
    auto c = chat();
    c.recovery->draft.text = "typed";
    Queue q;
    q.prompts = {{prompt(1), PromptStatus::queued()}};
    ASSERT_TRUE(save_queue(stores, c, q, nullptr).ok());
    ASSERT_TRUE(flush_recovery(stores, c).ok());
    // The flush moves the revision from 0 to 1, so the emptied state outranks the stored text.
    EXPECT_EQ(c.recovery->revision, 1u);
    EXPECT_TRUE(c.recovery->draft.empty());
    auto loaded = load_saved_input(stores, c);
    EXPECT_TRUE((*loaded)->prompts.empty());
    // Nothing typed and nothing queued: the flush succeeds without using up a revision.
    auto quiet = chat();
    ASSERT_TRUE(flush_recovery(stores, quiet).ok());
    EXPECT_EQ(quiet.recovery->revision, 0u);
    auto full = chat();
    // No higher revision exists to mark the emptied state, so the flush is refused.
    full.recovery->revision = UINT64_MAX;
    full.recovery->draft.text = "x";
    EXPECT_EQ(flush_recovery(stores, full).error().to_string(), "Too many recovery checkpoints");
}

TEST_F(JournalTest, MergeCombinesInputWithoutLosingAny) {
    auto t = chat();
    auto d = chat();
    t.recovery->revision = 3;
    d.recovery->revision = 5;
    t.recovery->draft.text = "A";
    d.recovery->draft.text = "B";
    t.recovery->edit = Draft{"X", {}};
    d.recovery->edit = Draft{"Y", {}};
    d.title = "dup title";
    Queue tq, dq;
    // The highest id here is 9, so the duplicate's 1 and 2 become 10 and 11, and its draft `B`,
    // which differs from `A`, follows as prompt 12. The entry being sent comes back as failed.
    tq.prompts = {{prompt(3), PromptStatus::queued()}, {prompt(9), PromptStatus::sending()}};
    dq.prompts = {{prompt(1), PromptStatus::queued()}, {prompt(2), PromptStatus::queued()}};
    ASSERT_TRUE(save_queue(stores, t, tq, nullptr).ok());
    ASSERT_TRUE(save_queue(stores, d, dq, nullptr).ok());
    auto r = merge_duplicate_chat_inputs(stores, t, d);
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    EXPECT_EQ(t.title, "dup title");
    EXPECT_EQ(t.recovery->draft.text, "A");
    EXPECT_EQ(t.recovery->edit->text, "X\n\nY");
    // One more than the higher of 3 and 5.
    EXPECT_EQ(t.recovery->revision, 6u);
    auto loaded = load_saved_input(stores, t);
    ASSERT_TRUE(loaded.ok() && *loaded);
    EXPECT_EQ(ids(**loaded), (std::vector<uint64_t>{3, 9, 10, 11, 12}));
    EXPECT_TRUE((*loaded)->paused);
    EXPECT_EQ((*loaded)->prompts[1].status, PromptStatus::failed(kDeliveryUnconfirmed));
    EXPECT_EQ((*loaded)->prompts[4].prompt.text, "B");
    EXPECT_EQ(count("SELECT count(*) FROM chat_queues"), 1);
    // The record holds the duplicate's own revision, 5, and not the 6 given to the merged chat.
    EXPECT_EQ(count("SELECT revision FROM merged_drafts"), 5);
    // The duplicate's absorbed version is never stored again.
    auto rows = count("SELECT count(*) FROM chat_drafts");
    ASSERT_TRUE(save_draft(stores, d).ok());
    EXPECT_EQ(count("SELECT count(*) FROM chat_drafts"), rows);
}

// What the duplicate was writing or editing survives the merge whichever side held it: taken
// over where the chat had none, kept once where both held the same, and both kept where they
// differ.
TEST_F(JournalTest, MergeKeepsEachSidesDraftAndEdit) {
    // The last two fields are the expected draft and edit. Two differing drafts are left out here,
    // since the second one becomes a queued prompt instead of staying a draft.
    struct Case {
        const char* why;
        std::string target_draft, duplicate_draft;
        std::optional<std::string> target_edit, duplicate_edit;
        std::string draft;
        std::optional<std::string> edit;
    } cases[] = {
        {"only the duplicate", "", "B", std::nullopt, "Y", "B", "Y"},
        {"the same on both sides", "A", "A", "X", "X", "A", "X"},
        {"both, differing", "A", "", "X", "Y", "A", "X\n\nY"},
        {"only the chat", "A", "", "X", std::nullopt, "A", "X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Both chats share `s1` with the earlier rounds, but their recovery ids are new, and
        // loading ignores a stored draft with another id. What a previous round left behind does
        // not leak in.
        auto t = chat();
        auto d = chat();
        t.recovery->draft.text = c.target_draft;
        d.recovery->draft.text = c.duplicate_draft;
        if (c.target_edit)
            t.recovery->edit = Draft{*c.target_edit, {}};
        if (c.duplicate_edit)
            d.recovery->edit = Draft{*c.duplicate_edit, {}};
        auto r = merge_duplicate_chat_inputs(stores, t, d);
        ASSERT_TRUE(r.ok()) << r.error().to_string();
        EXPECT_EQ(t.recovery->draft.text, c.draft);
        ASSERT_EQ(t.recovery->edit.has_value(), c.edit.has_value());
        if (c.edit) {
            EXPECT_EQ(t.recovery->edit->text, *c.edit);
        }
    }
}

TEST_F(JournalTest, MergeRefusals) {
    auto t = chat("s1");
    auto other = chat("s2");
    EXPECT_EQ(merge_duplicate_chat_inputs(stores, t, other).error().to_string(),
              "Cannot combine input from different conversations");
    // The session matches this time, so the harness alone causes the refusal.
    auto claude = chat("s1");
    claude.harness = Harness::Claude;
    EXPECT_FALSE(merge_duplicate_chat_inputs(stores, t, claude).ok());
    Queue tq, dq;
    // The highest possible id leaves no number for anything placed behind it.
    tq.prompts = {{prompt(UINT64_MAX), PromptStatus::queued()}};
    ASSERT_TRUE(save_queue(stores, t, tq, nullptr).ok());
    auto d = chat("s1");
    auto before = t.recovery->revision;
    // Succeeds despite that id, because the duplicate has no prompt that needs a new number.
    ASSERT_TRUE(merge_duplicate_chat_inputs(stores, t, d).ok());
    dq.prompts = {{prompt(1), PromptStatus::queued()}};
    auto d2 = chat("s1");
    ASSERT_TRUE(save_queue(stores, d2, dq, nullptr).ok());
    // Taken after the successful merge, so the comparison covers the failed one alone; the last
    // line shows that the first merge did raise the revision.
    auto t_before = *t.serialize(stores);
    EXPECT_EQ(merge_duplicate_chat_inputs(stores, t, d2).error().to_string(),
              "Too many pending messages");
    EXPECT_EQ(*t.serialize(stores), t_before);
    EXPECT_GT(t.recovery->revision, before);
}

TEST_F(JournalTest, MergeOfSameIdentityTakesNewerRecovery) {
    auto t = chat();
    // A copy keeps the recovery id, so this merge takes the path for equal identities and picks
    // revision 5 over 2.
    auto d = t;
    t.recovery->revision = 2;
    d.recovery->revision = 5;
    d.recovery->draft.text = "newer";
    ASSERT_TRUE(merge_duplicate_chat_inputs(stores, t, d).ok());
    EXPECT_EQ(t.recovery->revision, 5u);
    EXPECT_EQ(t.recovery->draft.text, "newer");
    // A record under the shared id would mark the target's own input as absorbed, and later saves
    // up to that revision would be dropped.
    EXPECT_EQ(count("SELECT count(*) FROM merged_drafts"), 0);
}

}  // namespace
}  // namespace zephrin::agent
