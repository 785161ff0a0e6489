#pragma once

// Raster images from the built-in assets (the harness logos). Decoding is the platform's: the
// application installs a decoder once at start-up; each path is decoded at most once and kept
// for the run. Without a decoder, or for an asset that does not decode, the element keeps its
// size and shows nothing, as a missing SVG does.

#include <functional>
#include <memory>
#include <string>

#include "gui/element/element.h"
#include "gui/scene/primitives.h"

namespace gui {
class App;
}

namespace zephrin::ui {

// Turns an asset path into a decoded image, or null.
struct ImageAssetDecoder {
    std::function<std::shared_ptr<const gui::ImageData>(const std::string& path, gui::App&)> decode;
};

// Decodes through the platform's image readers, from the application's asset source.
ImageAssetDecoder platform_image_asset_decoder();

// The decoded asset (cached), or null.
std::shared_ptr<const gui::ImageData> image_asset(const std::string& path, gui::App& app);

// A square image element `size_rem` rem wide and high that does not shrink.
gui::AnyElement image_asset_element(std::string path, float size_rem);

}  // namespace zephrin::ui
