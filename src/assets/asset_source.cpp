/*
 * Serves the embedded asset table through the UI framework's asset interface, giving lookups as
 * spans and listings as owned strings.
 */
#include "assets/asset_source.h"

#include "assets/assets.h"

namespace zephrin::assets {
namespace {

class EmbeddedAssetSource final : public gui::AssetSource {
public:
    // gui::AssetSource
    std::optional<std::span<const uint8_t>> lookup(std::string_view path) const override {
        auto bytes = asset_lookup(path);
        if (!bytes)
            return std::nullopt;
        // The span points at the constant blob, so it stays valid for the whole run.
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()),
                                        bytes->size());
    }
    std::vector<std::string> list(std::string_view prefix) const override {
        auto paths = asset_list(prefix);
        return {paths.begin(), paths.end()};
    }
};

}  // namespace

std::shared_ptr<const gui::AssetSource> embedded_asset_source() {
    // A function-local static is built once, even when threads race here.
    static const auto source = std::make_shared<const EmbeddedAssetSource>();
    return source;
}

}  // namespace zephrin::assets
