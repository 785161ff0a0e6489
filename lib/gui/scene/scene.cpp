/*
 * Builds a frame's display list and creates the image and SVG resources its primitives share. Two
 * stacks, one of masks and one of layer priorities, hold the paint state. Inserting a primitive
 * copies the top of each stack into it, so a push or pop affects only what is inserted afterwards.
 * Sorting waits until the frame is finished, and pushes and pops must balance because popping an
 * empty stack fails a check.
 */
#include "gui/scene/scene.h"

#include <algorithm>
#include <atomic>
#include <ostream>

#include "base/panic.h"

namespace gui {
namespace {

// Images and SVGs draw from the same counter. It starts at 1 because the primitives' equality
// operators use 0 for a null resource.
std::atomic<uint64_t> next_resource_id{1};

}  // namespace

std::shared_ptr<const ImageData> ImageData::from_bgra(int width, int height,
                                                      std::vector<uint8_t> bgra) {
    // The sign tests come first and the casts widen before multiplying, so the product is not
    // computed in int. A 2 by 3 image needs 24 bytes.
    ZCHECK(width >= 0 && height >= 0 && bgra.size() == size_t(width) * size_t(height) * 4,
           "image buffer size does not match its dimensions");
    auto image = std::make_shared<ImageData>();
    image->id = next_resource_id.fetch_add(1);
    image->width = width;
    image->height = height;
    image->bgra = std::move(bgra);
    return image;
}

std::shared_ptr<const ImageData> ImageData::from_premultiplied_bgra(int width, int height,
                                                                    std::vector<uint8_t> bgra) {
    // Casting const away is valid here: the object was created non-const a moment ago and this
    // pointer is its sole owner.
    auto image = std::const_pointer_cast<ImageData>(from_bgra(width, height, std::move(bgra)));
    image->premultiplied = true;
    return image;
}

std::shared_ptr<const SvgData> SvgData::from_bytes(std::string bytes) {
    auto svg = std::make_shared<SvgData>();
    svg->id = next_resource_id.fetch_add(1);
    svg->bytes = std::move(bytes);
    return svg;
}

void Scene::clear() {
    primitives_.clear();
    masks_.clear();
    layers_.clear();
}

void Scene::push_content_mask(Bounds<> bounds) {
    // Each entry is stored already intersected, so the top alone is the whole clip: (0,0) 100x100
    // followed by (50,50) 100x100 stores (50,50) 50x50.
    if (!masks_.empty())
        bounds = masks_.back().bounds.intersect(bounds);
    masks_.push_back({bounds});
}

void Scene::pop_content_mask() {
    ZCHECK(!masks_.empty(), "content mask popped without a push");
    masks_.pop_back();
}

std::optional<ContentMask> Scene::content_mask() const {
    if (masks_.empty())
        return std::nullopt;
    return masks_.back();
}

void Scene::push_layer(int priority) {
    layers_.push_back(priority);
}

void Scene::pop_layer() {
    ZCHECK(!layers_.empty(), "layer popped without a push");
    layers_.pop_back();
}

void Scene::insert(PrimitiveKind primitive) {
    auto mask = content_mask();
    // Fully clipped away: nothing of it can show.
    if (mask && mask->bounds.size.empty())
        return;
    // The innermost layer wins outright and priorities do not add up: layer 2 opened inside layer
    // 1 gives 2.
    primitives_.push_back({std::move(primitive), layers_.empty() ? 0 : layers_.back(), mask});
}

void Scene::finish() {
    // Stability is what keeps push order within one priority; a plain sort could reorder
    // overlapping primitives.
    std::stable_sort(
        primitives_.begin(), primitives_.end(),
        [](const Primitive& a, const Primitive& b) { return a.priority < b.priority; });
}

std::ostream& operator<<(std::ostream& os, const Primitive& p) {
    // Indexed by the variant's alternative, so the order must match PrimitiveKind.
    static const char* names[] = {"Quad",          "Shadow",   "BackdropBlur",
                                  "Path",          "GlyphRun", "Underline",
                                  "Strikethrough", "Image",    "MonochromeSvg"};
    os << names[p.kind.index()] << "{priority " << p.priority;
    std::visit(
        [&](const auto& k) {
            using T = std::decay_t<decltype(k)>;
            if constexpr (requires { k.bounds; })
                os << ", bounds " << k.bounds;
            if constexpr (std::is_same_v<T, Underline> || std::is_same_v<T, Strikethrough>)
                os << ", origin " << k.origin << ", width " << k.width;
        },
        p.kind);
    if (p.mask)
        os << ", mask " << p.mask->bounds;
    return os << "}";
}

}  // namespace gui
