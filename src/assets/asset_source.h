#pragma once

#include <memory>

#include "gui/core/asset_source.h"

namespace zephrin::assets {

// The embedded asset table as the UI framework's asset source.
std::shared_ptr<const gui::AssetSource> embedded_asset_source();

}  // namespace zephrin::assets
