// The chat's folder chooser, driven as the user drives it.

#include "chat/view/folder_chooser.h"

#include "chat_view_fixture.h"
#include "components/input/input_state.h"

namespace zephrin::chat {
namespace {

using testing::ChatViewTest;

// Escape closes the folder chooser and the composer takes the focus back; the chat stays where
// it was.
TEST_F(ChatViewTest, EscapeClosesTheFolderChooserAndKeepsTheFolder) {
    ASSERT_TRUE(open_connected());
    const std::filesystem::path folder = chat().controller().state().directory;
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        FolderChooser::open(v, window->window(), vcx);
    });
    ASSERT_TRUE(chat().folder_chooser().is_open());
    ASSERT_TRUE(chat().folder_chooser().input().has_value());
    EXPECT_TRUE(cx.read(*chat().folder_chooser().input()).is_focused(window->window()));
    EXPECT_EQ(cx.read(*chat().folder_chooser().input()).text_string(), folder.string());
    EXPECT_TRUE(chat().folder_chooser().opening());
    key("escape");
    EXPECT_FALSE(chat().folder_chooser().is_open());
    EXPECT_FALSE(chat().folder_chooser().opening());
    EXPECT_TRUE(cx.read(cx.read(chat().composer()).input()).is_focused(window->window()));
    EXPECT_EQ(chat().controller().state().directory, folder);
}

// However the chooser closes, its fold ends with it: after Enter has moved the chat to another
// folder, the composer's toolbar (the model and effort chips) comes back as after Escape.
TEST_F(ChatViewTest, ChoosingAFolderWithEnterBringsTheToolbarBack) {
    ASSERT_TRUE(open_connected());
    const std::filesystem::path other = dir / "other";
    std::filesystem::create_directories(other);
    auto toolbar_shown = [&] {
        window->run_until_parked();
        cx.advance_clock(500ms);
        window->run_until_parked();
        return window->element_bounds("div#chat-composer-toolbar").has_value();
    };
    ASSERT_TRUE(toolbar_shown());
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        FolderChooser::open(v, window->window(), vcx);
    });
    EXPECT_FALSE(toolbar_shown()) << "folded while the chooser is open";
    const auto field = *chat().folder_chooser().input();
    cx.update(field, [&](components::InputState& s, gui::Context<components::InputState>& icx) {
        s.set_value(other.string(), icx);
    });
    key("enter");
    ASSERT_TRUE(wait_until([&] {
        return chat().controller().state().directory.lexically_normal() == other.lexically_normal();
    }));
    EXPECT_FALSE(chat().folder_chooser().is_open());
    EXPECT_FALSE(chat().folder_chooser().opening());
    EXPECT_TRUE(toolbar_shown());
    EXPECT_TRUE(cx.read(cx.read(chat().composer()).input()).is_focused(window->window()));
}

}  // namespace
}  // namespace zephrin::chat
