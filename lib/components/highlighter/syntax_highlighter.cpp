/*
 * Turns a rope into tree-sitter trees and those trees into coloured spans. A parse builds one tree
 * for the whole text and a further layer for each embedded region whose language is known, and
 * commits text, trees and layers together once the work has finished. Colouring runs the
 * highlights query of each tree over a byte range, drops matches whose predicates fail, and lets a
 * sweep choose one colour for each piece. Line colouring sits on top of this and asks the query
 * only about lines the cache does not hold. After a text change the trees must first take the edit
 * and then be handed to the next parse, because reuse relies on their offsets fitting the new
 * text.
 */
#include "components/highlighter/syntax_highlighter.h"

// PCRE2 needs this before its header is included: it makes the plain pcre2_ names stand for the
// functions that work on 8-bit units.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <tree_sitter/api.h>

#include <algorithm>
#include <set>
#include <span>

namespace zephrin::components {

namespace {

// Node texts longer than this are not handed to text predicates (they never name a token).
constexpr size_t kPredicateTextLimit = 1 << 16;

// Shared by the read and the progress callback of one parse. Both pointers are borrowed and must
// stay valid until that parse returns.
struct ReadPayload {
    const Rope* text;
    const std::atomic<bool>* cancel;
};

// Hands the parser the rest of the chunk that holds `byte`, without copying. With a 50-byte chunk
// starting at 100 and a request for byte 120, it returns a pointer 20 bytes into the chunk and a
// length of 30.
const char* read_rope(void* payload, uint32_t byte, TSPoint, uint32_t* bytes_read) {
    const Rope& text = *static_cast<ReadPayload*>(payload)->text;
    // A length of zero is how tree-sitter learns that the input has ended.
    if (byte >= text.len()) {
        *bytes_read = 0;
        return "";
    }
    auto [chunk, start] = text.chunk_at(byte);
    *bytes_read = static_cast<uint32_t>(chunk.size() - (byte - start));
    return chunk.data() + (byte - start);
}

// Tree-sitter calls this now and then while parsing; returning true stops the parse, which then
// yields no tree. Relaxed order is enough because the flag is read for its own value alone.
bool cancelled(TSParseState* state) {
    return static_cast<ReadPayload*>(state->payload)->cancel->load(std::memory_order_relaxed);
}

// One tree-sitter parse of `text` (or of the one range given); none on refusal or cancel.
TSTree* parse_rope(const TSLanguage* grammar, const Rope& text, const TSTree* old,
                   const TSRange* range, const std::atomic<bool>& cancel) {
    uint32_t abi = ts_language_abi_version(grammar);
    // A grammar built for another ABI is refused before a parser is created, so this return has
    // nothing to free.
    if (abi < 13 || abi > 15)
        return nullptr;
    TSParser* parser = ts_parser_new();
    TSTree* tree = nullptr;
    // A null range with a count of 0 makes the parser read the whole text. With a range it sees
    // that part alone, yet node offsets still count from the start of the text.
    if (ts_parser_set_language(parser, grammar) &&
        ts_parser_set_included_ranges(parser, range, range ? 1 : 0)) {
        ReadPayload payload{&text, &cancel};
        TSInput input{&payload, read_rope, TSInputEncodingUTF8, nullptr};
        TSParseOptions options{&payload, cancelled};
        // `old` must already carry the edits that lead to `text`, or its reused nodes would sit at
        // the wrong offsets; null means a parse from scratch. The caller owns the returned tree.
        tree = ts_parser_parse_with_options(parser, old, input, options);
    }
    ts_parser_delete(parser);
    return tree;
}

// The node's text into `out`, reusing its storage: predicates run for every match of every
// painted frame, so they allocate nothing once warm.
void node_text(const Rope& text, TSNode node, std::string& out) {
    size_t s = ts_node_start_byte(node), e = ts_node_end_byte(node);
    // A longer node is cut, not skipped: predicates then see its first 65536 bytes.
    if (e - s > kPredicateTextLimit)
        e = s + kPredicateTextLimit;
    out.clear();
    text.for_each_chunk(s, e, [&](std::string_view piece, size_t) {
        out += piece;
        return true;
    });
}

bool regex_matches(const void* re, const std::string& subject) {
    auto* code = static_cast<pcre2_code*>(const_cast<void*>(re));
    // Only whether it matches counts, so one pair of offsets is room enough (a match that does
    // not fit them still reports success); one block per thread serves every pattern.
    struct MatchData {
        pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
        ~MatchData() { pcre2_match_data_free(data); }
    };
    thread_local MatchData block;
    int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                         block.data, nullptr);
    // Zero is a match whose offsets did not fit. Negative codes cover both "no match" and errors
    // such as an exceeded match limit, so an error counts as no match.
    return rc >= 0;
}

// The local names of one tree: every definition of the language's locals query with the scope
// it belongs to (the innermost "@local.scope" around it, else the whole text). Found on the
// first question only, since few patterns ask.
class LocalNames {
public:
    // Keeps plain references to its arguments, so an instance may not outlive the query, the tree
    // or the rope.
    LocalNames(const CompiledQuery* locals, TSTree* tree, const Rope& text)
        : locals_(locals), tree_(tree), text_(text) {}

