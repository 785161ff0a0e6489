/*
 * Drives web pages that live in a separate helper process, by exchanging text lines with it. Each
 * outgoing line carries a view's id, and each incoming line is split into words and routed by that
 * id to the view it names. A view holds its host by shared pointer while the host keeps raw
 * pointers back, so a view must leave the host's map as it is destroyed. Once the helper is gone,
 * host and views are marked ended for good, and the next page gets a fresh host with a new helper.
 */
#include "web_browser/bridge/native_web_view.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "gui/app/app.h"
#include "gui/core/input_events.h"
#include "gui/platform/native_view.h"
#include "gui/window/window.h"
#include "webview_helper/line_protocol.h"

namespace zephrin::web_browser {
namespace {

namespace wp = webview_protocol;

// Keeps one host per window without owning it: the views hold the shared pointers, so a host goes
// with its last view. An expired or ended entry stays until `for_window` overwrites it.
struct HostsGlobal {
    std::map<gui::NativeContentHost*, std::weak_ptr<WebViewHost>> hosts;
};

// The most pixels a side of a still image may have.
constexpr uint64_t kSnapshotSideLimit = 16384;

// The image of a snapshot file: width × height pixels of premultiplied blue, green, red and alpha,
// rows top to bottom; none when the file does not hold exactly that.
std::shared_ptr<const gui::ImageData> read_snapshot(const std::string& path, uint64_t width,
                                                    uint64_t height) {
    // The bound on both sides also keeps the size below from overflowing: 16384 × 16384 × 4 is 1
    // GiB, and each side fits an int. An 800 × 600 image must be exactly 1,920,000 bytes.
    if (width == 0 || height == 0 || width > kSnapshotSideLimit || height > kSnapshotSideLimit)
        return nullptr;
    std::error_code ec;
    const uint64_t want = width * height * 4;
    // On a missing file `file_size` sets `ec` and returns the largest value, so no exception
    // leaves here and nothing is allocated.
    if (std::filesystem::file_size(path, ec) != want || ec)
        return nullptr;
    std::vector<uint8_t> bytes(want);
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(want)))
        return nullptr;
    return gui::ImageData::from_premultiplied_bgra(int(width), int(height), std::move(bytes));
}

}  // namespace

// ---- NativeWebView

NativeWebView::NativeWebView(std::shared_ptr<WebViewHost> host, uint64_t id, NativeEvents events)
    : host_(std::move(host)), id_(id), events_(std::move(events)) {}

// The cover's callbacks hold a raw pointer to this view, so it is detached before the reference is
// dropped. `forget` then takes the id out of the host's map, so later lines cannot reach a
// destroyed view.
NativeWebView::~NativeWebView() {
    if (view_)
        view_->hide();
    view_.reset();
    if (cover_)
        cover_->detach();
    cover_.reset();
    if (!ended_)
        host_->send("close " + std::to_string(id_));
    host_->forget(id_);
}

void NativeWebView::load(const std::string& url, const std::optional<std::string>& listing) {
    if (ended_)
        return;
    host_->send("load " + std::to_string(id_) + " " + wp::encode(url) + " " +
                (listing ? wp::encode(*listing) : std::string("-")));
    // Remembered because a load may be sent before the helper has named its window; the cover made
    // at adoption is then told at once.
    loaded_ = true;
    if (cover_)
        cover_->set_loaded();
}

// The enumerator's value is what goes over the wire: Reload on view 3 sends "action 3 2".
// Renumbering `NavAction` changes the protocol.
void NativeWebView::action(NavAction action) {
    if (!ended_)
        host_->send("action " + std::to_string(id_) + " " + std::to_string(int(action)));
}

void NativeWebView::find(const std::string& text, bool backwards) {
    if (ended_ || text.find('\0') != std::string::npos)
        return;
    host_->send("find " + std::to_string(id_) + " " + (backwards ? "1 " : "0 ") + wp::encode(text));
}

void NativeWebView::user_agent(const std::optional<std::string>& agent) {
    if (!ended_)
        host_->send("agent " + std::to_string(id_) + " " +
                    (agent ? wp::encode(*agent) : std::string("-")));
}

// Does not set `focused_`: that waits for the helper's "focus" line. Before adoption just the
// "active" line goes out.
void NativeWebView::focus() {
    if (ended_)
        return;
    host_->send("active " + std::to_string(id_) + " 1");
    if (view_)
        view_->focus();
}

void NativeWebView::blur() {
    if (view_ && has_focus())
        view_->release_focus();
    // Cleared without waiting for the helper's report, so `has_focus` is false as soon as this
    // returns.
    focused_ = false;
}

bool NativeWebView::has_focus() const {
    return focused_ && view_ && !ended_;
}

