// Where a chat pane's keys go when what held them is no longer drawn or gives them away.

#include <algorithm>

#include "chat/composer/composer.h"
#include "chat/transcript/transcript.h"
#include "chat_view_fixture.h"
#include "components/actions.h"
#include "components/input/input_state.h"
#include "components/text/selection.h"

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

// Ctrl+A in an empty composer selects the transcript and gives the selection the keys, so Ctrl+C
// copies it; what is typed next is not lost on the selection: it reaches the composer, typed
// keys and an input method's text alike.
TEST_F(ChatKeysTest, TextTypedAfterSelectingTheTranscriptReachesTheComposer) {
    // The launch's component rows, the copy key of read-only text among them.
    ASSERT_TRUE(components::install_key_bindings(cx.app()).empty());
    exchange("hello");
    ASSERT_FALSE(HasFatalFailure());
    auto input = cx.read(chat().composer()).input();
    ASSERT_TRUE(cx.read(input).is_focused(window->window()));
    // The reply's text is parsed for display a moment after it came: what is selected is what
    // the pane shows.
    ASSERT_TRUE(wait_until([&] {
        key("ctrl-a");
        return cx.update(cx.read(chat().transcript_view()).selection(),
                         [](components::text::TextSelection& s, auto&) {
                             return s.selected_text();
                         }) == "hello\n\necho: hello";
    }));
    ASSERT_FALSE(cx.read(input).is_focused(window->window()))
        << "the transcript's selection holds the keys";
    key("ctrl-c");
    auto copied = cx.app().global<gui::PlatformGlobal>().platform->read_from_clipboard();
    ASSERT_TRUE(copied && copied->text());
    EXPECT_EQ(*copied->text(), "hello\n\necho: hello");

    key("h");
    key("i");
    type(" there");
    EXPECT_EQ(cx.read(input).text_string(), "hi there");
    EXPECT_TRUE(cx.read(input).is_focused(window->window()));

    // An input method's text being composed goes there too, still marked.
    key("ctrl-a");
    key("backspace");
    ASSERT_EQ(cx.read(input).text_string(), "");
    key("ctrl-a");
    ASSERT_FALSE(cx.read(input).is_focused(window->window()));
    auto* handler = window->native().input_handler();
    ASSERT_TRUE(handler);
    handler->replace_and_mark_text_in_range(std::nullopt, "\u306b", std::nullopt);
    window->run_until_parked();
    EXPECT_EQ(cx.read(input).text_string(), "\u306b");
    EXPECT_TRUE(cx.read(input).marked_range().has_value());
    EXPECT_TRUE(cx.read(input).is_focused(window->window()));
}

}  // namespace
}  // namespace zephrin::chat
