#pragma once

// SimulatorView: the content of a simulator pane. It shows the live display of the device its
// shared `SimulatorSession` runs, fitted into the pane (inside the device's frame artwork when the
// setting asks for it and the artwork fits the display), with a toolbar of device controls above
// it, and a status text over the screen area while the device starts, waits for its display, is
// shut down ("Start") or failed ("Try Again"). Pointer, wheel and keys drive the device through
// the input mapping; the options menu switches the frame, the screenshot style, presses hardware
// buttons and shuts the device down; screenshots go to the clipboard or, as `SaveScreenshot`, to
// the pane's owner. The view owns no device resources: the session and the artwork entity do.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/app/app.h"
#include "gui/app/subscription.h"
#include "gui/core/input_events.h"
#include "gui/element/div.h"
#include "gui/element/element.h"
#include "gui/executor/task.h"
#include "gui/input/focus_handle.h"
#include "simulator/artwork.h"
#include "simulator/device.h"
#include "simulator/input_mapping.h"
#include "simulator/session.h"

namespace zephrin::popup {
class PopupHost;
}

namespace zephrin::simulator_view {

using simulator::SimulatorDevice;
using simulator::SimulatorSession;
using simulator::SimulatorStatus;

inline constexpr std::string_view kScreenshotFailed = "The screenshot failed";

// "Save As…": the bytes are the owner's to write, under the suggested name.
struct SaveScreenshot {
    std::string name;
    std::shared_ptr<const std::string> bytes;
};

enum class ScreenshotMode : uint8_t { Copy = 0, Save = 1 };
enum class ScreenshotStyle : uint8_t { ScreenOnly = 0, RoundedScreen = 1, DeviceFrame = 2 };
enum class MenuKind : uint8_t { ToggleFrame, Style, Screenshot, HardwareButton, ShutDown };

// The style the bridge is asked for: the frame only with a chrome that has frame artwork.
int32_t bridge_style(ScreenshotStyle style, bool chrome_framed);
// The PNG of a frame in a style and orientation, or "The screenshot failed". Background thread;
// holds the chrome lock throughout.
Result<std::shared_ptr<const std::string>> render_screenshot(
    const std::optional<std::string>& bundle_path, simulator::FramePtr frame, uint32_t orientation,
    ScreenshotStyle style);

class SimulatorView {
public:
    // `SimulatorSession::open`: the view of `device`, attached to the device's session (joined,
    // or created and started), with the device type's shared artwork.
    static gui::Entity<SimulatorView> open(const SimulatorDevice& device, gui::Window& window,
                                           gui::App& app);

    // `SimulatorSession::on_close`: ends a touch still held, drops the view's tasks and menu, and
    // detaches from the session (the last view arms its delayed shutdown). Acts once.
    void close(gui::Context<SimulatorView>& cx);

    gui::AnyElement render(gui::Window& window, gui::Context<SimulatorView>& cx);
    const gui::FocusHandle& focus_handle() const { return *focus_; }

    void press_home(gui::App& app) const;
    // +1 turns right, -1 left; only an orientation the device accepted is kept.
    void rotate(int step, gui::Context<SimulatorView>& cx);
    void restart(gui::Context<SimulatorView>& cx);
    void open_options_menu(gui::Point<> at, gui::Window& window, gui::Context<SimulatorView>& cx);
    void run_menu_entry(MenuKind kind, uint8_t argument, gui::Context<SimulatorView>& cx);
    void take_screenshot(ScreenshotMode mode, gui::Context<SimulatorView>& cx);
    // The pane frame's flag: its fourth control sits over the toolbar's right end.
    void set_pane_movable(bool movable, gui::Context<SimulatorView>& cx);

    const gui::Entity<SimulatorSession>& session() const { return session_; }
    const std::optional<std::string>& message() const { return message_; }
    bool copied() const { return copied_feedback_.has_value(); }
    bool screenshot_running() const { return screenshot_task_.has_value(); }
    ScreenshotStyle screenshot_style() const { return screenshot_style_; }
    bool pane_movable() const { return pane_movable_; }
    const simulator::ScreenLayout& layout() const { return *layout_; }
    bool touching() const { return input_.touching(); }
    bool closed() const { return closed_; }

    // Input as the view's handlers deliver it (tests drive them directly too).
    void screen_mouse_down(gui::Point<> at, gui::Window& window, gui::Context<SimulatorView>& cx);
    void touch_mouse_move(gui::Point<> at, bool left_pressed, gui::App& app);
    void touch_mouse_up(gui::Point<> at, gui::App& app);
    bool screen_scroll(const gui::ScrollWheelEvent& event, gui::App& app);
    bool key_down(const gui::Keystroke& keystroke, gui::App& app);

private:
    SimulatorView() = default;
    void finish_screenshot(Result<std::shared_ptr<const std::string>> rendered, ScreenshotMode mode,
                           const std::string& name, gui::Context<SimulatorView>& cx);
    void* native_handle(const gui::App& app) const;

    gui::Entity<SimulatorSession> session_;
    std::optional<gui::Entity<simulator::Artwork>> chrome_;
    std::shared_ptr<simulator::ScreenLayout> layout_ = std::make_shared<simulator::ScreenLayout>();
    simulator::InputMapper input_;
    std::optional<gui::FocusHandle> focus_;
    std::optional<gui::Entity<popup::PopupHost>> popup_host_;
    std::optional<std::string> message_;
    std::optional<gui::Task<void>> screenshot_task_;
    std::optional<gui::Task<void>> copied_feedback_;
    // Which screenshot and which copy feedback are the current ones.
    uint64_t screenshot_generation_{0};
    uint64_t copied_generation_{0};
    bool pane_movable_{false};
    ScreenshotStyle screenshot_style_{ScreenshotStyle::DeviceFrame};
    bool closed_{false};
    // The last frame turned into an image, kept while the frame stays the newest.
    struct FrameImage {
        const void* frame{nullptr};
        uint32_t quarter_turns{0};
        std::shared_ptr<const gui::ImageData> image;
    };
    std::shared_ptr<FrameImage> frame_image_ = std::make_shared<FrameImage>();
    // The options button's bounds at the last paint.
    std::shared_ptr<gui::Bounds<>> options_anchor_ = std::make_shared<gui::Bounds<>>();
    std::vector<gui::Subscription> subscriptions_;
};

// The status text over the screen area, none while the display shows.
std::optional<std::string> status_text(SimulatorStatus status, const std::string& device_name,
                                       const std::string& failure, bool frame_shown);

// Where the options menu opens: at the release of a pointer click; a click made with the keyboard
// has no position, and opens it at the button's bottom-left corner.
gui::Point<> options_menu_point(const gui::ClickEvent& click, const gui::Bounds<>& button);

// The frame's pixels turned clockwise by `quarter_turns`.
std::shared_ptr<const gui::ImageData> turned_frame_image(const ZephrinSimFrame& frame,
                                                         uint32_t quarter_turns);

}  // namespace zephrin::simulator_view
