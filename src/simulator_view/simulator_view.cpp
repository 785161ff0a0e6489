/*
 * Shows a simulated device in a pane and passes clicks, scrolls, keys and toolbar commands on to
 * the running simulator. The session owns the native simulator, status and orientation, and
 * observers ask for a new render when it changes. Render picks the frame and artwork. The canvas
 * prepaint then writes the layout into a shared cell, which paint and the pointer handlers read
 * afterwards. Screenshots are rendered on a background task and finished on a later turn of the
 * app, where a generation counter drops results that are out of date. Closing releases a held
 * touch before the session is detached.
 */
#include "simulator_view/simulator_view.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "components/icon.h"
#include "components/menu/popup_menu.h"
#include "components/popup/menu_entry.h"
#include "components/popup/popup_host.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/element/view.h"
#include "gui/platform/clipboard.h"
#include "gui/window/window.h"
#include "settings/settings_global.h"
#include "simulator/bridge_sink.h"
#include "simulator/screen_layout.h"
#include "simulator/screenshot_name.h"
#include "simulator/simulator_bridge.h"

namespace zephrin::simulator_view {
namespace {

using namespace std::chrono_literals;
using simulator::Artwork;
using simulator::ScreenLayout;
using simulator::Vec2;

// The check mark on the screenshot button lasts this long after a copy.
constexpr auto kCopiedFeedback = 1200ms;

// Gates both the toolbar controls and the drawing of frames, so a frame still held by the session
// is not drawn once the status is Starting, ShutDown or Failed.
bool display_open(SimulatorStatus status) {
    return status == SimulatorStatus::WaitingForDisplay || status == SimulatorStatus::Running;
}

// What one render shows: the frame (when the display is drawn) and the artwork (when it frames it).
struct Shown {
    // Null also when the session has a frame that must not be drawn yet. The status text and the
    // screenshot button go by this field, not by the session's slot.
    simulator::FramePtr frame;
    // Set only together with a frame. Null means the bare display is drawn without an overlay.
    std::shared_ptr<const simulator::ArtworkImages> artwork;
};

// Whether the display's aspect matches the artwork's screen within 2 %.
bool artwork_fits(const ZephrinSimFrame& frame, const simulator::ArtworkImages& art) {
    // Both height checks keep the divisions below defined. A frame or artwork with no height
    // counts as not fitting, so the display is drawn bare.
    if (frame.height == 0)
        return false;
    // The screen rectangle is a fraction of the artwork, so it is scaled by the artwork's size
    // first. Artwork of 400 x 800 with a rectangle size of 0.9 x 0.9 has a 360 x 720 screen, an
    // aspect of 0.5.
    const float screen_w = art.size.x * art.screen_rect.size.x;
    const float screen_h = art.size.y * art.screen_rect.size.y;
    if (screen_h == 0)
        return false;
    const float ratio = (static_cast<float>(frame.width) / static_cast<float>(frame.height)) /
                        (screen_w / screen_h);
    // Against an artwork aspect of 0.5, a 1000 x 2030 frame gives a ratio of about 0.985 and fits,
    // while 1000 x 2050 gives about 0.976 and does not.
    return std::fabs(ratio - 1.0f) < 0.02f;
}

// A bridge sink, or none without an open display.
std::optional<simulator::BridgeSink> sink_of(void* handle) {
    // Callers turn the empty result into a null sink pointer. That pointer refers into the
    // optional, so the optional has to stay alive for the whole input call.
    if (!handle)
        return std::nullopt;
    return simulator::BridgeSink(handle);
}

gui::AnyElement status_row(std::string text) {
    return gui::div()
        .max_w(gui::rems(22.5f))
        .text_center()
        .text_size(gui::abs_rems(0.875f))
        .text_color(gui::rgb(role::text))
        .child(gui::text(std::move(text)));
}

}  // namespace

// Gives the text laid over the screen area, or nothing when no overlay is wanted. The failure text
// is used for the Failed status alone.
std::optional<std::string> status_text(SimulatorStatus status, const std::string& device_name,
                                       const std::string& failure, bool frame_shown) {
    switch (status) {
        case SimulatorStatus::Starting:
            return "Starting " + device_name + "\u2026";
        case SimulatorStatus::WaitingForDisplay:
        case SimulatorStatus::Running:
            // Running does not mean there is a picture: the text stays until a frame is really
            // drawn, which includes the time spent waiting for the artwork to load.
            if (frame_shown)
                return std::nullopt;
            return std::string("Waiting for Simulator display\u2026");
        case SimulatorStatus::ShutDown:
            return device_name + " is shut down";
        case SimulatorStatus::Failed:
            return failure;
    }
    // Reached only by a status value that none of the cases names.
    return std::nullopt;
}

// Copies the frame into a new, tightly packed BGRA image, turned clockwise. Every pixel is
// visited, so paint keeps the result and calls this again only for another frame or turn.
std::shared_ptr<const gui::ImageData> turned_frame_image(const ZephrinSimFrame& frame,
                                                         uint32_t quarter_turns) {
    const int w = frame.width, h = frame.height;
    // Source rows are stepped by their own byte length, which may be larger than width times 4
    // when rows are padded.
    const size_t row = static_cast<size_t>(frame.bytes_per_row);
    // Only the remainder by 4 matters, so 5 turns equal 1.
    const uint32_t q = quarter_turns & 3;
    // An odd number of turns swaps width and height. The byte count below is the same either way.
    const int out_w = (q & 1) ? h : w, out_h = (q & 1) ? w : h;
    std::vector<uint8_t> out(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Where the source pixel lands after q clockwise quarter turns.
            int tx = x, ty = y;
            // For a 3 x 2 source the output is 2 x 3, and the top left pixel (0, 0) lands at (1,
            // 0), the top right.
            if (q == 1) {
                tx = h - 1 - y;
                ty = x;
            } else if (q == 2) {
                // With the same 3 x 2 source, (0, 0) lands at (2, 1), the bottom right.
                tx = w - 1 - x;
                ty = h - 1 - y;
            } else if (q == 3) {
                // Here (0, 0) lands at (0, 2), the bottom left of the 2 x 3 output.
                tx = y;
                ty = w - 1 - x;
            }
            const uint8_t* src =
                frame.pixels + static_cast<size_t>(y) * row + static_cast<size_t>(x) * 4;
            // The output has no row padding, so its stride is the turned width, not the source's.
            uint8_t* dst = out.data() + (static_cast<size_t>(ty) * out_w + tx) * 4;
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            // The display's alpha is not part of its picture.
            dst[3] = 255;
        }
    }
    return gui::ImageData::from_bgra(out_w, out_h, std::move(out));
}

