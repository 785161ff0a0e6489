#pragma once

// Key contexts and the expressions bindings are scoped by.
//
// An element declares a key context: a name ("ChatComposer") and any flags ("busy"). The contexts
// of the elements on the focused path, root first, form the context stack a keystroke is matched
// against. An expression is a name (held when an element of the stack declares it as name or
// flag), "!", "&&", "||", parentheses, and "A > B": an element satisfying A and, inside it, one
// satisfying B. Loosest to tightest: ">", "||", "&&", "!".

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace gui {

class KeyContext {
public:
    KeyContext() = default;
    // A context with `name` and no flags; an empty name declares nothing.
    explicit KeyContext(std::string_view name);

    // Parses "Name flag flag": the first word is the name, the others are flags.
    static zephrin::Result<KeyContext> parse(std::string_view text);

    void add(std::string_view identifier);
    bool contains(std::string_view identifier) const;
    bool empty() const { return identifiers_.empty(); }
    const std::vector<std::string>& identifiers() const { return identifiers_; }

    friend bool operator==(const KeyContext&, const KeyContext&) = default;

private:
    std::vector<std::string> identifiers_;
};

// A parsed context expression. Cheap to copy (the tree is shared and immutable).
class ContextPredicate {
public:
    // Refuses unbalanced parentheses, dangling operators, "==" and anything else.
    static zephrin::Result<ContextPredicate> parse(std::string_view text);
    // For expressions written in the program: one that does not parse takes the panic path.
    static ContextPredicate parse_or_panic(std::string_view text);

    // Whether the expression holds on the whole stack.
    bool eval(std::span<const KeyContext> stack) const;

    // How deep in the stack the expression holds, counted in contexts from the root: the depth
    // of the element that makes it true (a name's first declaring element; the deeper part of
    // "&&", the shallower true part of "||", the inner part of ">"). A negation is a statement
    // about the whole stack and is as deep as the stack. -1 when it does not hold.
    int depth(std::span<const KeyContext> stack) const;

    // Every identifier the expression names.
    std::vector<std::string> identifiers() const;
    // The number of ">" operators.
    int descendant_operators() const;

    // Structural equality ("A&&B" equals "A && B", not "B && A").
    friend bool operator==(const ContextPredicate& a, const ContextPredicate& b);

    // Normalised text, for messages.
    std::string to_string() const;

    struct Node;

private:
    explicit ContextPredicate(std::shared_ptr<const Node> root) : root_(std::move(root)) {}
    std::shared_ptr<const Node> root_;

    friend ContextPredicate make_and(const ContextPredicate&, const ContextPredicate&);
    friend ContextPredicate make_not(const ContextPredicate&);
    friend ContextPredicate make_identifier(std::string_view);
};

// Combinators for building expressions in code (the modifier policy uses them).
ContextPredicate make_and(const ContextPredicate& a, const ContextPredicate& b);
ContextPredicate make_not(const ContextPredicate& a);
ContextPredicate make_identifier(std::string_view name);

// Whether some context stack satisfies `a` and `b` at once, decided by searching small stacks
// over the identifiers both name. Answers true when the search space would be too large.
bool contexts_overlap(const ContextPredicate* a, const ContextPredicate* b);

}  // namespace gui
