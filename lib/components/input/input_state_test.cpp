#include "components/input/input_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "components/input/actions.h"
#include "components/input/blink_cursor.h"
#include "components/input/input.h"
#include "components/input/test_support/input_fixture.h"

namespace zephrin::components {
namespace {

using InputStateTest = testing::InputFixture;

// A new state is an enabled single-line field with the caret at 0 and nothing to undo.
TEST_F(InputStateTest, NewStateIsAnEmptySingleLineField) {
    open([](InputState s) { return std::move(s).placeholder("Search..."); });
    EXPECT_FALSE(state().is_multi_line());
    EXPECT_FALSE(state().disabled());
    EXPECT_EQ(state().selected_range(), (ByteRange{0, 0}));
    EXPECT_TRUE(state().history().undos().empty());
    EXPECT_EQ(state().placeholder_text(), "Search...");
}

// Typing reaches the rope through the platform input handler and emits Change.
TEST_F(InputStateTest, TypingEmitsChangeWithRangesAndVersion) {
    open();
    focus();
    window->simulate_input("a");
    EXPECT_EQ(text(), "a");
    ASSERT_FALSE(events.empty());
    const InputEvent::Change* change = nullptr;
    for (const auto& e : events)
        if (auto* c = e.as<InputEvent::Change>())
            change = c;
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->old_range, (ByteRange{0, 0}));
    EXPECT_EQ(change->new_range, (ByteRange{0, 1}));
    EXPECT_EQ(change->version, 1u);
    EXPECT_EQ(state().selected_range(), (ByteRange{1, 1}));
    EXPECT_EQ(state().history().undos().size(), 1u);
}

// Keys move the caret and edit: backspace removes a whole grapheme cluster.
TEST_F(InputStateTest, KeysMoveAndDeleteByGrapheme) {
    open();
    focus();
    window->simulate_input("ab👍🏽c");
    window->simulate_keystrokes("left backspace");
    EXPECT_EQ(text(), "abc");
    window->simulate_keystrokes("home right shift-end");
    EXPECT_EQ(state().selected_range(), (ByteRange{1, 3}));
    window->simulate_keystrokes("backspace");
    EXPECT_EQ(text(), "a");
}

// Deleting to the line's start or end takes the part of the line before or after the caret; at
// that edge of the line it joins the line with its neighbour, at the text's edge it does nothing,
// and a selection goes whole instead.
TEST_F(InputStateTest, DeletingToTheLinesEdgeJoinsLinesOnlyFromThatEdge) {
    struct Case {
        const char* keys;
        ByteRange selection;
        const char* text;
        size_t caret;
    } cases[] = {
        {"ctrl-shift-backspace", {5, 5}, "ab\nef\ngh", 3},
        {"ctrl-shift-backspace", {3, 3}, "abcdef\ngh", 2},
        {"ctrl-shift-backspace", {0, 0}, "ab\ncdef\ngh", 0},
        {"ctrl-shift-backspace", {1, 5}, "aef\ngh", 1},
        {"ctrl-shift-delete", {5, 5}, "ab\ncd\ngh", 5},
        {"ctrl-shift-delete", {7, 7}, "ab\ncdefgh", 7},
        {"ctrl-shift-delete", {10, 10}, "ab\ncdef\ngh", 10},
        {"ctrl-shift-delete", {4, 9}, "ab\nch", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + " at " + std::to_string(c.selection.start) + ".." +
                     std::to_string(c.selection.end));
        input.reset();
        open([](InputState s) { return std::move(s).multi_line().default_value("ab\ncdef\ngh"); });
        focus();
        update([&](InputState& s, auto& cx) {
            s.move_to(c.selection.start, ScrollDirection::Any, cx);
            s.select_to(c.selection.end, cx);
        });
        window->simulate_keystroke(c.keys);
        EXPECT_EQ(text(), c.text);
        EXPECT_EQ(state().selected_range(), (ByteRange{c.caret, c.caret}));
    }
}

// Typing within a second groups into one undo step; redo restores it with the caret after it.
TEST_F(InputStateTest, UndoGroupsQuickTyping) {
    open();
    focus();
    window->simulate_input("a");
    window->simulate_input("b");
    window->simulate_input("c");
    window->simulate_keystroke("ctrl-z");
    EXPECT_EQ(text(), "");
    EXPECT_EQ(state().selected_range(), (ByteRange{0, 0}));
    window->simulate_keystroke("ctrl-shift-z");
    EXPECT_EQ(text(), "abc");
    EXPECT_EQ(state().selected_range(), (ByteRange{3, 3}));
}

// Undo puts back the text and the selection the step began with, direction included, with one
// Change per change of the step and one SelectionChange; redo puts the caret after the step;
// with nothing left to undo, undo does nothing at all.
TEST_F(InputStateTest, UndoRestoresTheSelectionTheStepBeganWith) {
    open([](InputState s) { return std::move(s).multi_line().default_value("hello world"); });
    focus();
    update([](InputState& s, auto& c) {
        s.move_to(11, ScrollDirection::Any, c);
        s.select_to(6, c);
    });
    ASSERT_TRUE(state().selection_reversed());
    window->simulate_input("there");
    window->simulate_input("!");
    ASSERT_EQ(text(), "hello there!");
    auto count = [&]<typename E>() {
        return std::count_if(events.begin(), events.end(),
                             [](const InputEvent& e) { return e.as<E>() != nullptr; });
    };
    events.clear();
    window->simulate_keystroke("ctrl-z");
    EXPECT_EQ(text(), "hello world");
    EXPECT_EQ(state().selected_range(), (ByteRange{6, 11}));
    EXPECT_TRUE(state().selection_reversed());
    EXPECT_EQ(count.operator()<InputEvent::Change>(), 2);
    EXPECT_EQ(count.operator()<InputEvent::SelectionChange>(), 1);

    window->simulate_keystroke("ctrl-shift-z");
    EXPECT_EQ(text(), "hello there!");
    EXPECT_EQ(state().selected_range(), (ByteRange{12, 12}));
    EXPECT_FALSE(state().selection_reversed());

    window->simulate_keystroke("ctrl-z");
    events.clear();
    window->simulate_keystroke("ctrl-z");
    EXPECT_EQ(text(), "hello world");
    EXPECT_TRUE(events.empty());
    window->simulate_keystroke("ctrl-shift-z");
    window->simulate_keystroke("ctrl-shift-z");
    EXPECT_EQ(text(), "hello there!");
}

// Undo and redo keep the rows in step with the text they bring back.
TEST_F(InputStateTest, UndoAndRedoKeepTheRowsInStep) {
    open([](InputState s) { return std::move(s).multi_line(); });
    focus();
    window->simulate_input("a");
    window->simulate_keystroke("enter");
    window->simulate_input("b");
    window->simulate_keystroke("enter");
    window->simulate_input("c");
    ASSERT_EQ(text(), "a\nb\nc");
    EXPECT_EQ(state().text_wrapper().total_rows(), 3u);
    window->simulate_keystroke("ctrl-z");
    ASSERT_EQ(text(), "");
    EXPECT_EQ(state().text_wrapper().total_rows(), 1u);
    window->simulate_keystroke("ctrl-shift-z");
    ASSERT_EQ(text(), "a\nb\nc");
    EXPECT_EQ(state().text_wrapper().total_rows(), 3u);
}

// A pause of more than a second starts a new undo step.
TEST_F(InputStateTest, UndoAfterAPauseRemovesOnlyTheLastStep) {
    open();
    focus();
    window->simulate_input("a");
    cx.advance_clock(std::chrono::milliseconds(1100));
    window->simulate_input("b");
    window->simulate_keystroke("ctrl-z");
    EXPECT_EQ(text(), "a");
}

// Composing three characters and committing them is one undo step.
TEST_F(InputStateTest, ImeCompositionIsOneUndoStep) {
    open();
    focus();
    auto* ime = window->native().input_handler();
    ASSERT_NE(ime, nullptr);
    ime->replace_and_mark_text_in_range(std::nullopt, "k", std::nullopt);
    ime->replace_and_mark_text_in_range(std::nullopt, "か", std::nullopt);
    ime->replace_and_mark_text_in_range(std::nullopt, "かな", std::nullopt);
    ime->replace_text_in_range(std::nullopt, "仮名");
    window->run_until_parked();
    EXPECT_EQ(text(), "仮名");
    EXPECT_FALSE(state().marked_range());
    window->simulate_keystroke("ctrl-z");
    EXPECT_EQ(text(), "");
}

// set_value keeps the undo history; undo then finds another text than its entry recorded and
// replaces the whole text as one step instead of applying stale ranges.
TEST_F(InputStateTest, UndoAfterSetValueReplacesTheWholeText) {
    open();
    focus();
    window->simulate_input("hello world");
    update([](InputState& s, auto& c) { s.set_value("xy", c); });
    EXPECT_EQ(text(), "xy");
    window->simulate_keystroke("ctrl-z");
    EXPECT_EQ(text(), "");
    window->simulate_keystroke("ctrl-shift-z");
    EXPECT_EQ(text(), "hello world");
}

// set_value on a disabled single-line input changes the text, keeps it disabled, puts the caret
// at the end and records nothing.
TEST_F(InputStateTest, SetValueOnADisabledInput) {
    disabled = true;
    open();
    update([](InputState& s, auto& c) { s.set_value("abc", c); });
    EXPECT_EQ(text(), "abc");
    EXPECT_TRUE(state().disabled());
    EXPECT_EQ(state().selected_range(), (ByteRange{3, 3}));
    EXPECT_TRUE(state().history().undos().empty());
}

// Pasting into a single-line input drops line feeds and carriage returns alike.
TEST_F(InputStateTest, PasteIntoSingleLineDropsLineBreaks) {
    open();
    focus();
    auto* platform = cx.app().global<gui::PlatformGlobal>().platform;
    platform->write_to_clipboard(gui::ClipboardItem::text("one\r\ntwo\rthree\n"));
    window->simulate_keystroke("ctrl-v");
    EXPECT_EQ(text(), "onetwothree");
}

// Paste takes every text entry of the clipboard item; an item holding only an image still
// replaces the selection, by nothing; an empty clipboard changes nothing.
TEST_F(InputStateTest, PasteTakesTheItemsTextEntries) {
    struct Case {
        std::optional<gui::ClipboardItem> item;
        std::string want;
    } cases[] = {
        {std::nullopt, "xbbyz"},  // first: nothing was ever copied
        {gui::ClipboardItem{
             {gui::ClipboardString{"A", {}}, gui::ClipboardImage{}, gui::ClipboardString{"B", {}}}},
         "xAByz"},
        {gui::ClipboardItem{{gui::ClipboardImage{}}}, "xyz"},
    };
    for (const Case& c : cases) {
        input.reset();
        open([](InputState s) { return std::move(s).multi_line().default_value("xbbyz"); });
        focus();
        auto* platform = cx.app().global<gui::PlatformGlobal>().platform;
        if (c.item)
            platform->write_to_clipboard(*c.item);
        update([](InputState& s, auto& cx) {
            s.move_to(1, ScrollDirection::Any, cx);
            s.select_to(3, cx);
        });
        window->simulate_keystroke("ctrl-v");
        EXPECT_EQ(text(), c.want) << c.want;
    }
}

// Copy and Cut put the selection on the clipboard, Cut also removing it; in a masked field
// (a password) both do nothing, so the secret never reaches the clipboard and stays in place.
TEST_F(InputStateTest, CopyAndCutTakeTheSelectionExceptFromAMaskedField) {
    struct Case {
        bool masked;
        const char* keys;
        std::string clipboard;
        std::string text;
    } cases[] = {
        {false, "ctrl-c", "ecre", "secret"},
        {false, "ctrl-x", "ecre", "st"},
        {true, "ctrl-c", "earlier", "secret"},
        {true, "ctrl-x", "earlier", "secret"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + (c.masked ? " masked" : " plain"));
        input.reset();
        open([&](InputState s) {
            s = std::move(s).default_value("secret");
            return c.masked ? std::move(s).masked() : std::move(s);
        });
        focus();
        auto* platform = cx.app().global<gui::PlatformGlobal>().platform;
        platform->write_to_clipboard(gui::ClipboardItem::text("earlier"));
        update([](InputState& s, auto& cx) {
            s.move_to(1, ScrollDirection::Any, cx);
            s.select_to(5, cx);
        });
        window->simulate_keystroke(c.keys);
        std::optional<gui::ClipboardItem> item = platform->read_from_clipboard();
        ASSERT_TRUE(item.has_value());
        std::string copied;
        for (const gui::ClipboardEntry& entry : item->entries)
            if (const auto* str = std::get_if<gui::ClipboardString>(&entry))
                copied += str->text;
        EXPECT_EQ(copied, c.clipboard);
        EXPECT_EQ(text(), c.text);
    }
}

// In a single-line field Home and End go to the ends of the whole text, even one holding a line
// feed, and Shift+Up/Down leave the selection as it is (still telling the owner).
TEST_F(InputStateTest, SingleLineKeysTakeTheWholeText) {
    open([](InputState s) { return std::move(s).default_value("ab\ncd"); });
    focus();
    update([](InputState& s, auto& cx) { s.move_to(4, ScrollDirection::Any, cx); });
    window->simulate_keystroke("home");
    EXPECT_EQ(state().selected_range(), (ByteRange{0, 0}));
    window->simulate_keystroke("end");
    EXPECT_EQ(state().selected_range(), (ByteRange{5, 5}));
    update([](InputState& s, auto& cx) { s.select_to(2, cx); });
    for (const char* keys : {"shift-up", "shift-down"}) {
        events.clear();
        window->simulate_keystroke(keys);
        EXPECT_EQ(state().selected_range(), (ByteRange{2, 5})) << keys;
        EXPECT_TRUE(state().selection_reversed()) << keys;
        EXPECT_TRUE(std::ranges::any_of(events, [](const InputEvent& e) {
            return e.as<InputEvent::SelectionChange>();
        })) << keys;
    }
}

// Text inserted right after a chip gets a separating space only when it begins with a letter or
// digit of any script (or - or _).
TEST_F(InputStateTest, SeparatingSpaceAfterAChipFollowsUnicodeLetters) {
    const std::pair<const char*, const char*> cases[] = {
        {"\xC3\xA9t\xC3\xA9", "@x \xC3\xA9t\xC3\xA9"},  // é: a letter
        {"\xD9\xA3", "@x \xD9\xA3"},                    // Arabic-Indic three: a digit
        {"\xC3\x97", "@x\xC3\x97"},                     // ×: a symbol
        {"\xE2\x82\xAC", "@x\xE2\x82\xAC"},             // €: a symbol
    };
    for (auto [typed, want] : cases) {
        input.reset();
        open([](InputState s) { return std::move(s).default_value("@x"); });
        focus();
        update([](InputState& s, auto& cx) {
            s.set_atomic_ranges({{0, 2}}, cx);
            s.move_to(2, ScrollDirection::Any, cx);
        });
        window->simulate_input(typed);
        EXPECT_EQ(text(), want) << typed;
    }
}

// Chips given in any order are all kept whole: a caret moved into one goes on to its far side.
TEST_F(InputStateTest, ChipsGivenOutOfOrderAreStillWhole) {
    open([](InputState s) { return std::move(s).default_value("@one and @two"); });
    update([](InputState& s, auto& cx) { s.set_atomic_ranges({{9, 13}, {0, 4}}, cx); });
    for (auto [at, want] : {std::pair<size_t, size_t>{1, 4}, {3, 0}, {10, 13}, {12, 9}}) {
        update([&](InputState& s, auto& cx) { s.move_to(at, ScrollDirection::Any, cx); });
        EXPECT_EQ(state().selected_range(), (ByteRange{want, want})) << at;
    }
}

// A composition emptied by the input method ends it: no marked text is left.
TEST_F(InputStateTest, AnEmptiedCompositionLeavesNoMarkedText) {
    open([](InputState s) { return std::move(s).default_value("ab"); });
    focus();
    update([](InputState& s, auto& c) { s.move_to(2, ScrollDirection::Any, c); });
    window->native().input_handler()->replace_and_mark_text_in_range(std::nullopt, "ni",
                                                                     std::nullopt);
    window->run_until_parked();
    ASSERT_TRUE(state().marked_range());
    window->native().input_handler()->replace_and_mark_text_in_range(std::nullopt, "",
                                                                     std::nullopt);
    window->run_until_parked();
    EXPECT_EQ(text(), "ab");
    EXPECT_FALSE(state().marked_range());
    EXPECT_EQ(state().selected_range(), (ByteRange{2, 2}));
}

// Select All keeps the direction the selection ran in: after a backward selection the head is at
// 0, so Shift+Right then shrinks it from the start.
TEST_F(InputStateTest, SelectAllKeepsTheDirection) {
    open([](InputState s) { return std::move(s).default_value("abcdef"); });
    focus();
    update([](InputState& s, auto& cx) {
        s.move_to(4, ScrollDirection::Any, cx);
        s.select_to(2, cx);
    });
    window->simulate_keystroke("ctrl-a");
    EXPECT_EQ(state().selected_range(), (ByteRange{0, 6}));
    EXPECT_EQ(state().head(), 0u);
    window->simulate_keystroke("shift-right");
    EXPECT_EQ(state().selected_range(), (ByteRange{1, 6}));
}

// UTF-16 ranges from the platform: reversed ranges are put in order, offsets past the end clamp.
TEST_F(InputStateTest, Utf16RangesAreNormalisedAndClamped) {
    // Masked: the test is about offsets, not about shaping characters outside the BMP.
    open([](InputState s) { return std::move(s).masked().default_value("a😀b"); });
    focus();
    auto* ime = window->native().input_handler();
    ASSERT_NE(ime, nullptr);
    gui::Utf16Range reversed{4, 1};
    EXPECT_EQ(ime->text_for_range(reversed), "😀b");
    EXPECT_EQ(reversed, (gui::Utf16Range{1, 4}));
    gui::Utf16Range inside{2, 99};
    EXPECT_EQ(ime->text_for_range(inside), "😀b");
    ime->replace_text_in_range(gui::Utf16Range{99, 120}, "\xff!");
    window->run_until_parked();
    EXPECT_EQ(text(), "a😀b\xEF\xBF\xBD!");
}

// Focusing shows the caret at once; it hides after 500 ms and typing pauses the blink for 300 ms.
TEST_F(InputStateTest, CaretBlinksAndPausesAfterTyping) {
    open();
    focus();
    auto visible = [&] { return cx.read(state().blink_cursor()).visible(); };
    EXPECT_TRUE(visible());
    cx.advance_clock(std::chrono::milliseconds(500));
    EXPECT_FALSE(visible());
    cx.advance_clock(std::chrono::milliseconds(500));
    EXPECT_TRUE(visible());
    window->simulate_input("x");
    EXPECT_TRUE(visible());
    cx.advance_clock(std::chrono::milliseconds(299));
    EXPECT_TRUE(visible());
    cx.advance_clock(std::chrono::milliseconds(1));
    EXPECT_FALSE(visible()) << "300 ms after the last key the blink resumes with the caret hidden";
    cx.advance_clock(std::chrono::milliseconds(500));
    EXPECT_TRUE(visible());
}

// Replacements: separating spaces next to chips, where the caret lands, and what a change reports.
TEST_F(InputStateTest, ReplacementsPlaceTheCaretAndReportTheirRanges) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<ByteRange> atomic;
        ByteRange selected;
        std::string insert;
        std::string want;
        size_t caret;
        ByteRange new_range;
    };
    const Case cases[] = {
        {"empty text at a chip's end adds no space",
         "@chip",
         {{0, 5}},
         {5, 5},
         "",
         "@chip",
         5,
         {5, 5}},
        {"deleting puts the caret at the start", "abcdef", {}, {1, 4}, "", "aef", 1, {1, 1}},
        {"a word after a chip", "@chip", {{0, 5}}, {5, 5}, "word", "@chip word", 10, {5, 10}},
        {"a letter before a chip", "ab@chip", {{2, 7}}, {2, 2}, "x", "abx @chip", 3, {2, 4}},
        {"text ending in a space before a chip",
         "ab@chip",
         {{2, 7}},
         {2, 2},
         "x ",
         "abx @chip",
         4,
         {2, 4}},
        {"a punctuation mark after a chip", "@chip", {{0, 5}}, {5, 5}, ",", "@chip,", 6, {5, 6}},
        {"an insertion ending inside a cluster",
         "\xCC\x81z",
         {},
         {0, 0},
         "e",
         "e\xCC\x81z",
         3,
         {0, 1}},
    };
    for (const Case& c : cases) {
        input.reset();
        events.clear();
        open([&](InputState s) { return std::move(s).multi_line().default_value(c.text); });
        update([&](InputState& s, auto& cx) {
            s.set_atomic_ranges(c.atomic, cx);
            s.move_to(c.selected.start, ScrollDirection::Any, cx);
            s.select_to(c.selected.end, cx);
        });
        events.clear();
        update(
            [&](InputState& s, auto& cx) { s.replace_text_in_range(std::nullopt, c.insert, cx); });
        EXPECT_EQ(text(), c.want) << c.name;
        EXPECT_EQ(state().selected_range(), (ByteRange{c.caret, c.caret})) << c.name;
        const InputEvent::Change* change = nullptr;
        for (const auto& e : events)
            if (auto* ch = e.as<InputEvent::Change>())
                change = ch;
        ASSERT_NE(change, nullptr) << c.name;
        EXPECT_EQ(change->old_range, c.selected) << c.name;
        EXPECT_EQ(change->new_range, c.new_range) << c.name;
    }
}

