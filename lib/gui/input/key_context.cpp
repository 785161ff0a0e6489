/*
 * Turns context expressions into trees and evaluates them against a stack of key contexts. A
 * recursive descent parser builds the nodes, one method per precedence level, and stops at the
 * first error. eval and depth then walk the tree over a half-open window of the stack, which ">"
 * splits in two. Nodes are not changed once they are part of a predicate, so copies and combined
 * expressions share subtrees. contexts_overlap uses eval as its test while it tries small stacks
 * one after another.
 */
#include "gui/input/key_context.h"

#include <algorithm>
#include <cctype>

#include "base/panic.h"

namespace gui {

// ---- KeyContext ----

KeyContext::KeyContext(std::string_view name) {
    if (!name.empty())
        add(name);
}

// Blank text gives an empty context, not an error. One character outside letters, digits and "_"
// refuses the whole text, so "Input a-b" yields no context at all.
zephrin::Result<KeyContext> KeyContext::parse(std::string_view text) {
    KeyContext context;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) {
            char c = text[i];
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
                return zephrin::Error("invalid key context \"" + std::string(text) + "\"");
            }
            ++i;
        }
        // Trailing spaces end the outer loop with an empty word, which must not be added as an
        // identifier.
        if (i > start)
            context.add(text.substr(start, i - start));
    }
    return context;
}

// Repeated words are dropped and the first position is kept. Order still counts for the defaulted
// operator==, so "A b c" and "A c b" declare the same names but compare unequal.
void KeyContext::add(std::string_view identifier) {
    if (!contains(identifier))
        identifiers_.emplace_back(identifier);
}

bool KeyContext::contains(std::string_view identifier) const {
    return std::find(identifiers_.begin(), identifiers_.end(), identifier) != identifiers_.end();
}

// ---- ContextPredicate ----

struct ContextPredicate::Node {
    // An Identifier uses name and has no children, a Not has a alone, and the other kinds have
    // both a and b. The tree walks below dereference children by kind without a null check, so
    // code that builds nodes must keep to this.
    enum class Kind { Identifier, Not, And, Or, Descendant };
    Kind kind{Kind::Identifier};
    std::string name;
    std::shared_ptr<const Node> a;
    std::shared_ptr<const Node> b;
};

namespace {

using Node = ContextPredicate::Node;
using NodePtr = std::shared_ptr<const Node>;

NodePtr make_node(Node::Kind kind, NodePtr a, NodePtr b = nullptr) {
    auto n = std::make_shared<Node>();
    n->kind = kind;
    n->a = std::move(a);
    n->b = std::move(b);
    return n;
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    zephrin::Result<NodePtr> parse() {
        auto root = descendant();
        if (!root.ok())
            return root;
        skip_space();
        // The grammar stops at the first thing it can't continue with, so leftover text has to be
        // refused here. "A B" parses as A and then fails on "B".
        if (pos_ != text_.size())
            return fail("unexpected \"" + std::string(text_.substr(pos_, 1)) + "\"");
        return root;
    }

private:
    zephrin::Error fail(const std::string& why) const {
        return zephrin::Error("invalid context expression \"" + std::string(text_) + "\": " + why);
    }

    void skip_space() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
    }

    // Skips spaces even when the operator is absent, which is harmless as spaces mean nothing
    // between tokens. pos_ never passes the end of text_, so substr can't throw; at the end it
    // gives an empty view that matches no operator.
    bool take(std::string_view op) {
        skip_space();
        if (text_.substr(pos_, op.size()) == op) {
            pos_ += op.size();
            return true;
        }
        return false;
    }

    // The loosest level, and the entry point for a whole expression as well as for a parenthesised
    // one. The loop groups to the left: "A > B > C" becomes "(A > B) > C". The two levels below
    // group the same way.
    zephrin::Result<NodePtr> descendant() {
        auto left = disjunction();
        if (!left.ok())
            return left;
        NodePtr node = *left;
        while (take(">")) {
            auto right = disjunction();
            if (!right.ok())
                return right;
            node = make_node(Node::Kind::Descendant, node, *right);
        }
        return node;
    }