// `w` is the whole line: w[0] is the command, w[1] the id, and arguments start at w[2], hence the
// size checks. Unknown commands, and lines whose required words do not parse, are dropped
// silently.
void NativeWebView::receive(std::string_view command, const std::vector<std::string_view>& w) {
    auto call = [](const auto& f, auto&&... args) {
        if (f)
            f(std::forward<decltype(args)>(args)...);
    };
    if (command == "window" && w.size() >= 3) {
        auto xid = wp::parse_number(w[2]);
        // A view adopts one window; a repeated "window" line is ignored.
        if (!xid || view_)
            return;
        auto adopted = host_->native_host().adopt_foreign(*xid);
        if (!adopted) {
            call(events_.unavailable);
            return;
        }
        NativeWebView* self = this;
        cover_ = std::make_shared<PageCover>(
            std::move(*adopted),
            [self](uint64_t generation) { self->request_snapshot(generation); },
            [self] {
                if (self->events_.snapshot_changed)
                    self->events_.snapshot_changed();
            });
        // `cover_` is already assigned here, so a snapshot request made by this call can be
        // answered through it.
        if (loaded_)
            cover_->set_loaded();
        // The cover itself serves as the native view, so both pointers share one object. They are
        // set before `adopted` runs, so its handler can already use `view()`.
        view_ = cover_;
        call(events_.adopted);
    } else if (command == "state" && w.size() >= 3) {
        auto json = wp::decode(w[2]);
        if (!json)
            return;
        if (auto state = parse_page_state(*json))
            call(events_.state, *state);
    } else if (command == "navigate" && w.size() >= 3) {
        if (auto url = wp::decode(w[2]))
            call(events_.navigate, *url);
    } else if (command == "pointer" && w.size() >= 6) {
        auto button = wp::parse_number(w[2]);
        auto x = wp::parse_number(w[4]);
        auto y = wp::parse_number(w[5]);
        if (!button || !x || !y)
            return;
        // The helper counts from the page's corner. With the view at (200, 80), a press at (15,
        // 30) is reported as (215, 110).
        gui::Point<> origin = view_ ? view_->bounds().origin : gui::Point<>{};
        call(events_.pointer, int(*button), w[3] == "1",
             gui::Point<>{origin.x + float(*x), origin.y + float(*y)});
    } else if (command == "snapshot" && w.size() >= 5) {
        auto generation = wp::parse_number(w[2]);
        auto width = wp::parse_number(w[3]);
        auto height = wp::parse_number(w[4]);
        if (!generation || !width || !height)
            return;
        // The path is rebuilt from the id and generation, not taken from the line. The file is
        // removed whether or not it could be read, and a failed read reaches the cover as a null
        // image.
        const std::string path = snapshot_path(*generation);
        auto image = read_snapshot(path, *width, *height);
        std::error_code ec;
        std::filesystem::remove(path, ec);
        if (cover_)
            cover_->snapshot_arrived(*generation, std::move(image));
    } else if (command == "input") {
        call(events_.input);
    } else if (command == "focus" && w.size() >= 3) {
        focused_ = w[2] == "1";
        if (view_)
            view_->set_engine_focus(focused_);
    } else if (command == "key" && w.size() >= 5) {
        auto mods = wp::parse_number(w[2]);
        auto name = wp::decode(w[3]);
        if (!mods || !name || name->empty())
            return;
        // The modifiers are a bit mask, so 5 means Control and Shift. A "-" in the last word means
        // the key typed no character.
        gui::KeyDownEvent event;
        event.keystroke.modifiers.control = *mods & 1;
        event.keystroke.modifiers.alt = *mods & 2;
        event.keystroke.modifiers.shift = *mods & 4;
        event.keystroke.modifiers.platform = *mods & 8;
        event.keystroke.key = *name;
        if (w[4] != "-")
            if (auto typed = wp::decode(w[4]))
                event.keystroke.key_char = *typed;
        // Keys the page hands back are the window's: its shortcuts, or typing that X11 sent to
        // the page under the pointer while the window held focus.
        host_->native_host().forward_key_down(event);
    }
}

// View 3 and generation 7 give "3-7.bgra". `WebViewHost::receive` builds the same name for closed
// views, so the two must change together.
std::string NativeWebView::snapshot_path(uint64_t generation) const {
    const std::string& folder = host_->snapshot_folder();
    if (folder.empty())
        return {};
    return folder + "/" + std::to_string(id_) + "-" + std::to_string(generation) + ".bgra";
}

// On failure the cover gets its answer before this returns, inside its own request callback.
void NativeWebView::request_snapshot(uint64_t generation) {
    const std::string path = snapshot_path(generation);
    // Without a place for the image, or a helper, the view steps aside with none.
    if (ended_ || path.empty() ||
        !host_->send("snapshot " + std::to_string(id_) + " " + std::to_string(generation) + " " +
                     wp::encode(path))) {
        if (cover_)
            cover_->snapshot_arrived(generation, nullptr);
    }
}