// During a composition a replacement without a range replaces the marked text and ends it.
TEST_F(InputStateTest, ReplacingDuringACompositionTakesTheMarkedText) {
    open([](InputState s) { return std::move(s).default_value("ab"); });
    focus();
    update([](InputState& s, auto& c) { s.move_to(2, ScrollDirection::Any, c); });
    // Each frame installs a fresh handler.
    auto ime = [&] { return window->native().input_handler(); };
    ASSERT_NE(ime(), nullptr);
    ime()->replace_and_mark_text_in_range(std::nullopt, "ni", std::nullopt);
    window->run_until_parked();
    EXPECT_EQ(state().marked_range(), (ByteRange{2, 4}));
    ime()->replace_text_in_range(std::nullopt, "\xE4\xBD\xA0");
    window->run_until_parked();
    EXPECT_EQ(text(), "ab\xE4\xBD\xA0");
    EXPECT_FALSE(state().marked_range());
    EXPECT_EQ(state().selected_range(), (ByteRange{5, 5}));
}

// Setting the collapsed ranges already in force changes nothing and notifies nobody.
TEST_F(InputStateTest, CollapsedRangesAlreadyInForceDoNotNotify) {
    open([](InputState s) { return std::move(s).multi_line().default_value("a\nb\nc\nd\ne\n"); });
    update([](InputState& s, auto& c) { s.set_collapsed_ranges({{1, 3}}, c); });
    int notified = 0;
    auto sub = cx.app().observe(*input, [&](const auto&, gui::App&) { ++notified; });
    update([](InputState& s, auto& c) { s.set_collapsed_ranges({{1, 3}}, c); });
    EXPECT_EQ(notified, 0);
    update([](InputState& s, auto& c) { s.set_collapsed_ranges({}, c); });
    EXPECT_EQ(notified, 1);
}

