/*
 * Turns a text into a block tree with its plain text and, when a Markdown text only grows, parses
 * just its tail again. The caller's cache carries the settled blocks, their plain text and the
 * byte to resume at from one parse to the next. File citations outside literal ranges are first
 * rewritten to Markdown links and the result is parsed a second time, so the converter meets them
 * as links. Settled blocks then move into the cache, while the last ones belong to this result
 * alone and are made again by the next parse.
 */
#include "components/text/parse.h"

#include <algorithm>

#include "components/text/utf8.h"

namespace zephrin::components::text {
namespace {

// Ends with the brace, so `read_directive` starts right at the attributes. `parse_content` also
// uses its length as the overlap of its marker scan.
constexpr std::string_view kCitation = ":codex-file-citation{";

bool is_ascii_punct(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// Skips Unicode white space from `i`.
size_t skip_ws(std::string_view s, size_t i) {
    while (i < s.size()) {
        // Decoding moves `j` past the character; `i` follows only if that was white space, so it
        // ends on the first byte of the next character or at the end of `s`.
        size_t j = i;
        if (!is_unicode_whitespace(decode_utf8(s, j)))
            break;
        i = j;
    }
    return i;
}

bool ws_at(std::string_view s, size_t i) {
    if (i >= s.size())
        return false;
    return is_unicode_whitespace(decode_utf8(s, i));
}

// Works on bytes, so "é" becomes "%C3%A9". "<", ">", "\" and line breaks are encoded too, which
// lets the result stand inside a `<...>` link destination.
std::string percent_encode_segment(std::string_view seg) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a negative char would index `kHex` out of bounds after the shift.
    for (unsigned char c : seg) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("-._~!$&'()*+,;=:@").find(static_cast<char>(c)) !=
                        std::string_view::npos;
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

struct Directive {
    size_t end;  // byte after "}"
    std::string path;
};

// Reads the attributes after "{" at `i`; nothing when the occurrence is not a usable directive.
std::optional<Directive> read_directive(std::string_view s, size_t i) {
    std::optional<std::string> path;
    while (true) {
        i = skip_ws(s, i);
        if (i >= s.size())
            return std::nullopt;
        if (s[i] == '}') {
            ++i;
            break;
        }
        size_t name_start = i;
        while (i < s.size() && is_name_char(s[i]))
            ++i;
        std::string_view name = s.substr(name_start, i - name_start);
        if (name.empty())
            return std::nullopt;
        i = skip_ws(s, i);
        if (i >= s.size() || s[i] != '=')
            return std::nullopt;
        i = skip_ws(s, i + 1);
        // Needs an opening quote and at least one byte after it.
        if (i + 1 >= s.size() || (s[i] != '"' && s[i] != '\''))
            return std::nullopt;
        char quote = s[i++];
        std::string value;
        bool closed = false;
        while (i < s.size()) {
            char c = s[i];
            // A backslash escapes the quote in use and itself; before another character it is
            // kept, so `\n` stays two characters.
            if (c == '\\' && i + 1 < s.size()) {
                char next = s[i + 1];
                if (next == quote || next == '\\') {
                    value += next;
                } else {
                    value += c;
                    value += next;
                }
                i += 2;
                continue;
            }
            // Reached only by a backslash that is the last byte of the text.
            if (c == '\\')
                return std::nullopt;
            if (c == quote) {
                ++i;
                closed = true;
                break;
            }
            value += c;
            ++i;
        }
        // A closed value must be followed by "}" or white space: `path="/a"x="1"}` is refused.
        if (!closed || i >= s.size())
            return std::nullopt;
        if (s[i] != '}' && !ws_at(s, i))
            return std::nullopt;
        // Other attributes are checked for syntax and dropped; a second `path` refuses the whole
        // directive.
        if (name == "path") {
            if (path)
                return std::nullopt;
            path = std::move(value);
        }
    }
    if (!path || path->empty() || path->front() != '/')
        return std::nullopt;
    // Trailing slashes are cut for this check only, and the returned path keeps them. "/" and "//"
    // leave no file name and are refused, as is "/a/..".
    std::string_view p = *path;
    while (p.size() > 1 && p.back() == '/')
        p.remove_suffix(1);
    size_t slash = p.rfind('/');
    std::string_view file = p.substr(slash + 1);
    if (file.empty() || file == "..")
        return std::nullopt;
    return Directive{i, *path};
}

std::string file_url(std::string_view path) {
    std::string out = "file://";
    size_t i = 0;
    while (i < path.size()) {
        size_t slash = path.find('/', i);
        out += percent_encode_segment(
            path.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i));
        if (slash == std::string_view::npos)
            break;
        out += '/';
        i = slash + 1;
    }
    return out;
}

// The last path segment with its ASCII punctuation escaped, so that a "]" or "_" in a name isn't
// read as Markdown: "/src/my_file.h" gives "my\_file\.h".
std::string escaped_label(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    std::string_view file = path.substr(path.rfind('/') + 1);
    std::string out;
    for (char c : file) {
        if (is_ascii_punct(c))
            out += '\\';
        out += c;
    }
    return out;
}

// Start of the line that holds `offset`, which must not exceed `s.size()`; 0 on the first line.
size_t line_start_before(std::string_view s, size_t offset) {
    size_t i = offset;
    while (i > 0 && s[i - 1] != '\n' && s[i - 1] != '\r')
        --i;
    return i;
}

}  // namespace

std::optional<std::string> rewrite_citations(std::string_view s, const MdNode& tree) {
    std::vector<ByteRange> literals = collect_literal_ranges(tree);
    std::string out;
    // Everything before `t` is already in `out`. A refused directive leaves `t` alone, so its text
    // is copied unchanged later.
    size_t t = 0;
    size_t p = s.find(kCitation);
    while (p != std::string_view::npos) {
        // A marker before `t` lies inside a directive just replaced, for example in its path.
        bool skip = p < t;
        for (const ByteRange& r : literals)
            if (r.start <= p && p < r.end)
                skip = true;
        // An odd run of backslashes escapes the marker; in an even run they escape each other and
        // the citation counts.
        size_t backslashes = 0;
        while (backslashes < p && s[p - 1 - backslashes] == '\\')
            ++backslashes;
        if (backslashes % 2 == 1)
            skip = true;
        if (!skip) {
            if (auto d = read_directive(s, p + kCitation.size())) {
                out.append(s.substr(t, p - t));
                out += "[" + escaped_label(d->path) + "](<" + file_url(d->path) + ">)";
                t = d->end;
            }
        }
        p = s.find(kCitation, p + 1);
    }
    if (t == 0)
        return std::nullopt;
    out.append(s.substr(t));
    return out;
}

namespace {

// Whether `s` holds a marker that stops blocks from being reused.
bool has_marker(std::string_view s) {
    // "]:" may belong to a link definition, which can change how references in earlier blocks
    // resolve.
    return s.find("]:") != std::string_view::npos || s.find(kCitation) != std::string_view::npos;
}

}  // namespace

// Blocks are reused only if the source extends the cached one, style and syntax are equal and no
// marker was found. Otherwise the whole text is parsed.
ParseResult parse_content(ParseCache& cache, const TextSource& source, const TextViewStyle& style,
                          const SyntaxTheme& syntax) {
    auto shared_style = std::make_shared<const TextViewStyle>(style);
    ConvertContext context{LinkDefinitions{}, shared_style};
    auto content = std::make_shared<ParsedContent>();

    if (source.format() == TextFormat::Plain) {
        // Without a cached source, a later Markdown parse starts from nothing.
        cache = ParseCache{};
        content->root = Paragraph{InlineText::from_plain(source.text())};
    } else {
        // Only the bytes past the text parsed last are looked at for markers; a marker can
        // straddle the old end, so the scan starts a marker's length before it.
        const bool extends = cache.source && source.extends(*cache.source);
        const size_t old_size = extends ? cache.source->size() : 0;
        // The marker has 21 bytes, so after a text of 100 bytes the scan starts at 79.
        const size_t scan_from = old_size > kCitation.size() ? old_size - kCitation.size() : 0;
        bool reuse = extends && cache.syntax && *cache.syntax == syntax && cache.style &&
                     *cache.style == style;
        // The resume point can lie past the scan start: with resume 90 and scan start 79 the text
        // is fetched from 79, and the 11 extra bytes are dropped before parsing.
        size_t r = reuse ? std::min(cache.resume, scan_from) : 0;
        std::string scratch;
        std::string_view from_r = source.text_from(r, scratch);
        const bool marker =
            (extends && cache.has_marker) || has_marker(from_r.substr(scan_from - r));
        if (marker)
            reuse = false;
        // The parser drops a byte order mark at the start of what it reads, which is right only
        // at the start of the whole text.
        if (reuse && from_r.substr(cache.resume - r).starts_with("\xEF\xBB\xBF"))
            reuse = false;
        if (!reuse) {
            cache.blocks.clear();
            cache.blocks_contain_image = false;
            cache.resume = 0;
            cache.plain_prefix = PlainPrefix{};
            // `r` is past 0 here only if reuse was planned and then given up, so the text must be
            // fetched again from its start.
            if (r != 0) {
                r = 0;
                from_r = source.text_from(0, scratch);
            }
        }
        if (reuse) {
            from_r.remove_prefix(cache.resume - r);
            r = cache.resume;
        }
        std::string_view slice = from_r;
        auto tree = parse_markdown(slice);
        if (!tree)
            return tree.error().to_string();
        // Declared out here because `slice` may view it until the resume point is found.
        std::string rewritten;
        if (slice.find(kCitation) != std::string_view::npos) {
            if (auto again = rewrite_citations(slice, *tree)) {
                rewritten = std::move(*again);
                tree = parse_markdown(rewritten);
                if (!tree)
                    return tree.error().to_string();
                slice = rewritten;
            }
        }
        std::vector<MdNode>& top = tree->children;
        size_t v = top.size();
        // The blocks before the resume point are kept, so each must end before the line the
        // next parse starts at. A table that takes the last lines of a paragraph is placed by the
        // parser at the paragraph's first line and the rest of the paragraph has no place: such
        // blocks are parsed again.
        auto line_start_of = [&](size_t i) -> std::optional<size_t> {
            if (!top[i].position)
                return std::nullopt;
            return line_start_before(slice, std::min(top[i].position->start, slice.size()));
        };
        // Reads the block before `i`, so `i` must be above 0; the loop below tests `k > 0` first.
        auto ends_before = [&](size_t i) {
            auto at = line_start_of(i);
            return at && top[i - 1].position && top[i - 1].position->end <= *at;
        };
        // Blocks before `k` are settled. With heading, paragraph, list and code block, `k` starts
        // at 2 and the first two are kept if the paragraph ends before the list's line; otherwise
        // `k` moves back.
        size_t k = v < 2 ? 0 : v - 2;
        while (k > 0 && (top[k].kind == MdKind::Paragraph || !ends_before(k)))
            --k;
        std::optional<size_t> resume;
        // A rewritten text always comes with a marker, so offsets into it are never stored as
        // offsets into the source.
        if (!marker && k < v)
            if (auto at = line_start_of(k))
                resume = *at + r;
        // Must follow the search above, which indexes `slice` with unshifted positions and adds
        // `r` itself.
        offset_positions(*tree, r);
        // Collected before any block is converted, so a link can refer to a definition further
        // down.
        for (const MdNode& n : top)
            if (n.kind == MdKind::Definition)
                context.definitions.insert(n.identifier,
                                           LinkDefinition{n.url, n.identifier, n.title});
        std::vector<Node> fresh;
        fresh.reserve(v);
        for (MdNode& n : top)
            fresh.push_back(convert_markdown_block(std::move(n), context, syntax));
        size_t keep = std::min(k, fresh.size());
        std::string kept_plain;
        for (size_t i = 0; i < keep; ++i) {
            // The prefix grows only after the loop, so its size stays the base at which
            // `kept_plain` begins. Text and images are read before the block is moved away.
            fresh[i].write_plain_text(kept_plain, cache.plain_prefix.size());
            if (!cache.blocks_contain_image)
                cache.blocks_contain_image = fresh[i].contains_image();
            cache.blocks.push_back(std::move(fresh[i]));
        }
        cache.plain_prefix.append(kept_plain);
        std::vector<Node> unsettled;
        unsettled.reserve(fresh.size() - keep);
        for (size_t i = keep; i < fresh.size(); ++i)
            unsettled.push_back(std::move(fresh[i]));
        std::string tail;
        // Only the blocks that are new to the document are looked at for pictures: looking at
        // the whole of a long streamed reply on every parse would cost more than the parse.
        bool image = cache.blocks_contain_image;
        for (const Node& n : unsettled) {
            n.write_plain_text(tail, cache.plain_prefix.size());
            image = image || n.contains_image();
        }
        // The list and the plain text must be made before the cache may be cleared below; lists
        // already made keep their nodes.
        Group root{cache.blocks.with(std::move(unsettled))};
        content->plain_text = cache.plain_prefix.with_tail(std::move(tail));
        // Stored only after a successful parse; the error returns above leave the previous source
        // in place.
        cache.source = source;
        cache.has_marker = marker;
        cache.style = shared_style;
        cache.syntax = syntax;
        // There is no resume point after a marker, for an empty tree, or when block `k` has no
        // position. The settled blocks are then dropped, so the next parse starts at byte 0.
        if (resume) {
            cache.resume = *resume;
        } else {
            cache.blocks.clear();
            cache.blocks_contain_image = false;
            cache.plain_prefix = PlainPrefix{};
            cache.resume = 0;
        }
        content->root = std::move(root);
        content->context = std::move(context);
        content->contains_image = image;
        return std::shared_ptr<const ParsedContent>(std::move(content));
    }
    // Only plain text gets here, as the Markdown branch returns by itself.
    std::string plain;
    content->root.write_plain_text(plain);
    content->plain_text = std::make_shared<const PlainText>(std::move(plain));
    content->context = std::move(context);
    content->contains_image = content->root.contains_image();
    return std::shared_ptr<const ParsedContent>(std::move(content));
}

}  // namespace zephrin::components::text
