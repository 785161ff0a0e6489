// Where a chat pane's keys go when what held them is no longer drawn or gives them away.

#include <algorithm>

#include "chat/composer/composer.h"
#include "chat_view_fixture.h"
#include "components/input/input_state.h"

namespace zephrin::chat {
namespace {

using testing::ChatViewTest;

using ChatKeysTest = ChatViewTest;

bool has_context(const std::vector<gui::KeyContext>& stack, std::string_view name) {
    return std::any_of(stack.begin(), stack.end(),
                       [&](const gui::KeyContext& c) { return c.contains(name); });
}

// A pane too narrow for the chat draws only its notice; the composer that had the keys is not
// drawn, so the pane itself takes them (the pane's and the window's keys work), and the composer
// has them again once the pane is wide enough.
TEST_F(ChatKeysTest, AChatTooNarrowToDrawGivesItsKeysToThePane) {
    open(new_state());
    ASSERT_FALSE(HasFatalFailure());
    window->run_until_parked();
    auto composer_focused = [&] {
        return chat().composer().read(cx.app()).input().read(cx.app()).is_focused(window->window());
    };
    ASSERT_TRUE(composer_focused());

    window->resize({200, 700});
    window->run_until_parked();
    ASSERT_NE(window->element_tree().find("Not enough room for chat"), std::string::npos)
        << window->element_tree();
    EXPECT_EQ(window->window().focused(), chat().focus_handle().id());
    EXPECT_TRUE(has_context(window->window().key_context_stack(), "Chat"));

    window->resize({900, 700});
    window->run_until_parked();
    EXPECT_TRUE(composer_focused());
}

}  // namespace
}  // namespace zephrin::chat