// Word steps: white space is skipped, punctuation is a word of its own, the search looks at most
// 16 KiB away, and a result inside a chip moves out of it in the direction searched.
TEST_F(InputStateTest, WordStepsFromTheCaretOrTheSelection) {
    const std::string spaces = "x" + std::string(20000, ' ') + "y";
    std::string cluster = "e";  // one grapheme cluster longer than the 16 KiB window
    for (int i = 0; i < 10000; ++i)
        cluster += "\xCC\x81";
    struct Case {
        const char* name;
        std::string text;
        std::vector<ByteRange> atomic;
        size_t anchor, head;
        size_t next_end, previous_start;
    };
    const Case cases[] = {
        {"from the start", "abc def", {}, 0, 0, 3, 0},
        {"between the words", "abc def", {}, 3, 3, 7, 0},
        {"from the end", "abc def", {}, 7, 7, 7, 4},
        {"inside the second word", "abc def", {}, 4, 4, 7, 0},
        {"a full stop between letters joins", "abc.def", {}, 0, 0, 7, 0},
        {"a comma is a word", "a, b", {}, 1, 1, 2, 0},
        {"after the comma", "a, b", {}, 2, 2, 4, 1},
        {"only white space ahead, within 16 KiB", "ab \n\n  ", {}, 2, 2, 7, 0},
        {"more than 16 KiB of white space", spaces, {}, 1, 1, 1 + 16384, 0},
        {"a forward selection: back from its start, on from its end",
         "one two three",
         {},
         2,
         9,
         13,
         0},
        {"a word ending inside a chip, forward", "abcd ef", {{2, 6}}, 0, 0, 6, 0},
        {"a word starting inside a chip, backward", "abcd ef", {{2, 6}}, 7, 7, 7, 2},
        {"a cluster longer than the window, from its start", cluster, {}, 0, 0, 0, 0},
        {"a cluster longer than the window, from its end", cluster, {}, 20001, 20001, 20001, 20001},
    };
    for (const Case& c : cases) {
        input.reset();
        open([&](InputState s) { return std::move(s).multi_line().default_value(c.text); });
        update([&](InputState& s, auto& cx) {
            s.set_atomic_ranges(c.atomic, cx);
            s.move_to(c.anchor, ScrollDirection::Any, cx);
            s.select_to(c.head, cx);
        });
        EXPECT_EQ(state().next_word_end(), c.next_end) << c.name;
        EXPECT_EQ(state().previous_word_start(), c.previous_start) << c.name;
    }
}