// Picks where the options menu opens: at the pointer for a mouse click, or at the button's lower
// left corner for a click made from the keyboard.
gui::Point<> options_menu_point(const gui::ClickEvent& e, const gui::Bounds<>& button) {
    // A keyboard click is recognised by both its press and its release lying at the origin (0, 0).
    const bool keyboard = e.down.position == gui::Point<>{} && e.up.position == gui::Point<>{};
    if (!keyboard)
        return e.up.position;
    // A button at (300, 10) that is 28 high puts the menu at (300, 38), just under it.
    return {button.origin.x, button.origin.y + button.size.height};
}

// Chooses the mode number handed to the screenshot call. DeviceFrame needs a framed chrome;
// without one it falls back to 1, the mode the remaining style uses as well.
int32_t bridge_style(ScreenshotStyle style, bool chrome_framed) {
    if (style == ScreenshotStyle::ScreenOnly)
        return 0;
    if (style == ScreenshotStyle::DeviceFrame && chrome_framed)
        return 2;
    return 1;
}

// Runs on a background task, so it works only on the values passed in. The chrome lock is held
// from loading the chrome until its release, which keeps the chrome calls here apart from other
// holders of that lock.
Result<std::shared_ptr<const std::string>> render_screenshot(
    const std::optional<std::string>& bundle_path, simulator::FramePtr frame, uint32_t orientation,
    ScreenshotStyle style) {
    std::lock_guard<std::mutex> guard(simulator::chrome_lock());
    void* chrome = nullptr;
    // The path goes to the bridge as a C string, which would end early at an embedded null
    // character. Such a path is skipped and the screenshot is made without chrome.
    if (bundle_path && bundle_path->find('\0') == std::string::npos)
        chrome = zephrin_sim_chrome_load(bundle_path->c_str());
    // The framed query is made only for a chrome that did load; a null chrome counts as not
    // framed.
    const int32_t mode = bridge_style(style, chrome && zephrin_sim_chrome_framed(chrome));
    intptr_t length = 0;
    uint8_t* png = frame ? zephrin_sim_screenshot(frame.get(), chrome, mode,
                                                  static_cast<int32_t>(orientation & 3), &length)
                         : nullptr;
    std::shared_ptr<const std::string> bytes;
    if (png) {
        // The bytes are copied into a string first, because the bridge's buffer is released with
        // free right after.
        bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(png),
                                                    static_cast<size_t>(length));
        std::free(png);
    }
    // Released only after the screenshot call, which takes the chrome as an argument, and before
    // the failure return, so both outcomes let go of it.
    if (chrome)
        zephrin_sim_chrome_release(chrome);
    // No frame and a failed render both leave the bytes unset and end in the same error.
    if (!bytes)
        return Error(std::string(kScreenshotFailed));
    return bytes;
}

