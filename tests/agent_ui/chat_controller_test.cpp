// The chat controller's named transitions, over an agent layer of the tests' own.

#include "chat/controller.h"
#include "chat/model/conversation.h"
#include "chat/test_support/controller_peer.h"
#include "chat_view_fixture.h"

namespace zephrin::chat {
namespace {

namespace ev = agent::chat_event;
using testing::ChatViewTest;

// While npm installs the adapter the chat says so; the adapter's first answer, or the start
// failing, ends that. Other events leave it saying so.
TEST_F(ChatViewTest, AnAdapterThatAnswersOrFailsIsNoLongerBeingInstalled) {
    struct Case {
        const char* name;
        agent::ChatEvent event;
        bool installing_after;
    } cases[] = {
        {"session id", ev::SessionId{"session-1"}, false},
        {"commands", ev::Commands{}, false},
        {"error", ev::Error{"could not start"}, false},
        {"closed", ev::Closed{}, false},
        {"title", ev::Title{"A title"}, true},
    };
    Catalog catalog;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatController controller(*agent->context, new_state());
        ControllerPeer{controller}.installing_adapter() = true;
        controller.apply(std::move(c.event), catalog);
        EXPECT_EQ(controller.installing_adapter(), c.installing_after);
    }
}

// A chat whose folder went away says "Folder not found" and lets the folder be changed.
TEST_F(ChatViewTest, ALostFolderIsShownAndCanBeChanged) {
    ChatController controller(*agent->context, new_state());
    controller.lose_folder();
    EXPECT_TRUE(controller.folder_missing());
    EXPECT_EQ(controller.error(), std::optional<std::string>(std::string(kFolderNotFound)));
}

// Starting a failed chat again connects anew, keeps its failure on screen and forgets what the
// failed start knew: the model it was switching to, its status and its missing folder.
TEST_F(ChatViewTest, ARetriedStartKeepsItsFailureShownAndForgetsTheRest) {
    ChatController controller(*agent->context, new_state());
    ControllerPeer{controller}.phase() = ChatPhase::disconnected(false);
    ControllerPeer{controller}.error() = "could not start";
    ControllerPeer{controller}.pending_model() = "opus";
    ControllerPeer{controller}.session_status() = agent::HarnessDiagnosis{};
    ControllerPeer{controller}.folder_missing() = true;
    EXPECT_NE(controller.retry_start(), nullptr);
    EXPECT_TRUE(controller.phase().is(ChatPhase::Kind::Connecting));
    EXPECT_EQ(controller.error(), std::optional<std::string>("could not start"));
    EXPECT_FALSE(controller.pending_model().has_value());
    EXPECT_FALSE(controller.session_status().has_value());
    EXPECT_FALSE(controller.folder_missing());
    controller.drop_connection();
}

// Connecting anew forgets what the last start knew: its status, the model it was switching to
// and its missing folder.
TEST_F(ChatViewTest, ConnectingForgetsWhatTheLastStartKnew) {
    Catalog catalog;
    ChatController controller(*agent->context, new_state());
    ControllerPeer{controller}.pending_model() = "opus";
    ControllerPeer{controller}.session_status() = agent::HarnessDiagnosis{};
    ControllerPeer{controller}.folder_missing() = true;
    EXPECT_NE(controller.connect(catalog), nullptr);
    EXPECT_TRUE(controller.phase().is(ChatPhase::Kind::Connecting));
    EXPECT_FALSE(controller.pending_model().has_value());
    EXPECT_FALSE(controller.session_status().has_value());
    EXPECT_FALSE(controller.folder_missing());
    controller.drop_connection();
}

// A prompt goes to the agent only while the chat is ready (not starting, not changing its model,
// not disconnected) and none is being sent; a running turn takes it (steered or queued), except
// after a wake, when only an idle conversation takes one until the agent answers.
TEST_F(ChatViewTest, APromptWaitsForOneBeingSentAndAfterAWakeForAnIdleConversation) {
    ASSERT_TRUE(open_connected());
    ASSERT_TRUE(wait_until([&] { return ready(); }));
    update([&](ChatView& v, gui::Context<ChatView>&) {
        ChatController& c = v.controller();
        ASSERT_TRUE(c.readiness());
        for (const ChatPhase& phase : {ChatPhase::connecting(), ChatPhase::model_changing("opus"),
                                       ChatPhase::disconnected(true)}) {
            const ChatPhase ready = std::exchange(ControllerPeer{c}.phase(), phase);
            EXPECT_FALSE(c.readiness()) << static_cast<int>(phase.kind);
            ControllerPeer{c}.phase() = ready;
        }
        c.conversation().set_sending(true);
        EXPECT_FALSE(c.readiness()) << "a prompt is being sent";
        c.conversation().set_sending(false);
        c.conversation().set_run_state(RunState::Running);
        EXPECT_TRUE(c.readiness()) << "a running turn";
        ASSERT_TRUE(c.check_after_wake());
        EXPECT_FALSE(c.readiness()) << "a running turn after a wake";
        c.conversation().set_run_state(RunState::Idle);
        EXPECT_TRUE(c.readiness()) << "an idle conversation after a wake";
    });
}

// A speed tier chosen while messages wait in the queue applies to them too.
TEST_F(ChatViewTest, AChosenSpeedTierAppliesToQueuedMessages) {
    offer_speed_tiers();
    ASSERT_TRUE(open_connected());
    type("first [unsent]");
    key("enter");
    const auto& pending = chat().controller().outbox().pending;
    ASSERT_TRUE(wait_until([&] {
        return idle() && pending.size() == 1 &&
               pending[0].status.kind == agent::PromptStatus::Kind::Failed;
    }));
    EXPECT_NE(pending[0].prompt.service_tier, std::optional<std::string>("fast"));
    update([&](ChatView& v, gui::Context<ChatView>&) { v.controller().set_service_tier("fast"); });
    EXPECT_TRUE(wait_until([&] {
        return pending.size() == 1 &&
               pending[0].prompt.service_tier == std::optional<std::string>("fast");
    }));
}

}  // namespace
}  // namespace zephrin::chat