// The placeholder notifies only when it changes.
TEST_F(InputStateTest, SetPlaceholderNotifiesOnlyOnChange) {
    open([](InputState s) { return std::move(s).placeholder("Search..."); });
    int notified = 0;
    auto sub = cx.app().observe(*input, [&](const auto&, gui::App&) { ++notified; });
    update([](InputState& s, auto& c) { s.set_placeholder("Search...", c); });
    EXPECT_EQ(notified, 0);
    update([](InputState& s, auto& c) { s.set_placeholder("Filter", c); });
    EXPECT_EQ(notified, 1);
}

// A composition is one undo step of its own: undo takes back everything it composed and
// committed, and leaves the typing before it.
TEST_F(InputStateTest, ACompositionIsOneUndoStepOfItsOwn) {
    open();
    focus();
    update([](InputState& s, auto& c) {
        // Typed just before the composition, within the same second.
        s.replace_text_in_range(std::nullopt, "x", c);
        s.ime_replace_and_mark(std::nullopt, "k", std::nullopt, c);
        s.ime_replace_and_mark(std::nullopt, "ka", std::nullopt, c);
        s.replace_text_in_range(std::nullopt, "\xE3\x81\x8B", c);
    });
    ASSERT_EQ(text(), "x\xE3\x81\x8B");
    window->simulate_keystroke("ctrl-z");
    EXPECT_EQ(text(), "x");
}