// Attaches a session for the device and builds the view around it. The observers added here do
// nothing but request a render, which then reads the current state afresh.
gui::Entity<SimulatorView> SimulatorView::open(const SimulatorDevice& device, gui::Window& window,
                                               gui::App& app) {
    auto session = SimulatorSession::attach(device, app);
    return app.new_entity<SimulatorView>([&](gui::Context<SimulatorView>& cx) {
        SimulatorView view;
        view.session_ = session;
        view.focus_.emplace(window.focus_handle());
        view.popup_host_ = app.new_entity<popup::PopupHost>(popup::PopupHost());
        view.subscriptions_.push_back(
            cx.observe(session, [](SimulatorView&, const gui::Entity<SimulatorSession>&,
                                   gui::Context<SimulatorView>& c) { c.notify(); }));
        view.subscriptions_.push_back(
            cx.observe(*view.popup_host_, [](SimulatorView&, const gui::Entity<popup::PopupHost>&,
                                             gui::Context<SimulatorView>& c) { c.notify(); }));
        // The device frame setting is shared by all simulator views, so a change made in one has
        // to redraw this one too.
        view.subscriptions_.push_back(cx.template observe_global<settings::Settings>(
            [](SimulatorView&, gui::Context<SimulatorView>& c) { c.notify(); }));
        // The session keeps the device record it was made with: the chrome follows that one.
        if (const auto& type = session.read(app).device().device_type) {
            // Without a device type there is no artwork, and the view draws the bare display. The
            // artwork may still be loading here, so it is observed for the render that follows.
            view.chrome_ = simulator::device_artwork(*type, app);
            view.subscriptions_.push_back(
                cx.observe(*view.chrome_, [](SimulatorView&, const gui::Entity<Artwork>&,
                                             gui::Context<SimulatorView>& c) { c.notify(); }));
        }
        // Covers a view that goes away without close having been called, so that the session is
        // detached in that case too.
        view.subscriptions_.push_back(cx.on_release([](SimulatorView& v, gui::App& a) {
            // The release hook runs the close step too; only its first run acts.
            if (v.closed_)
                return;
            // The session handle is captured by copy, so the deferred step needs nothing from the
            // view being released.
            a.defer([session = v.session_](gui::App& ap) {
                session.update(ap, [](SimulatorSession& s, gui::Context<SimulatorSession>& c) {
                    s.detach(c);
                });
            });
        }));
        return view;
    });
}

// Looked up anew for each action rather than stored, because the session may have no native
// simulator at the time. Callers take null to mean that there is nothing to send to.
void* SimulatorView::native_handle(const gui::App& app) const {
    const simulator::NativeSimulator* native = session_.read(app).native();
    return native ? native->handle() : nullptr;
}

// Ends the view's work once; later calls return at the flag. The release hook reads the same flag
// and then leaves the session alone.
void SimulatorView::close(gui::Context<SimulatorView>& cx) {
    if (closed_)
        return;
    closed_ = true;
    auto sink = sink_of(native_handle(cx.app()));
    // Comes before the detach below, while the native handle can still be obtained, so that a
    // finger held down is lifted on the device.
    input_.release_touch(sink ? &*sink : nullptr);
    screenshot_task_.reset();
    copied_feedback_.reset();
    // Dropping the tasks does not recall a finish step already queued for the next turn. Raising
    // both counters makes such a step find a different number and do nothing.
    ++screenshot_generation_;
    ++copied_generation_;
    if (popup_host_)
        popup_host_->update(cx.app(), [](popup::PopupHost& h, gui::Context<popup::PopupHost>& hcx) {
            h.dismiss(hcx);
        });
    session_.update(cx.app(),
                    [](SimulatorSession& s, gui::Context<SimulatorSession>& c) { s.detach(c); });
    cx.notify();
}

// Sends button number 0; the options menu sends 1 to 3 through the same call. Without a native
// simulator the press is dropped.
void SimulatorView::press_home(gui::App& app) const {
    if (void* handle = native_handle(app))
        zephrin_sim_press(handle, 0);
}

// Turns the device by a number of quarter turns, -1 for left and 1 for right, and records the new
// orientation for the next layout.
void SimulatorView::rotate(int step, gui::Context<SimulatorView>& cx) {
    void* handle = native_handle(cx.app());
    if (!handle)
        return;
    // Adding 4 keeps the step positive before the unsigned cast. From orientation 0, a step of -1
    // gives 0 + 3 = 3; from 3, a step of 1 gives 3 + 5 = 8, which the mask brings to 0.
    const uint32_t next =
        (session_.read(cx.app()).orientation() + static_cast<uint32_t>(step + 4)) & 3;
    // The session's orientation changes only when the bridge accepts the turn, so the layout does
    // not get ahead of the device.
    if (!zephrin_sim_orient(handle, next))
        return;
    session_.update(cx.app(), [next](SimulatorSession& s, gui::Context<SimulatorSession>& c) {
        s.set_orientation(next, c);
    });
}

// Serves both the Start button after a shutdown and the Try Again button after a failure.
void SimulatorView::restart(gui::Context<SimulatorView>& cx) {
    session_.update(cx.app(),
                    [](SimulatorSession& s, gui::Context<SimulatorSession>& c) { s.start(c); });
}

// The flag only changes the toolbar's right padding, 7.75 rem when movable and 5.875 rem
// otherwise. An unchanged value asks for no render.
void SimulatorView::set_pane_movable(bool movable, gui::Context<SimulatorView>& cx) {
    if (pane_movable_ == movable)
        return;
    pane_movable_ = movable;
    cx.notify();
}