    // Whether `node` names a local: a definition of the same name that comes no later than the
    // node, in a scope that holds the node.
    bool is_local(TSNode node) {
        if (!locals_ || !tree_)
            return false;
        if (!found_)
            find();
        std::string name;
        node_text(text_, node, name);
        // The defining node itself counts as local, since its own offset passes `d.at <= at`. A
        // definition at 21 with scope 13 to 44 makes the same name at 34 local, but not at 45, nor
        // at 15 where it comes before the definition.
        const size_t at = ts_node_start_byte(node);
        for (const Definition& d : definitions_)
            if (d.at <= at && d.scope_start <= at && at < d.scope_end && d.name == name)
                return true;
        return false;
    }

private:
    struct Definition {
        std::string name;
        size_t at;
        size_t scope_start;
        size_t scope_end;
    };

    void find() {
        // Set before the search, so that a tree without any definitions is not searched again for
        // each question.
        found_ = true;
        std::vector<std::pair<size_t, size_t>> scopes;
        // Names wait here until all matches are read, so a definition finds its scope whichever of
        // the two the cursor reports first.
        std::vector<std::pair<std::string, size_t>> names;
        TSQueryCursor* cursor = ts_query_cursor_new();
        TSNode root = ts_tree_root_node(tree_);
        ts_query_cursor_exec(cursor, locals_->get(), root);
        TSQueryMatch m;
        while (ts_query_cursor_next_match(cursor, &m)) {
            for (uint16_t i = 0; i < m.capture_count; ++i) {
                const std::string& capture = locals_->capture_name(m.captures[i].index);
                TSNode node = m.captures[i].node;
                if (capture == "local.scope") {
                    scopes.emplace_back(ts_node_start_byte(node), ts_node_end_byte(node));
                } else if (capture == "local.definition") {
                    std::string name;
                    node_text(text_, node, name);
                    names.emplace_back(std::move(name), ts_node_start_byte(node));
                }
            }
        }
        ts_query_cursor_delete(cursor);
        for (auto& [name, at] : names) {
            // Starts from the root's range and narrows. With a root of 0 to 100 and scopes 10 to
            // 60 and 20 to 40, a definition at 25 ends up with 20 to 40. Of two equally long
            // scopes the first one stays.
            std::pair<size_t, size_t> scope{ts_node_start_byte(root), ts_node_end_byte(root)};
            for (const auto& sc : scopes)
                if (sc.first <= at && at < sc.second &&
                    sc.second - sc.first < scope.second - scope.first)
                    scope = sc;
            definitions_.push_back({std::move(name), at, scope.first, scope.second});
        }
    }

