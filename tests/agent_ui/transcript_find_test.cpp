// The find bar over a chat's transcript, driven as the user drives it.

#include "chat/view/transcript_find.h"

#include "chat_view_fixture.h"
#include "components/input/input_state.h"

namespace zephrin::chat {
namespace {

using testing::ChatViewTest;

agent::Prompt user_prompt(uint64_t id, std::string text) {
    agent::Prompt p;
    p.id = id;
    p.text = std::move(text);
    return p;
}

// Ctrl+F opens the bar focused; its matches are stepped through forwards and back, and Escape
// closes it and gives the composer the focus back.
TEST_F(ChatViewTest, FindStepsThroughMatchesAndEscapeReturnsToTheComposer) {
    ASSERT_TRUE(open_connected());
    show_sending({user_prompt(1000, "a needle"), user_prompt(1001, "another needle")});
    key("ctrl-f");
    ASSERT_TRUE(chat().find().is_open());
    ASSERT_NE(chat().find().input(), nullptr);
    EXPECT_TRUE(cx.read(*chat().find().input()).is_focused(window->window()));
    type("needle");
    ASSERT_TRUE(wait_until([&] {
        const auto* search = chat().find().search(cx.app());
        return !search->searching && search->matches.size() == 2 &&
               chat().find().current_match(cx.app()).has_value();
    }));
    const auto first = *chat().find().current_match(cx.app());
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        TranscriptFind::step(v, TranscriptFind::Step::Next, vcx);
    });
    const auto second = *chat().find().current_match(cx.app());
    EXPECT_NE(second.item, first.item);
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        TranscriptFind::step(v, TranscriptFind::Step::Previous, vcx);
    });
    EXPECT_EQ(chat().find().current_match(cx.app())->item, first.item);

    key("escape");
    EXPECT_FALSE(chat().find().is_open());
    EXPECT_EQ(chat().find().search(cx.app()), nullptr);
    EXPECT_TRUE(cx.read(cx.read(chat().composer()).input()).is_focused(window->window()));
}

}  // namespace
}  // namespace zephrin::chat
