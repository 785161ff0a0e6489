#pragma once

// ImageView: one picture in a pane, zoomed and panned. A raster source (a decoded picture) is
// drawn as it is; a vector source (a checked SVG) is rasterised again in the background whenever
// the wanted device resolution moves by 0.1 % or more, so it stays sharp at every zoom and on
// every display, never beyond 4,096 device pixels on its longest side. At most one rasterisation
// runs per view; when it finishes, the view asks again for the scale wanted by then.
//
// The image is drawn centred in its area plus the pan; the pan is held within half the overflow
// per axis, so a small picture stays centred and a large one never uncovers the edge. A press
// starts a drag that pans; the wheel zooms about the pointer (pixel deltas pan unless Ctrl is
// held); the zoom actions of the window (Ctrl+=, Ctrl+-, Ctrl+0) zoom the picture instead of the
// interface while the view has the focus.

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/result.h"
#include "gui/app/app.h"
#include "gui/core/geometry.h"
#include "gui/element/element.h"
#include "gui/executor/task.h"
#include "gui/input/focus_handle.h"
#include "gui/scene/primitives.h"
#include "image_preview/svg_preview.h"

namespace gui {
class Window;
}

namespace zephrin::image_viewer {

using RasterSource = std::shared_ptr<const gui::ImageData>;
using VectorSource = std::shared_ptr<const image_preview::SvgTree>;
using ImageSource = std::variant<RasterSource, VectorSource>;

enum class ZoomMode : uint8_t {
    FitShrink,  // fit the area, never above 100 %
    Fit,        // fit the area, enlarging small pictures
    Custom,
};
enum class ZoomCommand : uint8_t { In, Out, ActualSize, Fit };

inline constexpr float kMinZoom = 0.000001f;
inline constexpr float kMaxZoom = 64;
inline constexpr float kZoomStep = 1.2f;

class ImageView {
public:
    ImageView(ImageSource source, gui::FocusHandle focus);

    bool is_vector() const { return std::holds_alternative<VectorSource>(source_); }
    // The picture's size: pixels of a raster, SVG units of a vector.
    gui::Size<> image_size() const;
    ZoomMode zoom_mode() const { return mode_; }
    float custom_zoom() const { return custom_; }
    gui::Point<> pan() const { return pan_; }
    const gui::Bounds<>& viewport() const { return viewport_; }
    float window_scale() const { return window_scale_; }
    float raster_scale() const { return raster_scale_; }
    bool rasterising() const { return raster_task_.has_value(); }
    bool dragging() const { return drag_.has_value(); }
    const std::optional<std::string>& error() const { return error_; }
    const std::shared_ptr<const gui::ImageData>& raster() const { return raster_; }
    const gui::FocusHandle& focus_handle() const { return focus_; }

    // The scale the picture is shown at (fit or custom, a vector's cap applied); clamps the pan.
    float display_scale();
    // The largest scale a vector is shown at in this window; a raster has none.
    float zoom_cap() const;

    void set_viewport(gui::Bounds<> bounds, float window_scale, gui::Context<ImageView>& cx);
    // A custom zoom of `zoom`, keeping the picture point under `anchor` (from the area's centre)
    // in place; a zoom that is not finite and positive is ignored.
    void zoom_to(float zoom, gui::Point<> anchor, gui::Context<ImageView>& cx);
    // Zooms by `factor` about `point` (window coordinates).
    void zoom_by(float factor, gui::Point<> point, gui::Context<ImageView>& cx);
    void apply_zoom_command(ZoomCommand command, gui::Context<ImageView>& cx);
    void pan_by(gui::Point<> delta, gui::Context<ImageView>& cx);
    void begin_drag(gui::Point<> at, gui::Context<ImageView>& cx);
    void drag_to(gui::Point<> at, gui::Context<ImageView>& cx);
    void end_drag(gui::Context<ImageView>& cx);

    // Starts a rasterisation of a vector source when the wanted device scale moved.
    void request_raster(gui::Context<ImageView>& cx);
    // A finished rasterisation for `scale`.
    void apply_raster(float scale, Result<std::shared_ptr<const gui::ImageData>> result,
                      gui::Context<ImageView>& cx);

    gui::AnyElement render(gui::Window& window, gui::Context<ImageView>& cx);

private:
    struct Drag {
        gui::Point<> start;
        gui::Point<> pan;
    };
    float unclamped_scale() const;
    void clamp_pan(float scale);

    ImageSource source_;
    gui::FocusHandle focus_;
    ZoomMode mode_ = ZoomMode::FitShrink;
    float custom_ = 1;
    gui::Bounds<> viewport_{};
    float window_scale_ = 1;
    gui::Point<> pan_{};
    std::shared_ptr<const gui::ImageData> raster_;
    float raster_scale_ = 0;
    std::optional<gui::Task<void>> raster_task_;
    std::optional<std::string> error_;
    std::optional<Drag> drag_;
};

// The zoom row: "image-zoom-out", the shown percentage, "image-zoom-in", "image-actual-size"
// ("100%") and "fit-image" ("Fit").
gui::AnyElement render_image_zoom_controls(const gui::Entity<ImageView>& view, gui::Window& window,
                                           gui::App& app);

// The percentage label of a scale: 2.048 shows "205%".
std::string zoom_label(float scale);

}  // namespace zephrin::image_viewer