    const CompiledQuery* locals_;
    TSTree* tree_;
    const Rope& text_;
    bool found_{false};
    std::vector<Definition> definitions_;
};

// Whether the match satisfies its pattern's text predicates (evaluated on the rope's text) and
// its "#is? local" and "#is-not? local" tests (answered by `locals`, when given).
bool satisfies(const CompiledQuery& q, const TSQueryMatch& m, const Rope& text,
               LocalNames* locals = nullptr) {
    for (const QueryPredicate& p : q.predicates(m.pattern_index)) {
        if ((p.name == "is?" || p.name == "is-not?") && !p.args.empty() && !p.args[0].is_capture &&
            p.args[0].text == "local") {
            // One local capture is enough to make the match local. Without `locals` the answer
            // stays false, so "is-not?" passes and "is?" rejects the match.
            bool local = false;
            for (uint16_t i = 0; locals && i < m.capture_count && !local; ++i)
                local = locals->is_local(m.captures[i].node);
            if (local != (p.name == "is?"))
                return false;
            continue;
        }
        if (p.args.empty() || !p.args[0].is_capture)
            continue;
        // The buffers keep their storage between calls and never shrink, so entries from `count`
        // on may hold text of earlier predicates and must not be read.
        thread_local std::vector<std::string> buffers;
        thread_local std::string other;
        size_t count = 0;
        for (uint16_t i = 0; i < m.capture_count; ++i) {
            if (m.captures[i].index == p.args[0].capture) {
                if (buffers.size() == count)
                    buffers.emplace_back();
                node_text(text, m.captures[i].node, buffers[count++]);
            }
        }
        // A capture that took no node in this match, as with an optional part of a pattern, leaves
        // nothing to test, and the predicate is passed over.
        if (count == 0)
            continue;
        auto texts = std::span(buffers.data(), count);
        // "not-" negates; "any-" asks one captured node instead of all of them, except in the
        // set test "any-of?", whose every node must be one of the set ("not-any-of?": none is).
        std::string_view rest = p.name;
        // The prefixes come off in this order: "not-any-of?" loses "not-", is recognised as the
        // set test "any-of?", and ends as "of?". "any-eq?" ends as "eq?" with `any` set.
        const bool negate = rest.substr(0, 4) == "not-";
        if (negate)
            rest.remove_prefix(4);
        const bool set_test = rest == "any-of?";
        bool any = !set_test && rest.substr(0, 4) == "any-";
        if (any || set_test)
            rest.remove_prefix(4);
        const std::string base(rest);
        auto test = [&](const std::string& t) -> bool {
            if (base == "eq?") {
                if (p.args.size() < 2)
                    return true;
                if (!p.args[1].is_capture)
                    return t == p.args[1].text;
                // Comparing two captures uses the first node of the second one. Its text goes into
                // `other`, because `t` refers to one of the buffers.
                for (uint16_t i = 0; i < m.capture_count; ++i) {
                    if (m.captures[i].index == p.args[1].capture) {
                        node_text(text, m.captures[i].node, other);
                        return t == other;
                    }
                }
                return true;
            }
            if (base == "match?")
                return p.regex ? regex_matches(p.regex.get(), t) : true;
            if (base == "of?") {  // any-of?
                for (size_t i = 1; i < p.args.size(); ++i) {
                    if (t == p.args[i].text)
                        return true;
                }
                return false;
            }
            return true;  // directives and predicates that do not look at text
        };
        // An unknown name must leave here, before negation: its test would give true, and a "not-"
        // form would then reject every match.
        bool known = base == "eq?" || base == "match?" || base == "of?";
        if (!known)
            continue;
        bool ok = any ? std::any_of(texts.begin(), texts.end(), test)
                      : std::all_of(texts.begin(), texts.end(), test);
        // For a node "v", "eq?" with "v" gives ok = true, which passes when `negate` is false and
        // rejects the match when it is true.
        if (ok == negate)
            return false;
    }
    return true;
}

// One captured node cut to the queried range. An empty `color` means the theme has no entry for
// the name; such a capture never hides the colour of another.
struct Capture {
    size_t start, end;
    uint32_t pattern;
    std::optional<gui::Hsla> color;
};

// Tries the full name and then the part before the first dot: "string.special.key" falls back to
// "string", and "string.special" is not tried.
std::optional<gui::Hsla> color_of(const SyntaxTheme& theme, const std::string& name) {
    if (auto it = theme.styles.find(name); it != theme.styles.end())
        return it->second;
    size_t dot = name.find('.');
    if (dot != std::string::npos) {
        if (auto it = theme.styles.find(name.substr(0, dot)); it != theme.styles.end())
            return it->second;
    }
    return std::nullopt;
}

// Appends the captures of one tree to `out`. The caller's order of calls matters, because later
// entries win over earlier ones.
void collect(const CompiledQuery& q, const CompiledQuery* locals_query, TSTree* tree,
             const Rope& text, size_t s, size_t e, const SyntaxTheme& theme,
             std::vector<Capture>& out) {
    LocalNames locals(locals_query, tree, text);
    std::vector<Capture> found;
    TSQueryCursor* cursor = ts_query_cursor_new();
    ts_query_cursor_set_byte_range(cursor, static_cast<uint32_t>(s), static_cast<uint32_t>(e));
    ts_query_cursor_exec(cursor, q.get(), ts_tree_root_node(tree));
    TSQueryMatch m;
    while (ts_query_cursor_next_match(cursor, &m)) {
        if (!satisfies(q, m, text, &locals))
            continue;
        for (uint16_t i = 0; i < m.capture_count; ++i) {
            // The cursor reports matches that touch the range, so their nodes may reach beyond it.
            // For a range of 10 to 20, a node at 5 to 15 becomes 10 to 15, and one at 25 to 30
            // gives a = 25, b = 20 and is dropped.
            size_t a = std::max<size_t>(s, ts_node_start_byte(m.captures[i].node));
            size_t b = std::min<size_t>(e, ts_node_end_byte(m.captures[i].node));
            if (a >= b)
                continue;
            found.push_back(
                {a, b, m.pattern_index, color_of(theme, q.capture_name(m.captures[i].index))});
        }
    }
    ts_query_cursor_delete(cursor);
    // Puts later patterns last so that they win; the stable sort keeps the cursor's order within a
    // pattern. Only this tree's captures are sorted, since pattern numbers of different queries
    // cannot be compared.
    std::stable_sort(found.begin(), found.end(),
                     [](const Capture& x, const Capture& y) { return x.pattern < y.pattern; });
    out.insert(out.end(), found.begin(), found.end());
}

}  // namespace