// Builds the menu from the state at the moment of opening: its check marks and disabled rows are
// fixed then. Each row leads back to run_menu_entry with a kind and an argument.
void SimulatorView::open_options_menu(gui::Point<> at, gui::Window& window,
                                      gui::Context<SimulatorView>& cx) {
    gui::App& app = cx.app();
    const bool frame_on = settings::config_or_defaults(app).simulator_device_frame;
    // Both screenshot rows are disabled without a frame, since take_screenshot would return
    // without doing anything.
    bool has_frame = false;
    if (const simulator::NativeSimulator* native = session_.read(app).native())
        has_frame = native->slot().latest() != nullptr;
    // The menu rows hold the view weakly, so an open menu does not keep it alive.
    auto self = cx.weak_entity();
    // What the argument means depends on the kind: a style number, copy or save, or a button
    // number. The work is deferred, so it runs after the click handler has returned.
    auto action = [self](MenuKind kind, uint8_t argument) {
        return [self, kind, argument](const gui::ClickEvent&, gui::Window&, gui::App& a) {
            a.defer([self, kind, argument](gui::App& ap) {
                (void)self.update(ap, [&](SimulatorView& v, gui::Context<SimulatorView>& c) {
                    v.run_menu_entry(kind, argument, c);
                });
            });
        };
    };
    auto check = [&](std::string label, MenuKind kind, uint8_t argument, bool checked) {
        components::menu::Item item;
        item.label = std::move(label);
        item.checked = checked;
        item.handler = std::make_shared<const components::menu::RowHandler>(action(kind, argument));
        return item;
    };
    auto entry = [&](std::string label, const char* icon, MenuKind kind, uint8_t argument,
                     bool disabled) {
        components::menu::Item item;
        item.label = std::move(label);
        item.icon = components::icon_base().path(icon).size(
            components::ComponentSize::custom_size(gui::abs_px(14)));
        item.disabled = disabled;
        item.handler = std::make_shared<const components::menu::RowHandler>(action(kind, argument));
        return item;
    };
    // The style travels as its plain number, and run_menu_entry casts it back. The numbers in the
    // rows below must therefore stay equal to the values of ScreenshotStyle.
    const auto style = static_cast<uint8_t>(screenshot_style_);
    auto menu = app.new_entity<components::menu::PopupMenu>(
        [&](gui::Context<components::menu::PopupMenu>& mcx) {
            components::menu::PopupMenu m(mcx);
            m.push(check("Device Frame", MenuKind::ToggleFrame, 0, frame_on));
            m.separator();
            m.push(check("Device + Frame", MenuKind::Style, 2, style == 2));
            m.push(check("Rounded Screen", MenuKind::Style, 1, style == 1));
            m.push(check("Screen Only", MenuKind::Style, 0, style == 0));
            m.separator();
            m.push(entry("Copy to Clipboard", "icons/copy-2-fill.svg", MenuKind::Screenshot, 0,
                         !has_frame));
            m.push(entry("Save As\u2026", "icons/save-2-fill.svg", MenuKind::Screenshot, 1,
                         !has_frame));
            m.separator();
            // The arguments 1, 2 and 3 reach the bridge unchanged as button numbers, so they must
            // not be renumbered to suit the menu's order.
            m.push(entry("Lock", "icons/lock-fill.svg", MenuKind::HardwareButton, 1, false));
            m.push(entry("Volume Up", "icons/volume-fill.svg", MenuKind::HardwareButton, 2, false));
            m.push(
                entry("Volume Down", "icons/volume-line.svg", MenuKind::HardwareButton, 3, false));
            m.separator();
            m.push(entry("Shut Down", "icons/power-fill.svg", MenuKind::ShutDown, 0, false));
            return m;
        });
    popup_host_->update(app, [&](popup::PopupHost& h, gui::Context<popup::PopupHost>& hcx) {
        h.open(menu, {popup::AnchorKind::Anchored, gui::AnchorCorner::TopLeft, at}, window, hcx);
    });
    cx.notify();
}

// Carries out a menu choice on the next deferred step. The simulator may have gone since the menu
// opened, so the handle is fetched again here.
void SimulatorView::run_menu_entry(MenuKind kind, uint8_t argument,
                                   gui::Context<SimulatorView>& cx) {
    gui::App& app = cx.app();
    switch (kind) {
        case MenuKind::Style:
            // Guards the cast: a number above 2 leaves the current style as it was.
            if (argument <= 2)
                screenshot_style_ = static_cast<ScreenshotStyle>(argument);
            break;
        case MenuKind::Screenshot:
            // Argument 1 saves; any other value copies.
            take_screenshot(argument == 1 ? ScreenshotMode::Save : ScreenshotMode::Copy, cx);
            break;
        case MenuKind::HardwareButton:
            if (void* handle = native_handle(app))
                zephrin_sim_press(handle, argument);
            break;
        case MenuKind::ToggleFrame:
            // Through the update rule: the settings file is rewritten and every simulator view
            // follows at its next render.
            if (app.has_global<settings::Settings>())
                (void)settings::update_settings(app, [](settings::Config& c) {
                    c.simulator_device_frame = !c.simulator_device_frame;
                });
            break;
        case MenuKind::ShutDown:
            session_.update(
                app, [](SimulatorSession& s, gui::Context<SimulatorSession>& c) { s.shutdown(c); });
            break;
    }
    cx.notify();
}

