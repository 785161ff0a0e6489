#include <cstdlib>
#include <vector>

#include "fuzz_entries.h"
#include "gui/platform/xml_document.h"
#include "image_preview/svg_preview.h"
#include "scratch.h"

namespace zephrin::fuzz {

namespace {

bool holds_image(const gui::XmlNode& node) {
    if (node.kind == gui::XmlNode::Kind::Element && node.local_name == "image")
        return true;
    for (const auto& child : node.children)
        if (holds_image(child))
            return true;
    return false;
}

}  // namespace

// An SVG file from outside: a document the checks accept has a size, and what the renderer is
// given carries no image element and passes the checks again.
void run_svg_preview(const std::uint8_t* data, std::size_t size) {
    auto tree = image_preview::svg_preview_parse(as_text(data, size));
    if (!tree.ok())
        return;
    const image_preview::SvgTree& t = **tree;
    if (!(t.width > 0) || !(t.height > 0))
        std::abort();
    auto reread = gui::parse_xml(t.text, image_preview::kMaxSvgNodes);
    if (!reread.ok() || holds_image(*reread))
        std::abort();
    if (t.text.size() <= image_preview::kMaxSvgText &&
        !image_preview::svg_preview_parse(t.text).ok())
        std::abort();
}

}  // namespace zephrin::fuzz