SyntaxTree& SyntaxTree::operator=(SyntaxTree&& o) noexcept {
    if (this != &o) {
        if (tree_)
            ts_tree_delete(tree_);
        // Emptying the source leaves a single owner, so the tree is deleted once.
        tree_ = std::exchange(o.tree_, nullptr);
    }
    return *this;
}

SyntaxTree::~SyntaxTree() {
    if (tree_)
        ts_tree_delete(tree_);
}

SyntaxTree SyntaxTree::copy() const {
    return SyntaxTree(tree_ ? ts_tree_copy(tree_) : nullptr);
}

// Only moves the positions of the tree's nodes and marks what the edit touched; the new text is
// not read until the next parse. An empty tree takes no edit.
void SyntaxTree::edit(const TextEdit& e) {
    if (!tree_)
        return;
    auto pt = [](std::pair<size_t, size_t> p) {
        return TSPoint{static_cast<uint32_t>(p.first), static_cast<uint32_t>(p.second)};
    };
    TSInputEdit edit{static_cast<uint32_t>(e.start_byte),
                     static_cast<uint32_t>(e.old_end_byte),
                     static_cast<uint32_t>(e.new_end_byte),
                     pt(e.start_point),
                     pt(e.old_end_point),
                     pt(e.new_end_point)};
    ts_tree_edit(tree_, &edit);
}