// Takes everything the render needs, the frame, device type, name, style and orientation, before
// starting the task. Later changes to the session or the menu's style do not affect a screenshot
// already begun.
void SimulatorView::take_screenshot(ScreenshotMode mode, gui::Context<SimulatorView>& cx) {
    gui::App& app = cx.app();
    const SimulatorSession& session = session_.read(app);
    simulator::FramePtr frame = session.native() ? session.native()->slot().latest() : nullptr;
    if (!frame)
        return;
    std::optional<std::string> bundle = session.device().device_type;
    std::string name = simulator::screenshot_file_name(session.device().name);
    const ScreenshotStyle style = screenshot_style_;
    const uint32_t orientation = session.orientation();
    // Clears the error of an earlier attempt, so the toolbar does not show it beside the new one.
    message_.reset();
    // A screenshot still rendering is cancelled with its task; only this one reaches its end.
    const uint64_t generation = ++screenshot_generation_;
    screenshot_task_ = cx.spawn(
        [bundle, frame = std::move(frame), name = std::move(name), style, orientation, mode,
         generation](gui::WeakEntity<SimulatorView> self, gui::App& a) mutable -> gui::Task<void> {
            // Named, not a temporary inside co_await: g++ 12 destroys such temporaries twice.
            auto rendering = a.background_spawn([bundle, frame, orientation, style] {
                return render_screenshot(bundle, frame, orientation, style);
            });
            auto rendered = co_await rendering;
            // Gives up this task's hold on the frame as soon as the picture is made, rather than
            // when the task itself is destroyed.
            frame.reset();
            // The finish drops this task, so it runs once the task has ended.
            a.defer_to_next_turn([self, generation, mode, name = std::move(name),
                                  rendered = std::move(rendered)](gui::App& ap) mutable {
                (void)self.update(ap, [&](SimulatorView& v, gui::Context<SimulatorView>& c) {
                    // If a second screenshot raised the counter from 1 to 2, a finish that still
                    // carries 1 is dropped here and cannot overwrite the newer result.
                    if (v.screenshot_generation_ == generation)
                        v.finish_screenshot(std::move(rendered), mode, name, c);
                });
            });
        });
}

// Ends a screenshot in one of three ways: an error message in the toolbar, an event carrying the
// PNG for saving, or a clipboard write followed by the check mark.
void SimulatorView::finish_screenshot(Result<std::shared_ptr<const std::string>> rendered,
                                      ScreenshotMode mode, const std::string& name,
                                      gui::Context<SimulatorView>& cx) {
    // Clears the slot before the branches, so that it is empty on every way out.
    screenshot_task_.reset();
    if (!rendered) {
        message_ = rendered.error().message();
        cx.notify();
        return;
    }
    if (mode == ScreenshotMode::Save) {
        // The view writes no file itself; it hands the suggested name and the shared bytes to
        // whoever listens for the event.
        cx.emit(SaveScreenshot{name, *rendered});
        cx.notify();
        return;
    }
    if (const auto* platform = cx.app().try_global<gui::PlatformGlobal>();
        platform && platform->platform)
        platform->platform->write_to_clipboard(
            gui::ClipboardItem{{gui::ClipboardImage{gui::ImageFormat::Png, **rendered}}});
    // A second copy within the 1.2 s starts them again.
    const uint64_t generation = ++copied_generation_;
    // The task doubles as the flag for the check mark: render shows the check icon as long as this
    // slot is filled. Assigning a new task replaces the one from an earlier copy.
    copied_feedback_ =
        cx.spawn([generation](gui::WeakEntity<SimulatorView> self, gui::App& a) -> gui::Task<void> {
            co_await gui::timer(kCopiedFeedback);
            // Clearing the slot destroys this task, so that is left to a later turn instead of
            // being done from inside it.
            a.defer_to_next_turn([self, generation](gui::App& ap) {
                (void)self.update(ap, [&](SimulatorView& v, gui::Context<SimulatorView>& c) {
                    // A newer copy or a close has moved the counter on, and the slot is no longer
                    // this timer's to clear.
                    if (v.copied_generation_ != generation)
                        return;
                    v.copied_feedback_.reset();
                    c.notify();
                });
            });
        });
    cx.notify();
}

// Starts a touch from a press in the screen area. Focus is taken first, so the keys typed next
// reach this view's key handler.
void SimulatorView::screen_mouse_down(gui::Point<> at, gui::Window& window,
                                      gui::Context<SimulatorView>& cx) {
    window.focus(*focus_);
    auto sink = sink_of(native_handle(cx.app()));
    // Uses the layout written by the latest prepaint, or the empty one that render sets when no
    // frame is shown.
    input_.mouse_down({at.x, at.y}, *layout_, sink ? &*sink : nullptr);
    cx.notify();
}

