// The start view's "More" menu and the simulator picker it shows in place of the composer.

#include "chat_view_fixture.h"
#include "simulator_view/simulator_picker.h"

namespace zephrin::chat {
namespace {

using simulator::SimulatorDevice;
using testing::ChatViewTest;

struct ChatSimulatorTest : ChatViewTest {
    void SetUp() override {
        ChatViewTest::SetUp();
        cx.app().set_global(simulator_view::PickerLister{[] {
            return Result<std::vector<SimulatorDevice>>(std::vector<SimulatorDevice>{
                {"UDID-1", "iPhone 16", "iOS 18.0", std::nullopt, false}});
        }});
    }
    void click(std::string_view element) {
        auto b = window->element_bounds(element);
        ASSERT_TRUE(b) << element << "\n" << window->element_tree();
        window->simulate_click(b->center());
        window->run_until_parked();
    }
    void open_picker() {
        click("div#start-more");
        auto tree = window->element_tree();
        ASSERT_NE(tree.find("\"Simulator\""), std::string::npos) << tree;
        // The menu's one row.
        auto row = window->element_bounds("text \"Simulator\"");
        ASSERT_TRUE(row) << tree;
        window->simulate_click(row->center());
        window->run_until_parked();
        ASSERT_TRUE(chat().picker_open());
    }
};

// More, then "Simulator": the picker replaces the composer with a "Chat" button back.
TEST_F(ChatSimulatorTest, MoreOpensThePickerAndChatGoesBack) {
    open(new_state());
    open_picker();
    EXPECT_TRUE(window->element_bounds("div#back-to-chat"));
    EXPECT_TRUE(window->element_bounds("div#simulator-search"));
    click("div#back-to-chat");
    EXPECT_FALSE(chat().picker_open());
    EXPECT_TRUE(window->element_bounds("div#chat-start-card")) << "the start view is back";
}

// A chosen device asks the pane to show it in the chat's place.
TEST_F(ChatSimulatorTest, AChosenDeviceIsHandedToThePane) {
    open(new_state());
    std::vector<SimulatorDevice> chosen;
    subs.push_back(cx.app().subscribe<chat_view_event::OpenSimulator>(
        *view, [&](const auto&, const chat_view_event::OpenSimulator& e, gui::App&) {
            chosen.push_back(e.device);
        }));
    open_picker();
    ASSERT_TRUE(wait_until(
        [&] { return window->element_tree().find("\"iPhone 16\"") != std::string::npos; }));
    window->simulate_keystroke("enter");
    window->run_until_parked();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].udid, "UDID-1");
}

}  // namespace
}  // namespace zephrin::chat
