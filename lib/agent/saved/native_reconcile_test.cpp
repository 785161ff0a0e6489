/*
 * Checks the reconciliation from its parts to its entry points: first the alignment of user
 * messages and the merge by id, each as a table of small cases, then forks and reopened
 * conversations as a whole. Transcripts are built with short helpers and results compared as
 * strings of ids, so an expected value shows order and renames at once. By convention in the
 * tables, s and b ids are saved ones and n and m ids native ones. The later tests also look at the
 * live record, which the entry points change in place.
 */
#include "agent/saved/native_reconcile.h"

#include <gtest/gtest.h>

namespace zephrin::agent {
namespace {

JournalItem U(std::string id, std::string text) {
    return journal_item::User{std::move(id), std::move(text), {}};
}
JournalItem T(std::string id, std::string text) {
    return journal_item::Text{std::move(id), std::move(text)};
}
JournalItem Tool(std::string id) {
    return journal_item::Tool{std::move(id), "Read", "", false, "", true, false, {}, {}};
}

// Joins the ids with spaces, in list order.
std::string ids(const std::vector<JournalItem>& items) {
    std::string out;
    for (const auto& item : items)
        out += (out.empty() ? "" : " ") + journal_item_id(item);
    return out;
}

Message accepted(std::string id, std::optional<std::string> native = std::nullopt,
                 bool agent = false) {
    // The native id is set only when given: a message can be accepted without one, and then it is
    // not pending.
    return Message{std::move(id), agent, std::move(native), true, std::nullopt};
}
Message pending(std::string id) {
    // Not the agent's, not accepted and without a native id: the three conditions under which a
    // message may be missing from the native history.
    return Message{std::move(id), false, std::nullopt, false, std::nullopt};
}

std::string alignment_text(const std::variant<MessageAlignment, AlignmentFailure>& result) {
    if (auto* failure = std::get_if<AlignmentFailure>(&result))
        return *failure == AlignmentFailure::NoAlignment ? "none" : "ambiguous";
    // The alignment is an unordered map, so it is sorted by native id to give a stable string.
    std::map<std::string, std::string> sorted(std::get<MessageAlignment>(result).begin(),
                                              std::get<MessageAlignment>(result).end());
    std::string out;
    for (const auto& [n, s] : sorted)
        out += (out.empty() ? "" : " ") + n + ">" + s;
    return out;
}

// In an `Identity` the first brace holds the messages and the last the controls. An expected value
// reads native>saved, and an empty one is a successful alignment without pairs, unlike "none".
TEST(UserMessageAlignment, Cases) {
    struct Case {
        const char* name;
        std::vector<JournalItem> saved, native;
        Identity identity;
        bool strict, anchored;
        std::string expected;
    } cases[] = {
        {"one by one",
         {U("s1", "a"), U("s2", "b")},
         {U("n1", "a"), U("n2", "b")},
         {},
         true,
         false,
         "n1>s1 n2>s2"},
        {"older native messages first",
         {U("s1", "a")},
         {U("n0", "x"), U("n1", "a")},
         {},
         true,
         false,
         "n1>s1"},
        {"an extra native message in the middle",
         {U("s1", "a"), U("s2", "b")},
         {U("n1", "a"), U("nx", "x"), U("n2", "b")},
         {},
         true,
         false,
         "none"},
        {"a pending message may be missing",
         {U("s1", "a"), U("s2", "b"), U("s3", "c")},
         {U("n1", "a"), U("n3", "c")},
         Identity{{pending("s2")}, {}, {}, {}},
         true,
         false,
         "n1>s1 n3>s3"},
        {"a changed text breaks it",
         {U("s1", "a"), U("s2", "b")},
         {U("n1", "a"), U("n2", "B")},
         {},
         true,
         false,
         "none"},
        {"two equal saved texts for one native",
         {U("s1", "a"), U("s2", "a")},
         {U("n1", "a")},
         Identity{{pending("s1"), pending("s2")}, {}, {}, {}},
         true,
         false,
         "ambiguous"},
        {"a recorded native id picks its message",
         {U("s1", "a")},
         {U("n1", "a"), U("n2", "a")},
         Identity{{accepted("s1", "n1")}, {}, {}, {}},
         true,
         false,
         "n1>s1"},
        {"without strict ids only the text counts",
         {U("s1", "a")},
         {U("n1", "a"), U("n2", "a")},
         Identity{{accepted("s1", "n1")}, {}, {}, {}},
         false,
         false,
         "ambiguous"},
        {"a control takes no part",
         {U("s1", "a"), U("g1", "/goal x"), U("s2", "b")},
         {U("n1", "a"), U("n2", "b")},
         Identity{{}, {}, {}, {"g1"}},
         true,
         false,
         "n1>s1 n2>s2"},
        {"an empty saved transcript", {}, {U("n1", "a")}, {}, true, false, ""},
        {"anchored must use every native message",
         {U("s1", "a")},
         {U("n1", "a"), U("n2", "b")},
         {},
         true,
         true,
         "none"},
        {"anchored from the first",
         {U("s1", "a"), U("s2", "b")},
         {U("n1", "a"), U("n2", "b")},
         {},
         true,
         true,
         "n1>s1 n2>s2"},
    };
    // The two cases with a recorded id show what `strict` changes. Saved s1 fits n1 and n2 by
    // text; strict, the recorded n1 leaves a single path, otherwise two paths with one pair each
    // tie and the result is ambiguous. Anchored with one saved message and two native ones, the
    // path ends in column 1 instead of 2, hence "none".
    for (const Case& c : cases) {
        EXPECT_EQ(alignment_text(reconcile_native_messages(c.saved, c.native, c.identity, c.strict,
                                                           c.anchored)),
                  c.expected)
            << c.name;
    }
}

// The ids already agree on both sides here, as they do after the renames, so the merge is tested
// alone.
TEST(NativeHistoryOrder, Cases) {
    struct Case {
        const char* name;
        std::vector<JournalItem> saved, native;
        Identity identity;
        std::string expected;
    } cases[] = {
        {"same items", {U("u1", "a"), T("t1", "x")}, {U("u1", "a"), T("t1", "x")}, {}, "u1 t1"},
        {"a control keeps its place",
         {U("u1", "a"), U("g", "/goal"), T("t1", "x")},
         {U("u1", "a"), T("t1", "x")},
         Identity{{}, {}, {}, {"g"}},
         "u1 g t1"},
        {"an unsent message stays at the end",
         {U("u1", "a"), T("t1", "x"), U("p", "later")},
         {U("u1", "a"), T("t1", "x")},
         Identity{{pending("p")}, {}, {}, {}},
         "u1 t1 p"},
        {"native extras come in",
         {U("u1", "a"), T("t1", "x")},
         {U("u1", "a"), Tool("k"), T("t1", "x")},
         {},
         "u1 k t1"},
        {"saved items the native lacks stay between",
         {U("u1", "a"), Tool("old"), T("t1", "x")},
         {U("u1", "a"), T("t1", "x")},
         {},
         "u1 old t1"},
    };
    // In the last case, t1 arrives while "old" is held. The search finds t1 one place further on,
    // writes "old" because the native history lacks it, and then writes t1.
    for (const Case& c : cases) {
        auto merged = check_native_history_order(c.saved, c.native, c.identity);
        ASSERT_TRUE(merged.ok()) << c.name << ": " << merged.error().to_string();
        EXPECT_EQ(ids(*merged), c.expected) << c.name;
    }
    // u2 arrives while u1 is held. The native history has u1 too, so it may not be jumped over,
    // and u2 as a known user message out of place is an error.
    auto reordered =
        check_native_history_order({U("u1", "a"), U("u2", "b")}, {U("u2", "b"), U("u1", "a")}, {});
    ASSERT_FALSE(reordered.ok());
    EXPECT_EQ(reordered.error().to_string(), kNativeOrderChanged);
}

// A forked session's replay shown under the saved ids: user messages by the alignment, agent
// texts only when all of them pair up; what only the app had stays where it was.
TEST(ForkBoundary, Cases) {
    struct Case {
        const char* name;
        std::vector<JournalItem> boundary, native;
        Identity old;
        std::string expected;
    } cases[] = {
        {"texts that pair up take the saved ids",
         {U("s1", "a"), T("b1", "x")},
         {U("n1", "a"), T("m1", "x")},
         {},
         "s1 b1"},
        {"three texts against two rename none",
         {U("s1", "a"), T("b1", "x"), T("b2", "y"), T("b3", "z")},
         {U("n1", "a"), T("m1", "x"), T("m2", "y")},
         {},
         "s1 m1 m2"},
        {"a control the native history lacks keeps its place",
         {U("s1", "a"), T("b1", "x"), U("g", "/goal ship"), U("s2", "b"), T("b2", "y")},
         {U("n1", "a"), T("m1", "x"), U("n2", "b"), T("m2", "y")},
         Identity{{}, {}, {}, {"g"}},
         "s1 b1 g s2 b2"},
        {"a control after the last native item comes last",
         {U("s1", "a"), T("b1", "x"), U("g", "/goal ship")},
         {U("n1", "a"), T("m1", "x")},
         Identity{{}, {}, {}, {"g"}},
         "s1 b1 g"},
        {"an agent text out of order goes where the native history has it",
         {U("s1", "a"), T("b1", "x"), U("s2", "b")},
         {U("n1", "a"), U("n2", "b"), T("m1", "x")},
         {},
         "s1 s2 b1"},
        {"a message the harness never had may be missing",
         {U("s1", "a"), U("p", "later"), T("b1", "x")},
         {U("n1", "a"), T("m1", "x")},
         Identity{{pending("p")}, {}, {}, {}},
         "s1 b1"},
    };
    // `fresh` starts without messages, so the renames only record aliases; the ids in the result
    // come from renaming the native items themselves.
    for (const Case& c : cases) {
        LiveJournal fresh;
        auto merged = reconcile_fork_boundary(c.boundary, c.native, c.old, fresh, Harness::Claude);
        ASSERT_TRUE(merged.ok()) << c.name << ": " << merged.error().to_string();
        EXPECT_EQ(ids(*merged), c.expected) << c.name;
    }

    // The second text differs only in case, which is enough: texts are compared exactly, and no
    // anchored alignment remains.
    LiveJournal fresh;
    auto changed = reconcile_fork_boundary(
        {U("s1", "a"), U("s2", "b")}, {U("n1", "a"), U("n2", "B")}, {}, fresh, Harness::Claude);
    ASSERT_FALSE(changed.ok());
    EXPECT_EQ(changed.error().to_string(), kForkMismatch);
}

// The new record learns the saved ids and the goal controls; the boundary's images come back, as
// the harness keeps none.
TEST(ForkBoundary, TheNewRecordTakesTheSavedIdsControlsAndImages) {
    auto image = ImageAttachment::from_bytes("image/png", "pixels");
    std::vector<JournalItem> boundary = {journal_item::User{"s1", "look", {image}},
                                         U("g", "/goal ship"), T("b1", "x")};
    std::vector<JournalItem> native = {U("n1", "look"), T("m1", "x")};
    Identity old;
    // "elsewhere" stands for a control outside the boundary, which the new record must not take
    // over.
    old.controls = {"g", "elsewhere"};
    LiveJournal fresh;
    // As a replay leaves it: each message under its native id, which is also recorded as such.
    fresh.identity.messages = {accepted("n1", std::string("n1")),
                               accepted("m1", std::string("m1"), true)};
    auto merged = reconcile_fork_boundary(boundary, native, old, fresh, Harness::Claude);
    ASSERT_TRUE(merged.ok()) << merged.error().to_string();
    // g comes between the two native items because the merge keeps a control where the boundary
    // had it.
    EXPECT_EQ(ids(*merged), "s1 g b1");
    EXPECT_EQ(std::get<journal_item::User>((*merged)[0]).images,
              std::vector<ImageAttachment>{image});
    EXPECT_EQ(fresh.identity.controls, std::set<std::string>{"g"});
    EXPECT_EQ(fresh.identity.aliases,
              (std::map<std::string, std::string>{{"n1", "s1"}, {"m1", "b1"}}));
    // The old id moves into the native field, so the message can still be found under the id the
    // harness uses.
    EXPECT_EQ(fresh.identity.messages[0],
              (Message{"s1", false, std::string("n1"), true, std::nullopt}));
    EXPECT_EQ(fresh.identity.messages[1].id, "b1");

    // A rename of an id the record does not hold only records the alias.
    const auto revision = fresh.revision;
    // The number of messages stays at two while the revision still rises by one.
    fresh.rename_message("unknown", "saved");
    EXPECT_EQ(fresh.identity.aliases.at("unknown"), "saved");
    EXPECT_EQ(fresh.identity.messages.size(), 2u);
    EXPECT_EQ(fresh.revision, revision + 1);
}

TEST(ReconcileWithNativeHistory, RenamesLiveMessagesToTheSavedIds) {
    Snapshot saved;
    saved.items = {U("submitted-1", "fix it"), T("saved-a1", "one"),      T("saved-a2", "two"),
                   T("saved-a3", "three"),     U("submitted-2", "again"), T("saved-b1", "done")};
    // The texts need recorded native ids to take part in the pairing, but these need not equal the
    // ids of the replay: n-a1 here is x1 there.
    saved.identity.messages = {
        accepted("submitted-1", "n-u1"),    accepted("saved-a1", "n-a1", true),
        accepted("saved-a2", "n-a2", true), accepted("saved-a3", "n-a3", true),
        accepted("submitted-2", "n-u2"),    accepted("saved-b1", "n-b1", true)};
    // Stored under the saved id, so it can be taken over unchanged once the live message has that
    // id.
    saved.identity.prompts["submitted-1"] = {Json::object()};
    std::vector<JournalItem> native = {U("n-u1", "fix it"), T("x0", "zero"),  T("x1", "one"),
                                       T("x2", "two"),      T("x3", "three"), U("n-u2", "again"),
                                       T("y1", "done")};
    // The live record as the replay leaves it: every native message known under its own id.
    LiveJournal replayed;
    // Without a native id on each entry, the native texts would be left out of the turns and none
    // would be renamed.
    for (const char* id : {"n-u1", "n-u2"})
        replayed.identity.messages.push_back(accepted(id, std::string(id)));
    for (const char* id : {"x0", "x1", "x2", "x3", "y1"})
        replayed.identity.messages.push_back(accepted(id, std::string(id), true));
    // A copy, since the call changes the record and the second run below needs the same starting
    // point.
    LiveJournal live = replayed;

    auto result = reconcile_with_native_history(saved, native, live, Harness::Claude);
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    EXPECT_FALSE(result->notice);
    // Three saved texts equal native texts 2 to 4 of the turn and take their ids; "zero" is new.
    EXPECT_EQ(ids(result->items), "submitted-1 x0 saved-a1 saved-a2 saved-a3 submitted-2 saved-b1");
    EXPECT_EQ(live.identity.aliases.at("x2"), "saved-a2");
    EXPECT_EQ(live.identity.messages[0].id, "submitted-1");
    // The recorded id now comes from the rename, that is, from the replay.
    EXPECT_EQ(live.identity.messages[0].native, "n-u1");
    EXPECT_TRUE(live.identity.prompts.count("submitted-1"));
    EXPECT_FALSE(live.base);

    // The middle text differs: none of the three is renamed.
    native[3] = T("x2", "TWO");
    // Within the first turn no stretch of three fits, so x1 to x3 keep their ids and the saved
    // texts count as absent from the native history. They are written when submitted-2 arrives,
    // just before it, which puts them after the native versions. The second turn is compared on
    // its own and still gives saved-b1.
    LiveJournal again = replayed;
    auto differing = reconcile_with_native_history(saved, native, again, Harness::Claude);
    ASSERT_TRUE(differing.ok());
    EXPECT_EQ(ids(differing->items),
              "submitted-1 x0 x1 x2 x3 saved-a1 saved-a2 saved-a3 submitted-2 saved-b1");
}

TEST(ReconcileWithNativeHistory, KeepsTheSavedTranscriptWhenMessagesDiffer) {
    Snapshot saved;
    saved.items = {U("s1", "a"), U("s2", "b")};
    LiveJournal live;
    // "a" fits only n1, which makes nx the next native message to use. "b" does not equal its text
    // and is not pending, so no path is left.
    auto result = reconcile_with_native_history(saved, {U("n1", "a"), U("nx", "x"), U("n2", "b")},
                                                live, Harness::Codex);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(ids(result->items), "s1 s2");
    // The notice distinguishes this from an ambiguous alignment, which would keep the same items
    // silently.
    EXPECT_EQ(result->notice, std::string(kSavedMessagesDiffer));
    // The saved identity becomes the base, as the saved transcript is the one that stays.
    EXPECT_TRUE(live.base);
}

}  // namespace
}  // namespace zephrin::agent
