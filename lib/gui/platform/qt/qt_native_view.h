#pragma once

// Native child views on Qt: a child QWindow of the window's top-level QWindow, placed in the
// window's logical coordinates. Covered parts are cut out with a window mask, input is kept away
// with Qt::WindowTransparentForInput, and a view covered entirely is hidden. Any QWindow can be
// hosted: an empty one an engine draws into, an engine's own window, or the wrapper of another
// process's window. Qt cannot give keyboard focus to another process's window, nor tell when it
// has it: on X11 such a view is focused with xcb_set_input_focus on its id, and its focus state
// comes from its engine's reports (set_engine_focus).

#include <functional>
#include <memory>

#include "gui/platform/native_view.h"
#include "gui/platform/platform_window.h"

class QWindow;

namespace gui {

// Whether the view deletes its content window. A borrowed window is handed back hidden and
// without a parent when the view goes.
enum class ContentOwnership { Owned, Borrowed };

// How a view steps aside for an overlay over part of it. A window mask clips what a child window
// shows on X11; on Wayland it only shapes input, so there a partly covered view hides instead
// (its owner shows a still image of it in its place).
enum class CutOutMode { Mask, Hide };

// One hosted QWindow, kept where the framework or the engine's owner puts it.
class QtNativeView final : public NativeView {
public:
    QtNativeView(QWindow* host, QWindow* content, ContentOwnership ownership,
                 CutOutMode cut_out_mode = CutOutMode::Mask);
    ~QtNativeView() override;
    QtNativeView(const QtNativeView&) = delete;
    QtNativeView& operator=(const QtNativeView&) = delete;

    // NativeChildView
    void place(Bounds<> bounds) override;
    void apply_cover(const NativeCover& cover) override;
    void hide() override;
    bool has_focus() const override;
    void release_focus() override;
    void set_focus_in_listener(std::function<void()> listener) override;

    // NativeView
    void set_bounds(Bounds<> bounds) override;
    void set_shown(bool shown) override;
    void set_cut_outs(std::vector<Bounds<>> cut_outs, bool input_blocked) override;
    void focus() override;
    void move_to(NativeContentHost& host) override;
    void set_engine_focus(bool focused) override;
    Bounds<> bounds() const override;
    bool is_shown() const override;
    bool is_input_blocked() const override;
    std::optional<std::vector<Bounds<>>> mask() const override;
    bool stepped_aside() const override;

    // The hosted window; null once Qt destroyed it (its host window closed).
    QWindow* window() const;

private:
    struct State;
    void apply();
    void guard_borrowed_content();
    std::unique_ptr<State> d_;
};

// A window's top-level QWindow as the parent of native views.
class QtNativeHost final : public NativeContentHost {
public:
    // Views become children of `host`; key-downs they hand back go to `owner`'s input callback.
    QtNativeHost(QWindow* host, PlatformWindow& owner);
    ~QtNativeHost() override;
    // A host with a top-level window of its own, for windows that draw offscreen (tests).
    static std::unique_ptr<QtNativeHost> create_standalone(PlatformWindow& owner, Size<> size);
    // Follows the drawing window's size (standalone hosts).
    void resize(Size<> size);

    // NativeContentHost
    std::shared_ptr<NativeView> create_view() override;
    zephrin::Result<std::shared_ptr<NativeView>> adopt_foreign(uint64_t window_id) override;
    uint64_t window_id() const override;
    bool forward_key_down(const KeyDownEvent& event) override;
    bool native_view_has_focus() const override;
    void take_focus_back() override;

    // For views made from now on; the default suits the display server.
    void set_cut_out_mode(CutOutMode mode);
    // Takes any QWindow in as a child view (hidden until placed).
    std::shared_ptr<QtNativeView> adopt(QWindow* content, ContentOwnership ownership);
    QWindow* host_window() const;
    QtNativeHost* as_qt() override { return this; }

private:
    struct State;
    std::unique_ptr<State> d_;
};

// The Qt window behind a native content host, for native code that embeds an engine; null for a
// host of another backend.
QWindow* qt_host_window(NativeContentHost& host);

}  // namespace gui
