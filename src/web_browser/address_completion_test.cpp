#include "web_browser/address_completion.h"

#include <gtest/gtest.h>

namespace zephrin::web_browser {
namespace {

// Only a local path left of the cursor is completed; the tail from the first "/" right of the
// cursor is kept, what lies between is replaced.
TEST(AddressCompletion, OnlyALocalPathBeforeTheCursorIsCompleted) {
    struct Case {
        const char* text;
        size_t cursor;
        std::optional<CompletionSplit> expected;
    };
    const Case cases[] = {
        {"/src/m", 6, CompletionSplit{"/src/m", ""}},
        {"/src/ma/lib.txt", 6, CompletionSplit{"/src/m", "/lib.txt"}},
        {"~/pro", 5, CompletionSplit{"~/pro", ""}},
        {"~", 1, CompletionSplit{"~", ""}},
        // Web addresses and searches keep Tab for the focus.
        {"https://example.com/a", 21, std::nullopt},
        {"example.com", 11, std::nullopt},
        {"file:///tmp", 11, std::nullopt},
        {"", 0, std::nullopt},
        // The cursor before the path: nothing typed to complete.
        {"/src", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        auto split = split_for_completion(c.text, c.cursor);
        ASSERT_EQ(split.has_value(), c.expected.has_value()) << c.text;
        if (!split)
            continue;
        EXPECT_EQ(split->typed, c.expected->typed) << c.text;
        EXPECT_EQ(split->suffix, c.expected->suffix) << c.text;
    }
}

// A step puts the candidate before the kept tail, the cursor after it; it keeps the completion
// for the next press only when there is something to cycle through.
TEST(AddressCompletion, AStepWritesTheCandidateAndKeepsWhatCanCycle) {
    file_tree::PathCompletions two{std::nullopt, {"/src/main.txt", "/src/mod.txt"}, std::nullopt};
    auto first = apply_completion(two, "", false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, "/src/main.txt");
    EXPECT_EQ(first->cursor, 13u);
    ASSERT_TRUE(first->keep);
    EXPECT_EQ(first->keep->text, "/src/main.txt");
    auto next = apply_completion(first->keep->completions, "", false);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->text, "/src/mod.txt");
    auto back = apply_completion(two, "", true);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text, "/src/mod.txt") << "backwards starts at the last";

    file_tree::PathCompletions folder{std::nullopt, {"/src/media/"}, std::nullopt};
    auto one = apply_completion(folder, "/lib.txt", false);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->text, "/src/media/lib.txt") << "no doubled slash before the tail";
    EXPECT_EQ(one->cursor, 10u);
    EXPECT_FALSE(one->keep);

    EXPECT_FALSE(apply_completion({}, "", false)) << "no candidate, nothing written";
}

}  // namespace
}  // namespace zephrin::web_browser
