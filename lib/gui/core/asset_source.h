#pragma once

// Where icons, images and fonts come from: the application's embedded assets. Lookups return
// views of constant data and are pure, so any thread may call them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gui {

class AssetSource {
public:
    virtual ~AssetSource() = default;
    virtual std::optional<std::span<const uint8_t>> lookup(std::string_view path) const = 0;
    // Every path that starts with `prefix`, sorted.
    virtual std::vector<std::string> list(std::string_view prefix) const = 0;
};

}  // namespace gui
