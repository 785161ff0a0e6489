#pragma once

// Cases of the editing rules, shared by the rules' own test (which asks the rules directly) and
// the preview's (which presses the keys on the model over an editor): both must end in the same
// text with the caret at the same place.

#include <string>
#include <vector>

namespace zephrin::markdown_preview::editing_cases {

// Text typed over [anchor, head) in a table: pipes escaped, line breaks as spaces, the cells'
// borders kept.
struct TypingCase {
    const char* name;
    std::string text;
    size_t caret_a, caret_b;
    std::string typed;
    std::string expected;
};

inline std::vector<TypingCase> typing_in_table_cells() {
    const std::string table = "| a | b |\n|---|---|\n| one | two |";
    const size_t one = table.find("one"), two = table.find("two");
    return {
        {"pipe escaped", table, one + 1, one + 1, "|", "| a | b |\n|---|---|\n| o\\|ne | two |"},
        {"crlf as space", table, one + 3, one + 3, "x\r\ny",
         "| a | b |\n|---|---|\n| onex y | two |"},
        {"across cells keeps pipes", table, one + 1, two + 1, "",
         "| a | b |\n|---|---|\n| o | wo |"},
        {"whole cells emptied", table, one, two + 3, "", "| a | b |\n|---|---|\n|  |  |"},
    };
}

// Enter at `caret`: lists, quotes and code continue; an empty item or quote line ends them.
struct EnterCase {
    const char* name;
    std::string text;
    size_t caret;
    std::string expected;
    size_t expected_caret;
};

inline std::vector<EnterCase> enter_continues_lists_quotes_and_code() {
    return {
        {"ordered", "3. x", 4, "3. x\n4. ", 8},
        {"nine to ten", "9) x", 4, "9) x\n10) ", 9},
        {"ticked task", "- [x] done", 10, "- [x] done\n- [ ] ", 17},
        {"upper ticked", "- [X] done", 10, "- [X] done\n- [ ] ", 17},
        {"empty item ends list", "- a\n- ", 6, "- a\n\n", 5},
        {"empty task ends list", "- a\n- [ ]", 9, "- a\n\n", 5},
        {"quote split", "> ab", 3, "> a\n> b", 6},
        {"empty quote line", "> a\n> ", 6, "> a\n\n", 5},
        {"code indent", "```\n    x\n```", 9, "```\n    x\n    \n```", 14},
        {"plain split", "ab", 1, "a\nb", 2},
    };
}

// Backspace at `caret` just after markup, at a cell's edge, after a grapheme.
struct BackspaceCase {
    const char* name;
    std::string text;
    size_t caret;
    std::string expected;
};

inline std::vector<BackspaceCase> backspace_at_markup_and_cells() {
    return {
        {"bullet marker", "- a", 2, "a"},
        {"nested marker", "- a\n  - b", 8, "- a\n- b"},
        {"quote marker", "> a", 2, "a"},
        {"quote later line joins", "> a\n> b", 6, "> ab"},
        {"start of non-empty cell", "| a | b |\n|---|---|", 6, "| a | b |\n|---|---|"},
        {"empty body row removed", "| a |\n|---|\n|  |", 15, "| a |\n|---|"},
        {"empty header kept", "|  |\n|---|", 3, "|  |\n|---|"},
        {"grapheme", "a\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 9, "a"},
    };
}

// A backtick committed over [anchor, head).
struct FenceCase {
    const char* name;
    std::string text;
    size_t anchor, head;
    std::string expected;
    size_t expected_caret;
};

inline std::vector<FenceCase> third_backtick_closes_the_fence() {
    return {
        {"bare", "``", 2, 2, "```\n```", 3},
        {"after a paragraph line", "intro\n``", 8, 8, "intro\n```\n```", 9},
        {"indented", "  ``", 4, 4, "  ```\n  ```", 5},
        {"quoted", "> ``", 4, 4, "> ```\n> ```", 5},
        {"list item", "- ``", 4, 4, "- ```\n  ```", 5},
        {"quote in a list", "- > ``", 6, 6, "- > ```\n  > ```", 7},
        {"text follows", "``x", 2, 2, "```x", 3},
        {"one backtick before", "`", 1, 1, "``", 2},
        {"three before", "```", 3, 3, "````", 4},
        {"words before", "a ``", 4, 4, "a ```", 5},
        {"inside a code block", "```\n``\n```", 6, 6, "```\n```\n```", 7},
        {"table row", "| a |\n|---|\n| ``", 16, 16, "| a |\n|---|\n| ```", 17},
        {"over a selection", "``ab", 2, 4, "```", 3},
    };
}

}  // namespace zephrin::markdown_preview::editing_cases