// A composition puts the selection where the input method asks inside the composed text, and the
// caret at its end when the method asks nothing.
TEST_F(InputStateTest, ACompositionSelectsWhereTheInputMethodAsks) {
    open();
    focus();
    update([](InputState& s, auto& c) {
        s.ime_replace_and_mark(std::nullopt, "kana", gui::Utf16Range{1, 3}, c);
    });
    EXPECT_EQ(state().selected_range(), (ByteRange{1, 3}));
    update([](InputState& s, auto& c) {
        s.ime_replace_and_mark(std::nullopt, "kanji", std::nullopt, c);
    });
    EXPECT_EQ(state().selected_range(), (ByteRange{5, 5}));
}

// A reload or a replace-all while the input method composes ends the composition: the bytes it
// held have moved, so the next commit goes in at the caret instead of over whatever now sits
// there.
TEST_F(InputStateTest, ReplacingTheWholeTextEndsAComposition) {
    struct Case {
        const char* name;
        std::function<void(InputState&, gui::Context<InputState>&)> change;
        size_t caret;
        std::string want;
    };
    const Case cases[] = {
        {"a reload keeps the caret where the text went",
         [](InputState& s, auto& c) { s.reload_text(Rope("xyz\nabni"), c); }, 8, "xyz\nabni!"},
        {"a replace-all puts the caret at the start",
         [](InputState& s, auto& c) { s.replace_all_text(Rope("xyzabni"), c); }, 0, "!xyzabni"},
    };
    for (const Case& k : cases) {
        input.reset();
        open([](InputState s) { return std::move(s).multi_line().default_value("ab"); });
        focus();
        update([](InputState& s, auto& c) {
            s.move_to(2, ScrollDirection::Any, c);
            s.ime_replace_and_mark(std::nullopt, "ni", std::nullopt, c);
        });
        ASSERT_EQ(state().marked_range(), (ByteRange{2, 4})) << k.name;
        update(k.change);
        EXPECT_FALSE(state().marked_range()) << k.name;
        EXPECT_EQ(state().selected_range(), (ByteRange{k.caret, k.caret})) << k.name;
        update([](InputState& s, auto& c) { s.replace_text_in_range(std::nullopt, "!", c); });
        EXPECT_EQ(text(), k.want) << k.name;
    }
}

}  // namespace
}  // namespace zephrin::components
