#include <gtest/gtest.h>

#include "components/input/test_support/input_fixture.h"

namespace zephrin::components {
namespace {

using IndentTest = testing::InputFixture;

// Indentation inserts and removes two spaces at line starts; the selection follows.
TEST_F(IndentTest, IndentAndOutdent) {
    struct Case {
        std::string text;
        ByteRange selection;
        const char* keys;
        std::string expected;
        ByteRange expected_selection;
    };
    const Case cases[] = {
        {"abcd", {2, 2}, "tab", "ab  cd", {4, 4}},
        {"one\ntwo", {5, 6}, "tab", "one\n  two", {4, 8}},
        {"abc", {1, 1}, "ctrl-]", "  abc", {3, 3}},
        {"aa\nbb\ncc", {1, 7}, "ctrl-]", "  aa\n  bb\n  cc", {0, 13}},
        {"aa\nbb\n", {0, 3}, "ctrl-]", "  aa\n  bb\n", {0, 7}},
        {"  aa\n  bb\n", {0, 5}, "ctrl-[", "aa\n  bb\n", {0, 3}},
        {" a\n\tb", {0, 5}, "ctrl-[", " a\n\tb", {0, 5}},
        {"    x", {4, 4}, "ctrl-[", "  x", {2, 2}},
        {"  abcdef", {5, 5}, "shift-tab", "abcdef", {3, 3}},
        {"  abc", {1, 1}, "shift-tab", "abc", {0, 0}},
        {" abc", {2, 2}, "shift-tab", " abc", {2, 2}},         // one space is not a unit
        {"ab\r\ncd", {4, 5}, "ctrl-]", "ab\r\n  cd", {4, 7}},  // CR LF ends the line before
        {"aa\nbb", {2, 4}, "ctrl-]", "  aa\n  bb", {0, 8}},    // from the end of a line
    };
    for (const auto& c : cases) {
        input.reset();
        open([&](InputState s) { return std::move(s).code_editor("text").default_value(c.text); });
        focus();
        update([&](InputState& s, auto& cx_) {
            s.move_to(c.selection.start, ScrollDirection::Any, cx_);
            s.select_to(c.selection.end, cx_);
        });
        window->simulate_keystroke(c.keys);
        EXPECT_EQ(text(), c.expected) << c.text << " " << c.keys;
        EXPECT_EQ(state().selected_range(), c.expected_selection) << c.text << " " << c.keys;
    }
}

// An outdent that finds nothing to remove still widens the selection to the line's start, and
// the input shows it.
TEST_F(IndentTest, AnOutdentThatRemovesNothingRedrawsTheWidenedSelection) {
    open([](InputState s) { return std::move(s).code_editor("text").default_value("abc\ndef"); });
    focus();
    update([](InputState& s, auto& c) {
        s.move_to(5, ScrollDirection::Any, c);
        s.select_to(6, c);
    });
    const size_t frames = window->native().presented_count();
    events.clear();
    window->simulate_keystroke("ctrl-[");
    EXPECT_EQ(text(), "abc\ndef");
    EXPECT_EQ(state().selected_range(), (ByteRange{4, 6}));
    EXPECT_GT(window->native().presented_count(), frames);
    bool told = false;
    for (const auto& e : events)
        told = told || e.as<InputEvent::SelectionChange>() != nullptr;
    EXPECT_TRUE(told);
}

// Tab in a single-line or auto-grow input is left to the enclosing view.
TEST_F(IndentTest, SingleLineInputsPassTabOn) {
    for (bool grow : {false, true}) {
        input.reset();
        open([&](InputState s) {
            return grow ? std::move(s).auto_grow(1, 5).default_value("ab")
                        : std::move(s).default_value("ab");
        });
        focus();
        window->simulate_keystroke("tab");
        EXPECT_EQ(text(), "ab");
    }
}

// Enter in a code editor copies the line's leading white space; plain fields insert a bare
// line feed; single-line inputs pass it on and report it.
TEST_F(IndentTest, EnterKeepsIndentationInCodeEditors) {
    open([](InputState s) { return std::move(s).code_editor("text").default_value("\t  word"); });
    focus();
    update([](InputState& s, auto& c) { s.move_to(7, ScrollDirection::Any, c); });
    window->simulate_keystroke("enter");
    EXPECT_EQ(text(), "\t  word\n\t  ");
    EXPECT_EQ(state().selected_range(), (ByteRange{11, 11}));

    input.reset();
    events.clear();
    open([](InputState s) { return std::move(s).default_value("ab"); });
    focus();
    window->simulate_keystroke("enter");
    EXPECT_EQ(text(), "ab");
    bool pressed = false;
    for (const auto& e : events)
        if (auto* p = e.as<InputEvent::PressEnter>())
            pressed = !p->secondary;
    EXPECT_TRUE(pressed);
}

}  // namespace
}  // namespace zephrin::components
