/*
 * Shows one raster or vector picture that can be fitted, zoomed and dragged, and builds the row of
 * zoom buttons for it. Input handlers change the zoom mode, the custom scale or the pan, then
 * clamp the pan and notify so that the next frame draws the new state. The canvas reports its
 * laid-out area back through a deferred call, and fitting, panning and rasterising depend on that
 * area. A vector picture is rasterised in the background at the scale on screen, one run at a
 * time, and the last raster is stretched to the wanted size until a sharper one arrives.
 */
#include "image_viewer/image_view.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/actions.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/window/window.h"

namespace zephrin::image_viewer {

namespace {

// The smallest fit scale: a picture is never fitted down to nothing.
constexpr float kMinFit = 1.1920929e-7f;
// A new rasterisation is wanted once the scale moved this much (relative).
constexpr float kRasterTolerance = 0.001f;

// The largest scale at which the whole picture fits: 40 x 20 in an area of 700 x 500 gives
// min(17.5, 25) = 17.5. The negated tests also catch NaN, and an empty area or picture gives 1, so
// callers never divide by zero here.
float fit_scale(gui::Size<> area, gui::Size<> image) {
    if (!(area.width > 0) || !(area.height > 0) || !(image.width > 0) || !(image.height > 0))
        return 1;
    return std::max(std::min(area.width / image.width, area.height / image.height), kMinFit);
}

}  // namespace

// A raster source can be drawn at once. A vector source has no raster until set_viewport supplies
// an area and request_raster has run.
ImageView::ImageView(ImageSource source, gui::FocusHandle focus)
    : source_(std::move(source)), focus_(std::move(focus)) {
    if (const auto* raster = std::get_if<RasterSource>(&source_))
        raster_ = *raster;
}

// The size at scale 1, in the source's own units. A null source gives 0 x 0, which the fitting and
// painting code treats as nothing to show.
gui::Size<> ImageView::image_size() const {
    if (const auto* raster = std::get_if<RasterSource>(&source_))
        return *raster ? gui::Size<>{float((*raster)->width), float((*raster)->height)}
                       : gui::Size<>{};
    const auto& tree = std::get<VectorSource>(source_);
    return tree ? gui::Size<>{tree->width, tree->height} : gui::Size<>{};
}

// Limits a vector so that its longer side, in device pixels, stays within kMaxSvgRasterSide. With
// a side of 100 and a window scale of 2, the cap is that maximum divided by 200. A raster has no
// such limit, since zooming it makes no new pixels.
float ImageView::zoom_cap() const {
    if (!is_vector())
        return std::numeric_limits<float>::max();
    const gui::Size<> size = image_size();
    return image_preview::kMaxSvgRasterSide / std::max(size.width, size.height) / window_scale_;
}

// The scale for the current mode after the cap, leaving the pan alone. FitShrink never enlarges:
// where Fit gives 17.5, it gives 1.
float ImageView::unclamped_scale() const {
    const float fit = fit_scale(viewport_.size, image_size());
    float scale = mode_ == ZoomMode::FitShrink ? std::min(fit, 1.0f)
                  : mode_ == ZoomMode::Fit     ? fit
                                               : custom_;
    return std::min(scale, zoom_cap());
}

// The pan is the offset of the picture's centre from the viewport's centre, so half the overhang
// is the furthest it may go. A picture 1000 wide in a viewport of 700 may move 150 either way; one
// that fits has a range of 0 and stays centred.
void ImageView::clamp_pan(float scale) {
    const gui::Size<> size = image_size();
    const float half_x = std::max((size.width * scale - viewport_.size.width) * 0.5f, 0.0f);
    const float half_y = std::max((size.height * scale - viewport_.size.height) * 0.5f, 0.0f);
    pan_.x = std::clamp(pan_.x, -half_x, half_x);
    pan_.y = std::clamp(pan_.y, -half_y, half_y);
}

// Not a plain getter: it also pulls the pan back into range for the current scale. Several methods
// call it for that effect alone, after changing the scale, the area or the pan.
float ImageView::display_scale() {
    const float scale = unclamped_scale();
    clamp_pan(scale);
    return scale;
}

void ImageView::set_viewport(gui::Bounds<> bounds, float window_scale,
                             gui::Context<ImageView>& cx) {
    viewport_ = bounds;
    // zoom_cap divides by this value, so zero, negative and non-finite scales are replaced by 1.
    window_scale_ = window_scale > 0 && std::isfinite(window_scale) ? window_scale : 1;
    display_scale();
    request_raster(cx);
    cx.notify();
}

// The anchor is measured from the viewport's centre, and the picture's point under it stays put
// unless the clamp has to move it.
void ImageView::zoom_to(float zoom, gui::Point<> anchor, gui::Context<ImageView>& cx) {
    if (!std::isfinite(zoom) || !(zoom > 0))
        return;
    // Taken before the mode changes, because the ratio below needs the scale that was on screen,
    // which may have come from fitting.
    const float old_scale = display_scale();
    mode_ = ZoomMode::Custom;
    custom_ = std::clamp(zoom, kMinZoom, kMaxZoom);
    // Read back and not taken from custom_, because the vector cap may have lowered it; the ratio
    // must match what is drawn.
    const float new_scale = unclamped_scale();
    const float ratio = old_scale > 0 ? new_scale / old_scale : 1;
    // With the anchor at 100, a pan of 0 and the scale going from 1 to 2, the pan becomes 100 + (0
    // - 100) * 2 = -100. The point that was 100 from the picture's centre is now 200 from it, so
    // it is still at 100.
    pan_ = {anchor.x + (pan_.x - anchor.x) * ratio, anchor.y + (pan_.y - anchor.y) * ratio};
    display_scale();
    request_raster(cx);
    cx.notify();
}

// Takes a point in window coordinates, as mouse events give it, and turns it into an anchor for
// zoom_to. The factor applies to the scale on screen, so zooming out of a fitted picture starts
// without a jump.
void ImageView::zoom_by(float factor, gui::Point<> point, gui::Context<ImageView>& cx) {
    const gui::Point<> anchor{point.x - (viewport_.origin.x + viewport_.size.width * 0.5f),
                              point.y - (viewport_.origin.y + viewport_.size.height * 0.5f)};
    zoom_to(factor * display_scale(), anchor, cx);
}

void ImageView::apply_zoom_command(ZoomCommand command, gui::Context<ImageView>& cx) {
    // A drag remembers the pan from before the zoom; left running, its next move would put that
    // old pan back.
    drag_.reset();
    switch (command) {
        case ZoomCommand::In:
            // The empty anchor is the viewport's centre. zoom_to clamps, rasterises and notifies
            // itself, hence the early return.
            zoom_to(display_scale() * kZoomStep, {}, cx);
            return;
        case ZoomCommand::Out:
            zoom_to(display_scale() / kZoomStep, {}, cx);
            return;
        case ZoomCommand::ActualSize:
            mode_ = ZoomMode::Custom;
            custom_ = 1;
            break;
        case ZoomCommand::Fit:
            mode_ = ZoomMode::Fit;
            break;
    }
    pan_ = {};
    display_scale();
    request_raster(cx);
    cx.notify();
}

// The scale does not change, so the raster at hand still fits and none is requested.
void ImageView::pan_by(gui::Point<> delta, gui::Context<ImageView>& cx) {
    pan_ = {pan_.x + delta.x, pan_.y + delta.y};
    display_scale();
    cx.notify();
}

void ImageView::begin_drag(gui::Point<> at, gui::Context<ImageView>& cx) {
    drag_ = Drag{at, pan_};
    cx.notify();
}

void ImageView::drag_to(gui::Point<> at, gui::Context<ImageView>& cx) {
    if (!drag_)
        return;
    // Worked out from the start of the drag and not added up move by move: a pan of 10 with the
    // pointer going from 50 to 80 gives 40. Past an edge the clamp changes pan_ but not the drag's
    // start, so the picture stays tied to the pointer on the way back.
    pan_ = {drag_->pan.x + at.x - drag_->start.x, drag_->pan.y + at.y - drag_->start.y};
    display_scale();
    cx.notify();
}

void ImageView::end_drag(gui::Context<ImageView>& cx) {
    if (!drag_)
        return;
    drag_.reset();
    cx.notify();
}

// Safe to call after any change: it does nothing for a raster source, a null tree, an empty
// viewport or while a run is under way. A change made during a run is picked up when apply_raster
// calls this again.
void ImageView::request_raster(gui::Context<ImageView>& cx) {
    const auto* vector = std::get_if<VectorSource>(&source_);
    if (!vector || !*vector || raster_task_ || !(viewport_.size.width > 0) ||
        !(viewport_.size.height > 0))
        return;
    // Device pixels per picture unit, so the result is sharp on a scaled display: a zoom of 1.5 at
    // window scale 2 asks for 3.
    const float target = window_scale_ * unclamped_scale();
    if (std::fabs(raster_scale_ - target) < kRasterTolerance * target)
        return;
    // The tree and scale are captured by value, so the background job does not touch the view,
    // which may be gone by the time it ends.
    raster_task_ = cx.spawn([tree = *vector, target](gui::WeakEntity<ImageView> self,
                                                     gui::App& app) -> gui::Task<void> {
        auto job = app.background_spawn(
            [tree, target] { return image_preview::svg_preview_rasterize(*tree, target); });
        auto result = co_await job;
        (void)self.update(app, [&](ImageView& v, gui::Context<ImageView>& c) {
            v.apply_raster(target, std::move(result), c);
        });
    });
}

void ImageView::apply_raster(float scale, Result<std::shared_ptr<const gui::ImageData>> result,
                             gui::Context<ImageView>& cx) {
    // Must come before the request_raster call below, which returns at once while a task is set.
    raster_task_.reset();
    // Set on failure too: a scale that failed is not tried again until the wanted one moves.
    raster_scale_ = scale;
    if (result.ok()) {
        // The window's renderer lets go of the old raster once no frame draws it.
        raster_ = std::move(result).value();
        error_.reset();
    } else {
        // The previous raster is kept, so the message appears over the last good picture.
        error_ = result.error().to_string();
    }
    // The zoom may have moved during the run. If this raster is for scale 1 and 2 is now wanted,
    // another run starts; if they agree, nothing happens.
    request_raster(cx);
    cx.notify();
}

gui::AnyElement ImageView::render(gui::Window& window, gui::Context<ImageView>& cx) {
    const gui::Size<> size = image_size();
    const float cap = zoom_cap();
    const ZoomMode mode = mode_;
    const float custom = custom_;
    const gui::Point<> pan = pan_;
    auto weak = cx.weak_entity();
    gui::App* app = &cx.app();
    auto update = [weak, app](auto f) {
        (void)weak.update(*app, [&](ImageView& v, gui::Context<ImageView>& c) { f(v, c); });
    };

    auto surface = gui::canvas(
        // After layout: a new area or window scale is stored once the frame is done.
        [weak, app, stored = viewport_, stored_scale = window_scale_](gui::Bounds<> bounds,
                                                                      gui::Window& w, gui::App&) {
            const float scale = w.native().scale_factor();
            // set_viewport notifies, which causes another frame; without this test each frame
            // would ask for the next one without end.
            if (bounds == stored && scale == stored_scale)
                return;
            app->defer([weak, bounds, scale](gui::App& a) {
                (void)weak.update(a, [&](ImageView& v, gui::Context<ImageView>& c) {
                    v.set_viewport(bounds, scale, c);
                });
            });
        },
        [image = raster_, size, cap, mode, custom, pan](gui::Bounds<> bounds, gui::Window& w,
                                                        gui::App&) {
            // A vector picture leaves the area blank until its first raster is in.
            if (!image || !(size.width > 0) || !(size.height > 0))
                return;
            // The scale is worked out again from the bounds of this frame, because viewport_ still
            // holds the old area on the first frame after a resize. The rules here must stay the
            // same as in unclamped_scale and clamp_pan, or the picture would shift when the new
            // area is stored.
            const float fit = fit_scale(bounds.size, size);
            float scale = mode == ZoomMode::FitShrink ? std::min(fit, 1.0f)
                          : mode == ZoomMode::Fit     ? fit
                                                      : custom;
            scale = std::min(scale, cap);
            // A 40 x 20 picture at scale 10 is drawn 400 x 200; in an area of 700 x 500 it starts
            // 150 from the left and 150 from the top.
            const gui::Size<> drawn{size.width * scale, size.height * scale};
            const float half_x = std::max((drawn.width - bounds.size.width) / 2, 0.0f);
            const float half_y = std::max((drawn.height - bounds.size.height) / 2, 0.0f);
            const gui::Point<> at{bounds.origin.x + (bounds.size.width - drawn.width) / 2 +
                                      std::clamp(pan.x, -half_x, half_x),
                                  bounds.origin.y + (bounds.size.height - drawn.height) / 2 +
                                      std::clamp(pan.y, -half_y, half_y)};
            gui::ImagePrimitive p;
            p.bounds = {at, drawn};
            p.image = image;
            w.scene().paint_image(std::move(p));
        });

    auto root =
        gui::div()
            .id("image-view")
            .size_full()
            .relative()
            .overflow_hidden()
            .track_focus(focus_)
            .cursor(drag_ ? gui::CursorStyle::ClosedHand : gui::CursorStyle::OpenHand)
            .on_mouse_down(
                gui::MouseButton::Left,
                [update, focus = focus_](const gui::MouseDownEvent& e, gui::Window& w, gui::App&) {
                    // Focus has to be here for the zoom actions registered below to reach this
                    // view from the keyboard.
                    w.focus(focus);
                    update([&](ImageView& v, gui::Context<ImageView>& c) {
                        v.begin_drag(e.position, c);
                    });
                })
            .on_mouse_move([update](const gui::MouseMoveEvent& e, gui::Window&, gui::App&) {
                update([&](ImageView& v, gui::Context<ImageView>& c) {
                    if (!v.dragging())
                        return;
                    // A release outside the window never arrived: the drag is over.
                    if (!e.has_pressed_button || e.pressed_button != gui::MouseButton::Left)
                        v.end_drag(c);
                    else
                        v.drag_to(e.position, c);
                });
            })
            .on_mouse_up(
                gui::MouseButton::Left,
                [update](const gui::MouseUpEvent&, gui::Window&, gui::App&) {
                    update([](ImageView& v, gui::Context<ImageView>& c) { v.end_drag(c); });
                })
            .on_scroll_wheel([update](const gui::ScrollWheelEvent& e, gui::Window& w, gui::App&) {
                w.stop_propagation();
                update([&](ImageView& v, gui::Context<ImageView>& c) {
                    // A wheel that reports lines zooms with or without a modifier; one that
                    // reports pixels, such as a trackpad, pans unless control or the platform key
                    // is held. The exponential makes equal steps in and out cancel: one line gives
                    // exp(0.08), about 1.083, and one line back gives its inverse.
                    const bool command = e.modifiers.control || e.modifiers.platform;
                    if (e.is_lines)
                        v.zoom_by(std::exp(0.005f * 16 * e.delta.y), e.position, c);
                    else if (command)
                        v.zoom_by(std::exp(0.005f * e.delta.y), e.position, c);
                    else
                        v.pan_by(e.delta, c);
                });
            })
            .on_action<::zoom::ZoomIn>([update](const auto&, gui::Window& w, gui::App&) {
                w.stop_propagation();
                update([](ImageView& v, gui::Context<ImageView>& c) {
                    v.apply_zoom_command(ZoomCommand::In, c);
                });
            })
            .on_action<::zoom::ZoomOut>([update](const auto&, gui::Window& w, gui::App&) {
                w.stop_propagation();
                update([](ImageView& v, gui::Context<ImageView>& c) {
                    v.apply_zoom_command(ZoomCommand::Out, c);
                });
            })
            .on_action<::zoom::ResetZoom>([update](const auto&, gui::Window& w, gui::App&) {
                // Reset means 100%, not the fitted size the picture may have opened with.
                w.stop_propagation();
                update([](ImageView& v, gui::Context<ImageView>& c) {
                    v.apply_zoom_command(ZoomCommand::ActualSize, c);
                });
            })
            .child(std::move(surface).absolute_fill());
    if (error_)
        root = std::move(root).child(gui::div()
                                         .id("image-view-error")
                                         .absolute()
                                         .left(gui::rems(0.75f))
                                         .bottom(gui::rems(0.75f))
                                         .text_color(gui::rgb(role::image_error_text))
                                         .child(gui::text(*error_)));
    (void)window;
    return root;
}

// Rounds to a whole percent: 0.666 gives "67%", and a scale below 0.005 reads "0%".
std::string zoom_label(float scale) {
    return std::to_string(static_cast<long long>(std::lround(double(scale) * 100))) + "%";
}

gui::AnyElement render_image_zoom_controls(const gui::Entity<ImageView>& view, gui::Window& window,
                                           gui::App& app) {
    // Goes through update because display_scale may change the pan. It does not notify, so
    // building the controls causes no further frame.
    const float scale =
        app.update(view, [](ImageView& v, gui::Context<ImageView>&) { return v.display_scale(); });
    // The buttons hold the view weakly, so a click after it is gone does nothing. The command
    // travels as an int and is cast back, so a button must be given a ZoomCommand value.
    auto on_zoom = [weak = view.downgrade()](int command, gui::App& a) {
        (void)weak.update(a, [&](ImageView& v, gui::Context<ImageView>& c) {
            v.apply_zoom_command(static_cast<ZoomCommand>(command), c);
        });
    };
    auto button = [&](const char* id, const char* label, ZoomCommand command) {
        return ui::ui_icon_or_text_button(id, label, static_cast<int>(command), on_zoom)
            .render(window, app);
    };
    // The label's minimum width keeps the buttons beside it from moving as the number of digits
    // changes.
    return gui::div()
        .id("image-zoom-controls")
        .flex()
        .flex_row()
        .items_center()
        .gap(gui::rems(0.25f))
        .font_family("Geist")
        .child(button("image-zoom-out", "icons/zoom-out-fill.svg", ZoomCommand::Out))
        .child(gui::div()
                   .id("image-zoom-label")
                   .min_w(gui::rems(2.75f))
                   .flex()
                   .justify_center()
                   .child(gui::text(zoom_label(scale))))
        .child(button("image-zoom-in", "icons/zoom-in-fill.svg", ZoomCommand::In))
        .child(button("image-actual-size", "100%", ZoomCommand::ActualSize))
        .child(button("fit-image", "Fit", ZoomCommand::Fit));
}

}  // namespace zephrin::image_viewer
