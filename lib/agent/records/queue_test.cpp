/*
 * Checks queue edits on plain lists, then the stored form, the merging of unknown keys, the
 * reading rules and image files through real stores. The edit tests start from a small list with
 * known ids and compare the id order and the reported change. The storage tests use a fixture that
 * gives each test its own state directory, and they compare exact text or read it back.
 */
#include "agent/records/queue.h"

#include <gtest/gtest.h>

#include "base/testing/env.h"

namespace zephrin::agent {
namespace {

using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;

// Leaves reasoning, permissions and service tier empty and uses model "m", values the expected
// texts below rely on.
Prompt queued_prompt(uint64_t id, std::string text = "t") {
    Prompt p;
    p.id = id;
    p.text = std::move(text);
    p.model = "m";
    return p;
}

// Ids 1, 2 and 3 in that order, all queued, so an entry's index is its id minus one.
std::vector<PendingPrompt> three() {
    std::vector<PendingPrompt> list;
    for (uint64_t id = 1; id <= 3; ++id)
        Queue::push_unique(list, queued_prompt(id), PromptStatus::queued());
    return list;
}

std::vector<uint64_t> ids(const std::vector<PendingPrompt>& list) {
    std::vector<uint64_t> out;
    for (const auto& e : list)
        out.push_back(e.prompt.id);
    return out;
}

class QueueTest : public ::testing::Test {
protected:
    TempDir state{"queue"};
    // Member order matters: the directory must exist before its path goes into the variable, and
    // the stores are built last, with the variable already set. Destruction runs the other way
    // round.
    ScopedEnv env{"ZEPHRIN_STATE_DIR", state.path().string()};
    AgentStores stores;
};

// The unchanged cases have two causes. Ids of 9 are not in the list, while the others ask for the
// place the entry already holds: 2 after 1 gives destination 1, its own index, and 2 after itself
// gives 2, which drops back to 1.
TEST(QueueEdits, Move) {
    struct Case {
        uint64_t id, target;
        bool after;
        std::vector<uint64_t> order;
        bool changed;
    } cases[] = {
        {1, 3, true, {2, 3, 1}, true},   {3, 1, false, {3, 1, 2}, true},
        {2, 1, true, {1, 2, 3}, false},  {2, 3, false, {1, 2, 3}, false},
        {1, 2, true, {2, 1, 3}, true},   {9, 1, false, {1, 2, 3}, false},
        {1, 9, false, {1, 2, 3}, false}, {2, 2, true, {1, 2, 3}, false},
    };
    for (const auto& c : cases) {
        auto list = three();
        auto r = Queue::apply_edit(list, queue_edit::Move{c.id, c.target, c.after});
        EXPECT_EQ(ids(list), c.order) << c.id << "->" << c.target << " after=" << c.after;
        EXPECT_EQ(r.changed, c.changed) << c.id << "->" << c.target;
    }
}

TEST(QueueEdits, TakeRemoveClear) {
    auto list = three();
    // Gives entry 2 a failed status, to show that Take hands a prompt back whatever its status.
    list[1].status = PromptStatus::failed("x");
    auto r = Queue::apply_edit(list, queue_edit::Take{7});
    EXPECT_FALSE(r.taken);
    EXPECT_FALSE(r.changed);
    r = Queue::apply_edit(list, queue_edit::Take{2});
    ASSERT_TRUE(r.taken);
    EXPECT_EQ(r.taken->id, 2u);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(ids(list), (std::vector<uint64_t>{1, 3}));
    // Id 2 has just been taken, so removing it finds nothing.
    EXPECT_FALSE(Queue::apply_edit(list, queue_edit::Remove{2}).changed);
    EXPECT_TRUE(Queue::apply_edit(list, queue_edit::Remove{1}).changed);
    EXPECT_TRUE(Queue::apply_edit(list, queue_edit::Clear{}).changed);
    // The list is empty by now, so a second Clear changes nothing.
    EXPECT_FALSE(Queue::apply_edit(list, queue_edit::Clear{}).changed);
}

TEST(QueueEdits, ApplySelectionSkipsSendingAndAlwaysReportsChange) {
    // With no entries there is nothing to overwrite, yet the edit still reports a change.
    std::vector<PendingPrompt> empty;
    EXPECT_TRUE(Queue::apply_edit(empty, queue_edit::ApplySelection{"x", {}, {}}).changed);
    auto list = three();
    list[0].status = PromptStatus::sending();
    // Set beforehand so that the empty reasoning in the edit can be seen to clear it.
    list[1].prompt.reasoning = "high";
    Queue::apply_edit(list, queue_edit::ApplySelection{"new", std::nullopt, std::string("fast")});
    EXPECT_EQ(list[0].prompt.model, "m");
    EXPECT_FALSE(list[0].prompt.service_tier);
    EXPECT_EQ(list[1].prompt.model, "new");
    EXPECT_FALSE(list[1].prompt.reasoning);
    EXPECT_EQ(list[2].prompt.service_tier, "fast");
}

TEST(QueueEdits, PushUniqueAndStatus) {
    auto list = three();
    // The duplicate differs in both text and status, so the next two checks would catch an
    // overwrite of either.
    EXPECT_FALSE(Queue::push_unique(list, queued_prompt(2, "other"), PromptStatus::sending()));
    EXPECT_EQ(list[1].prompt.text, "t");
    EXPECT_EQ(list[1].status, PromptStatus::queued());
    set_prompt_status(list, 3, PromptStatus::sending());
    // There is no entry 8; the call must leave the list as it is.
    set_prompt_status(list, 8, PromptStatus::sending());
    EXPECT_EQ(list[2].status, PromptStatus::sending());
    EXPECT_FALSE(take_pending_prompt(list, 8));
}

// Compares the text exactly, so a change in key order, or an empty optional left out instead of
// written as null, fails here.
TEST_F(QueueTest, StoredForm) {
    Queue empty;
    EXPECT_EQ(*empty.to_json(stores, std::nullopt), R"({"prompts":[],"paused":false})");
    Queue q;
    q.paused = true;
    auto p = queued_prompt(4, "hi");
    q.prompts.push_back({p, PromptStatus::failed("no")});
    // The queue holds its own copy of the first prompt, so changing `p` for the second entry
    // leaves id 4 in place.
    p.id = 5;
    p.permissions = PermissionMode::BypassPermissions;
    p.reasoning = "low";
    q.prompts.push_back({p, PromptStatus::queued()});
    EXPECT_EQ(
        *q.to_json(stores, std::nullopt),
        R"({"prompts":[{"prompt":{"id":4,"text":"hi","images":[],"model":"m","reasoning":null,)"
        R"("permissions":null,"service_tier":null},"status":{"Failed":"no"}},{"prompt":{"id":5,"text":"hi",)"
        R"("images":[],"model":"m","reasoning":"low","permissions":"BypassPermissions","service_tier":null},)"
        R"("status":"Queued"}],"paused":true})");
    // Reading the text back must give an equal queue, with the failure reason and the paused flag
    // intact.
    auto back = Queue::from_json(stores, *q.to_json(stores, std::nullopt));
    ASSERT_TRUE(back.ok()) << back.error().to_string();
    EXPECT_EQ(*back, q);
}

TEST_F(QueueTest, CarriesUnknownKeysByPromptId) {
    Queue q;
    q.prompts.push_back({queued_prompt(1, "new"), PromptStatus::sending()});
    // Two old entries share id 1 and the later one wins, so "c" and "d" are carried over while "a"
    // and "b" are lost. Entry 2 is no longer queued, so its keys go too. The old "text" gives way
    // to the new one, and "root" is kept.
    std::string previous =
        R"({"prompts":[{"prompt":{"id":1,"text":"old","a":1},"status":"Queued","b":2},)"
        R"({"prompt":{"id":1,"c":3},"d":4},{"prompt":{"id":2,"gone":1},"gone":2}],"paused":false,"root":[1]})";
    auto text = q.to_json(stores, previous);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(
        *text,
        R"({"prompts":[{"prompt":{"id":1,"text":"new","images":[],"model":"m","reasoning":null,)"
        R"("permissions":null,"service_tier":null,"c":3},"status":"Sending","d":4}],)"
        R"("paused":false,"root":[1]})");
    // Malformed previous text fails the write instead of being treated as absent.
    EXPECT_FALSE(q.to_json(stores, std::string("{bad")).ok());
    // An old root that is not an object contributes nothing.
    EXPECT_EQ(*q.to_json(stores, std::string("[1]")), *q.to_json(stores, std::nullopt));
}

// Records may be objects or arrays read by position, so [[], true] is a valid queue, while ["x",
// true] fails because the prompts are not a list. The unknown key "z" is ignored, but a second
// "paused" is an error. A missing model, a negative id, an unknown status or permission, a bare
// "Failed" and trailing text are refused as well.
TEST_F(QueueTest, ReadingRules) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {R"({"prompts":[],"paused":false})", true},
        {R"( ["x", true] )", false},
        {R"([[], true])", true},
        {R"({"prompts":[{"prompt":{"id":1,"text":"","images":[],"model":"m"},"status":"Queued"}],"paused":false,"z":1})",
         true},
        {R"({"prompts":[{"prompt":[1,"",[],"m",null,"Plan",null],"status":{"Sending":null}}],"paused":false})",
         true},
        {R"({"prompts":[{"prompt":{"id":1,"text":"","images":[]},"status":"Queued"}],"paused":false})",
         false},
        {R"({"prompts":[{"prompt":{"id":1,"text":"","images":[],"model":"m","permissions":"Yolo"},"status":"Queued"}],"paused":false})",
         false},
        {R"({"prompts":[{"prompt":{"id":1,"text":"","images":[],"model":"m"},"status":"Failed"}],"paused":false})",
         false},
        {R"({"prompts":[{"prompt":{"id":1,"text":"","images":[],"model":"m"},"status":"Done"}],"paused":false})",
         false},
        {R"({"prompts":[{"prompt":{"id":-1,"text":"","images":[],"model":"m"},"status":"Queued"}],"paused":false})",
         false},
        {R"({"prompts":[{"prompt":{"id":1,"text":"","images":{},"model":"m"},"status":"Queued"}],"paused":false})",
         false},
        {R"({"prompts":[],"paused":false,"paused":true})", false},
        {R"({"prompts":[],"paused":false}x)", false},
        {R"({"prompts":[]})", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Queue::from_json(stores, c.text).ok(), c.ok) << c.text;
    // Checks that the error names the missing field, beyond the plain failure the table covers.
    auto missing = Queue::from_json(
        stores,
        R"({"prompts":[{"prompt":{"id":1,"text":"","images":[]},"status":"Queued"}],"paused":false})");
    EXPECT_NE(missing.error().to_string().find("model"), std::string::npos);
}

// Image files are named by content, so equal bytes in different prompts share one file.
TEST_F(QueueTest, ImagesStoredOnceAndLostFilesDropped) {
    Queue q;
    auto p = queued_prompt(1);
    p.images = {ImageAttachment::from_bytes("image/png", "a"),
                ImageAttachment::from_bytes("image/png", "b"),
                ImageAttachment::from_bytes("image/jpeg", "c")};
    q.prompts.push_back({p, PromptStatus::queued()});
    p.id = 2;
    p.images = {ImageAttachment::from_bytes("image/png", "a")};
    q.prompts.push_back({p, PromptStatus::queued()});
    auto text = q.to_json(stores, std::nullopt);
    ASSERT_TRUE(text.ok());
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(state / "images"))
        files += e.is_regular_file();
    // Four attachments hold three distinct contents, since "a" appears in both prompts.
    EXPECT_EQ(files, 3u);
    // With its file gone, the middle image is dropped from the result. The read still succeeds,
    // and the remaining images keep their order.
    std::filesystem::remove(state / "images" / content_name("b"));
    auto back = Queue::from_json(stores, *text);
    ASSERT_TRUE(back.ok());
    ASSERT_EQ(back->prompts[0].prompt.images.size(), 2u);
    EXPECT_EQ(back->prompts[0].prompt.images[0].data(), "a");
    EXPECT_EQ(back->prompts[0].prompt.images[1].data(), "c");
}

}  // namespace
}  // namespace zephrin::agent