// Fed by the window-wide listener that paint registers, so positions may lie outside the screen
// area.
void SimulatorView::touch_mouse_move(gui::Point<> at, bool left_pressed, gui::App& app) {
    auto sink = sink_of(native_handle(app));
    input_.mouse_move({at.x, at.y}, left_pressed, sink ? &*sink : nullptr);
}

// The release is reported even when the display has gone. The sink is then null, but the input
// state still learns that the button is up.
void SimulatorView::touch_mouse_up(gui::Point<> at, gui::App& app) {
    auto sink = sink_of(native_handle(app));
    input_.mouse_up({at.x, at.y}, sink ? &*sink : nullptr);
}

// Returns whether the scroll was used, which the wheel listener turns into stopping the event. An
// unused scroll goes on to whatever lies around the view.
bool SimulatorView::screen_scroll(const gui::ScrollWheelEvent& event, gui::App& app) {
    using simulator::TrackpadPhase;
    auto sink = sink_of(native_handle(app));
    TrackpadPhase phase = TrackpadPhase::None;
    // Only scrolls that are not counted in lines carry a phase. A line-based wheel event keeps
    // None, whatever its phase field says.
    if (!event.is_lines) {
        switch (event.phase) {
            case gui::TouchPhase::Started:
                phase = TrackpadPhase::Started;
                break;
            case gui::TouchPhase::Moved:
                phase = TrackpadPhase::Moved;
                break;
            case gui::TouchPhase::Ended:
                phase = TrackpadPhase::Ended;
                break;
        }
    }
    return input_.scroll({event.position.x, event.position.y}, *layout_,
                         {event.delta.x, event.delta.y}, event.is_lines, phase,
                         sink ? &*sink : nullptr);
}

// Returns whether the key was used. With no simulator to send to, it reports false and the key
// stays available to other handlers.
bool SimulatorView::key_down(const gui::Keystroke& keystroke, gui::App& app) {
    void* handle = native_handle(app);
    if (!handle)
        return false;
    simulator::BridgeSink sink(handle);
    const simulator::KeyModifiers modifiers{keystroke.modifiers.control, keystroke.modifiers.shift,
                                            keystroke.modifiers.alt, keystroke.modifiers.platform};
    return input_.key_down(keystroke.key, modifiers, sink.keyboard(), &sink);
}