// Leaves `text_` as it was, so until the next parse or a change through `text()` the trees may
// describe a newer text than the one stored.
void SyntaxHighlighter::edit_trees(const TextEdit& edit) {
    tree_.edit(edit);
    for (auto& l : layers_)
        l.tree.edit(edit);
    edited_since_parse_ = true;
    last_edit_row_ = edit.start_point.first;
    // Whether a name is local looks at definitions anywhere in the text: an edit in one line may
    // recolour any other.
    if (language_->locals)
        line_cache_.clear();
    else
        line_cache_.edited(edit.start_point.first, edit.old_end_point.first,
                           edit.new_end_point.first);
}

SyntaxHighlighter SyntaxHighlighter::snapshot() const {
    SyntaxHighlighter s(language_);
    s.text_ = text_;
    s.tree_ = tree_.copy();
    for (const auto& l : layers_)
        s.layers_.push_back({l.language, l.tree.copy()});
    s.edited_since_parse_ = edited_since_parse_;
    s.last_edit_row_ = last_edit_row_;
    // The cache comes along because parse takes from it the theme and the lines to colour again.
    s.line_cache_ = line_cache_;
    s.line_limit_ = line_limit_;
    return s;
}

void SyntaxHighlighter::parse(const Rope& text, SyntaxTree previous,
                              const std::atomic<bool>& cancel) {
    // Whatever happens, a tree left from before no longer matches a text: without a new one the
    // highlighter has none, and no colours are kept.
    tree_ = SyntaxTree();
    // Moved aside, not dropped: the recolouring at the end needs its theme and line numbers, while
    // every early return leaves the new cache empty.
    LineHighlightCache kept = std::move(line_cache_);
    line_cache_ = LineHighlightCache();
    if (cancel.load())
        return;
    if (language_->language.name == "text") {
        text_ = text;
        return;
    }
    TSTree* tree = parse_rope(language_->language.grammar, text, previous.get(), nullptr, cancel);
    if (!tree)
        return;
    // Takes ownership at once, so that the early return on cancel frees the tree.
    SyntaxTree main(tree);
    std::vector<Layer> fresh;
    if (const CompiledQuery* inj = language_->injections.get()) {
        // Old layers are paired with new regions by position, whatever the text says. If the
        // languages at a position differ, `prev` stays empty and the region is parsed from
        // scratch.
        size_t next_old = 0;
        TSQueryCursor* cursor = ts_query_cursor_new();
        ts_query_cursor_exec(cursor, inj->get(), ts_tree_root_node(tree));
        TSQueryMatch m;
        bool stopped = false;
        while (ts_query_cursor_next_match(cursor, &m)) {
            if (cancel.load()) {
                stopped = true;
                break;
            }
            auto name = inj->property(m.pattern_index, "injection.language");
            if (!name || !satisfies(*inj, m, text))
                continue;
            auto lang = LanguageRegistry::lookup(*name);
            if (!lang)
                continue;
            for (uint16_t i = 0; i < m.capture_count; ++i) {
                if (inj->capture_name(m.captures[i].index) != "injection.content")
                    continue;
                TSNode node = m.captures[i].node;
                // Checked before `next_old` moves on, so an empty region does not use up an old
                // layer.
                if (ts_node_start_byte(node) >= ts_node_end_byte(node))
                    continue;
                SyntaxTree prev;
                if (next_old < layers_.size()) {
                    Layer& old = layers_[next_old++];
                    if (old.language == lang)
                        prev = std::move(old.tree);
                }
                // Because the range limits the parser and the text stays whole, the layer's
                // offsets are those of the full text and need no shift when colours are collected.
                TSRange range{ts_node_start_point(node), ts_node_end_point(node),
                              ts_node_start_byte(node), ts_node_end_byte(node)};
                TSTree* t = parse_rope(lang->language.grammar, text, prev.get(), &range, cancel);
                // A region that yields no tree is left out and the others go on.
                if (t)
                    fresh.push_back({lang, SyntaxTree(t)});
            }
        }
        ts_query_cursor_delete(cursor);
        if (stopped) {
            layers_.clear();
            return;
        }
    }
    tree_ = std::move(main);
    layers_ = std::move(fresh);
    text_ = text;
    // Must come before the recolouring below, which would otherwise store its lines as Edited
    // instead of Parsed.
    edited_since_parse_ = false;
    // The lines on show are coloured again here, off the main thread, so the frame after the new
    // trees are swapped in finds them ready. This costs a query over those lines, where asking
    // which rows the parse changed would walk both whole trees side by side, and a long file
    // whose parse reuses its statements one by one has nearly all of its nodes new.
    if (kept.theme() && kept.size() > 0 && line_limit_ > 0 && !cancel.load()) {
        const std::vector<size_t> lines = kept.lines_near(last_edit_row_, kRecolouredLines);
        (void)highlight_lines(lines, line_limit_, *kept.theme());
    }
}

