/*
 * Checks context expressions from text to result: what parses and how it groups, where it holds on
 * a stack and at which depth, and when two expressions can hold together. Most tests run a table
 * of cases through one loop and print the failing case. Stacks are written as text and built by
 * stack_of, so the depth and overlap tests also rely on the parsers being right.
 */
#include "gui/input/key_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gui {
namespace {

// "Root | Workspace | ChatComposer busy | Input" -> one context per "|"-separated part.
std::vector<KeyContext> stack_of(const std::string& text) {
    std::vector<KeyContext> out;
    size_t start = 0;
    // The "<=" lets an empty text go round once; its one part parses to an empty context and is
    // skipped, which leaves an empty stack. After the last part start is size + 1 and the loop
    // ends.
    while (start <= text.size()) {
        size_t end = text.find('|', start);
        if (end == std::string::npos)
            end = text.size();
        auto context = KeyContext::parse(text.substr(start, end - start));
        EXPECT_TRUE(context.ok());
        // Blank parts are left out, so they don't count towards the depths expected below.
        if (!context->empty())
            out.push_back(*context);
        start = end + 1;
    }
    return out;
}

// The grammar: names, flags, !, &&, ||, parentheses and ">"; no comparisons.
TEST(ContextPredicate, ParsesTheGrammar) {
    struct Case {
        const char* text;
        const char* normalised;
    };
    // The normalised text shows the grouping, so these rows pin precedence and associativity: "A >
    // B || C" must keep "B || C" together, and "A > B > C" must group to the left.
    const Case cases[] = {
        {"Workspace", "Workspace"},
        {"!BrowserTabs", "!BrowserTabs"},
        {"Terminal || CommandPalette", "(Terminal || CommandPalette)"},
        {"ChatComposer > Input", "(ChatComposer > Input)"},
        {"(ChatComposer && busy) > Input", "((ChatComposer && busy) > Input)"},
        {"A && B || C", "((A && B) || C)"},
        {"A || B && C", "(A || (B && C))"},
        {"!A && B", "(!A && B)"},
        {"!(A || B)", "!(A || B)"},
        {"A > B || C", "(A > (B || C))"},
        {"A > B > C", "((A > B) > C)"},
        {"  FindBar>Input ", "(FindBar > Input)"},
    };
    for (const auto& c : cases) {
        auto parsed = ContextPredicate::parse(c.text);
        ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().to_string();
        EXPECT_EQ(parsed->to_string(), c.normalised) << c.text;
    }
}

TEST(ContextPredicate, RefusesWhatIsNotTheGrammar) {
    // Covers operators without an operand, unbalanced brackets, two names in a row, comparisons,
    // single "&" and "|", and a character that no name may hold.
    for (const char* text : {"", "(", "A &&", "&& A", "A ||", "(A", "A)", "A B", "A == B",
                             "mode == full", "A != B", "A > ", "!", "A & B", "A | B", "A-B"}) {
        EXPECT_FALSE(ContextPredicate::parse(text).ok()) << text;
    }
}

TEST(ContextPredicateDeathTest, ProgramTextThatDoesNotParsePanics) {
    // Matches the start of the parser's own message, so rewording that message breaks this test.
    EXPECT_DEATH(ContextPredicate::parse_or_panic("A &&"), "invalid context expression");
}

// Whether an expression holds on a stack, and how deep the element that makes it hold lies.
TEST(ContextPredicate, HoldsAndDepthOnStacks) {
    struct Case {
        const char* expression;
        const char* stack;
        int depth;  // -1: does not hold
    };
    // Depths count from 1 at the root. "Terminal || CommandPalette" on Root, CommandPalette, Input
    // gives 2 because the palette is the second element, while "!BrowserTabs" on a stack of three
    // gives 3, the full length.
    const Case cases[] = {
        {"Workspace", "Root|Workspace|WebBrowser", 2},
        {"WebBrowser", "Root|Workspace|WebBrowser", 3},
        {"Workspace", "Root|Workspace|Terminal|Input", 2},
        {"Terminal", "Root|Workspace", -1},
        {"!BrowserTabs", "Root|Workspace|WebBrowser", 3},
        {"!BrowserTabs", "Root|Workspace|BrowserTabs", -1},
        {"!BrowserTabs", "Root|BrowserTabs|Item", -1},
        {"BrowserTabs", "Root|Workspace|BrowserTabs|Item", 3},
        {"Terminal || CommandPalette", "Root|Workspace|Terminal", 3},
        {"Terminal || CommandPalette", "Root|CommandPalette|Input", 2},
        {"Root", "Root|Workspace|Terminal", 1},
        {"ChatComposer > Input", "Root|Chat|ChatComposer|Input", 4},
        {"ChatComposer > Input", "Root|Chat|ChatComposer", -1},
        {"ChatComposer > Input", "Root|Input|ChatComposer", -1},
        {"MessageEditor > Input", "Root|Chat|ChatComposer|Input", -1},
        {"(ChatComposer && busy) > Input", "Root|Chat|ChatComposer busy|Input", 4},
        {"(ChatComposer && busy) > Input", "Root|Chat|ChatComposer|Input", -1},
        {"ChatComposer && busy", "Root|ChatComposer busy", 2},
        {"busy", "Root|ChatComposer busy|Input", 2},
        {"Input", "Root|Chat|ChatComposer busy|Input", 4},
        {"Chat && !Input", "Root|Chat|List", 3},
        {"Chat || Input", "Root|Chat|Input", 2},
        {"Input || Chat", "Root|Chat|Input", 2},
        {"Chat && Input", "Root|Chat|Input", 3},
        {"Chat && !Input", "Root|Chat|Input", -1},
        {"A > B > C", "A|B|C", 3},
        {"A > B > C", "A|C|B", -1},
        {"(A || B) > C", "B|X|C", 3},
        {"FindBar > Input", "Root|FindBar|Wrapper|Input", 4},
        {"Workspace", "", -1},
        {"!Workspace", "", 0},
    };
    for (const auto& c : cases) {
        auto predicate = ContextPredicate::parse_or_panic(c.expression);
        auto stack = stack_of(c.stack);
        EXPECT_EQ(predicate.depth(stack), c.depth) << c.expression << " on " << c.stack;
        // eval and depth walk the tree in separate functions, so each row also checks that they
        // agree: depth is -1 exactly when eval is false.
        EXPECT_EQ(predicate.eval(stack), c.depth >= 0) << c.expression << " on " << c.stack;
    }
}

TEST(ContextPredicate, StructuralEquality) {
    auto p = [](const char* t) { return ContextPredicate::parse_or_panic(t); };
    // Spacing and redundant brackets leave no trace in the tree, but operand order does, so
    // swapped operands count as different although they hold on the same stacks.
    EXPECT_TRUE(p("A && B") == p("A&&B"));
    EXPECT_TRUE(p("(A) > B") == p("A > B"));
    EXPECT_FALSE(p("A && B") == p("B && A"));
    EXPECT_FALSE(p("A") == p("!A"));
}

// Two contexts overlap when some stack satisfies both.
TEST(ContextPredicate, Overlap) {
    struct Case {
        const char* a;  // "" = no context
        const char* b;
        bool overlap;
    };
    // "A > B" and "B > A" overlap because two nested elements that both declare A and B satisfy
    // each of them. "ChatComposer > Input" and "!Input" can't, since the first needs an Input
    // somewhere on the stack and the second forbids it.
    const Case cases[] = {
        {"", "", true},
        {"", "BrowserTabs", true},
        {"BrowserTabs", "!BrowserTabs", false},
        {"Input", "CommandPalette", true},
        {"Input", "ChatComposer > Input", true},
        {"ChatComposer > Input", "!Input", false},
        {"Terminal", "!Terminal", false},
        {"Workspace", "Terminal", true},
        {"A && !B", "B", false},
        {"A > B", "B > A", true},
        {"!A", "A || B", true},
        {"", "A && !A", false},
    };
    for (const auto& c : cases) {
        std::optional<ContextPredicate> a, b;
        // A row with no expression on one side leaves the optional unset, which reaches
        // contexts_overlap as a null pointer.
        if (*c.a)
            a = ContextPredicate::parse_or_panic(c.a);
        if (*c.b)
            b = ContextPredicate::parse_or_panic(c.b);
        EXPECT_EQ(contexts_overlap(a ? &*a : nullptr, b ? &*b : nullptr), c.overlap)
            << c.a << " / " << c.b;
    }
}

}  // namespace
}  // namespace gui
