/*
 * Loads the frame images of a device type and shares them between views. device_artwork returns a
 * live entity from the cache or creates one in Loading and starts a background load. The loader
 * talks to the bridge under chrome_lock, and its result returns to the entity through finish,
 * which settles the state and notifies observers. The cache holds weak handles only, so artwork
 * lives as long as some view holds it.
 */
#include "simulator/artwork.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "simulator/simulator_bridge.h"

namespace zephrin::simulator {
namespace {

// Paths compared component by component, so "/a/b/" and "/a//b" name one device type.
struct ArtworkCache {
    std::vector<std::pair<std::filesystem::path, gui::WeakEntity<Artwork>>> entries;
};

// Compares the text of the paths only: links and ".." are not resolved and the disk is not
// touched.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto ia = a.begin(), ib = b.begin();
    for (;; ++ia, ++ib) {
        // A trailing separator is an empty last component: it names the same folder.
        while (ia != a.end() && ia->empty())
            ++ia;
        while (ib != b.end() && ib->empty())
            ++ib;
        // Equal only if both paths run out together, so "/a" does not match "/a/b".
        if (ia == a.end() || ib == b.end())
            return ia == a.end() && ib == b.end();
        if (*ia != *ib)
            return false;
    }
}

}  // namespace

std::mutex& chrome_lock() {
    // The mutex is not recursive, and load_device_artwork takes it itself, so a caller must not
    // already hold it.
    static std::mutex lock;
    return lock;
}

void Artwork::finish(std::shared_ptr<const ArtworkImages> images, gui::Context<Artwork>& cx) {
    images_ = std::move(images);
    // Null images are how a failed load is reported; they end in Unavailable.
    state_ = images_ ? State::Ready : State::Unavailable;
    cx.notify();
}

std::optional<ArtworkImages> load_device_artwork(const std::string& bundle_path) {
    std::lock_guard<std::mutex> guard(chrome_lock());
    // c_str() would be cut at an embedded NUL, so "/dt/a", NUL, "b" would load the different path
    // "/dt/a".
    if (bundle_path.find('\0') != std::string::npos)
        return std::nullopt;
    void* chrome = zephrin_sim_chrome_load(bundle_path.c_str());
    if (!chrome)
        return std::nullopt;
    ArtworkImages images;
    double geometry[6] = {};
    for (int32_t q = 0; q < 4; ++q) {
        uint8_t* pixels = zephrin_sim_chrome_overlay(chrome, q, geometry);
        // One missing overlay fails the whole load, so a result always has all four. The chrome
        // handle has to be released on this path too.
        if (!pixels) {
            zephrin_sim_chrome_release(chrome);
            return std::nullopt;
        }
        auto w = static_cast<uint32_t>(static_cast<float>(geometry[0]));
        auto h = static_cast<uint32_t>(static_cast<float>(geometry[1]));
        // The geometry gives the unturned size, while odd quarter turns lie sideways: a frame of
        // 80 by 160 has overlays 1 and 3 of 160 by 80.
        if (q & 1)
            std::swap(w, h);
        std::vector<uint8_t> bgra(static_cast<size_t>(w) * h * 4);
        if (!bgra.empty())
            std::memcpy(bgra.data(), pixels, bgra.size());
        // The pixel buffer belongs to this function once returned, and the copy above has been
        // made.
        std::free(pixels);
        images.overlays[static_cast<size_t>(q)] =
            gui::ImageData::from_bgra(static_cast<int>(w), static_cast<int>(h), std::move(bgra));
    }
    images.size = {static_cast<float>(geometry[0]), static_cast<float>(geometry[1])};
    images.screen_rect = {{static_cast<float>(geometry[2]), static_cast<float>(geometry[3])},
                          {static_cast<float>(geometry[4]), static_cast<float>(geometry[5])}};
    zephrin_sim_chrome_release(chrome);
    return images;
}

gui::Entity<Artwork> device_artwork(const std::string& bundle_path, gui::App& app) {
    auto& cache = app.default_global<ArtworkCache>();
    // Drops entries whose artwork has been released, so the list does not grow with every device
    // type ever shown.
    std::erase_if(cache.entries, [](const auto& e) { return !e.second.upgrade().has_value(); });
    const std::filesystem::path path(bundle_path);
    for (const auto& [known, weak] : cache.entries)
        if (same_path(known, path))
            if (auto live = weak.upgrade())
                return *live;
    auto artwork = app.new_entity<Artwork>(Artwork());
    // A strong handle here would keep the images in memory for the whole run. The entry is added
    // before the load ends, so a second view asking meanwhile shares this load.
    cache.entries.emplace_back(path, artwork.downgrade());
    artwork
        .update(app,
                [&](Artwork&, gui::Context<Artwork>& cx) {
                    // The path is captured by value because the caller's string may be gone when
                    // the background work runs.
                    return cx.spawn([bundle_path](gui::WeakEntity<Artwork> self,
                                                  gui::App& a) -> gui::Task<void> {
                        // Named, not a temporary inside co_await: g++ 12 destroys such
                        // temporaries twice.
                        auto loading = a.background_spawn(
                            [bundle_path] { return load_device_artwork(bundle_path); });
                        auto loaded = co_await loading;
                        std::shared_ptr<const ArtworkImages> images;
                        if (loaded)
                            images = std::make_shared<const ArtworkImages>(std::move(*loaded));
                        // An entity released meanwhile drops what was loaded.
                        (void)self.update(a, [&](Artwork& art, gui::Context<Artwork>& c) {
                            art.finish(std::move(images), c);
                        });
                    });
                })
        .detach();
    return artwork;
}

}  // namespace zephrin::simulator
