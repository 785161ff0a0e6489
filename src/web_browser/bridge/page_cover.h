#pragma once

// How a page's view steps aside for an overlay. The view's window belongs to the helper process,
// so it is drawn above everything the application paints and an overlay over it would not show.
// When an overlay first covers the page, the view stays as it is (taking no input) and a still
// image of the visible page is asked of the helper; only once the image is there does the view
// cut the overlay out of itself, or hide when the overlay covers the whole window (a popup
// menu), and the page paints the image where the view was. So the user keeps seeing the page
// under a menu instead of an empty content area. The image goes when the overlay goes.
//
//   presence   view                                   image
//   Hidden     hidden (its element did not paint)      none
//   Shown      shown, unmasked                         none
//   Snapshot   as it was, no input; image requested    none yet
//   Masked     covered parts cut out, or hidden        the snapshot (none if it failed)
//
// Overlays draw transparent until every view reports it stepped aside; this one does not in
// Snapshot, so a menu never shows through a page that is still there.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>

#include "gui/platform/native_view.h"
#include "gui/scene/primitives.h"

namespace zephrin::web_browser {

enum class Presence : uint8_t { Hidden = 0, Shown = 1, Snapshot = 2, Masked = 3 };

class PageCover final : public gui::NativeView {
public:
    // `request(generation)` asks the helper for a still image of the visible page; the answer
    // comes back through `snapshot_arrived` with the same generation. `changed` is called when
    // the image to paint changed (arrived or dropped).
    PageCover(std::shared_ptr<gui::NativeView> inner, std::function<void(uint64_t)> request,
              std::function<void()> changed);

    // The owner goes: no more requests or news from here on (the window may hold the view a
    // little longer).
    void detach() {
        request_ = nullptr;
        changed_ = nullptr;
    }
    // A load was issued: from then on the view has something to show, and to take an image of.
    void set_loaded() { loaded_ = true; }
    // The helper's answer; an image of another generation (an overlay that came and went) is
    // dropped. A null image (the engine had none) still lets the view step aside.
    void snapshot_arrived(uint64_t generation, std::shared_ptr<const gui::ImageData> image);

    Presence presence() const { return presence_; }
    // The image to paint under the view while it is masked, and the size (logical pixels) the
    // view had when it was asked for.
    const std::shared_ptr<const gui::ImageData>& image() const { return image_; }
    gui::Size<> image_size() const { return image_size_; }
    const std::shared_ptr<gui::NativeView>& inner() const { return inner_; }

    // gui::NativeChildView
    void place(gui::Bounds<> bounds) override;
    void apply_cover(const gui::NativeCover& cover) override;
    void hide() override;
    bool has_focus() const override { return inner_->has_focus(); }
    void release_focus() override { inner_->release_focus(); }
    void set_focus_in_listener(std::function<void()> listener) override {
        inner_->set_focus_in_listener(std::move(listener));
    }

    // gui::NativeView
    void set_bounds(gui::Bounds<> bounds) override { inner_->set_bounds(bounds); }
    void set_shown(bool shown) override { inner_->set_shown(shown); }
    void set_cut_outs(std::vector<gui::Bounds<>> cut_outs, bool input_blocked) override {
        inner_->set_cut_outs(std::move(cut_outs), input_blocked);
    }
    void focus() override { inner_->focus(); }
    void move_to(gui::NativeContentHost& host) override { inner_->move_to(host); }
    void set_engine_focus(bool focused) override { inner_->set_engine_focus(focused); }
    gui::Bounds<> bounds() const override { return inner_->bounds(); }
    bool is_shown() const override { return inner_->is_shown(); }
    bool is_input_blocked() const override { return inner_->is_input_blocked(); }
    std::optional<std::vector<gui::Bounds<>>> mask() const override { return inner_->mask(); }
    bool stepped_aside() const override;

private:
    // Drops the image (telling the page when there was one) and any answer still on its way.
    void drop_image();

    std::shared_ptr<gui::NativeView> inner_;
    std::function<void(uint64_t)> request_;
    std::function<void()> changed_;
    Presence presence_{Presence::Hidden};
    bool loaded_{false};
    uint64_t generation_{0};
    gui::Bounds<> placed_;
    std::shared_ptr<const gui::ImageData> image_;
    gui::Size<> image_size_;
};

}  // namespace zephrin::web_browser
