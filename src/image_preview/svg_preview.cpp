/*
 * Turns SVG text into a checked, rewritten document and draws that document as pixels. The parse
 * step runs its checks on the XML tree, prunes the tree, writes it back to text and settles a size
 * in user units. The raster step reads only that stored text and size, so whatever the parse
 * removed cannot reach the renderer. No state is shared between calls: the tree from the first
 * step is the one thing the second needs.
 */
#include "image_preview/svg_preview.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gui/platform/svg_renderer.h"
#include "gui/platform/xml_document.h"

namespace zephrin::image_preview {

namespace {

constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";
constexpr std::string_view kXlinkNamespace = "http://www.w3.org/1999/xlink";

// Every id of the document, each of them once.
Result<std::unordered_map<std::string, const gui::XmlNode*>> collect_ids(const gui::XmlNode& root) {
    // The pointers lead into the tree under `root`, so the map is usable only while no node is
    // moved or erased.
    std::unordered_map<std::string, const gui::XmlNode*> ids;
    // An explicit stack rather than recursion, since this runs before the nesting depth has been
    // checked.
    std::vector<const gui::XmlNode*> stack{&root};
    while (!stack.empty()) {
        const gui::XmlNode* node = stack.back();
        stack.pop_back();
        // An empty id counts as an id, so two elements with id="" are refused as duplicates too.
        if (const gui::XmlAttribute* id = node->attribute("id"))
            if (!ids.emplace(id->value, node).second)
                return Error(kSvgDuplicateIds);
        for (const auto& child : node->children)
            stack.push_back(&child);
    }
    return ids;
}

// The document walked as the renderer would expand it: a `use` visits what it refers to again,
// so content multiplied through references costs what it would cost to draw.
Result<void> walk_references(const gui::XmlNode& root,
                             const std::unordered_map<std::string, const gui::XmlNode*>& ids) {
    std::vector<std::pair<const gui::XmlNode*, int>> stack{{&root, 0}};
    size_t visits = 0;
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        // Tested when a node is taken off the stack, before its children are added. This is also
        // what ends a reference cycle: a group holding a `use` of itself goes two levels deeper on
        // each round until the depth passes 64.
        if (depth > kMaxSvgDepth || visits >= kMaxSvgNodes)
            return Error(kSvgTooComplex);
        for (const auto& child : node->children)
            stack.emplace_back(&child, depth + 1);
        if (node->kind == gui::XmlNode::Kind::Element && node->local_name == "use") {
            // The xlink form is asked for first; a plain href counts only when there is none.
            const gui::XmlAttribute* href = node->attribute("href", kXlinkNamespace);
            if (!href)
                href = node->attribute("href");
            // Only "#id" references found in the map are followed. A reference to another file or
            // to a missing id adds no visits and is no error.
            if (href && href->value.starts_with('#'))
                if (auto it = ids.find(href->value.substr(1)); it != ids.end())
                    stack.emplace_back(it->second, depth + 1);
        }
        ++visits;
    }
    return {};
}

// Pictures inside the document are references to data or files: none is loaded.
void drop_images(gui::XmlNode& node) {
    // Erased before descending, so the content of a removed element is not walked. Recursion is
    // fine here because walk_references has already limited the nesting to 64 levels.
    std::erase_if(node.children, [](const gui::XmlNode& child) {
        return child.kind == gui::XmlNode::Kind::Element && child.local_name == "image";
    });
    for (auto& child : node.children)
        drop_images(child);
}

// A length in user units ("12", "12.5px"); none for relative or other units.
std::optional<float> user_length(const gui::XmlAttribute* attribute) {
    if (!attribute)
        return std::nullopt;
    std::string_view v = attribute->value;
    while (!v.empty() && v.front() == ' ')
        v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ')
        v.remove_suffix(1);
    // The suffix goes after the outer spaces, so " 12.5px " reads as 12.5.
    if (v.ends_with("px"))
        v.remove_suffix(2);
    float out = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    // The number has to use up the whole text: "50%" stops at the percent sign and "2em" at the
    // "e", so both give none. Zero, negative and infinite lengths give none as well.
    if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(out) || out <= 0)
        return std::nullopt;
    return out;
}

// Width and height are the third and fourth numbers; the first two must parse but are otherwise
// ignored. "0,0,48,24" becomes "0 0 48 24" and gives 48 by 24, while "0 0 48" gives none because
// nothing is left for the fourth.
std::optional<std::pair<float, float>> view_box_size(const gui::XmlNode& root) {
    const gui::XmlAttribute* box = root.attribute("viewBox");
    if (!box)
        return std::nullopt;
    std::string text = box->value;
    std::replace(text.begin(), text.end(), ',', ' ');
    float values[4];
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (float& v : values) {
        while (at < end && *at == ' ')
            ++at;
        auto [next, ec] = std::from_chars(at, end, v);
        if (ec != std::errc())
            return std::nullopt;
        at = next;
    }
    // Written as !(x > 0) so that a NaN is refused along with zero and negatives.
    if (!(values[2] > 0) || !(values[3] > 0) || !std::isfinite(values[2]) ||
        !std::isfinite(values[3]))
        return std::nullopt;
    return std::pair{values[2], values[3]};
}

