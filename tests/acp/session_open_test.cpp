// Opening new sessions and adopting session ids, against the SDK test agent.

#include "agent/acp/session_open.h"

#include <gtest/gtest.h>

#include <thread>

#include "agent/pool/adapter_pool.h"
#include "base/testing/env.h"
#include "test_support/test_agent.h"

namespace zephrin::agent {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Opens and adopts sessions through one private adapter, and checks what the slot, the chat, the
// registry and the agent's journal show afterwards. The fixture keeps the same slot, lease and
// owner across calls, so a second open in a test replaces the session left by the first. The link
// handed to each call carries a callback that counts generations, which shows whether a session
// change really went through.
class SessionOpenTest : public ::testing::Test, protected testing::AgentRig {
protected:
    SessionOpenTest() : AgentRig("acp-session-open", "config_sequence") {}
    void SetUp() override {
        // A private adapter of its own, so the session numbering is this test's alone.
        auto adapter = runtime().block_on(test.pool().take_adapter(Harness::Orvik, work));
        ASSERT_TRUE(adapter.ok()) << adapter.error().to_string();
        lease = std::make_unique<AdapterLease>(test.pool(), *adapter);
        chat = ChatState::create(work);
        chat.harness = Harness::Orvik;
        slot.record = MessageRecord(Harness::Orvik, false);
    }
    void TearDown() override {
        // The lease goes first, while the owner it opened sessions for still exists. Both end
        // before the rig whose pool and registry they were built on.
        lease.reset();
        owner.reset();
    }

    // Built afresh for each call from borrowed pointers, so a link must not outlive the fixture's
    // lease and owner. The callback always succeeds; a test that needs it to fail builds its own
    // link.
    SessionLink link() {
        return SessionLink{lease.get(), owner.get(), [this]() -> Result<void> {
                               ++generations;
                               return {};
                           }};
    }
    Result<void> new_session() { return runtime().block_on(acp_new_session(slot, chat, link())); }
    // Takes the id by value, so passing slot.id stays valid even if the call overwrites the slot.
    Result<void> adopt(std::string id) {
        return runtime().block_on(adopt_session(slot, link(), std::move(id)));
    }

    // Declared before the owner, whose initialiser uses it. It stays open for the whole test,
    // which keeps this owner's claims live.
    std::shared_ptr<Channel<int>> identity = Channel<int>::make(64);
    std::unique_ptr<SessionOwner> owner =
        std::make_unique<SessionOwner>(test.context->sessions(), Harness::Orvik, identity);
    std::unique_ptr<AdapterLease> lease;
    ChatState chat;
    SessionSlot slot;
    int generations = 0;
};

TEST_F(SessionOpenTest, ConfigurationOptionsAreReplacedOnlyByAList) {
    // The agent's configuration replies go in sequence: the first has a list with one option, the
    // second leaves the member out, the third has an empty list.
    ASSERT_TRUE(new_session().ok());
    ASSERT_EQ(slot.config_options.size(), 1u);
    EXPECT_EQ(slot.config_options[0]["id"], "model");
    // A reply without the member keeps what the connection had.
    ASSERT_TRUE(new_session().ok());
    ASSERT_EQ(slot.config_options.size(), 1u);
    // An empty list empties it.
    ASSERT_TRUE(new_session().ok());
    // A null json value also reports itself empty, so the type is checked separately.
    EXPECT_TRUE(slot.config_options.is_array());
    EXPECT_TRUE(slot.config_options.empty());
    auto news = sent("session/new");
    ASSERT_EQ(news.size(), 3u);
    // Compares the whole object, so an extra parameter would fail as well.
    EXPECT_EQ(news[0], (json{{"cwd", work.string()}, {"mcpServers", json::array()}}));
}

TEST_F(SessionOpenTest, ANewSessionReplacesTheCurrentOneAfterItIsClaimed) {
    // Left over from an earlier conversation; opening a new session must clear it.
    chat.session = "saved";
    ASSERT_TRUE(new_session().ok());
    const std::string first = slot.id;
    EXPECT_FALSE(chat.session.has_value());
    EXPECT_EQ(generations, 1);
    // Fills the record, the controls and the counter, so the checks below can tell a reset from
    // values that were never set.
    slot.record.record_message("submitted-1", false, std::nullopt, std::nullopt);
    slot.record.add_control("submitted-1");
    slot.dispatch.item_counter = 5;
    std::uint64_t revision = slot.record.revision();
    // The first open had no current session to replace, and the saved id is not closed on its
    // behalf.
    EXPECT_TRUE(sent("session/close").empty());

    ASSERT_TRUE(new_session().ok());
    EXPECT_NE(slot.id, first);
    EXPECT_EQ(generations, 2);
    // Fresh records for the new session.
    EXPECT_TRUE(slot.record.messages().empty());
    EXPECT_TRUE(slot.record.controls().empty());
    // The record is new but its revision keeps rising, so a reader comparing revisions sees the
    // replacement as a change.
    EXPECT_GT(slot.record.revision(), revision);
    EXPECT_EQ(slot.dispatch.session_id, slot.id);
    EXPECT_EQ(slot.dispatch.item_counter, 0u);
    EXPECT_TRUE(slot.dispatch.orvik_notice_filter);
    // The new one is this connection's; the old one is closed and given up.
    EXPECT_EQ(owner->owned(), std::vector<std::string>{slot.id});
    EXPECT_TRUE(lease->has_open_session(slot.id));
    // Waits for the close to reach the agent; the size check then rules out a second one.
    auto closes = sent_at_least("session/close", 1);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0]["sessionId"], first);
}

TEST_F(SessionOpenTest, ARefusedClaimLeavesTheCurrentSessionInPlace) {
    ASSERT_TRUE(new_session().ok());
    const std::string current = slot.id;
    // Another tab holds the conversation.
    auto other_identity = Channel<int>::make(64);
    // Shares the registry and the harness with the fixture's owner; an id claimed under another
    // harness would not conflict.
    SessionOwner other(test.context->sessions(), Harness::Orvik, other_identity);
    ASSERT_TRUE(other.claim("held-elsewhere").ok());
    Result<void> r = adopt("held-elsewhere");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string(), "This conversation is open in another tab");
    EXPECT_EQ(slot.id, current);
    // Still the count from the opening: the refused claim comes before any generation is started
    // or any session closed.
    EXPECT_EQ(generations, 1);
    EXPECT_EQ(owner->owned(), std::vector<std::string>{current});
    EXPECT_TRUE(sent("session/close").empty());
}

TEST_F(SessionOpenTest, AdoptingTheCurrentSessionAgainChangesNothing) {
    ASSERT_TRUE(new_session().ok());
    ASSERT_TRUE(adopt(slot.id).ok());
    // One from opening and none from adopting. Treating the same id as a replacement would have
    // closed the session in use.
    EXPECT_EQ(generations, 1);
    EXPECT_TRUE(sent("session/close").empty());
}

TEST_F(SessionOpenTest, AnExhaustedGenerationIsReportedWithTheIdRecorded) {
    ASSERT_TRUE(new_session().ok());
    const std::string first = slot.id;
    SessionLink exhausted{lease.get(), owner.get(),
                          [] { return Result<void>(Error("Conversation generation exhausted")); }};
    Result<void> r = runtime().block_on(acp_new_session(slot, chat, exhausted));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string(), "Conversation generation exhausted");
    // The slot already names the new session when the callback fails. After this error a caller
    // must not assume that the previous session is still the current one.
    EXPECT_NE(slot.id, first);
}

}  // namespace
}  // namespace zephrin::agent
