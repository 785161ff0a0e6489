#pragma once

// The web views of one window, reached through one helper program (helper_link.h) that owns them
// all: `WebViewHost` speaks the line protocol (native/webview_helper/line_protocol.h) and routes
// what the helper reports to the view it names; `NativeWebView` is one page's view. A view's X11
// window is adopted into the window's native content host as soon as the helper names it, and
// from then on is placed, masked and shown by the framework like any native child view.
//
// When the helper ends (a crash, a kill) every view of it reports `ended` and is inert: its page
// shows the stopped-page error and makes a new view, in a new helper, when reloaded.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gui/core/geometry.h"
#include "web_browser/bridge/helper_link.h"
#include "web_browser/bridge/page_cover.h"
#include "web_browser/bridge/page_state.h"

namespace gui {
class App;
class NativeContentHost;
class NativeView;
class Window;
}  // namespace gui

namespace zephrin::web_browser {

// What a view reports, delivered on the main thread.
struct NativeEvents {
    std::function<void(const PageState&)> state;
    // The page asks for a local location the program resolves (a folder, a listing's link).
    std::function<void(const std::string& url)> navigate;
    // A mouse press on the page: which button, Control held, where in window coordinates.
    std::function<void(int button, bool ctrl, gui::Point<> at)> pointer;
    // A scroll or a key went to the page.
    std::function<void()> input;
    // The view's window arrived and is adopted: it can be laid out now.
    std::function<void()> adopted;
    // The window system cannot take the view's window in (no X11).
    std::function<void()> unavailable;
    // The helper is gone.
    std::function<void()> ended;
    // The still image shown in the view's place while an overlay covers it came or went.
    std::function<void()> snapshot_changed;
};

// Navigation actions.
enum class NavAction : uint8_t { Back = 0, Forward = 1, Reload = 2, Stop = 3 };

class WebViewHost;

class NativeWebView {
public:
    NativeWebView(std::shared_ptr<WebViewHost> host, uint64_t id, NativeEvents events);
    // Closes the view in the helper.
    ~NativeWebView();
    NativeWebView(const NativeWebView&) = delete;
    NativeWebView& operator=(const NativeWebView&) = delete;

    uint64_t id() const { return id_; }
    // The adopted window; none until the helper named it, and none once the helper ended.
    const std::shared_ptr<gui::NativeView>& view() const { return view_; }
    // How the view steps aside for overlays, and the image painted in its place meanwhile.
    const std::shared_ptr<PageCover>& cover() const { return cover_; }
    bool ended() const { return ended_; }

    void load(const std::string& url, const std::optional<std::string>& listing);
    void action(NavAction action);
    // An empty text clears the highlight; a text holding NUL is not sent.
    void find(const std::string& text, bool backwards);
    void user_agent(const std::optional<std::string>& agent);
    // Keyboard focus into the page, or back to the window when the page has it.
    void focus();
    void blur();
    // The page holds keyboard focus (as the helper reported).
    bool has_focus() const;

private:
    friend class WebViewHost;
    void receive(std::string_view command, const std::vector<std::string_view>& words);
    void end();
    void request_snapshot(uint64_t generation);
    // The file the helper writes the image of `generation` into.
    std::string snapshot_path(uint64_t generation) const;

    std::shared_ptr<WebViewHost> host_;
    uint64_t id_{0};
    NativeEvents events_;
    std::shared_ptr<gui::NativeView> view_;
    std::shared_ptr<PageCover> cover_;
    bool ended_{false};
    bool focused_{false};
    // A load was sent: the view has a page to take images of.
    bool loaded_{false};
    // Where the adopted window sits, for turning the helper's view pixels into window points.
    gui::Point<> origin_;
};

class WebViewHost : public std::enable_shared_from_this<WebViewHost> {
public:
    // The host of `window`'s views, started (or restarted after a crash) on first use; none when
    // the window cannot hold native views or no helper starts.
    static std::shared_ptr<WebViewHost> for_window(gui::Window& window, gui::App& app);

    WebViewHost(gui::NativeContentHost& native_host);
    ~WebViewHost();

    std::unique_ptr<NativeWebView> create(NativeEvents events);
    bool send(std::string_view line);
    // One line of the helper (main thread).
    void receive(std::string_view line);
    // The helper ended.
    void end();
    bool ended() const { return ended_; }
    gui::NativeContentHost& native_host() const { return *native_host_; }

    void set_link(std::unique_ptr<HelperLink> link) { link_ = std::move(link); }
    // A private folder (made on first use, removed with the host) for the still images the
    // helper hands over; empty when none can be made.
    const std::string& snapshot_folder();

private:
    friend class NativeWebView;
    void forget(uint64_t id);

    gui::NativeContentHost* native_host_;
    std::unique_ptr<HelperLink> link_;
    std::map<uint64_t, NativeWebView*> views_;
    uint64_t next_id_{1};
    bool ended_{false};
    std::optional<std::string> snapshot_folder_;
};

}  // namespace zephrin::web_browser
