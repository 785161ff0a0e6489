/*
 * Turns attachment images into small decoded squares in the background and keeps them for as long
 * as views go on drawing them. A render calls thumbnail_for, which looks the key up and, on a miss
 * with a free slot, spawns decode_task; its result goes through finish, and the notify brings the
 * next render that picks it up. The used flag ties an entry's life to drawing: begin_frame clears
 * it, lookup sets it, sweep erases what stayed unset. So begin_thumbnail_frame must come before
 * the frame's thumbnail_for calls.
 */
#include "chat/images/thumbnails.h"

#include <algorithm>
#include <utility>

#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/platform/image_decoder.h"
#include "gui/window/window.h"
#include "image_annotation/annotation_editor.h"
#include "image_preview/annotation.h"

namespace zephrin::chat {

namespace {

// Key and image are taken by value because they must outlive the call that starts the coroutine;
// the weak handle lets the cache go away while a decode runs.
gui::Task<void> decode_task(gui::WeakEntity<Thumbnails> weak, gui::App& app, ThumbnailKey key,
                            agent::ImageAttachment image) {
    // Named, not a temporary inside co_await: g++ 12 destroys such temporaries twice.
    auto work = [image = std::move(image)] { return decode_attachment_thumbnail(image); };
    gui::Task<Result<std::shared_ptr<const gui::ImageData>>> running =
        app.background_spawn(std::move(work));
    Result<std::shared_ptr<const gui::ImageData>> decoded = co_await running;
    (void)weak.update(app, [&](Thumbnails& t, gui::Context<Thumbnails>& cx) {
        t.finish(key, std::move(decoded));
        // The redraw shows this image and also lets images turned away by the decode limit ask
        // again.
        cx.notify();
    });
}

}  // namespace

// Tries the exact key first. With Any, a missing or Pending match gives way to a finished
// revision: with {A, 7} Pending and {A, 3} Ready, the entry of {A, 3} is returned. The pointer is
// good until that entry is erased.
const ThumbnailEntry* Thumbnails::lookup(const ThumbnailKey& key, Revisions revisions) {
    auto it = entries_.find(key);
    // While the image is being edited its last thumbnail stays, instead of a decode per stroke.
    if (revisions == Revisions::Any &&
        (it == entries_.end() || it->second.state == ThumbnailEntry::State::Pending))
        for (auto any = entries_.begin(); any != entries_.end(); ++any)
            if (any->first.image == key.image &&
                any->second.state != ThumbnailEntry::State::Pending) {
                it = any;
                break;
            }
    // Without a finished revision `it` is still the exact match, so a Pending entry is returned
    // and its decode is not started twice.
    if (it == entries_.end())
        return nullptr;
    it->second.used = true;
    return &it->second;
}

size_t Thumbnails::decoding() const {
    return static_cast<size_t>(std::count_if(
        entries_.begin(), entries_.end(), [](const auto& e) { return e.second.task.has_value(); }));
}

void Thumbnails::clear_marks() {
    for (auto& [key, entry] : entries_)
        entry.used = false;
}

bool Thumbnails::begin_frame() {
    // A second view in the same frame must not clear the marks the first has just set, or the
    // sweep would release images still on screen.
    if (in_frame_)
        return false;
    in_frame_ = true;
    clear_marks();
    return true;
}

void Thumbnails::sweep() {
    std::erase_if(entries_, [](const auto& e) { return !e.second.used; });
    in_frame_ = false;
}

void Thumbnails::close() {
    // Taken out first, so that a cancelled decode finishing meanwhile finds no entry to fill.
    auto closing = std::exchange(entries_, {});
    entries_.reserve(closing.bucket_count());
    closing.clear();
    // The next begin_frame then opens a new frame even if the sweep of this one has not run.
    in_frame_ = false;
}

void Thumbnails::start(const ThumbnailKey& key, std::shared_ptr<const std::string> bytes,
                       gui::Task<void> task) {
    // A new entry has used set already, so it survives the sweep of the frame that started it.
    ThumbnailEntry entry;
    entry.bytes = std::move(bytes);
    entry.task.emplace(std::move(task));
    entries_.insert_or_assign(key, std::move(entry));
}

void Thumbnails::finish(const ThumbnailKey& key,
                        Result<std::shared_ptr<const gui::ImageData>> decoded) {
    auto it = entries_.find(key);
    if (it == entries_.end())
        return;
    ThumbnailEntry& entry = it->second;
    if (decoded.ok()) {
        entry.state = ThumbnailEntry::State::Ready;
        entry.image = std::move(decoded).value();
    } else {
        entry.state = ThumbnailEntry::State::Failed;
        entry.failure = decoded.error().to_string();
    }
    // decoding() counts entries that hold a task, so this frees the slot, after a failure too.
    entry.task.reset();
}

// An unreadable or unchanged drawing falls back to the attachment's own bytes, but an error while
// rendering the marks is returned, so the entry becomes Failed and no thumbnail without marks
// appears.
Result<std::shared_ptr<const gui::ImageData>> decode_attachment_thumbnail(
    const agent::ImageAttachment& image) {
    // Marks that were never drawn into the image are drawn first, so the thumbnail shows them.
    if (image.edit && !image.edit->rendered)
        if (auto state = image_preview::read_drawing(image); state && !(*state)->is_unchanged()) {
            auto rendered = ZTRY(image_preview::render_annotated_png((*state)->snapshot()));
            return decode_thumbnail(rendered.image.data());
        }
    return decode_thumbnail(image.data());
}

ThumbnailClick view_image_on_click(const agent::ImageAttachment& image) {
    return [image](gui::Window& window, gui::App& app) {
        auto state = image_preview::read_drawing(image);
        if (!state)
            return;
        agent::ImageAttachment shown = (*state)->current_image();
        // Changes the copy only; the closure's attachment keeps its edit, so each click starts
        // from the same state.
        shown.edit = nullptr;
        image_annotation::open_annotation_editor(
            window, app, image_preview::AnnotationState::create(std::move(shown)), std::nullopt);
    };
}

gui::AnyElement thumbnail_for(const gui::Entity<Thumbnails>& thumbnails, gui::ElementId id,
                              const ThumbnailKey& key, const agent::ImageAttachment& image,
                              float size, gui::App& app, ThumbnailClick on_click) {
    std::shared_ptr<const gui::ImageData> ready;
    const auto revisions = image_annotation::any_annotation_editor_open(app)
                               ? Thumbnails::Revisions::Any
                               : Thumbnails::Revisions::Exact;
    app.update(thumbnails, [&](Thumbnails& t, gui::Context<Thumbnails>& cx) {
        if (const ThumbnailEntry* entry = t.lookup(key, revisions)) {
            // Pending and Failed entries return as well, leaving the frame empty without a second
            // decode.
            if (entry->state == ThumbnailEntry::State::Ready)
                ready = entry->image;
            return;
        }
        // Later renders ask again once a running decode has finished.
        if (t.decoding() >= kConcurrentDecodes)
            return;
        t.start(key, image.bytes,
                cx.spawn([key, image](gui::WeakEntity<Thumbnails> weak, gui::App& a) {
                    return decode_task(std::move(weak), a, key, image);
                }));
    });
    // The frame has its full size before the image arrives, so the layout does not move: 120 px
    // gives 7.5 rems.
    auto frame = gui::div().id(std::move(id)).flex_none().size(gui::rems(size / 16.f));
    if (on_click)
        frame = std::move(frame).cursor_pointer().on_click(
            [on_click = std::move(on_click)](const gui::ClickEvent&, gui::Window& w, gui::App& a) {
                on_click(w, a);
            });
    // The click handler is attached by now, so an empty frame reacts to clicks too.
    if (!ready)
        return frame;
    return std::move(frame).child(
        gui::img(std::move(ready)).size(gui::fraction(1.f)).rounded(gui::abs_rems(0.375f)));
}

ThumbnailKey thumbnail_key(const agent::ImageAttachment& image) {
    // Every new drawing of the same picture is a new revision.
    uint64_t revision = 0;
    if (image.edit) {
        // With no text and a strokes hash h this is h * 31 + 2 before the marks are rendered and h
        // * 31 + 1 after, so rendering alone changes the key. Unsigned overflow just wraps.
        revision = std::hash<std::string>()(image.edit->strokes) * 31 +
                   (image.edit->text ? std::hash<std::string>()(*image.edit->text) : 0) * 7 +
                   (image.edit->rendered ? 1 : 2);
    }
    return {static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(image.bytes.get())), revision};
}

void begin_thumbnail_frame(const gui::Entity<Thumbnails>& thumbnails, gui::Window& window,
                           gui::App& app) {
    // Only the call that opened the frame schedules a sweep, so several views share one.
    if (!app.update(thumbnails, [](Thumbnails& t, auto&) { return t.begin_frame(); }))
        return;
    window.on_next_frame([weak = thumbnails.downgrade()](gui::Window&, gui::App& a) {
        (void)weak.update(a, [](Thumbnails& t, auto&) { t.sweep(); });
    });
}

}  // namespace zephrin::chat
