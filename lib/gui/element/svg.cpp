/*
 * Lays out and paints three childless elements: a tinted icon, an image and a callback-driven
 * canvas. Each asks the layout engine for a box in request_layout and later draws into the bounds
 * it is given. Icon data goes through a cache in the app, keyed by path, so painting an icon again
 * does not look up its asset again.
 */
#include "gui/element/svg.h"

#include <unordered_map>

#include "base/log.h"
#include "gui/window/window.h"

namespace gui {
namespace {

// A null value is a valid entry: it records that the path was looked up and not found.
struct SvgCache {
    std::unordered_map<std::string, std::shared_ptr<const SvgData>> by_path;
};

}  // namespace

std::shared_ptr<const SvgData> svg_asset(App& app, const std::string& path) {
    auto& cache = app.default_global<SvgCache>();
    if (auto it = cache.by_path.find(path); it != cache.by_path.end())
        return it->second;
    std::shared_ptr<const SvgData> data;
    if (const auto* assets = app.try_global<AssetSourceGlobal>(); assets && assets->source) {
        if (auto bytes = assets->source->lookup(path)) {
            data = SvgData::from_bytes(
                std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        }
    }
    if (!data)
        zephrin::log::warn("gui::svg", "no asset at {}", path);
    // Misses are stored as well, so a missing icon is looked up and logged once rather than at
    // every paint. The asset source must therefore be installed before a path is first asked for.
    cache.by_path.emplace(path, data);
    return data;
}

LayoutId Svg::request_layout(Window& window, App&) {
    return window.layout_engine().request_layout(layout_, {});
}

void Svg::paint(Bounds<> bounds, Window& window, App& app) {
    auto data = svg_asset(app, path_);
    if (!data)
        return;
    MonochromeSvg icon;
    icon.bounds = bounds;
    icon.color = color_.value_or(window.text_style().color).opacity(window.element_opacity());
    icon.svg = std::move(data);
    icon.rotation = rotation_;
    window.scene().paint_svg(std::move(icon));
}

LayoutId Img::request_layout(Window& window, App&) {
    LayoutStyle style = layout_;
    // Without a size, an image takes its natural size; with one side given, its aspect ratio.
    if (image_ && image_->height > 0) {
        // A 200 by 100 image gives 2, so a width of 50 leads to a height of 25. The height test
        // above keeps this from dividing by zero.
        style.aspect_ratio = static_cast<float>(image_->width) / static_cast<float>(image_->height);
        if (style.size.width.is_auto && style.size.height.is_auto) {
            style.size = {length(px(static_cast<float>(image_->width))),
                          length(px(static_cast<float>(image_->height)))};
        }
    }
    return window.layout_engine().request_layout(style, {});
}

void Img::paint(Bounds<> bounds, Window& window, App&) {
    if (!image_ || image_->width <= 0 || image_->height <= 0)
        return;
    // Fit "contain": the whole image, centred, aspect kept.
    float scale = std::min(bounds.size.width / static_cast<float>(image_->width),
                           bounds.size.height / static_cast<float>(image_->height));
    // A 200 by 100 image in a 100 by 100 box gets scale 0.5 and size 100 by 50, which leaves 25
    // above and below.
    Size<> size{image_->width * scale, image_->height * scale};
    Bounds<> fitted{{bounds.origin.x + (bounds.size.width - size.width) / 2,
                     bounds.origin.y + (bounds.size.height - size.height) / 2},
                    size};
    ImagePrimitive p;
    p.bounds = fitted;
    // The radius rounds the fitted image, not the element's box, which may be larger.
    p.corner_radii = Corners<>::all(radius_.to_pixels(window.rem_size()));
    p.grayscale = grayscale_;
    p.image = image_;
    window.scene().paint_image(std::move(p));
}

LayoutId Canvas::request_layout(Window& window, App&) {
    return window.layout_engine().request_layout(layout_, {});
}

void Canvas::prepaint(Bounds<> bounds, Window& window, App& app) {
    // Calling an empty std::function throws, so this test is what lets a canvas have no prepaint
    // callback; paint does the same.
    if (prepaint_)
        prepaint_(bounds, window, app);
}

void Canvas::paint(Bounds<> bounds, Window& window, App& app) {
    if (paint_)
        paint_(bounds, window, app);
}

}  // namespace gui
