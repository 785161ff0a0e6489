#include "file_icons/file_icons.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "assets/assets.h"
#include "base/lowercase.h"
#include "base/panic.h"
#include "components/icon.h"
#include "components/theme/roles.h"
#include "gui/app/app.h"
#include "gui/app/subscription.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/platform/image_decoder.h"
#include "gui/platform/platform_window.h"
#include "gui/window/window.h"
#include "settings/settings_global.h"

namespace zephrin::file_icons {
namespace {

constexpr const char* kDefaultFile = "icons/file-fill.svg";
constexpr const char* kDefaultFolder = "icons/folder-fill.svg";

// One of a manifest's tables: names in order, each with the index of its icon's path. Some
// thousand names share a few hundred paths, so each path is kept once and the table is one
// array: the manifest stays a fraction of the memory of a map of strings for the process's life.
class NameTable {
public:
    void reserve(size_t n) { entries_.reserve(n); }
    void add(std::string name, uint32_t path) { entries_.emplace_back(std::move(name), path); }
    // Orders the names once they are all added (a manifest holds no name twice in a table).
    void finish() {
        std::sort(entries_.begin(), entries_.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        entries_.shrink_to_fit();
    }
    std::optional<uint32_t> find(std::string_view name) const {
        auto it = std::lower_bound(
            entries_.begin(), entries_.end(), name,
            [](const auto& entry, std::string_view key) { return entry.first < key; });
        if (it == entries_.end() || it->first != name)
            return std::nullopt;
        return it->second;
    }

private:
    std::vector<std::pair<std::string, uint32_t>> entries_;
};

struct Manifest {
    std::string file;
    std::string folder;
    std::string folder_expanded;
    NameTable file_names;
    NameTable file_extensions;
    NameTable folder_names;
    NameTable folder_names_expanded;
    // The distinct icon paths the tables name.
    std::vector<std::string> paths;
};

// The seven fields of a manifest, in their stored order.
constexpr const char* kFieldKeys[] = {
    "file",           "folder",      "folderExpanded",     "fileNames",
    "fileExtensions", "folderNames", "folderNamesExpanded"};

// Refuses a key given twice, which the JSON reader would otherwise let the last one win.
bool has_duplicate_keys(std::string_view text) {
    bool duplicate = false;
    std::vector<std::set<std::string>> seen;
    nlohmann::json::parser_callback_t check = [&](int depth, nlohmann::json::parse_event_t event,
                                                  nlohmann::json& parsed) {
        using E = nlohmann::json::parse_event_t;
        if (event == E::object_start)
            seen.emplace_back();
        else if (event == E::object_end && !seen.empty())
            seen.pop_back();
        else if (event == E::key && !seen.empty() &&
                 !seen.back().insert(parsed.get<std::string>()).second)
            duplicate = true;
        (void)depth;
        return true;
    };
    // Parsed only for the callback to see every key; the value itself is not wanted.
    [[maybe_unused]] const nlohmann::json parsed = nlohmann::json::parse(text, check, false);
    return duplicate;
}

Result<Manifest> parse_manifest(std::string_view text) {
    if (has_duplicate_keys(text))
        return Error("duplicate key");
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded())
        return Error("invalid JSON");
    std::vector<const nlohmann::json*> fields;
    if (doc.is_array()) {
        if (doc.size() != 7)
            return Error("invalid length " + std::to_string(doc.size()) +
                         ", expected struct Manifest with 7 elements");
        for (const auto& v : doc)
            fields.push_back(&v);
    } else if (doc.is_object()) {
        for (const char* key : kFieldKeys) {
            auto it = doc.find(key);
            if (it == doc.end())
                return Error(std::string("missing field `") + key + "`");
            fields.push_back(&*it);
        }
    } else {
        return Error("expected struct Manifest");
    }
    Manifest m;
    std::string* singles[] = {&m.file, &m.folder, &m.folder_expanded};
    for (int i = 0; i < 3; ++i) {
        if (!fields[i]->is_string())
            return Error(std::string("invalid type for `") + kFieldKeys[i] + "`");
        *singles[i] = fields[i]->get<std::string>();
    }
    NameTable* tables[] = {&m.file_names, &m.file_extensions, &m.folder_names,
                           &m.folder_names_expanded};
    std::unordered_map<std::string_view, uint32_t> path_index;
    for (int i = 0; i < 4; ++i) {
        const nlohmann::json& map = *fields[3 + i];
        if (!map.is_object())
            return Error(std::string("invalid type for `") + kFieldKeys[3 + i] + "`");
        tables[i]->reserve(map.size());
        for (const auto& [key, value] : map.items()) {
            if (!value.is_string())
                return Error(std::string("invalid type in `") + kFieldKeys[3 + i] + "`");
            // Views into the parsed document, which outlives this loop.
            const std::string_view path = value.get_ref<const std::string&>();
            auto [at, added] = path_index.try_emplace(path, uint32_t(m.paths.size()));
            if (added)
                m.paths.emplace_back(path);
            tables[i]->add(key, at->second);
        }
        tables[i]->finish();
    }
    m.paths.shrink_to_fit();
    return m;
}

int theme_index(FileIconTheme theme) {
    return theme == FileIconTheme::Material ? 0 : 1;
}

// Whether a coloured theme's manifest has been parsed.
std::atomic<bool> parsed_manifests[2];

// Parsed on the first lookup under its theme; lives for the process.
const Manifest& manifest(FileIconTheme theme) {
    static std::once_flag once[2];
    static std::unique_ptr<Manifest> parsed[2];
    const int i = theme_index(theme);
    std::call_once(once[i], [&] {
        std::optional<std::string_view> text =
            assets::icon_theme_manifest(i == 0 ? "material" : "vscode");
        if (!text)
            panic("bundled icon theme: manifest missing");
        Result<Manifest> m = parse_manifest(*text);
        if (!m)
            panic("bundled icon theme " + m.error().to_string());
        parsed[i] = std::make_unique<Manifest>(std::move(m).value());
        parsed_manifests[i].store(true, std::memory_order_release);
    });
    return *parsed[i];
}

// Rasterised coloured icons of one run, by (path, pixel size); a failed one stays empty.
struct IconCache {
    std::map<std::pair<std::string, uint32_t>, std::shared_ptr<const gui::ImageData>> done;
    std::set<std::pair<std::string, uint32_t>> pending;
    std::vector<gui::Task<void>> jobs;
    // Per coloured theme: whether its manifest is being parsed, and the windows to draw again
    // once it is.
    bool parsing[2] = {false, false};
    std::set<uint64_t> waiting[2];
};

// Parses `theme`'s manifest off the main thread (some thousand names: a frame's worth of time or
// more), then draws `window` again, if given, with the icons it could not look up yet.
void parse_manifest_later(FileIconTheme theme, gui::App& app, std::optional<uint64_t> window) {
    auto& cache = app.default_global<IconCache>();
    const int i = theme_index(theme);
    if (window)
        cache.waiting[i].insert(*window);
    if (cache.parsing[i])
        return;
    cache.parsing[i] = true;
    cache.jobs.push_back(app.spawn([theme, i](gui::App& a) -> gui::Task<void> {
        co_await a.background_spawn([theme] { (void)manifest(theme); });
        auto& c = a.default_global<IconCache>();
        for (uint64_t id : std::exchange(c.waiting[i], {}))
            if (gui::Window* w = gui::find_window(a, id))
                w->refresh();
    }));
}

Result<std::shared_ptr<const gui::ImageData>> rasterize_icon(const std::string& path,
                                                             uint32_t pixels) {
    std::optional<std::string_view> bytes = assets::asset_lookup(path);
    if (!bytes)
        return Error("Missing icon " + path);
    gui::ImageDecodeOptions options;
    options.max_output_side = static_cast<int>(pixels);
    return gui::decode_image(*bytes, options);
}

// Looks its picture up when laid out, where the window's rem size and scale are known; until the
// theme's manifest is parsed and the picture is ready the icon keeps its room and shows nothing.
class ThemeIcon final : public gui::Element {
public:
    ThemeIcon(FileIconTheme theme, std::string name, IconKind kind, float font_size)
        : theme_(theme), name_(std::move(name)), kind_(kind), font_(font_size) {}

    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override {
        const float rem = font_ / 16;
        if (!manifest_parsed(theme_)) {
            parse_manifest_later(theme_, app, window.id());
            inner_ = gui::div().size(gui::rems(rem)).flex_none();
            return inner_.request_layout(window, app);
        }
        path_ = icon_path(theme_, name_, kind_);
        const float scale = window.native().scale_factor();
        const auto pixels =
            static_cast<uint32_t>(std::max(1.0f, std::ceil(rem * window.rem_size() * scale)));
        auto& cache = app.default_global<IconCache>();
        const auto key = std::make_pair(path_, pixels);
        std::shared_ptr<const gui::ImageData> image;
        if (auto it = cache.done.find(key); it != cache.done.end())
            image = it->second;
        else if (cache.pending.insert(key).second)
            start_job(key, window.id(), app, cache);
        if (image)
            inner_ = gui::img(std::move(image)).size(gui::rems(rem));
        else
            inner_ = gui::div().size(gui::rems(rem)).flex_none();
        return inner_.request_layout(window, app);
    }
    void prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override {
        inner_.prepaint(bounds, window, app);
    }
    void paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override {
        inner_.paint(bounds, window, app);
    }
    std::string debug_name() const override {
        return "file-icon " + (path_.empty() ? name_ : path_);
    }

private:
    static void start_job(std::pair<std::string, uint32_t> key, uint64_t window, gui::App& app,
                          IconCache& cache) {
        cache.jobs.push_back(app.spawn([key, window](gui::App& a) -> gui::Task<void> {
            auto raster =
                a.background_spawn([key] { return rasterize_icon(key.first, key.second); });
            auto image = co_await raster;
            auto& c = a.default_global<IconCache>();
            c.pending.erase(key);
            c.done[key] = image ? std::move(image).value() : nullptr;
            if (gui::Window* w = gui::find_window(a, window))
                w->refresh();
        }));
        // Finished jobs are dropped now and then, so the list does not grow for the run.
        if (cache.jobs.size() > 256)
            cache.jobs.erase(cache.jobs.begin(), cache.jobs.begin() + 128);
    }