void SyntaxHighlighter::update(const Rope& text, std::optional<TextEdit> edit) {
    std::atomic<bool> never{false};
    if (edit) {
        edit_trees(*edit);
        // The edited tree has to be moved out first, since parse clears `tree_` before it reads
        // `previous`.
        SyntaxTree prev = take_tree();
        parse(text, std::move(prev), never);
    } else {
        // Without an edit the old trees have no known relation to the new text; with the layers
        // gone, parse cannot reuse them.
        layers_.clear();
        tree_ = SyntaxTree();
        parse(text, SyntaxTree(), never);
    }
}

std::vector<HighlightSpan> SyntaxHighlighter::highlight_range(size_t s, size_t e,
                                                              const SyntaxTheme& theme) const {
    if (e <= s)
        return {{{s, s}, {}}};
    std::vector<Capture> caps;
    if (tree_ && language_->highlights)
        collect(*language_->highlights, language_->locals.get(), tree_.get(), text_, s, e, theme,
                caps);
    // Layers come after the main tree, so an embedded language's colours win over those of its
    // host.
    for (const Layer& l : layers_) {
        TSNode root = ts_tree_root_node(l.tree.get());
        if (ts_node_start_byte(root) < e && ts_node_end_byte(root) > s && l.language->highlights)
            collect(*l.language->highlights, l.language->locals.get(), l.tree.get(), text_, s, e,
                    theme, caps);
    }
    std::vector<HighlightSpan> out;
    // Joins a piece to the one before it when they touch and look the same, which removes cuts
    // that changed nothing.
    auto push = [&](size_t a, size_t b, HighlightStyle style) {
        if (!out.empty() && out.back().style == style && out.back().range.end == a)
            out.back().range.end = b;
        else
            out.push_back({{a, b}, style});
    };
    // Sweep over the cut points; among the coloured captures covering a piece, the last in list
    // order wins.
    std::vector<std::pair<size_t, size_t>> starts, ends;  // (offset, capture index)
    std::vector<size_t> cuts{s, e};
    for (size_t i = 0; i < caps.size(); ++i) {
        cuts.push_back(caps[i].start);
        cuts.push_back(caps[i].end);
        if (caps[i].color) {
            starts.emplace_back(caps[i].start, i);
            ends.emplace_back(caps[i].end, i);
        }
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::sort(starts.begin(), starts.end());
    std::sort(ends.begin(), ends.end());
    // Holds indices into `caps` in ascending order, so its last element is the capture that wins.
    std::set<size_t> active;
    size_t si = 0, ei = 0;
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        size_t a = cuts[k], b = cuts[k + 1];
        // Ranges exclude their end, so a capture ending at `a` leaves before the piece is
        // coloured. With capture 0 at 0 to 10 and capture 1 at 2 to 6, the pieces 0 to 2, 2 to 6
        // and 6 to 10 take the colours of 0, 1 and 0.
        while (ei < ends.size() && ends[ei].first <= a)
            active.erase(ends[ei++].second);
        while (si < starts.size() && starts[si].first <= a) {
            if (ends.size() && caps[starts[si].second].end > a)
                active.insert(starts[si].second);
            ++si;
        }
        HighlightStyle style;
        if (!active.empty())
            style.color = caps[*active.rbegin()].color;
        push(a, b, style);
    }
    if (out.empty())
        out.push_back({{s, e}, {}});
    return out;
}