// Converting a double outside the range of uint32_t is undefined, so the ends are handled first:
// NaN and anything not above zero give 0, large values the maximum.
uint32_t saturating_pixels(double v) {
    if (!(v > 0))
        return 0;
    return v >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(v);
}

}  // namespace

// The order matters: length before parsing, ids before references are followed, depth before the
// recursive pruning, and pruning before the text is written out.
Result<std::shared_ptr<const SvgTree>> svg_preview_parse(std::string_view text) {
    if (text.size() > kMaxSvgText)
        return Error(kSvgTooLarge);
    gui::XmlNode root = ZTRY(gui::parse_xml(text, kMaxSvgNodes));
    if (root.local_name != "svg" || root.namespace_uri != kSvgNamespace)
        return Error(kSvgNotSvg);
    {
        // The block ends the life of the id map before drop_images shifts nodes and leaves its
        // pointers dangling.
        auto ids = ZTRY(collect_ids(root));
        ZTRY(walk_references(root, ids));
    }
    drop_images(root);
    auto tree = std::make_shared<SvgTree>();
    tree->text = gui::write_xml(root);
    const auto box = view_box_size(root);
    // Measured on the rewritten text, so a document the renderer cannot read fails here and not at
    // the first raster.
    const auto drawn = gui::svg_default_size(tree->text);
    if (!drawn)
        return Error("The SVG document cannot be drawn");
    const std::optional<float> w = user_length(root.attribute("width"));
    const std::optional<float> h = user_length(root.attribute("height"));
    // Width and height in user units win; a missing one follows the view box's aspect.
    float width = w ? *w : box ? box->first : drawn->width;
    float height = h ? *h : box ? box->second : drawn->height;
    // With width="30" and viewBox "0 0 3 2" the height becomes 30 * 2 / 3 = 20.
    if (w && !h && box)
        height = *w * box->second / box->first;
    if (h && !w && box)
        width = *h * box->first / box->second;
    tree->width = width > 0 ? width : 100;
    tree->height = height > 0 ? height : 100;
    return std::shared_ptr<const SvgTree>(std::move(tree));
}

float svg_scale_cap(const SvgTree& tree) {
    return kMaxSvgRasterSide / std::max(tree.width, tree.height);
}

Result<std::shared_ptr<const gui::ImageData>> svg_preview_rasterize(const SvgTree& tree,
                                                                    float scale) {
    if (!std::isfinite(scale) || !(scale > 0))
        return Error(kSvgBadScale);
    const float effective = std::min(scale, svg_scale_cap(tree));
    // Rounded up so that a fraction of a pixel at the edge keeps its row or column: 40.96 gives
    // 41. The renderer still gets the unrounded size next to the whole-pixel one.
    const uint32_t width =
        std::max(saturating_pixels(std::ceil(double(tree.width) * effective)), 1u);
    const uint32_t height =
        std::max(saturating_pixels(std::ceil(double(tree.height) * effective)), 1u);
    if (width == 0 || height == 0 || width >= (1u << 29) || height >= (1u << 29))
        return Error(kSvgCannotAllocate);
    std::vector<uint8_t> rgba = ZTRY(gui::render_svg_rgba(
        tree.text, {tree.width * effective, tree.height * effective}, width, height));
    // Premultiplied R, G, B, A to straight B, G, R, A, in place.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const uint8_t a = rgba[i + 3];
        // Opaque pixels are the same in both forms and need only the channel swap below.
        if (a != 255) {
            for (size_t c = 0; c < 3; ++c) {
                // Zero alpha would divide by zero; such a pixel becomes all zeros.
                if (a == 0) {
                    rgba[i + c] = 0;
                    continue;
                }
                // Rounds to nearest: a stored 60 at alpha 128 is 60 / 0.50196 = 119.53, so 120.
                // The cap at 255 covers a channel larger than its alpha.
                const double v = std::floor(rgba[i + c] / (a / 255.0) + 0.5);
                rgba[i + c] = static_cast<uint8_t>(std::min(v, 255.0));
            }
        }
        std::swap(rgba[i], rgba[i + 2]);
    }
    return gui::ImageData::from_bgra(int(width), int(height), std::move(rgba));
}

}  // namespace zephrin::image_preview
