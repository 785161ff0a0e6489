/*
 * Turns pane records into live content through factories registered per pane kind, and passes
 * signals from that content to one sink per app. A new or restored pane looks up its kind's
 * factory and runs the matching maker; without a result, the pane item keeps just its record.
 * Factories therefore have to be registered before panes of their kind are made. The path helpers
 * at the end pick a display name and recognise HTML and video files by name.
 */
#include "pane_group/pane_content.h"

#include <algorithm>
#include <array>
#include <map>

#include "base/lowercase.h"
#include "base/utf8.h"
#include "diagnostics/report.h"
#include "gui/app/app.h"
#include "pane_group/pane_group.h"
#include "pane_group/pane_kind.h"

namespace zephrin::pane_group {
namespace {

using namespace app_state;

// The registered views, one global per app so that every test app starts with none.
struct PaneContentRegistry {
    std::map<PaneKind, PaneContentFactory> factories;
};

// Null both when nothing was ever registered and when this kind was not. The pointer leads into
// the map and stays valid when other kinds are added, since map nodes do not move.
const PaneContentFactory* factory_of(const gui::App& app, PaneKind kind) {
    const auto* registry = app.try_global<PaneContentRegistry>();
    if (!registry)
        return nullptr;
    auto it = registry->factories.find(kind);
    return it == registry->factories.end() ? nullptr : &it->second;
}

}  // namespace

PaneContent::~PaneContent() = default;

void register_pane_content(gui::App& app, PaneKind kind, PaneContentFactory factory) {
    // Registering a kind again replaces its factory.
    app.default_global<PaneContentRegistry>().factories.insert_or_assign(kind, std::move(factory));
}

namespace {
struct PaneSignalGlobal {
    PaneSignalSink sink;
};
}  // namespace

void set_pane_signal_sink(gui::App& app, PaneSignalSink sink) {
    app.default_global<PaneSignalGlobal>().sink = std::move(sink);
}

void send_pane_signal(gui::App& app, const PaneContent& content, const PaneSignal& signal) {
    // A copy: the sink may replace itself while it runs.
    PaneSignalSink sink;
    if (auto* g = app.try_global<PaneSignalGlobal>())
        sink = g->sink;
    // Without a sink the signal is dropped.
    if (sink)
        sink(content, signal, app);
}

bool has_pane_content(const gui::App& app, PaneKind kind) {
    return factory_of(app, kind) != nullptr;
}

// `convertible_kind` inverts this mapping by trying each new-pane kind, so no two may share a pane
// kind: it would report just the first. The return after the switch covers values outside the
// enumerators.
PaneKind new_pane_kind(NewPaneKind kind) {
    switch (kind) {
        case NewPaneKind::File:
            return PaneKind::Document;
        case NewPaneKind::Terminal:
            return PaneKind::Terminal;
        case NewPaneKind::Browser:
            return PaneKind::Web;
        case NewPaneKind::Chat:
            return PaneKind::Chat;
    }
    return PaneKind::Document;
}

std::shared_ptr<PaneContent> make_pane_content(const PaneItemState& state, bool fresh,
                                               gui::Window& window, gui::App& app) {
    const PaneContentFactory* factory = factory_of(app, pane_kind(state));
    if (!factory)
        return nullptr;
    // A factory without its own `create` makes fresh panes through `restore`, from the fresh
    // record. If the chosen maker is empty too, the result is null, as for an unregistered kind.
    const ContentMaker& make = fresh && factory->create ? factory->create : factory->restore;
    return make ? make(state, window, app) : nullptr;
}

PaneItem create_tab_content(const PaneGroup& group, NewPaneKind kind, float terminal_font_size,
                            gui::Window& window, gui::App& app) {
    PaneItemState fresh =
        new_pane_state(kind, group.directory(), group.terminal_font_for_pane(terminal_font_size));
    // The maker reads the record before it is moved into the item. When it gives nothing, the
    // record is still intact for the fallback below, which marks it as new.
    if (auto live = make_pane_content(fresh, true, window, app))
        return PaneItem(std::move(fresh), std::move(live));
    return PaneItem(std::move(fresh), Origin::New);
}

PaneItem restore_tab_content(PaneItemState state, gui::Window& window, gui::App& app) {
    if (auto live = make_pane_content(state, false, window, app))
        return PaneItem(std::move(state), std::move(live));
    return PaneItem(std::move(state));
}

std::string last_component(const Path& p) {
    Path name = p.filename();
    // A trailing separator leaves the filename empty, so "/a/b/" is named by its parent part, "b".
    // The root is its own parent and is returned whole, as "/".
    if (name.empty() && p.has_parent_path() && p.parent_path() != p)
        name = p.parent_path().filename();
    return diagnostics::utf8_lossy(name.empty() ? p.native() : name.native());
}

bool is_html_path(const Path& path) {
    // A trailing separator leaves the name where it was: "a/page.html/" still names page.html.
    Path name = path.filename();
    if (name.empty() && path.has_relative_path())
        name = path.parent_path().filename();
    const std::string& text = name.native();
    if (text.empty() || text == "." || text == "..")
        return false;
    size_t dot = text.rfind('.');
    // A leading dot marks a hidden file, not an extension: ".html" is no page, while "a.tar.html"
    // is one by its last dot.
    if (dot == std::string::npos || dot == 0)
        return false;
    std::string_view extension = std::string_view(text).substr(dot + 1);
    if (!utf8::is_valid(extension))
        return false;
    static constexpr std::array<std::string_view, 6> kHtml = {"htm",  "xht",   "html",
                                                              "shtm", "xhtml", "shtml"};
    return std::any_of(kHtml.begin(), kHtml.end(), [&](std::string_view e) {
        return equals_ignoring_ascii_case(extension, e);
    });
}

bool is_video_path(const Path& path) {
    // `extension` keeps the dot, hence the dots in the list: "clip.MOV" becomes ".mov" and
    // matches. Unlike the HTML check, a trailing separator is not looked past, so "clip.mov/" is
    // no video.
    const std::string ext = ascii_lowercase(path.extension().string());
    // The document's video kinds: the containers the system's player plays.
    static constexpr std::array<std::string_view, 6> kVideo = {".mp4",  ".m4v", ".mov",
                                                               ".webm", ".mkv", ".ogv"};
    return std::find(kVideo.begin(), kVideo.end(), ext) != kVideo.end();
}

}  // namespace zephrin::pane_group
