#include "web_browser/bridge/page_cover.h"

namespace zephrin::web_browser {

PageCover::PageCover(std::shared_ptr<gui::NativeView> inner, std::function<void(uint64_t)> request,
                     std::function<void()> changed)
    : inner_(std::move(inner)), request_(std::move(request)), changed_(std::move(changed)) {}

void PageCover::place(gui::Bounds<> bounds) {
    placed_ = bounds;
    inner_->place(bounds);
}

void PageCover::apply_cover(const gui::NativeCover& cover) {
    if (!cover.covered) {
        presence_ = Presence::Shown;
        drop_image();
        inner_->apply_cover(cover);
        return;
    }
    if (presence_ == Presence::Masked) {
        inner_->apply_cover(cover);
        return;
    }
    if (presence_ == Presence::Snapshot)
        return;  // still waiting: the view stays as it was
    drop_image();
    // A view with nothing on screen has nothing to keep: it steps aside at once.
    if (!loaded_ || !inner_->is_shown() || !request_) {
        presence_ = Presence::Masked;
        inner_->apply_cover(cover);
        return;
    }
    presence_ = Presence::Snapshot;
    image_size_ = placed_.size;
    // The page stays in sight while its image is made, but no click reaches it any more.
    inner_->set_cut_outs({}, true);
    request_(generation_);
}

void PageCover::hide() {
    presence_ = Presence::Hidden;
    drop_image();
    inner_->hide();
}

void PageCover::snapshot_arrived(uint64_t generation, std::shared_ptr<const gui::ImageData> image) {
    if (generation != generation_ || presence_ != Presence::Snapshot)
        return;
    presence_ = Presence::Masked;
    image_ = std::move(image);
    // The next frame applies the cover and paints the image; the page must draw again for it.
    if (changed_)
        changed_();
}

bool PageCover::stepped_aside() const {
    return presence_ != Presence::Snapshot && inner_->stepped_aside();
}

void PageCover::drop_image() {
    ++generation_;
    if (!image_)
        return;
    image_.reset();
    if (changed_)
        changed_();
}

}  // namespace zephrin::web_browser