    zephrin::Result<NodePtr> disjunction() {
        auto left = conjunction();
        if (!left.ok())
            return left;
        NodePtr node = *left;
        while (take("||")) {
            auto right = conjunction();
            if (!right.ok())
                return right;
            node = make_node(Node::Kind::Or, node, *right);
        }
        return node;
    }

    // Binds tighter than "||" because disjunction calls it for its operands: in "A || B && C" the
    // right operand is the whole of "B && C".
    zephrin::Result<NodePtr> conjunction() {
        auto left = unary();
        if (!left.ok())
            return left;
        NodePtr node = *left;
        while (take("&&")) {
            auto right = unary();
            if (!right.ok())
                return right;
            node = make_node(Node::Kind::And, node, *right);
        }
        return node;
    }

    zephrin::Result<NodePtr> unary() {
        skip_space();
        // Has to come before take("!"), which would otherwise eat the first half of "!=" and leave
        // a less helpful complaint about "=".
        if (text_.substr(pos_, 2) == "!=" || text_.substr(pos_, 2) == "==") {
            return fail("comparisons are not part of the notation");
        }
        // Recursing into unary rather than conjunction keeps the negation to one operand, so "!A
        // && B" is "(!A) && B". It also lets "!!A" parse, as two nested Not nodes.
        if (take("!")) {
            auto inner = unary();
            if (!inner.ok())
                return inner;
            return make_node(Node::Kind::Not, *inner);
        }
        return primary();
    }

