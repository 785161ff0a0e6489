/*
 * Serves decoded raster assets by path and wraps them in an element. A request goes to the
 * app-wide cache first, then to the installed decoder, which reads the bytes from the app's asset
 * source. The element asks for its image only at layout, so it can be built anywhere. Decoder and
 * asset source must both be set before a path is first requested, because a null result is cached
 * too.
 */
#include "components/ui/image_assets.h"

#include <unordered_map>

#include "base/log.h"
#include "gui/app/app.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/platform/image_decoder.h"

namespace zephrin::ui {
namespace {

// A null entry means the path was tried and gave no image. Entries are not removed here.
struct ImageAssetCache {
    std::unordered_map<std::string, std::shared_ptr<const gui::ImageData>> images;
};

}  // namespace

ImageAssetDecoder platform_image_asset_decoder() {
    return {[](const std::string& path, gui::App& app) -> std::shared_ptr<const gui::ImageData> {
        // The source is fetched on each call rather than captured, so the decoder can be installed
        // before the source is.
        const auto* assets = app.try_global<gui::AssetSourceGlobal>();
        if (!assets || !assets->source)
            return nullptr;
        const auto bytes = assets->source->lookup(path);
        if (!bytes) {
            zephrin::log::warn("assets", "no image asset {}", path);
            return nullptr;
        }
        // Asset pictures are only drawn.
        gui::ImageDecodeOptions options;
        options.alpha = gui::ImageAlpha::Premultiplied;
        auto image = gui::decode_image(*bytes, options);
        if (!image.ok()) {
            zephrin::log::warn("assets", "image asset {} does not decode: {}", path,
                               image.error().to_string());
            return nullptr;
        }
        return std::move(image).value();
    }};
}

std::shared_ptr<const gui::ImageData> image_asset(const std::string& path, gui::App& app) {
    auto& cache = app.default_global<ImageAssetCache>();
    if (auto it = cache.images.find(path); it != cache.images.end())
        return it->second;
    std::shared_ptr<const gui::ImageData> image;
    if (const auto* decoder = app.try_global<ImageAssetDecoder>(); decoder && decoder->decode)
        image = decoder->decode(path, app);
    // Failures are stored as well, so a broken asset is read and logged once instead of at each
    // layout.
    cache.images.emplace(path, image);
    return image;
}

namespace {

// Looks the image up when laid out, so building the element needs no App.
class ImageAssetElement final : public gui::Element {
public:
    ImageAssetElement(std::string path, float size_rem)
        : path_(std::move(path)), size_rem_(size_rem) {}

    // Builds the inner element afresh on each layout; prepaint and paint then forward to that same
    // one, so they rely on this having run first.
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override {
        auto image = image_asset(path_, app);
        if (image) {
            inner_ = gui::img(std::move(image)).size(gui::rems(size_rem_));
        } else {
            // An empty box of the same size keeps neighbouring elements in place when there is no
            // image.
            inner_ = gui::div().size(gui::rems(size_rem_));
        }
        return inner_.request_layout(window, app);
    }
    void prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override {
        inner_.prepaint(bounds, window, app);
    }
    void paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override {
        inner_.paint(bounds, window, app);
    }
    std::string debug_name() const override { return "image " + path_; }

private:
    std::string path_;
    float size_rem_;
    gui::AnyElement inner_;
};

}  // namespace

gui::AnyElement image_asset_element(std::string path, float size_rem) {
    return gui::AnyElement(ImageAssetElement(std::move(path), size_rem));
}

}  // namespace zephrin::ui
