#include "agent/pool/session_registry.h"

#include <gtest/gtest.h>

#include "agent/rpc/texts.h"

namespace zephrin::agent {
namespace {

// A chat connection as the registry knows it: its command channel, open while it runs.
struct RegistryOwner {
    RegistryOwner(SessionRegistry& registry)
        : channel(Channel<int>::make()), owner(registry, Harness::Claude, channel) {}
    std::shared_ptr<Channel<int>> channel;
    SessionOwner owner;
};

// A session given up by its connection can be claimed by another tab at once, while the first
// connection still runs; before that, the other tab is refused.
TEST(SessionRegistry, AReleasedSessionCanBeClaimedByAnotherTab) {
    SessionRegistry registry;
    RegistryOwner first(registry), second(registry);
    ASSERT_TRUE(first.owner.claim("s1").ok());
    auto refused = second.owner.claim("s1");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().to_string(), std::string(texts::kOpenInAnotherTab));
    // Only the owner gives a session up.
    second.owner.release("s1");
    EXPECT_FALSE(second.owner.claim("s1").ok());
    first.owner.release("s1");
    EXPECT_TRUE(first.owner.owned().empty());
    EXPECT_TRUE(second.owner.claim("s1").ok());
    EXPECT_EQ(second.owner.owned(), (std::vector<std::string>{"s1"}));
}

// Giving up a session whose permit somebody still holds keeps its lock, so the next owner waits
// for that holder; a session nobody holds any more leaves no entry behind.
TEST(SessionRegistry, ReleaseKeepsALockThatIsStillHeld) {
    SessionRegistry registry;
    RegistryOwner first(registry), second(registry);
    std::shared_ptr<SessionLock> lock = first.owner.claim("s1").value();
    first.owner.release("s1");
    EXPECT_TRUE(registry.has_entry(Harness::Claude, "s1"));
    EXPECT_EQ(second.owner.claim("s1").value(), lock)
        << "the next owner must wait for the permit still held";

    (void)first.owner.claim("s2").value();
    first.owner.release("s2");
    EXPECT_FALSE(registry.has_entry(Harness::Claude, "s2"));
}

// A connection that has ended (its command channel closed) claims nothing, and a session its
// owner still held is free for the next tab.
TEST(SessionRegistry, AnEndedConnectionClaimsNothingAndHoldsNothing) {
    SessionRegistry registry;
    RegistryOwner first(registry), second(registry);
    ASSERT_TRUE(first.owner.claim("s1").ok());
    first.channel->close();
    auto refused = first.owner.claim("s2");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().to_string(), std::string(texts::kConversationClosed));
    EXPECT_TRUE(second.owner.claim("s1").ok());
}

// A connection that goes gives up every session it owned: nothing is left in the registry.
TEST(SessionRegistry, AGoneConnectionLeavesNoEntry) {
    SessionRegistry registry;
    {
        RegistryOwner owner(registry);
        ASSERT_TRUE(owner.owner.claim("s1").ok());
        ASSERT_TRUE(owner.owner.claim("s1").ok()) << "claiming its own session again";
        ASSERT_TRUE(owner.owner.claim("s2").ok());
        EXPECT_EQ(owner.owner.owned(), (std::vector<std::string>{"s1", "s2"}));
    }
    EXPECT_FALSE(registry.has_entry(Harness::Claude, "s1"));
    EXPECT_FALSE(registry.has_entry(Harness::Claude, "s2"));
}

// Sessions are told apart by harness as well as id.
TEST(SessionRegistry, TheSameIdOfAnotherHarnessIsAnotherSession) {
    SessionRegistry registry;
    RegistryOwner claude(registry);
    auto channel = Channel<int>::make();
    SessionOwner codex(registry, Harness::Codex, channel);
    ASSERT_TRUE(claude.owner.claim("s1").ok());
    EXPECT_TRUE(codex.claim("s1").ok());
}

}  // namespace
}  // namespace zephrin::agent