    FileIconTheme theme_;
    std::string name_;
    IconKind kind_;
    std::string path_;
    float font_;
    gui::AnyElement inner_;
};

// Keeps the global in step with the setting for as long as the application lives.
struct IconThemeFollower {
    gui::Subscription subscription;
};

}  // namespace

std::string icon_path(FileIconTheme theme, std::string_view name, IconKind kind) {
    if (theme == FileIconTheme::Default)
        return kind == IconKind::File ? kDefaultFile : kDefaultFolder;
    const Manifest& m = manifest(theme);
    const std::string lower = lowercase(name);
    switch (kind) {
        case IconKind::File: {
            if (auto path = m.file_names.find(lower))
                return m.paths[*path];
            // Left to right, so the longest compound extension ("d.ts" before "ts") wins.
            for (size_t dot = lower.find('.'); dot != std::string::npos;
                 dot = lower.find('.', dot + 1)) {
                if (auto path = m.file_extensions.find(std::string_view(lower).substr(dot + 1)))
                    return m.paths[*path];
            }
            return m.file;
        }
        case IconKind::Folder:
            if (auto path = m.folder_names.find(lower))
                return m.paths[*path];
            return m.folder;
        case IconKind::FolderExpanded:
            if (auto path = m.folder_names_expanded.find(lower))
                return m.paths[*path];
            return m.folder_expanded;
    }
    return m.file;
}

gui::AnyElement FileIcons::icon_for(FileIconTheme theme, std::string_view name, IconKind kind,
                                    float font_size) {
    const float rem = font_size / 16;
    if (theme == FileIconTheme::Default)
        return gui::AnyElement(
            gui::svg()
                .path(icon_path(theme, name, kind))
                .size(gui::rems(rem))
                .flex_none()
                .color(gui::rgb(kind == IconKind::File ? role::muted_text : role::accent)));
    return gui::AnyElement(ThemeIcon(theme, std::string(name), kind, font_size));
}

FileIconTheme current_theme(const gui::App& app) {
    if (const auto* icons = app.try_global<FileIcons>())
        return icons->theme;
    return settings::config_or_defaults(app).file_icons;
}

gui::AnyElement icon_for(const gui::App& app, std::string_view name, IconKind kind,
                         float font_size) {
    return FileIcons::icon_for(current_theme(app), name, kind, font_size);
}

namespace {

// Chooses its picture when laid out, where the application (and so the theme) is at hand.
class LazyIcon final : public gui::Element {
public:
    LazyIcon(std::string name, IconKind kind, float font)
        : name_(std::move(name)), kind_(kind), font_(font) {}
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override {
        inner_ = icon_for(app, name_, kind_, font_);
        return inner_.request_layout(window, app);
    }
    void prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override {
        inner_.prepaint(bounds, window, app);
    }
    void paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override {
        inner_.paint(bounds, window, app);
    }
    std::string debug_name() const override { return "file-icon-for " + name_; }

private:
    std::string name_;
    IconKind kind_;
    float font_;
    gui::AnyElement inner_;
};

}  // namespace

gui::AnyElement file_icon(std::string name, IconKind kind, float font_size) {
    return gui::AnyElement(LazyIcon(std::move(name), kind, font_size));
}

bool manifest_parsed(FileIconTheme theme) {
    return theme != FileIconTheme::Default &&
           parsed_manifests[theme_index(theme)].load(std::memory_order_acquire);
}

void install_file_icons(gui::App& app) {
    app.set_global(FileIcons{settings::config_or_defaults(app).file_icons});
    app.set_global(IconThemeFollower{app.observe_global<settings::Settings>([](gui::App& a) {
        const FileIconTheme theme = settings::config_or_defaults(a).file_icons;
        if (a.global<FileIcons>().theme != theme)
            a.set_global(FileIcons{theme});
    })});
}

}  // namespace zephrin::file_icons
