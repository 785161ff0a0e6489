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

}  // namespace
}  // namespace zephrin::chat
