/*
 * Turns an image source into a caption, a local path and an element, and keeps decoded pictures in
 * one store shared by the application. A render asks the store through `picture_at`; a path
 * without an entry starts a decode if a slot is free, and meanwhile the element is a bordered
 * frame with a name. When the decode ends, its result goes to `finish` and the store is notified,
 * so that a later render can find the picture.
 */
#include "components/text/image.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "components/text/links.h"
#include "components/text/render.h"
#include "components/text/utf8.h"
#include "components/theme/roles.h"
#include "components/theme/theme.h"
#include "components/tooltip/tooltip.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/platform/image_decoder.h"
#include "gui/window/window.h"

namespace zephrin::components::text {
namespace {

std::string last_component(std::string_view path) {
    size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Valid UTF-8 for display: a decoded file name may hold any bytes.
std::string lossy(std::string_view bytes) {
    // `decode_utf8` moves `i` itself, which is why the loop has no step of its own. The bytes of
    // "a", 0xFF, ".png" come out with U+FFFD in place of 0xFF.
    std::string out;
    for (size_t i = 0; i < bytes.size();)
        append_utf8(out, decode_utf8(bytes, i));
    return out;
}

std::string home_relative(const std::string& path, const std::optional<std::string>& home) {
    if (!home || home->empty())
        return path;
    // The prefix ends in a slash so that only whole components match: with home "/home/ada",
    // "/home/ada/pic.png" becomes "~/pic.png" while "/home/adam/pic.png" stays. The path must be
    // longer than the prefix, so the home directory itself is not shortened.
    std::string prefix = home->back() == '/' ? *home : *home + "/";
    if (path.size() > prefix.size() && path.starts_with(prefix))
        return "~/" + path.substr(prefix.size());
    return path;
}

struct InlineImagesGlobal {
    std::optional<gui::Entity<InlineImages>> entity;
};

// `path` is taken by value because the coroutine's frame must own it across the suspension. The
// store is held weakly, so a pending decode does not keep it alive.
gui::Task<void> decode_task(gui::WeakEntity<InlineImages> weak, gui::App& app, std::string path) {
    // Named, not a temporary inside co_await: g++ 12 destroys such temporaries twice.
    auto work = [path] {
        gui::ImageDecodeOptions options;
        options.max_output_side = kImageSide;
        return gui::decode_image_file(path, options);
    };
    gui::Task<Result<std::shared_ptr<const gui::ImageData>>> running =
        app.background_spawn(std::move(work));
    Result<std::shared_ptr<const gui::ImageData>> decoded = co_await running;
    (void)weak.update(app, [&](InlineImages& images, gui::Context<InlineImages>& cx) {
        images.finish(path, std::move(decoded));
        cx.notify();
    });
}

// The decoded picture of `path`, or none while it is decoding, when it failed, or while two other
// decodes run (a later render asks again).
std::shared_ptr<const gui::ImageData> picture_at(const std::string& path, gui::App& app) {
    std::shared_ptr<const gui::ImageData> ready;
    app.update(inline_images(app), [&](InlineImages& images, gui::Context<InlineImages>& cx) {
        // The shared pointer is copied out inside the update, so the caller's picture survives a
        // later `trim`. `lookup` also finds Pending and Failed entries, so a path is not decoded
        // again while its entry is kept; a failed file is tried again only once its entry has been
        // released.
        if (const ImageEntry* entry = images.lookup(path)) {
            if (entry->state == ImageEntry::State::Ready)
                ready = entry->image;
            return;
        }
        if (images.decoding() >= kConcurrentImageDecodes)
            return;
        images.start(path, cx.spawn([path](gui::WeakEntity<InlineImages> weak, gui::App& a) {
            return decode_task(std::move(weak), a, path);
        }));
    });
    return ready;
}

gui::DefiniteLength width_length(const ImageWidth& width) {
    if (width.kind == ImageWidth::Kind::Fraction)
        return gui::fraction(width.value);
    return gui::px(width.value);
}

// A picture at its own size, or at the width given, never wider than its container, its height
// following its proportions.
class FittedImage final : public gui::Element {
public:
    FittedImage(std::shared_ptr<const gui::ImageData> image, std::optional<ImageWidth> width)
        : image_(std::move(image)), width_(width) {}

    gui::LayoutId request_layout(gui::Window& window, gui::App&) override {
        // The height is left to the aspect ratio. A 600 × 200 picture in a text 300 px wide is
        // capped at 300 and gets a third of that, 100, as its height. A picture of zero height
        // leaves the ratio unset instead of dividing by zero.
        gui::LayoutStyle style;
        if (image_->height > 0)
            style.aspect_ratio =
                static_cast<float>(image_->width) / static_cast<float>(image_->height);
        style.size.width = gui::length(width_ ? width_length(*width_)
                                              : gui::px(static_cast<float>(image_->width)));
        style.max_size.width = gui::length(gui::fraction(1));
        style.flex_shrink = 0;
        return window.layout_engine().request_layout(style, {});
    }
    void paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override {
        gui::img(image_).paint(bounds, window, app);
    }
    std::string debug_name() const override { return "picture"; }

private:
    std::shared_ptr<const gui::ImageData> image_;
    std::optional<ImageWidth> width_;
};

}  // namespace

// The scheme decides the form: a "file:" URL shows its decoded path, a "data:" URL gets neither
// field, a URL with a path uses that path as the label, and what remains uses its last component.
// A "file:" URL that yields no path falls through to the later cases, so it can still get a
// caption.
ImageCaption image_caption(std::string_view source, const std::optional<std::string>& home) {
    std::optional<std::string> scheme = url_scheme(source);
    if (scheme == "file") {
        if (std::optional<std::string> path = file_url_path(source))
            return {lossy(last_component(*path)), lossy(home_relative(*path, home))};
    }
    if (scheme == "data")
        return {};
    if (std::optional<std::string> path = url_path(source))
        return {*path, std::string(source)};
    return {last_component(source), std::string(source)};
}

// A relative path gives none, and so does an absolute one holding a NUL byte, which would end the
// name early in a C file call.
std::optional<std::string> local_image_path(std::string_view source) {
    if (url_scheme(source) == "file")
        return file_url_path(source);
    if (!source.starts_with('/') || source.find('\0') != std::string_view::npos)
        return std::nullopt;
    return std::string(source);
}

// The pointer leads into `entries_` and is valid until that entry is erased. `uses_` is a counter,
// not a clock: each use takes the next number, so two entries never tie.
const ImageEntry* InlineImages::lookup(const std::string& path) {
    auto it = entries_.find(path);
    if (it == entries_.end())
        return nullptr;
    it->second.last_used = ++uses_;
    return &it->second;
}

size_t InlineImages::decoding() const {
    return static_cast<size_t>(std::count_if(
        entries_.begin(), entries_.end(), [](const auto& e) { return e.second.task.has_value(); }));
}

void InlineImages::start(const std::string& path, gui::Task<void> task) {
    ImageEntry entry;
    entry.task.emplace(std::move(task));
    entry.last_used = ++uses_;
    entries_.insert_or_assign(path, std::move(entry));
}

void InlineImages::finish(const std::string& path,
                          Result<std::shared_ptr<const gui::ImageData>> decoded) {
    auto it = entries_.find(path);
    if (it == entries_.end())
        return;
    ImageEntry& entry = it->second;
    if (decoded.ok()) {
        entry.state = ImageEntry::State::Ready;
        entry.image = std::move(decoded).value();
    } else {
        entry.state = ImageEntry::State::Failed;
    }
    // The task must go before `trim`, which passes over entries that hold one; otherwise the
    // picture just finished could not be among those released.
    entry.task.reset();
    trim();
}

void InlineImages::trim() {
    // Entries still decoding are never erased, so the store can stay above `kKeptImages` when
    // nothing else is left to release. The search then finds no candidate and returns, since the
    // loop would otherwise not end.
    while (entries_.size() > kKeptImages) {
        auto oldest = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (!it->second.task &&
                (oldest == entries_.end() || it->second.last_used < oldest->second.last_used))
                oldest = it;
        if (oldest == entries_.end())
            return;
        entries_.erase(oldest);
    }
}

gui::Entity<InlineImages> inline_images(gui::App& app) {
    auto& global = app.default_global<InlineImagesGlobal>();
    if (!global.entity)
        global.entity = app.new_entity<InlineImages>(InlineImages{});
    return *global.entity;
}

gui::AnyElement render_inline_image(const InlineImage& image, size_t index,
                                    const RenderContext& context, gui::App& app) {
    const auto& theme = theme::Theme::global(app);
    std::string source = resolve_link_target(context.style->link_base, image.src);
    std::string target =
        image.link ? resolve_link_target(context.style->link_base, image.link->url) : source;
    // `getenv` returns null when HOME is unset, and a string cannot be built from null, hence the
    // check below.
    const char* home = std::getenv("HOME");
    ImageCaption caption =
        image_caption(source, home ? std::optional<std::string>(home) : std::nullopt);

    std::optional<std::string> path = local_image_path(source);
    std::shared_ptr<const gui::ImageData> picture = path ? picture_at(*path, app) : nullptr;

    // The click handler outlives this call, so it captures `target` and `on_link` by value instead
    // of referring to `context`.
    auto frame = gui::div()
                     .id(gui::ElementId("image", static_cast<uint64_t>(index)))
                     .group("text-image")
                     .relative()
                     .flex_row()
                     .max_w(gui::fraction(1))
                     .cursor_pointer()
                     .on_click([target, on_link = context.on_link](const gui::ClickEvent&,
                                                                   gui::Window&, gui::App& a) {
                         if (on_link)
                             on_link(target);
                         else
                             open_link(target, a);
                     });
    if (image.width)
        frame = std::move(frame).w(width_length(*image.width));
    if (caption.tooltip)
        frame = std::move(frame).tooltip(tooltip::text_tooltip(*caption.tooltip));
    if (picture) {
        frame =
            std::move(frame).child(gui::AnyElement(FittedImage(std::move(picture), image.width)));
    } else {
        // Not shown yet, or not something the view reads: the frame holds the picture's name.
        std::string name = image.alt.value_or(caption.label.value_or(last_component(source)));
        frame = std::move(frame)
                    .p_x(gui::px(6))
                    .rounded(gui::abs_px(6))
                    .border(1)
                    .border_color(theme.border)
                    .text_color(theme.muted_foreground)
                    .child(gui::text(std::move(name)));
    }
    if (caption.label && picture) {
        frame = std::move(frame).child(
            gui::div()
                .id(gui::ElementId("image-name", static_cast<uint64_t>(index)))
                .absolute()
                .bottom(gui::rems(0.375f))
                .left(gui::rems(0.375f))
                .max_w(gui::fraction(0.8f))
                .opacity(0)
                .group_hover("text-image", [](gui::Style& s) { s.opacity = 1.f; })
                .bg(role::caption_veil)
                .rounded(gui::abs_rems(0.375f))
                .p_y(gui::rems(0.125f))
                .p_x(gui::rems(0.375f))
                .text_color(gui::rgb(role::white))
                .text_size(gui::abs_rems(0.75f))
                .line_height(gui::rems(1))
                .whitespace_nowrap()
                .overflow_hidden()
                .truncate()
                .child(gui::text(*caption.label)));
    }
    return frame;
}

}  // namespace zephrin::components::text