// State is cleared before the event runs, so a handler that calls back into this view finds it
// inert. A second call does nothing.
void NativeWebView::end() {
    if (ended_)
        return;
    ended_ = true;
    focused_ = false;
    if (view_)
        view_->hide();
    // The wrapper of a window whose process is gone only has to go.
    view_.reset();
    if (cover_)
        cover_->detach();
    cover_.reset();
    if (events_.ended)
        events_.ended();
}

// ---- WebViewHost

WebViewHost::WebViewHost(gui::NativeContentHost& native_host) : native_host_(&native_host) {}

WebViewHost::~WebViewHost() {
    if (snapshot_folder_ && !snapshot_folder_->empty()) {
        std::error_code ec;
        std::filesystem::remove_all(*snapshot_folder_, ec);
    }
}

// An unset optional means not tried yet; an empty string means creation failed, which is
// remembered and not retried.
const std::string& WebViewHost::snapshot_folder() {
    if (snapshot_folder_)
        return *snapshot_folder_;
    // Private to this user (mkdtemp makes it 0700), on the runtime folder's memory file system
    // where there is one.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    std::string base = runtime && *runtime && std::filesystem::is_directory(runtime, ec)
                           ? std::string(runtime)
                           : std::string("/tmp");
    std::string pattern = base + "/zephrin-page-images-XXXXXX";
    snapshot_folder_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    return *snapshot_folder_;
}

std::shared_ptr<WebViewHost> WebViewHost::for_window(gui::Window& window, gui::App& app) {
    gui::NativeContentHost* native = window.native_content_host();
    if (!native)
        return nullptr;
    auto& hosts = app.default_global<HostsGlobal>().hosts;
    if (auto it = hosts.find(native); it != hosts.end()) {
        if (auto host = it->second.lock(); host && !host->ended())
            return host;
    }
    auto host = std::make_shared<WebViewHost>(*native);
    // The host owns the link, which holds these sinks; a strong pointer here would form a cycle
    // and keep both alive.
    std::weak_ptr<WebViewHost> weak = host;
    auto link = start_helper(
        app,
        [weak](std::string_view line) {
            if (auto h = weak.lock())
                h->receive(line);
        },
        [weak] {
            if (auto h = weak.lock())
                h->end();
        });
    if (!link)
        return nullptr;
    host->set_link(std::move(link));
    hosts[native] = host;
    return host;
}

std::unique_ptr<NativeWebView> WebViewHost::create(NativeEvents events) {
    uint64_t id = next_id_++;
    auto view = std::make_unique<NativeWebView>(shared_from_this(), id, std::move(events));
    // Registered before "new" is sent, so the first reply finds its view. Ids are not reused
    // within a host, so a late line for a closed view cannot reach a newer one.
    views_[id] = view.get();
    // Such a view is returned already ended and its `ended` event does not fire, so callers need
    // to check `ended()`. This also covers a spare helper that had finished before it was claimed.
    if (ended_ || !send("new " + std::to_string(id)))
        view->ended_ = true;
    return view;
}

// A failed write does not mark the host ended; that happens when the end sink calls `end`.
bool WebViewHost::send(std::string_view line) {
    if (ended_ || !link_)
        return false;
    return link_->send(line);
}

void WebViewHost::receive(std::string_view line) {
    auto words = wp::split(line);
    if (words.size() < 2)
        return;
    auto id = wp::parse_number(words[1]);
    if (!id)
        return;
    auto it = views_.find(*id);
    if (it == views_.end()) {
        // The image of a view closed meanwhile is not left behind.
        auto generation = words.size() >= 3 ? wp::parse_number(words[2]) : std::nullopt;
        // Reads the member rather than calling `snapshot_folder()`, which would create a folder
        // just to delete from it.
        if (words[0] == "snapshot" && generation && snapshot_folder_ &&
            !snapshot_folder_->empty()) {
            std::error_code ec;
            std::filesystem::remove(*snapshot_folder_ + "/" + std::to_string(*id) + "-" +
                                        std::to_string(*generation) + ".bgra",
                                    ec);
        }
        return;
    }
    it->second->receive(words[0], words);
}

void WebViewHost::end() {
    if (ended_)
        return;
    ended_ = true;
    // Views may go while they hear the news.
    std::vector<uint64_t> ids;
    // A destroyed view erases itself from `views_`, which would break a loop over the map. Ids are
    // copied first and looked up again, so views gone meanwhile are skipped. The sink's locked
    // pointer keeps the host alive even if its last view goes.
    for (auto& [id, view] : views_)
        ids.push_back(id);
    for (uint64_t id : ids)
        if (auto it = views_.find(id); it != views_.end())
            it->second->end();
    link_.reset();
}

void WebViewHost::forget(uint64_t id) {
    views_.erase(id);
}

}  // namespace zephrin::web_browser