// Decides what is visible from the session, settings and artwork, then builds the toolbar, the
// screen area and the popup layer. Listeners made here reach the view through a weak handle, as
// they can be called after this render.
gui::AnyElement SimulatorView::render(gui::Window& window, gui::Context<SimulatorView>& cx) {
    gui::App& app = cx.app();
    const bool frame_setting = settings::config_or_defaults(app).simulator_device_frame;
    const SimulatorSession& session = session_.read(app);
    const SimulatorStatus status = session.status();
    const std::string& name = session.device().name;

    Shown shown;
    simulator::FramePtr newest = session.native() ? session.native()->slot().latest() : nullptr;
    const Artwork* art = chrome_ ? &chrome_->read(app) : nullptr;
    const bool art_loading = art && art->state() == Artwork::State::Loading;
    // The display waits for its frame artwork, so it is never shown first bare, then framed.
    if (newest && display_open(status) && !(frame_setting && art_loading))
        shown.frame = std::move(newest);
    // All of these must hold for the device frame to be drawn. Artwork that failed to load or has
    // another aspect leaves the display bare rather than hidden.
    if (shown.frame && frame_setting && art && art->state() == Artwork::State::Ready &&
        art->images() && artwork_fits(*shown.frame, *art->images()))
        shown.artwork = art->images();
    // Presses and scrolls read this cell between renders. Emptying it keeps them from being placed
    // by the layout of a frame that is no longer shown.
    if (!shown.frame)
        *layout_ = ScreenLayout{};

    auto self = cx.weak_entity();
    gui::App* app_ptr = &app;
    auto update = [self, app_ptr](auto f) {
        (void)self.update(*app_ptr,
                          [&](SimulatorView& v, gui::Context<SimulatorView>& c) { f(v, c); });
    };

    // Home, rotate and the menu need an open display but no frame yet. The screenshot button is
    // stricter and goes by the drawn frame.
    const bool controls = display_open(status);
    auto button = [&](const char* id, const char* icon, bool enabled, auto on_click) {
        return ui::icon_button(id, icon)
            .disabled(!enabled)
            .on_click([update, on_click](const gui::ClickEvent& e, gui::Window& w, gui::App&) {
                update([&](SimulatorView& v, gui::Context<SimulatorView>& c) {
                    on_click(v, e, w, c);
                });
            })
            .render(window, app);
    };
    auto toolbar = gui::div()
                       .id("simulator-toolbar")
                       .flex()
                       .flex_row()
                       .items_center()
                       .h(gui::rems(2.375f))
                       .flex_shrink(0)
                       .gap(gui::rems(0.125f))
                       .pl(gui::rems(0.75f))
                       .pr(gui::rems(pane_movable_ ? 7.75f : 5.875f))
                       .child(gui::div()
                                  .flex_1()
                                  .min_w(gui::px(0))
                                  .text_color(gui::rgb(role::text))
                                  .text_size(gui::abs_rems(0.8125f))
                                  .whitespace_nowrap()
                                  .truncate()
                                  .child(gui::text(name)));
    // Holds the last screenshot error until the next screenshot starts. The width limit cuts a
    // long message short instead of squeezing out the buttons.
    if (message_)
        toolbar = std::move(toolbar).child(gui::div()
                                               .id("simulator-message")
                                               .flex_shrink(0)
                                               .max_w(gui::rems(15))
                                               .text_color(gui::rgb(role::danger))
                                               .text_size(gui::abs_rems(0.8125f))
                                               .whitespace_nowrap()
                                               .truncate()
                                               .child(gui::text(*message_)));
    toolbar =
        std::move(toolbar)
            .child(gui::div()
                       .relative()
                       .flex_shrink(0)
                       .child(button("simulator-options", "icons/more-1-line.svg", controls,
                                     [anchor = options_anchor_](
                                         SimulatorView& v, const gui::ClickEvent& e, gui::Window& w,
                                         gui::Context<SimulatorView>& c) {
                                         // The anchor is read at the click, not when the toolbar
                                         // is built. The invisible canvas laid over the button
                                         // stores the bounds there during prepaint.
                                         v.open_options_menu(options_menu_point(e, *anchor), w, c);
                                     }))
                       .child(gui::canvas([anchor = options_anchor_](gui::Bounds<> b, gui::Window&,
                                                                     gui::App&) { *anchor = b; },
                                          [](gui::Bounds<>, gui::Window&, gui::App&) {})
                                  .absolute_fill()))
            .child(button("simulator-home", "icons/home-4-fill.svg", controls,
                          [](SimulatorView& v, const gui::ClickEvent&, gui::Window&,
                             gui::Context<SimulatorView>& c) { v.press_home(c.app()); }))
            .child(button("simulator-rotate-left", "icons/refresh-anticlockwise-1-line.svg",
                          controls,
                          [](SimulatorView& v, const gui::ClickEvent&, gui::Window&,
                             gui::Context<SimulatorView>& c) { v.rotate(-1, c); }))
            .child(button("simulator-rotate-right", "icons/refresh-1-line.svg", controls,
                          [](SimulatorView& v, const gui::ClickEvent&, gui::Window&,
                             gui::Context<SimulatorView>& c) { v.rotate(1, c); }))
            .child(button("simulator-screenshot",
                          copied_feedback_ ? "icons/check-line.svg" : "icons/camera-fill.svg",
                          shown.frame != nullptr,
                          [](SimulatorView& v, const gui::ClickEvent&, gui::Window&,
                             gui::Context<SimulatorView>& c) {
                              v.take_screenshot(ScreenshotMode::Copy, c);
                          }));

    // The canvas lays the device out into the shared cell and paints from it.
    auto layout = layout_;
    // This cell belongs to the view and outlives the render, which lets paint reuse an image
    // turned during an earlier one.
    auto frame_image = frame_image_;
    const uint32_t orientation = session.orientation();
    std::optional<Vec2> frame_size;
    if (shown.frame)
        frame_size =
            Vec2{static_cast<float>(shown.frame->width), static_cast<float>(shown.frame->height)};
    // Without artwork the geometry stays empty, and the layout is fitted to the frame alone.
    std::optional<simulator::ArtworkGeometry> geometry;
    if (shown.artwork)
        geometry = simulator::ArtworkGeometry{shown.artwork->size, shown.artwork->screen_rect};
    // Runs before paint, when the canvas bounds are known, and fills the layout that paint and the
    // pointer handlers then use. The window's scale factor goes into the fit.
    auto prepaint = [layout, frame_size, geometry, orientation](gui::Bounds<> b, gui::Window& w,
                                                                gui::App&) {
        *layout = simulator::fit_simulator_screen(
            frame_size, geometry, orientation,
            {{b.origin.x, b.origin.y}, {b.size.width, b.size.height}}, w.native().scale_factor());
    };
    auto paint = [layout, frame_image, frame = shown.frame, artwork = shown.artwork, self](
                     gui::Bounds<>, gui::Window& w, gui::App&) {
        // Without a frame or a valid layout nothing is painted, and the drag listeners below are
        // not registered either.
        if (!frame || !layout->valid)
            return;
        // The turn comes from the finished layout, so the picture and the overlay match the
        // rectangles they are painted into.
        const uint32_t q = layout->quarter_turns & 3;
        // The turned image is rebuilt when the frame pointer or the turn differs, or when none
        // exists yet. A repaint for another reason, such as a toolbar change, reuses it.
        if (frame_image->frame != frame.get() || frame_image->quarter_turns != q ||
            !frame_image->image) {
            frame_image->frame = frame.get();
            frame_image->quarter_turns = q;
            frame_image->image = turned_frame_image(*frame, q);
        }
        gui::ImagePrimitive display;
        display.bounds = {{layout->display_origin.x, layout->display_origin.y},
                          {layout->display_size.x, layout->display_size.y}};
        display.image = frame_image->image;
        w.scene().paint_image(std::move(display));
        // Painted after the display, so the device frame lies over the edges of the picture. It
        // spans the whole device rectangle and has a separate image for each quarter turn.
        if (artwork && artwork->overlays[q]) {
            gui::ImagePrimitive overlay;
            overlay.bounds = {{layout->device_origin.x, layout->device_origin.y},
                              {layout->device_size.x, layout->device_size.y}};
            overlay.image = artwork->overlays[q];
            w.scene().paint_image(std::move(overlay));
        }
        // A drag keeps its finger wherever the pointer goes, this frame's listeners decide.
        w.on_mouse_event([self](const gui::PlatformInput& in, gui::DispatchPhase phase,
                                gui::Window&, gui::App& app) {
            // Listeners are called in more than one phase; taking one of them handles each event
            // once.
            if (phase != gui::DispatchPhase::Bubble)
                return;
            if (const auto* up = std::get_if<gui::MouseUpEvent>(&in)) {
                if (up->button != gui::MouseButton::Left)
                    return;
                (void)self.update(app, [&](SimulatorView& v, gui::Context<SimulatorView>&) {
                    v.touch_mouse_up(up->position, app);
                });
            } else if (const auto* move = std::get_if<gui::MouseMoveEvent>(&in)) {
                // The button field counts only when the event says that a button is pressed, so
                // both are checked. A plain hover therefore reports false.
                const bool left =
                    move->has_pressed_button && move->pressed_button == gui::MouseButton::Left;
                (void)self.update(app, [&](SimulatorView& v, gui::Context<SimulatorView>&) {
                    v.touch_mouse_move(move->position, left, app);
                });
            }
        });
    };

    auto screen =
        gui::div()
            .id("simulator-screen")
            .flex_1()
            .w_full()
            .min_h(gui::px(0))
            .p(gui::rems(0.75f))
            .relative()
            .on_mouse_down(gui::MouseButton::Left,
                           [update](const gui::MouseDownEvent& e, gui::Window& w, gui::App&) {
                               update([&](SimulatorView& v, gui::Context<SimulatorView>& c) {
                                   v.screen_mouse_down(e.position, w, c);
                               });
                           })
            .on_scroll_wheel([update](const gui::ScrollWheelEvent& e, gui::Window& w, gui::App&) {
                bool consumed = false;
                update([&](SimulatorView& v, gui::Context<SimulatorView>& c) {
                    consumed = v.screen_scroll(e, c.app());
                });
                // Stops only scrolls that the simulator used, so the others can still scroll what
                // is outside.
                if (consumed)
                    w.stop_propagation();
            })
            .child(gui::canvas(std::move(prepaint), std::move(paint)).size_full());
    // Lies over the canvas inside the screen area. Empty text means that a frame is shown, and
    // then no overlay is added to cover it.
    if (auto text = status_text(status, name, session.failure(), shown.frame != nullptr)) {
        auto overlay = gui::div()
                           .id("simulator-status")
                           .absolute()
                           .inset(gui::px(0))
                           .flex()
                           .flex_col()
                           .items_center()
                           .justify_center()
                           .p(gui::rems(1.25f))
                           .gap(gui::rems(0.75f))
                           .child(status_row(std::move(*text)));
        // Only these two states can be left by starting again; the waiting states show text alone.
        if (status == SimulatorStatus::ShutDown || status == SimulatorStatus::Failed)
            overlay = std::move(overlay).child(
                ui::pill("simulator-start",
                         status == SimulatorStatus::ShutDown ? "Start" : "Try Again")
                    .on_click([update](const gui::ClickEvent&, gui::Window&, gui::App&) {
                        update(
                            [](SimulatorView& v, gui::Context<SimulatorView>& c) { v.restart(c); });
                    })
                    .render(window, app));
        screen = std::move(screen).child(std::move(overlay));
    }

    // The popup host is the last child, so an open menu is drawn over the toolbar and the screen.
    return gui::div()
        .id("simulator-view")
        .size_full()
        .flex()
        .flex_col()
        .track_focus(*focus_)
        .key_context("Simulator")
        .on_key_down([update](const gui::KeyDownEvent& e, gui::KeyPropagation& propagation,
                              gui::Window&, gui::App&) {
            bool sent = false;
            update([&](SimulatorView& v, gui::Context<SimulatorView>& c) {
                sent = v.key_down(e.keystroke, c.app());
            });
            // A key is consumed only when it went to the simulator. Others go on, so shortcuts
            // outside this view keep working.
            if (sent)
                propagation.consume();
        })
        .child(std::move(toolbar))
        .child(std::move(screen))
        .child(gui::view(*popup_host_));
}

}  // namespace zephrin::simulator_view
