/*
 * Turns a JSON tree of CSS-like styles into nodes of a layout engine, and the computed layout back
 * into JSON boxes. build_tree walks the tree recursively; each style entry goes through
 * apply_property, whose small text parsers fill the engine's style struct, and leaves with
 * "content" get a measuring callback instead of children. The resulting BuiltNode tree keeps the
 * engine's ids in the shape of the input. boxes walks that tree to read the bounds, so
 * compute_layout has to run on the root id between the two calls. Bad input comes back as an Error
 * naming the node's path, and nothing is skipped silently.
 */
#include "layout_json.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>

namespace zephrin::layout_json {
namespace {

using gui::DefiniteLength;
using gui::Length;
using json = nlohmann::json;

// Runs of whitespace count as one separator, so no empty words come out. Blank input gives an
// empty vector, which callers have to handle before they index it.
std::vector<std::string> split_spaces(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// Accepts the text only if strtof consumes all of it, so "12px" fails here and the unit has to be
// cut off first. The finite check turns away "inf", "nan" and values too large for a float. On
// failure `out` may still have been written.
bool parse_number(const std::string& s, float& out) {
    // strtof stops at the start of an empty string, which is also its end, so without this test an
    // empty string would pass as 0.
    if (s.empty())
        return false;
    char* end = nullptr;
    out = std::strtof(s.c_str(), &end);
    return end == s.c_str() + s.size() && std::isfinite(out);
}

// "12px", "1.5rem", "50%", or a bare "0".
bool parse_definite(const std::string& s, DefiniteLength& out) {
    // Matches the suffix, then parses what stands before it. "50%" becomes a Fraction of 0.5,
    // "1.5rem" stays 1.5 in rem units. `out` is set only on success, so a failed attempt leaves it
    // alone for the next unit.
    auto with_suffix = [&](const char* suffix, DefiniteLength::Unit unit, float scale) {
        std::size_t n = std::char_traits<char>::length(suffix);
        // The `<=` also refuses a bare unit such as "px", which has no number in front.
        if (s.size() <= n || s.compare(s.size() - n, n, suffix) != 0)
            return false;
        float v;
        if (!parse_number(s.substr(0, s.size() - n), v))
            return false;
        out = {unit, v * scale};
        return true;
    };
    if (with_suffix("px", DefiniteLength::Unit::Px, 1))
        return true;
    if (with_suffix("rem", DefiniteLength::Unit::Rem, 1))
        return true;
    if (with_suffix("%", DefiniteLength::Unit::Fraction, 0.01f))
        return true;
    // A number without a unit passes only if it is zero: "0" gives 0px, while "12" is refused.
    // This also covers a JSON number 0, which build turns into the text "0".
    float v;
    if (parse_number(s, v) && v == 0) {
        out = gui::px(0);
        return true;
    }
    return false;
}

Error bad_value(const std::string& property, const std::string& value) {
    return Error("invalid value \"" + value + "\" for " + property);
}

// `auto_word` is the property's own word for no fixed length: "none" for the maximum sizes, "auto"
// elsewhere. Both end up as the same auto length, and the other property's word is an error.
// Unlike non_negative, this lets negative lengths through, which margins and insets need.
Result<Length> length_or_auto(const std::string& property, const std::string& value,
                              const char* auto_word) {
    if (value == auto_word)
        return gui::auto_length();
    DefiniteLength d;
    if (!parse_definite(value, d))
        return bad_value(property, value);
    return gui::length(d);
}

// For padding, borders and gaps: "auto" is refused along with negative values, as parse_definite
// knows no keywords.
Result<DefiniteLength> non_negative(const std::string& property, const std::string& value) {
    DefiniteLength d;
    if (!parse_definite(value, d) || d.value < 0)
        return bad_value(property, value);
    return d;
}

// Expands the CSS 1-4 value edge shorthand into top, right, bottom, left.
Result<std::array<std::string, 4>> edges(const std::string& property, const std::string& value) {
    // Missing sides are copied from the opposite one: "1px 2px 3px" gives top 1px, right 2px,
    // bottom 3px and left 2px. The words are not checked here, so callers still have to parse each
    // of them.
    auto v = split_spaces(value);
    switch (v.size()) {
        case 1:
            return std::array<std::string, 4>{v[0], v[0], v[0], v[0]};
        case 2:
            return std::array<std::string, 4>{v[0], v[1], v[0], v[1]};
        case 3:
            return std::array<std::string, 4>{v[0], v[1], v[2], v[1]};
        case 4:
            return std::array<std::string, 4>{v[0], v[1], v[2], v[3]};
        default:
            return bad_value(property, value);
    }
}

// Exact, case-sensitive lookup in a short table. Callers have to name E, because it cannot be
// deduced from a nested braced list.
template <typename E>
Result<E> keyword(const std::string& property, const std::string& value,
                  std::initializer_list<std::pair<const char*, E>> table) {
    for (const auto& [word, e] : table) {
        if (value == word)
            return e;
    }
    return bad_value(property, value);
}

// Shared by align-items and align-self. "normal" is taken as stretch, and the self- forms fall
// together with plain start and end. "auto" is not in the table, so align-self has to deal with it
// before calling.
Result<gui::AlignItems> align(const std::string& property, const std::string& value) {
    using A = gui::AlignItems;
    return keyword<A>(property, value,
                      {{"start", A::Start},
                       {"end", A::End},
                       {"flex-start", A::FlexStart},
                       {"flex-end", A::FlexEnd},
                       {"self-start", A::Start},
                       {"self-end", A::End},
                       {"center", A::Center},
                       {"stretch", A::Stretch},
                       {"normal", A::Stretch},
                       {"baseline", A::Baseline}});
}

// Several CSS words share one engine value: "clip" is treated as hidden and "auto" as scroll.
Result<gui::Overflow> overflow(const std::string& property, const std::string& value) {
    using O = gui::Overflow;
    return keyword<O>(property, value,
                      {{"visible", O::Visible},
                       {"hidden", O::Hidden},
                       {"clip", O::Hidden},
                       {"scroll", O::Scroll},
                       {"auto", O::Scroll}});
}

// Words of fixed widths wrapped greedily at a width; the model of inline content the fixtures use.
struct Words {
    // Widths are added up with no space between words, so a fixture has to include any gap in the
    // widths themselves.
    std::vector<float> widths;
    float line_height{};

    float widest() const {
        return widths.empty() ? 0 : *std::max_element(widths.begin(), widths.end());
    }
    float total() const {
        float t = 0;
        for (float w : widths)
            t += w;
        return t;
    }
    // Counts the lines at a given width. Words 30, 40 and 50 wide at width 80: 30 + 40 = 70 fits,
    // adding 50 makes 120, so the third word wraps and the result is 2. No words means no lines
    // and so no height.
    int lines_at(float width) const {
        if (widths.empty())
            return 0;
        int lines = 1;
        float used = 0;
        for (float w : widths) {
            // `used > 0` keeps a word wider than the line on that line instead of breaking before
            // it and counting an empty one. The 0.01 absorbs float rounding, so words measured at
            // exactly their own total stay on one line.
            if (used > 0 && used + w > width + 0.01f) {
                ++lines;
                used = 0;
            }
            used += w;
        }
        return lines;
    }
};

// Builds the children before their parent, since the engine wants the child ids when the parent is
// requested. `path` grows like "root/2/0", the same form the fixture test uses in its differences.
Result<BuiltNode> build(gui::LayoutEngine& engine, const json& node, const std::string& path) {
    if (!node.is_object())
        return Error(path + ": a node must be an object");
    // An unknown key is an error, so a misspelt "style" cannot quietly produce an unstyled box.
    for (const auto& [key, _] : node.items()) {
        if (key != "style" && key != "children" && key != "content")
            return Error(path + ": unknown key \"" + key + "\"");
    }
    gui::LayoutStyle style;
    if (node.contains("style")) {
        const json& s = node["style"];
        if (!s.is_object())
            return Error(path + ": \"style\" must be an object");
        // nlohmann::json keeps object keys sorted, so properties are applied in that order and not
        // as written in the fixture. When a shorthand and one of its single sides are both given,
        // the sorted order decides which is applied last.
        for (const auto& [property, value] : s.items()) {
            std::string text;
            if (value.is_string())
                text = value.get<std::string>();
            else if (value.is_number())
                text = value.dump();
            else
                return Error(path + ": " + property + " must be a string");
            // Numbers arrive here as text, so 1 works for flex-grow, but 12 for width fails for
            // want of a unit.
            auto applied = apply_property(style, property, text);
            if (!applied.ok())
                return std::move(applied).error().context(path);
        }
    }
    BuiltNode built;
    if (node.contains("content")) {
        if (node.contains("children"))
            return Error(path + ": a node with content has no children");
        const json& c = node["content"];
        if (!c.is_object() || !c.contains("words") || !c["words"].is_array() ||
            !c.contains("line_height") || !c["line_height"].is_number()) {
            return Error(path + ": \"content\" needs \"words\" (widths) and \"line_height\"");
        }
        Words words;
        words.line_height = c["line_height"].get<float>();
        for (const json& w : c["words"]) {
            if (!w.is_number() || w.get<float>() < 0)
                return Error(path + ": word widths must be non-negative numbers");
            words.widths.push_back(w.get<float>());
        }
        // Captures `words` by value, because the engine calls this during layout, after the local
        // is gone.
        auto measure = [words](gui::Size<std::optional<float>> known,
                               gui::Size<gui::AvailableSpace> avail) {
            float width;
            if (known.width) {
                width = *known.width;
            } else if (avail.width.kind == gui::AvailableSpace::Kind::MinContent) {
                width = words.widest();
            } else if (avail.width.kind == gui::AvailableSpace::Kind::MaxContent) {
                width = words.total();
            } else {
                // Shrinks to fit: the available width, but never below the widest word nor above
                // all words in a row. For words 30, 40 and 50, an available 80 gives 80, 20 gives
                // 50, and 200 gives 120.
                width = std::min(words.total(), std::max(words.widest(), avail.width.value));
            }
            // Lines are counted at the width just chosen, not the available one. With a line
            // height of 20, the words above are 40 high at width 80 and 60 high at width 50.
            float height = known.height ? *known.height : words.lines_at(width) * words.line_height;
            return gui::Size<float>{width, height};
        };
        // Stays empty for content without words, which has no line to take a baseline from.
        // Otherwise the baseline is one line height, whatever the final size.
        gui::BaselineFn baseline;
        if (!words.widths.empty())
            baseline = [lh = words.line_height](gui::Size<float>) { return lh; };
        built.id = engine.request_measured_layout(style, measure, baseline);
        return built;
    }
    std::vector<gui::LayoutId> ids;
    if (node.contains("children")) {
        const json& children = node["children"];
        if (!children.is_array())
            return Error(path + ": \"children\" must be an array");
        for (std::size_t i = 0; i < children.size(); ++i) {
            auto child = build(engine, children[i], path + "/" + std::to_string(i));
            if (!child.ok())
                return std::move(child).error();
            // `ids` and `built.children` keep the input order, which lets boxes_of be compared
            // with the expected tree index by index. The id is read before the child is moved
            // away.
            ids.push_back(child->id);
            built.children.push_back(std::move(*child));
        }
    }
    built.id = engine.request_layout(style, ids);
    return built;
}

json boxes_of(const gui::LayoutEngine& engine, const BuiltNode& node) {
    gui::Bounds<float> b = engine.layout_bounds(node.id);
    json out = {
        {"x", b.origin.x}, {"y", b.origin.y}, {"width", b.size.width}, {"height", b.size.height}};
    // Leaves get an empty array too, since the fixture test reads "children" on every box it
    // compares.
    json children = json::array();
    for (const BuiltNode& c : node.children)
        children.push_back(boxes_of(engine, c));
    out["children"] = std::move(children);
    return out;
}

}  // namespace

// Applies one CSS property to `s`, after trimming the value. A property that is not named in a
// call keeps its value, so calls can build on one another.
Result<void> apply_property(gui::LayoutStyle& s, const std::string& p, const std::string& raw) {
    std::string v = raw;
    // The cast matters: std::isspace is undefined for negative values, which a plain char can hold
    // for non-ASCII bytes.
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back())))
        v.pop_back();
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front())))
        v.erase(v.begin());

    auto set_length = [&](Length& target, const char* auto_word) -> Result<void> {
        target = ZTRY(length_or_auto(p, v, auto_word));
        return ok();
    };
    // For plain factors without a unit: "1" and "0.5" pass, "-1" and "1px" do not. The target
    // changes only once the value has passed.
    auto set_factor = [&](float& target) -> Result<void> {
        float f;
        if (!parse_number(v, f) || f < 0)
            return bad_value(p, v);
        target = f;
        return ok();
    };

    // Other CSS display values, "block" among them, are errors.
    if (p == "display") {
        s.display = ZTRY(keyword<gui::BoxDisplay>(
            p, v, {{"flex", gui::BoxDisplay::Flex}, {"none", gui::BoxDisplay::None}}));
    } else if (p == "position") {
        s.position = ZTRY(keyword<gui::Position>(
            p, v, {{"relative", gui::Position::Relative}, {"absolute", gui::Position::Absolute}}));
    } else if (p == "flex-direction") {
        using D = gui::FlexDirection;
        s.flex_direction = ZTRY(keyword<D>(p, v,
                                           {{"row", D::Row},
                                            {"column", D::Column},
                                            {"row-reverse", D::RowReverse},
                                            {"column-reverse", D::ColumnReverse}}));
    } else if (p == "flex-wrap") {
        using W = gui::FlexWrap;
        s.flex_wrap = ZTRY(keyword<W>(
            p, v, {{"nowrap", W::NoWrap}, {"wrap", W::Wrap}, {"wrap-reverse", W::WrapReverse}}));
    } else if (p == "flex-grow") {
        return set_factor(s.flex_grow);
    } else if (p == "flex-shrink") {
        return set_factor(s.flex_shrink);
    } else if (p == "flex-basis") {
        return set_length(s.flex_basis, "auto");
    } else if (p == "width") {
        return set_length(s.size.width, "auto");
    } else if (p == "height") {
        return set_length(s.size.height, "auto");
    } else if (p == "min-width") {
        return set_length(s.min_size.width, "auto");
    } else if (p == "min-height") {
        return set_length(s.min_size.height, "auto");
    } else if (p == "max-width") {
        return set_length(s.max_size.width, "none");
    } else if (p == "max-height") {
        return set_length(s.max_size.height, "none");
    } else if (p == "top") {
        return set_length(s.inset.top, "auto");
    } else if (p == "right") {
        return set_length(s.inset.right, "auto");
    } else if (p == "bottom") {
        return set_length(s.inset.bottom, "auto");
    } else if (p == "left") {
        return set_length(s.inset.left, "auto");
    } else if (p == "margin-top") {
        return set_length(s.margin.top, "auto");
    } else if (p == "margin-right") {
        return set_length(s.margin.right, "auto");
    } else if (p == "margin-bottom") {
        return set_length(s.margin.bottom, "auto");
    } else if (p == "margin-left") {
        return set_length(s.margin.left, "auto");
    } else if (p == "margin") {
        // The sides are stored one after another, so an error in a later one leaves the earlier
        // ones already changed. Auto and negative margins are accepted.
        auto e = ZTRY(edges(p, v));
        s.margin.top = ZTRY(length_or_auto(p, e[0], "auto"));
        s.margin.right = ZTRY(length_or_auto(p, e[1], "auto"));
        s.margin.bottom = ZTRY(length_or_auto(p, e[2], "auto"));
        s.margin.left = ZTRY(length_or_auto(p, e[3], "auto"));
    } else if (p == "padding-top") {
        s.padding.top = ZTRY(non_negative(p, v));
    } else if (p == "padding-right") {
        s.padding.right = ZTRY(non_negative(p, v));
    } else if (p == "padding-bottom") {
        s.padding.bottom = ZTRY(non_negative(p, v));
    } else if (p == "padding-left") {
        s.padding.left = ZTRY(non_negative(p, v));
    } else if (p == "padding") {
        auto e = ZTRY(edges(p, v));
        // The order top, right, bottom, left has to match what edges returns.
        s.padding = {ZTRY(non_negative(p, e[0])), ZTRY(non_negative(p, e[1])),
                     ZTRY(non_negative(p, e[2])), ZTRY(non_negative(p, e[3]))};
    } else if (p == "border-top-width") {
        s.border_widths.top = ZTRY(non_negative(p, v));
    } else if (p == "border-right-width") {
        s.border_widths.right = ZTRY(non_negative(p, v));
    } else if (p == "border-bottom-width") {
        s.border_widths.bottom = ZTRY(non_negative(p, v));
    } else if (p == "border-left-width") {
        s.border_widths.left = ZTRY(non_negative(p, v));
    } else if (p == "border-width") {
        auto e = ZTRY(edges(p, v));
        s.border_widths = {ZTRY(non_negative(p, e[0])), ZTRY(non_negative(p, e[1])),
                           ZTRY(non_negative(p, e[2])), ZTRY(non_negative(p, e[3]))};
    } else if (p == "gap") {
        // CSS puts the row gap first: "10px 20px" sets height to 10 and width to 20, and a single
        // value serves for both.
        auto parts = split_spaces(v);
        if (parts.empty() || parts.size() > 2)
            return bad_value(p, v);
        s.gap.height = ZTRY(non_negative(p, parts[0]));
        s.gap.width = ZTRY(non_negative(p, parts.size() == 2 ? parts[1] : parts[0]));
    } else if (p == "row-gap") {
        s.gap.height = ZTRY(non_negative(p, v));
    } else if (p == "column-gap") {
        s.gap.width = ZTRY(non_negative(p, v));
    } else if (p == "align-items") {
        s.align_items = ZTRY(align(p, v));
    } else if (p == "align-self") {
        // Clears the node's own alignment instead of storing a keyword for it.
        if (v == "auto")
            s.align_self.reset();
        else
            s.align_self = ZTRY(align(p, v));
    } else if (p == "align-content") {
        using A = gui::AlignContent;
        // "normal" means stretch here, but flex-start for justify-content below, which has no
        // stretch.
        s.align_content = ZTRY(keyword<A>(p, v,
                                          {{"start", A::Start},
                                           {"end", A::End},
                                           {"flex-start", A::FlexStart},
                                           {"flex-end", A::FlexEnd},
                                           {"center", A::Center},
                                           {"stretch", A::Stretch},
                                           {"normal", A::Stretch},
                                           {"space-between", A::SpaceBetween},
                                           {"space-around", A::SpaceAround},
                                           {"space-evenly", A::SpaceEvenly}}));
    } else if (p == "justify-content") {
        using J = gui::JustifyContent;
        s.justify_content = ZTRY(keyword<J>(p, v,
                                            {{"start", J::Start},
                                             {"end", J::End},
                                             {"flex-start", J::FlexStart},
                                             {"flex-end", J::FlexEnd},
                                             {"center", J::Center},
                                             {"normal", J::FlexStart},
                                             {"space-between", J::SpaceBetween},
                                             {"space-around", J::SpaceAround},
                                             {"space-evenly", J::SpaceEvenly}}));
    } else if (p == "overflow") {
        // The first word is for x and the second for y, so "hidden auto" hides sideways and
        // scrolls vertically. One word sets both.
        auto parts = split_spaces(v);
        if (parts.empty() || parts.size() > 2)
            return bad_value(p, v);
        s.overflow.x = ZTRY(overflow(p, parts[0]));
        s.overflow.y = ZTRY(overflow(p, parts.size() == 2 ? parts[1] : parts[0]));
    } else if (p == "overflow-x") {
        s.overflow.x = ZTRY(overflow(p, v));
    } else if (p == "overflow-y") {
        s.overflow.y = ZTRY(overflow(p, v));
    } else if (p == "aspect-ratio") {
        if (v == "auto") {
            s.aspect_ratio.reset();
            return ok();
        }
        auto slash = v.find('/');
        // A ratio without a slash, such as "1.5", keeps the height at 1.
        float w, h = 1;
        if (slash == std::string::npos) {
            if (!parse_number(v, w))
                return bad_value(p, v);
        } else {
            // Splitting drops the spaces around the slash, so "16/9" and "16 / 9" both give about
            // 1.78. "1/2/3" fails, because the second part is then "2/3", which is no number.
            auto a = split_spaces(v.substr(0, slash)), b = split_spaces(v.substr(slash + 1));
            if (a.size() != 1 || b.size() != 1 || !parse_number(a[0], w) ||
                !parse_number(b[0], h)) {
                return bad_value(p, v);
            }
        }
        // Runs before the division, so "4/0" is an error and not an infinite ratio.
        if (w <= 0 || h <= 0)
            return bad_value(p, v);
        s.aspect_ratio = w / h;
    } else if (p == "box-sizing") {
        // Only border-box exists here; accepting it keeps fixtures readable as CSS.
        if (v != "border-box")
            return bad_value(p, v);
    } else {
        // Refusing unknown names makes a misspelt or unsupported property fail the fixture instead
        // of changing its layout unnoticed.
        return Error("unknown property " + p);
    }
    return ok();
}

// The id in the result is the one to pass to compute_layout.
Result<BuiltNode> build_tree(gui::LayoutEngine& engine, const json& tree) {
    return build(engine, tree, "root");
}

// `root` has to come from build_tree on this same engine, since its ids are looked up there.
json boxes(const gui::LayoutEngine& engine, const BuiltNode& root) {
    return boxes_of(engine, root);
}

}  // namespace zephrin::layout_json