    zephrin::Result<NodePtr> primary() {
        skip_space();
        if (take("(")) {
            // Starts again at the loosest level, so ">" may stand inside parentheses. The inner
            // node is returned as it is, with no node for the brackets, which is why "(A) > B"
            // equals "A > B".
            auto inner = descendant();
            if (!inner.ok())
                return inner;
            if (!take(")"))
                return fail("missing \")\"");
            return inner;
        }
        size_t start = pos_;
        while (pos_ < text_.size() &&
               (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) {
            ++pos_;
        }
        if (pos_ == start) {
            if (pos_ == text_.size())
                return fail("expression ends early");
            return fail("unexpected \"" + std::string(text_.substr(pos_, 1)) + "\"");
        }
        auto n = std::make_shared<Node>();
        n->kind = Node::Kind::Identifier;
        n->name = std::string(text_.substr(start, pos_ - start));
        skip_space();
        // Catches "mode == full" right after the name, so the message speaks of comparisons
        // instead of an unexpected "=".
        if (text_.substr(pos_, 2) == "==" || text_.substr(pos_, 2) == "!=") {
            return fail("comparisons are not part of the notation");
        }
        return NodePtr(std::move(n));
    }

    std::string_view text_;
    size_t pos_{0};
};

// Evaluates `node` on the window [from, to) of the stack.
bool eval_node(const Node& node, std::span<const KeyContext> stack, size_t from, size_t to) {
    switch (node.kind) {
        case Node::Kind::Identifier:
            // An empty window declares nothing, so a name fails on it and its negation holds.
            for (size_t i = from; i < to; ++i) {
                if (stack[i].contains(node.name))
                    return true;
            }
            return false;
        case Node::Kind::Not:
            return !eval_node(*node.a, stack, from, to);
        case Node::Kind::And:
            return eval_node(*node.a, stack, from, to) && eval_node(*node.b, stack, from, to);
        case Node::Kind::Or:
            return eval_node(*node.a, stack, from, to) || eval_node(*node.b, stack, from, to);
        case Node::Kind::Descendant:
            // The outer part ends at some element k; the inner part lies strictly inside it.
            for (size_t k = from; k < to; ++k) {
                // The outer part sees everything up to and including k, so its match may lie above
                // k and other elements may stand between the two parts. For "FindBar > Input" on
                // FindBar, Wrapper, Input, k = 0 leaves Wrapper and Input for the inner part,
                // which holds. At the last k the inner window is empty, so a negation there still
                // holds: "A > !B" is true on a stack of just A.
                if (eval_node(*node.a, stack, from, k + 1) &&
                    eval_node(*node.b, stack, k + 1, to)) {
                    return true;
                }
            }
            return false;
    }
    return false;
}

// How deep the element lies that makes `node` hold on the window [from, to): a name's first
// declaring element, the deeper of two conjuncts, the shallower of two alternatives, the inner
// part of ">"; a negation speaks about the whole window, so it is as deep as the window. -1 when
// the node does not hold.
int depth_node(const Node& node, std::span<const KeyContext> stack, size_t from, size_t to) {
    switch (node.kind) {
        case Node::Kind::Identifier:
            for (size_t i = from; i < to; ++i) {
                // Depths count from the root of the full stack, starting at 1, even when the
                // window starts further in. They can therefore be compared across windows.
                if (stack[i].contains(node.name))
                    return static_cast<int>(i + 1);
            }
            return -1;
        case Node::Kind::Not:
            // Uses the end of the window, so "!A" on an empty stack has depth 0 and still counts
            // as holding. Callers must test for -1, not for zero.
            return eval_node(*node.a, stack, from, to) ? -1 : static_cast<int>(to);
        case Node::Kind::And: {
            int a = depth_node(*node.a, stack, from, to);
            if (a < 0)
                return -1;
            int b = depth_node(*node.b, stack, from, to);
            return b < 0 ? -1 : std::max(a, b);
        }
        case Node::Kind::Or: {
            int a = depth_node(*node.a, stack, from, to);
            int b = depth_node(*node.b, stack, from, to);
            if (a < 0)
                return b;
            if (b < 0)
                return a;
            // With both sides true the shallower wins: "Chat || Input" on Root, Chat, Input gives
            // min(2, 3) = 2, whichever side is written first.
            return std::min(a, b);
        }
        case Node::Kind::Descendant: {
            // Tries each split and keeps the shallowest inner match. For "A > B" on A, B, B the
            // split after the first element gives 2 and the next one gives 3, so the answer is 2.
            int best = -1;
            for (size_t k = from; k < to; ++k) {
                if (!eval_node(*node.a, stack, from, k + 1))
                    continue;
                int inner = depth_node(*node.b, stack, k + 1, to);
                if (inner >= 0 && (best < 0 || inner < best))
                    best = inner;
            }
            return best;
        }
    }
    return -1;
}

bool nodes_equal(const Node* a, const Node* b) {
    // Covers subtrees shared between predicates without walking them, and also two absent
    // children, so the next test is left with the case where just one is null.
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    if (a->kind != b->kind || a->name != b->name)
        return false;
    return nodes_equal(a->a.get(), b->a.get()) && nodes_equal(a->b.get(), b->b.get());
}

// Gathers names in left-to-right order without duplicates, and adds to the counter it is given, so
// callers start it at 0.
void collect(const Node& node, std::vector<std::string>& names, int& descendants) {
    if (node.kind == Node::Kind::Identifier) {
        if (std::find(names.begin(), names.end(), node.name) == names.end()) {
            names.push_back(node.name);
        }
        return;
    }
    if (node.kind == Node::Kind::Descendant)
        ++descendants;
    if (node.a)
        collect(*node.a, names, descendants);
    if (node.b)
        collect(*node.b, names, descendants);
}

// Brackets each binary operator and leaves "!" bare, since its operand is a name, another negation
// or already bracketed. Parsing the text of a parsed expression gives an equal tree.
std::string node_text(const Node& node) {
    switch (node.kind) {
        case Node::Kind::Identifier:
            return node.name;
        case Node::Kind::Not:
            return "!" + node_text(*node.a);
        case Node::Kind::And:
            return "(" + node_text(*node.a) + " && " + node_text(*node.b) + ")";
        case Node::Kind::Or:
            return "(" + node_text(*node.a) + " || " + node_text(*node.b) + ")";
        case Node::Kind::Descendant:
            return "(" + node_text(*node.a) + " > " + node_text(*node.b) + ")";
    }
    return {};
}

}  // namespace

zephrin::Result<ContextPredicate> ContextPredicate::parse(std::string_view text) {
    auto root = Parser(text).parse();
    if (!root.ok())
        return std::move(root).error();
    return ContextPredicate(*root);
}

ContextPredicate ContextPredicate::parse_or_panic(std::string_view text) {
    auto parsed = parse(text);
    if (!parsed.ok())
        zephrin::panic(parsed.error().to_string());
    return *parsed;
}