std::vector<HighlightSpan> SyntaxHighlighter::highlight_lines(std::span<const size_t> lines,
                                                              size_t max_line_bytes,
                                                              const SyntaxTheme& theme) const {
    struct Wanted {
        size_t line, start, end;
        std::shared_ptr<const LineHighlightCache::Line> kept;
    };
    std::vector<Wanted> wanted;
    wanted.reserve(lines.size());
    // Remembered so that the recolouring after a parse cuts long lines at the same length.
    line_limit_ = max_line_bytes;
    const size_t line_count = text_.line_count();
    // Without a tree every line is one unstyled span: nothing to keep.
    const bool cached = static_cast<bool>(tree_);
    if (cached)
        line_cache_.use_theme(theme);
    std::string line_text;
    for (size_t line : lines) {
        // Line numbers kept from before an edit may lie past the end of a text that has become
        // shorter.
        if (line >= line_count)
            continue;
        const size_t start = text_.line_start(line);
        size_t end = text_.line_end(line);
        if (end - start > max_line_bytes)
            end = text_.clamp_to_char_boundary(start + max_line_bytes);
        std::shared_ptr<const LineHighlightCache::Line> kept;
        if (cached) {
            // The lookup takes the text as well as the number; for a cut line this is only the
            // part that gets coloured.
            line_text = text_.substr(start, end);
            kept = line_cache_.find(line, line_text);
        }
        wanted.push_back({line, start, end, kept});
    }
    // The lines not kept, queried a run of neighbouring lines at a time (one query over many
    // lines costs less than one per line) and split into lines.
    std::vector<std::vector<LineSpan>> queried(wanted.size());
    lines_queried_ = 0;
    for (size_t i = 0; i < wanted.size();) {
        if (wanted[i].kept) {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < wanted.size() && !wanted[j].kept && wanted[j].line == wanted[j - 1].line + 1 &&
               wanted[j - 1].end == text_.line_end(wanted[j - 1].line))
            ++j;
        const auto spans = highlight_range(wanted[i].start, wanted[j - 1].end, theme);
        auto span = spans.begin();
        for (size_t k = i; k < j; ++k) {
            const Wanted& w = wanted[k];
            // `span` only moves forward, as the lines of a run ascend. The inner loop walks a
            // copy, because a span crossing a line break is needed again for the next line.
            while (span != spans.end() && span->range.end <= w.start)
                ++span;
            for (auto it = span; it != spans.end() && it->range.start < w.end; ++it) {
                // Offsets are kept relative to the line, so they still fit when text above moves
                // it. For a line starting at 40, a span of 38 to 47 becomes 0 to 7.
                const size_t a = std::max(w.start, it->range.start) - w.start;
                const size_t b = std::min(w.end, it->range.end) - w.start;
                if (a < b)
                    queried[k].push_back({{a, b}, it->style.color});
            }
            ++lines_queried_;
            if (cached)
                line_cache_.store(w.line,
                                  {text_.substr(w.start, w.end), queried[k],
                                   edited_since_parse_ ? LineHighlightCache::Basis::Edited
                                                       : LineHighlightCache::Basis::Parsed});
        }
        i = j;
    }
    std::vector<HighlightSpan> out;
    for (size_t k = 0; k < wanted.size(); ++k) {
        const Wanted& w = wanted[k];
        // Adds the line's start again to return to text offsets, for cached and queried lines
        // alike. Spans are not joined across lines.
        for (const LineSpan& span : w.kept ? w.kept->spans : queried[k]) {
            HighlightStyle style;
            style.color = span.color;
            out.push_back({{w.start + span.range.start, w.start + span.range.end}, style});
        }
    }
    return out;
}

// Works on its own copy of the theme. Names such as "function.method" follow the new colour too,
// unless the theme has an entry for the full name.
SyntaxTheme highlight_theme_override_function(SyntaxTheme theme, gui::Hsla color) {
    theme.styles["function"] = color;
    return theme;
}

}  // namespace zephrin::components