bool ContextPredicate::eval(std::span<const KeyContext> stack) const {
    return eval_node(*root_, stack, 0, stack.size());
}

int ContextPredicate::depth(std::span<const KeyContext> stack) const {
    return depth_node(*root_, stack, 0, stack.size());
}

std::vector<std::string> ContextPredicate::identifiers() const {
    std::vector<std::string> names;
    int descendants = 0;
    collect(*root_, names, descendants);
    return names;
}

int ContextPredicate::descendant_operators() const {
    std::vector<std::string> names;
    int descendants = 0;
    collect(*root_, names, descendants);
    return descendants;
}

bool operator==(const ContextPredicate& a, const ContextPredicate& b) {
    return nodes_equal(a.root_.get(), b.root_.get());
}

std::string ContextPredicate::to_string() const {
    return node_text(*root_);
}

// The new node points at both existing trees instead of copying them, so it stays valid after a
// and b are gone.
ContextPredicate make_and(const ContextPredicate& a, const ContextPredicate& b) {
    return ContextPredicate(make_node(Node::Kind::And, a.root_, b.root_));
}

ContextPredicate make_not(const ContextPredicate& a) {
    return ContextPredicate(make_node(Node::Kind::Not, a.root_));
}

ContextPredicate make_identifier(std::string_view name) {
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::Identifier;
    n->name = std::string(name);
    return ContextPredicate(NodePtr(std::move(n)));
}

// Tries stacks over the names that occur in a and b, shortest first, until one satisfies both. A
// true may also mean that the search was given up as too large, so it is no proof of overlap; a
// false comes only after the full search.
bool contexts_overlap(const ContextPredicate* a, const ContextPredicate* b) {
    if (a == nullptr || b == nullptr) {
        // No context holds everywhere, so it overlaps whatever the other can hold on.
        const ContextPredicate* other = a == nullptr ? b : a;
        if (other == nullptr)
            return true;
        // Comparing the other context with itself asks whether it can hold at all. "A && !A" never
        // does, so it overlaps nothing, not even a binding without a context.
        return contexts_overlap(other, other);
    }
    std::vector<std::string> names = a->identifiers();
    for (const auto& n : b->identifiers()) {
        if (std::find(names.begin(), names.end(), n) == names.end())
            names.push_back(n);
    }
    // A witness stack needs one element per ">" level, plus one.
    size_t max_len = 1 + static_cast<size_t>(a->descendant_operators() + b->descendant_operators());
    const size_t kBudget = 200000;
    // Tested before the shift below, which keeps per_element at 65536 or less.
    if (names.size() > 16)
        return true;
    size_t per_element = size_t{1} << names.size();
    size_t total = 1;
    size_t power = 1;
    for (size_t len = 1; len <= max_len; ++len) {
        // Dividing first keeps the product from overflowing. With 5 names there are 32 possible
        // elements: lengths 1 to 3 add up to 33825 stacks with the empty one, but length 4 would
        // need 1048576 and gives up here.
        if (power > kBudget / per_element)
            return true;
        power *= per_element;
        total += power;
        if (total > kBudget)
            return true;
    }

    std::vector<KeyContext> stack;
    std::vector<size_t> masks;
    for (size_t len = 0; len <= max_len; ++len) {
        // One mask per element, where bit n says whether the element declares names[n]. Length 0
        // still runs the loop body once, which tests the empty stack; that is where two negations
        // such as "!A" and "!B" meet.
        masks.assign(len, 0);
        for (;;) {
            stack.assign(len, KeyContext());
            for (size_t i = 0; i < len; ++i) {
                for (size_t bit = 0; bit < names.size(); ++bit) {
                    if (masks[i] & (size_t{1} << bit))
                        stack[i].add(names[bit]);
                }
            }
            if (a->eval(stack) && b->eval(stack))
                return true;
            size_t i = 0;
            // Counts the masks up like the digits of a number, lowest index first, with a carry on
            // overflow. With 2 names, masks {3, 0} are followed by {0, 1}. When the carry runs off
            // the end, each mask is back at 0 and this length is done.
            while (i < len && ++masks[i] == per_element)
                masks[i++] = 0;
            if (i == len)
                break;
        }
    }
    return false;
}

}  // namespace gui
