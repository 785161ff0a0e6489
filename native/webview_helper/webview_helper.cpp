// zephrin-webview: the helper program that owns the web views of one application window. It runs
// GTK 3 and WebKitGTK out of the application's process, so neither the engine nor its crashes can
// take the application down, and speaks the line protocol of line_protocol.h on stdin/stdout.
// Each view lives in an undecorated, override-redirect GTK window that it maps off-screen before
// handing its X11 id over: GTK paints only a window it mapped itself. The application reparents
// that window into its own and places, masks and focuses it there.
//
// The helper decides navigations itself (the application is a second line, not the only one):
// only HTTP, HTTPS and about:blank go to the network, local pages stay below their root folder,
// folders are always shown as the application's own listing pages, downloads are cancelled and
// responses the engine cannot show are refused. Subresources of local pages are held to the same
// root by the web-process extension beside this program, which asks the helper about each local
// read (file_check_server.h). The engine's sandbox is on. A page's script dialogs are answered
// without being shown (on_script_dialog).
//
// The engine tells which frame a navigation is for only at its response. A navigation refused
// before it, other than the application's own load or a link meant for a new window, goes on to
// its response or its failure and is stopped there: with the refusal's error for the page's own
// frame, silently for a subframe (whatever its address), and a srcdoc document, which only a
// subframe shows, is refused silently at once. Likewise a folder a page goes to is handed to the
// application to list only when the page's own frame goes there.
//
// The helper exits when its stdin closes (the application ended or dropped it).

#include <X11/Xlib.h>
#include <cairo.h>
#include <fcntl.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "webview_helper/file_check_server.h"
#include "webview_helper/file_rules.h"
#include "webview_helper/line_protocol.h"

namespace {

namespace wp = zephrin::webview_protocol;
namespace wf = zephrin::webview_files;

constexpr size_t kUrlLimit = 8192;
constexpr const char* kOutside = "This address is outside the browser's allowed access";
constexpr const char* kDownloads = "Downloads are not supported yet";
constexpr const char* kUndisplayable = "This response cannot be displayed in the browser";
constexpr const char* kStopped = "The page stopped responding. Reload to try again.";

struct View {
    uint64_t id{0};
    GtkWidget* window{nullptr};
    WebKitWebView* web{nullptr};
    std::string error;
    // The folder (or single file) local pages may read, as a resolved path; empty for web pages.
    std::string file_root;
    std::string requested_file;
    std::string main_request;
    std::map<std::string, std::string> file_scopes;
    std::set<std::string> directory_urls;
    std::string find_query;
    bool find_found{false};
    uint64_t find_generation{0};
    bool has_navigation{false};
    // The link under the pointer, as the engine reports it.
    std::string hovered_link;
    // Navigations let through undecided, because only their response or failure tells whether
    // the page or one of its subframes goes: the refused ones, and folders the page's own frame
    // hands to the application to list.
    std::set<std::string> refused;
    std::set<std::string> folder_requests;
    // The listing the application is showing as a new page, until it commits.
    std::string listing_load;
};

WebKitWebContext* g_context = nullptr;
// Answers the web processes' questions about local reads.
std::unique_ptr<wf::FileCheckServer> g_checks;
std::map<uint64_t, std::unique_ptr<View>> g_views;
std::string g_line;

void send(const std::string& line) {
    std::string out = line + "\n";
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::write(STDOUT_FILENO, out.data() + done, out.size() - done);
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

std::string id_text(const View& v) {
    return std::to_string(v.id);
}

// ---- page state

void json_string(std::string& out, const std::string& text) {
    out.push_back('"');
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out.push_back(char(c));
                }
        }
    }
    out.push_back('"');
}

size_t utf16_units(const std::string& text) {
    glong n = 0;
    gunichar2* u = g_utf8_to_utf16(text.c_str(), -1, nullptr, &n, nullptr);
    g_free(u);
    return u ? size_t(n) : text.size();
}

std::string current_uri(const View& v) {
    const char* uri = webkit_web_view_get_uri(v.web);
    return uri ? uri : "";
}

void send_state(View& v) {
    std::string url = current_uri(v);
    if (!v.error.empty() && !v.main_request.empty())
        url = v.main_request;
    const char* raw_title = webkit_web_view_get_title(v.web);
    std::string title = raw_title ? raw_title : "Browser";
    if (utf16_units(title) > 512)
        title = "Browser";
    std::string error = utf16_units(v.error) > 1024 ? "Navigation failed" : v.error;
    std::string json = "{\"url\":";
    json_string(json, url);
    json += ",\"title\":";
    json_string(json, title);
    json += std::string(",\"loading\":") + (webkit_web_view_is_loading(v.web) ? "true" : "false");
    json += std::string(",\"back\":") + (webkit_web_view_can_go_back(v.web) ? "true" : "false");
    json +=
        std::string(",\"forward\":") + (webkit_web_view_can_go_forward(v.web) ? "true" : "false");
    json += ",\"error\":";
    json_string(json, error);
    json += ",\"find_query\":";
    json_string(json, v.find_query);
    json += std::string(",\"find_found\":") + (v.find_found ? "true" : "false") + "}";
    send("state " + id_text(v) + " " + wp::encode(json));
}

void set_error(View& v, const char* text) {
    v.error = text;
    send_state(v);
}

// ---- URLs

bool allowed_web_url(const std::string& url) {
    if (url.size() > kUrlLimit)
        return false;
    if (url == "about:blank")
        return true;
    gchar* scheme = g_uri_parse_scheme(url.c_str());
    if (!scheme)
        return false;
    std::string s = scheme;
    g_free(scheme);
    for (auto& c : s)
        c = char(g_ascii_tolower(c));
    return s == "http" || s == "https";
}

// The path of a local URL (file scheme, no host or "localhost"), none for any other URL.
std::optional<std::string> local_path(const std::string& url) {
    if (url.size() > kUrlLimit || g_ascii_strncasecmp(url.c_str(), "file:", 5) != 0)
        return std::nullopt;
    // The query and fragment are no part of the file's path (a "?" or "#" in a name is
    // percent-encoded).
    std::string bare = url.substr(0, url.find_first_of("?#"));
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(bare.c_str(), &host, nullptr);
    bool local = path && (!host || !*host || g_strcmp0(host, "localhost") == 0);
    std::optional<std::string> out;
    if (local)
        out = std::string(path);
    g_free(host);
    g_free(path);
    return out;
}

// The root local pages of the view may read below; the web process's reads are held to it too
// (empty: no local reads).
void set_file_root(View& v, const std::string& root) {
    v.file_root = root;
    if (g_checks)
        g_checks->set_root(webkit_web_view_get_page_id(v.web), root);
}

// Addresses whose documents come from the page itself, never from the network or the disk.
bool page_made_url(const std::string& url) {
    return g_ascii_strncasecmp(url.c_str(), "data:", 5) == 0 ||
           g_ascii_strncasecmp(url.c_str(), "blob:", 5) == 0;
}

// The document of an iframe's srcdoc attribute: only a subframe ever shows it.
bool subframe_only_url(const std::string& url) {
    return g_ascii_strncasecmp(url.c_str(), "about:srcdoc", 12) == 0 &&
           (url.size() == 12 || url[12] == '?' || url[12] == '#');
}

void request_local_navigation(View& v, const std::string& url) {
    v.main_request = url;
    send("navigate " + id_text(v) + " " + wp::encode(url));
}

// ---- navigation policy

// A file URL with a host other than the machine's is not local, yet the engine reads it as the
// same path without the host, and answers it under that address: the address its response and
// its failure come with.
std::optional<std::string> without_file_host(const std::string& url) {
    if (g_ascii_strncasecmp(url.c_str(), "file://", 7) != 0)
        return std::nullopt;
    const size_t path = url.find('/', 7);
    if (path == 7 || path == std::string::npos)
        return std::nullopt;
    return "file://" + url.substr(path);
}

// Whose a navigation is: the page's own frame, one of its subframes, or not yet known. The engine
// names the frame only at a navigation's response; before it, only the application's own loads
// and links meant for a new window are known to be the page's.
enum class Frame { Page, Unknown };

void finish_navigation(View& v, WebKitPolicyDecision* decision, WebKitURIRequest* request,
                       bool allowed, bool new_window, Frame frame) {
    std::string url = webkit_uri_request_get_uri(request);
    if (!allowed) {
        if (new_window || frame == Frame::Page) {
            webkit_policy_decision_ignore(decision);
            set_error(v, kOutside);
            return;
        }
        // Refused, but whether the page or one of its frames goes is told only further on: the
        // navigation goes on to its response or its failure, where it is stopped (silently for a
        // subframe). Nothing refused is read on the way: the web-process extension holds local
        // reads to the page's root, and the engine itself fails what it cannot fetch.
        v.refused.insert(url);
        if (auto hostless = without_file_host(url))
            v.refused.insert(*hostless);
        webkit_policy_decision_use(decision);
        return;
    }
    v.refused.erase(url);
    // Which frame goes is unknown here: the page's own address follows its loads instead
    // (on_load_changed, on_load_failed), so a subframe's navigation never changes it.
    if (new_window) {
        // New windows open in place.
        webkit_policy_decision_ignore(decision);
        webkit_web_view_load_request(v.web, request);
        return;
    }
    webkit_policy_decision_use(decision);
}

void decide_local(View& v, WebKitPolicyDecision* decision, WebKitNavigationAction* action,
                  const std::string& url, const std::string& path, bool new_window) {
    WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
    bool scoped = type == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD && v.file_scopes.count(url);
    std::string root = scoped ? v.file_scopes[url] : v.file_root;
    bool requested = !new_window && url == v.requested_file;
    // The application's own load is the page's; any other may be a subframe's.
    const Frame frame = requested ? Frame::Page : Frame::Unknown;
    std::string shown = current_uri(v);
    if (type == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED && v.directory_urls.count(shown)) {
        // Every link of a listing page goes back to the application, which resolves it.
        webkit_policy_decision_ignore(decision);
        request_local_navigation(v, url);
        return;
    }
    bool from_file = g_ascii_strncasecmp(shown.c_str(), "file:", 5) == 0;
    if (requested)
        v.requested_file.clear();
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (root.empty() || !(requested || from_file || scoped)) {
        finish_navigation(v, decision, request, false, new_window, frame);
        return;
    }
    // The helper's own thread does nothing else while it decides, so the file check runs here.
    wf::Check check = wf::check(path, root);
    bool acceptable =
        check.inside && (check.kind == wf::Kind::File || check.kind == wf::Kind::Folder);
    if (!acceptable) {
        finish_navigation(v, decision, request, false, new_window, frame);
        return;
    }
    if (check.kind == wf::Kind::Folder && !requested && !scoped && !new_window) {
        // The page's own frame going to a folder hands it to the application to list; a
        // subframe may not show it. Which of them goes is told at the response.
        v.folder_requests.insert(url);
        webkit_policy_decision_use(decision);
        return;
    }
    set_file_root(v, root);
    v.file_scopes[url] = root;
    bool allowed = check.kind == wf::Kind::File || v.directory_urls.count(url);
    finish_navigation(v, decision, request, allowed, new_window, frame);
}

// The response of a navigation that was let through undecided: true when it was one, and it is
// now decided.
bool decide_held_response(View& v, WebKitPolicyDecision* decision, const std::string& uri,
                          bool main_frame) {
    if (v.refused.erase(uri)) {
        webkit_policy_decision_ignore(decision);
        if (main_frame)
            set_error(v, kOutside);
        return true;
    }
    if (v.folder_requests.erase(uri)) {
        if (main_frame) {
            webkit_policy_decision_ignore(decision);
            request_local_navigation(v, uri);
        } else if (v.directory_urls.count(uri)) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return true;
    }
    return false;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, View* v) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        const bool main_frame =
            webkit_response_policy_decision_is_main_frame_main_resource(response);
        const char* uri =
            webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        if (uri && decide_held_response(*v, decision, uri, main_frame))
            return TRUE;
        if (webkit_response_policy_decision_is_mime_type_supported(response))
            return FALSE;
        webkit_policy_decision_ignore(decision);
        if (main_frame) {
            if (uri)
                v->main_request = uri;
            set_error(*v, kUndisplayable);
        }
        return TRUE;
    }
    bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    std::string url = webkit_uri_request_get_uri(request);
    if (auto path = local_path(url)) {
        decide_local(*v, decision, action, url, *path, new_window);
        return TRUE;
    }
    if (!new_window && subframe_only_url(url)) {
        // Refused like any address that is not the web's, but a subframe's refusal is silent.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    finish_navigation(*v, decision, request, allowed_web_url(url), new_window, Frame::Unknown);
    return TRUE;
}

// ---- progress

void run_find(View& v, const std::string& text, bool backwards);

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, View* v) {
    // Only the page's own frame reports its loads: what it shows is the address an error names,
    // until a navigation of its own fails or is refused (a subframe's never changes it).
    if (event == WEBKIT_LOAD_COMMITTED) {
        std::string shown = current_uri(*v);
        if (!shown.empty() && !page_made_url(shown))
            v->main_request = shown;
        // History going back or forward to a listing has the engine show the folder itself:
        // the application lists it again, in place.
        if (v->directory_urls.count(shown) && shown != v->listing_load)
            request_local_navigation(*v, shown);
        v->listing_load.clear();
        // What the page before it let through undecided never comes now.
        v->refused.clear();
        v->folder_requests.clear();
    }
    if (event == WEBKIT_LOAD_STARTED) {
        v->error.clear();
        v->find_generation++;
        v->find_found = false;
    } else if (event == WEBKIT_LOAD_FINISHED && !v->find_query.empty()) {
        run_find(*v, v->find_query, false);
    }
    send_state(*v);
}

// The page's own navigation that was let through undecided has failed before its response: true
// when it was one, and it is now decided.
bool decide_held_failure(View& v, const std::string& uri) {
    // A local read the web-process extension refused fails under an address of its own.
    if (auto original = wf::refused_read_original(uri)) {
        v.refused.erase(*original);
        v.folder_requests.erase(*original);
        set_error(v, kOutside);
        return true;
    }
    if (v.refused.erase(uri)) {
        // The address the error names stays the page shown: a refusal changes nothing.
        set_error(v, kOutside);
        return true;
    }
    if (v.folder_requests.erase(uri)) {
        request_local_navigation(v, uri);
        return true;
    }
    return false;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* failing, GError* error,
                        View* v) {
    v->requested_file.clear();
    if (failing && decide_held_failure(*v, failing))
        return TRUE;
    bool cancelled = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                     g_error_matches(error, WEBKIT_POLICY_ERROR,
                                     WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
    if (cancelled)
        return TRUE;
    // "Try again" goes to the address that failed.
    if (failing && *failing)
        v->main_request = failing;
    set_error(*v, error->message);
    return TRUE;
}

void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, View* v) {
    set_error(*v, kStopped);
}

void on_notify(GObject*, GParamSpec*, View* v) {
    send_state(*v);
}

void on_history_changed(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, View* v) {
    send_state(*v);
}

void on_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
    webkit_download_cancel(download);
    WebKitWebView* web = webkit_download_get_web_view(download);
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    for (auto& [id, v] : g_views) {
        if (v->web != web)
            continue;
        if (uri && *uri)
            v->main_request = uri;
        set_error(*v, kDownloads);
    }
}

// ---- find

struct FindTicket {
    uint64_t view;
    uint64_t generation;
};

void find_answer(WebKitFindController* controller, bool found) {
    auto* web = webkit_find_controller_get_web_view(controller);
    for (auto& [id, v] : g_views) {
        if (v->web != web)
            continue;
        auto* gen = static_cast<uint64_t*>(g_object_get_data(G_OBJECT(controller), "zephrin-gen"));
        if (gen && *gen != v->find_generation)
            return;
        v->find_found = found && !v->find_query.empty();
        send_state(*v);
    }
}

void on_found(WebKitFindController* c, guint, gpointer) {
    find_answer(c, true);
}

void on_not_found(WebKitFindController* c, gpointer) {
    find_answer(c, false);
}

void run_find(View& v, const std::string& text, bool backwards) {
    WebKitFindController* controller = webkit_web_view_get_find_controller(v.web);
    bool again = text == v.find_query && !text.empty();
    v.find_query = text;
    v.find_found = false;
    v.find_generation++;
    auto* gen = new uint64_t(v.find_generation);
    g_object_set_data_full(G_OBJECT(controller), "zephrin-gen", gen,
                           [](gpointer p) { delete static_cast<uint64_t*>(p); });
    if (text.empty()) {
        webkit_find_controller_search_finish(controller);
        send_state(v);
        return;
    }
    if (again) {
        if (backwards)
            webkit_find_controller_search_previous(controller);
        else
            webkit_find_controller_search_next(controller);
        return;
    }
    guint32 options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
    if (backwards)
        options |= WEBKIT_FIND_OPTIONS_BACKWARDS;
    webkit_find_controller_search(controller, text.c_str(), options, G_MAXUINT);
}

// ---- input

// The keymap's name of a key, from the key it is on without modifiers ("]" for shift-]).
std::optional<std::string> key_name(GdkEventKey* event) {
    guint base = 0;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    if (!gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, GdkModifierType(0),
                                             event->group, &base, nullptr, nullptr, nullptr))
        base = event->keyval;
    static const std::map<guint, const char*> special = {
        {GDK_KEY_Return, "enter"},  {GDK_KEY_KP_Enter, "enter"},   {GDK_KEY_Escape, "escape"},
        {GDK_KEY_Tab, "tab"},       {GDK_KEY_ISO_Left_Tab, "tab"}, {GDK_KEY_BackSpace, "backspace"},
        {GDK_KEY_Delete, "delete"}, {GDK_KEY_Insert, "insert"},    {GDK_KEY_Home, "home"},
        {GDK_KEY_End, "end"},       {GDK_KEY_Page_Up, "pageup"},   {GDK_KEY_Page_Down, "pagedown"},
        {GDK_KEY_Left, "left"},     {GDK_KEY_Right, "right"},      {GDK_KEY_Up, "up"},
        {GDK_KEY_Down, "down"},     {GDK_KEY_space, "space"},      {GDK_KEY_Menu, "menu"},
    };
    if (auto it = special.find(base); it != special.end())
        return std::string(it->second);
    if (base >= GDK_KEY_F1 && base <= GDK_KEY_F35)
        return "f" + std::to_string(base - GDK_KEY_F1 + 1);
    gunichar c = gdk_keyval_to_unicode(base);
    if (c > 0x20 && c != 0x7f) {
        char buf[8] = {};
        g_unichar_to_utf8(g_unichar_tolower(c), buf);
        return std::string(buf);
    }
    return std::nullopt;
}

int modifier_bits(guint state) {
    return ((state & GDK_CONTROL_MASK) ? 1 : 0) | ((state & GDK_MOD1_MASK) ? 2 : 0) |
           ((state & GDK_SHIFT_MASK) ? 4 : 0) | ((state & GDK_SUPER_MASK) ? 8 : 0);
}

void hand_key_back(View& v, GdkEventKey* event, const std::string& name) {
    int mods = modifier_bits(event->state);
    std::string typed = "-";
    gunichar c = gdk_keyval_to_unicode(event->keyval);
    if (c >= 0x20 && c != 0x7f && !(mods & 3)) {
        char buf[8] = {};
        g_unichar_to_utf8(c, buf);
        typed = wp::encode(buf);
    }
    send("key " + id_text(v) + " " + std::to_string(mods) + " " + wp::encode(name) + " " + typed);
}

// The application's own shortcuts, which it keeps while a page has focus: with Ctrl (the
// keymaps' "cmd") and without Alt, these keys; Ctrl+A, C, V, X and Z stay with the page.
bool is_application_shortcut(int mods, const std::string& name) {
    if (!(mods & 1) || (mods & 2))
        return false;
    static const std::string keys = "nwdphktqoblrf1234567890-=+[]{}";
    return name.size() == 1 && keys.find(name[0]) != std::string::npos;
}

// Whether the X server's keyboard focus is this view's window (or inside it). GTK's own notion of
// an active window counts the pointer: with the focus on the application's window and the
// pointer over the page, X11 reports the page as focused "by the pointer", and GTK calls the
// page active although the application holds the keys.
bool holds_keyboard_focus(GtkWidget* window) {
    GdkWindow* gdk = gtk_widget_get_window(window);
    if (!gdk)
        return false;
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk));
    const Window own = GDK_WINDOW_XID(gdk);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // Up from the focused window: a window of the page's own counts as the page.
    for (int level = 0; level < 8 && focus != None && focus != PointerRoot; ++level) {
        if (focus == own)
            return true;
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, focus, &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        if (parent == root)
            return false;
        focus = parent;
    }
    return false;
}

gboolean on_key_press(GtkWidget* window, GdkEventKey* event, View* v) {
    auto name = key_name(event);
    if (!name)
        return FALSE;
    int mods = modifier_bits(event->state);
    // X11 sends keys to the window under the pointer while the application holds focus: those
    // belong to the application, as do its shortcuts.
    bool page_has_keys = holds_keyboard_focus(window);
    if (!page_has_keys || is_application_shortcut(mods, *name)) {
        hand_key_back(*v, event, *name);
        return TRUE;
    }
    send("input " + id_text(*v));
    return FALSE;
}

gboolean on_key_release(GtkWidget* window, GdkEventKey*, View*) {
    return !holds_keyboard_focus(window);
}

void on_mouse_target(WebKitWebView*, WebKitHitTestResult* hit, guint, View* v) {
    const char* uri = webkit_hit_test_result_context_is_link(hit)
                          ? webkit_hit_test_result_get_link_uri(hit)
                          : nullptr;
    v->hovered_link = uri ? uri : "";
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, View* v) {
    if (event->type != GDK_BUTTON_PRESS || (event->button != 1 && event->button != 3))
        return FALSE;
    bool ctrl = event->state & GDK_CONTROL_MASK;
    send("pointer " + id_text(*v) + " " + std::to_string(event->button) + " " + (ctrl ? "1" : "0") +
         " " + std::to_string(int(event->x)) + " " + std::to_string(int(event->y)));
    // A link of a listing page goes to the application, which lists a folder or examines a file.
    // The engine would not even ask about a link outside the folder it was given (the parent's
    // "../"), so the press is taken here, before the engine sees it.
    if (event->button == 1 && !ctrl && v->directory_urls.count(current_uri(*v)) &&
        local_path(v->hovered_link)) {
        request_local_navigation(*v, v->hovered_link);
        return TRUE;
    }
    // The page menu is the application's; the engine shows none of its own.
    return event->button == 3 || ctrl;
}

gboolean on_scroll(GtkWidget*, GdkEvent*, View* v) {
    send("input " + id_text(*v));
    return FALSE;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
    return TRUE;
}

// A page's alert, confirm, prompt and leave-page questions are answered here at once and shown
// nowhere: the browser pane has no dialogs of its own, and the engine's would hold the pane in a
// page's loop of them. A page reads what it reads when nobody is asked: a confirm is declined, a
// prompt gets nothing (null), and leaving the page goes ahead.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
            break;
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
            break;
        default:
            break;
    }
    return TRUE;
}

// Reported as the X server has it: the pointer entering the page while the application holds
// the keys makes GTK call the page focused, which it is not.
gboolean on_focus_in(GtkWidget* window, GdkEvent*, View* v) {
    if (holds_keyboard_focus(window))
        send("focus " + id_text(*v) + " 1");
    return FALSE;
}

gboolean on_focus_out(GtkWidget* window, GdkEvent*, View* v) {
    if (!holds_keyboard_focus(window))
        send("focus " + id_text(*v) + " 0");
    return FALSE;
}

// ---- drawing

// X11 keeps nothing of a window where another one covered it: the window is told what was exposed
// (Expose) and must draw it again. GTK asks the page to draw just that part, and once the
// application has sized the window the engine draws nothing into such a part, leaving the
// window's bare background there until the page itself changes. So an exposed window has its
// whole page drawn again, in the same paint as the exposed part.
GdkFilterReturn on_x_event(GdkXEvent* native, GdkEvent*, gpointer data) {
    if (static_cast<XEvent*>(native)->type == Expose)
        gtk_widget_queue_draw(GTK_WIDGET(static_cast<View*>(data)->web));
    return GDK_FILTER_CONTINUE;
}

// ---- commands

View* find_view(std::string_view word) {
    auto id = wp::parse_number(word);
    if (!id)
        return nullptr;
    auto it = g_views.find(*id);
    return it == g_views.end() ? nullptr : it->second.get();
}

void create_view(uint64_t id) {
    if (g_views.count(id))
        return;
    auto v = std::make_unique<View>();
    v->id = id;
    v->web = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(g_context));
    WebKitSettings* settings = webkit_web_view_get_settings(v->web);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    v->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(v->window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(v->window), 640, 480);
    gtk_container_add(GTK_CONTAINER(v->window), GTK_WIDGET(v->web));
    View* raw = v.get();
    g_signal_connect(v->web, "decide-policy", G_CALLBACK(on_decide_policy), raw);
    g_signal_connect(v->web, "load-changed", G_CALLBACK(on_load_changed), raw);
    g_signal_connect(v->web, "load-failed", G_CALLBACK(on_load_failed), raw);
    g_signal_connect(v->web, "web-process-terminated", G_CALLBACK(on_terminated), raw);
    g_signal_connect(v->web, "context-menu", G_CALLBACK(on_context_menu), raw);
    g_signal_connect(v->web, "script-dialog", G_CALLBACK(on_script_dialog), raw);
    g_signal_connect(v->web, "mouse-target-changed", G_CALLBACK(on_mouse_target), raw);
    for (const char* property : {"notify::uri", "notify::title", "notify::is-loading"})
        g_signal_connect(v->web, property, G_CALLBACK(on_notify), raw);
    g_signal_connect(webkit_web_view_get_back_forward_list(v->web), "changed",
                     G_CALLBACK(on_history_changed), raw);
    WebKitFindController* find = webkit_web_view_get_find_controller(v->web);
    g_signal_connect(find, "found-text", G_CALLBACK(on_found), nullptr);
    g_signal_connect(find, "failed-to-find-text", G_CALLBACK(on_not_found), nullptr);
    g_signal_connect(v->window, "key-press-event", G_CALLBACK(on_key_press), raw);
    g_signal_connect(v->window, "key-release-event", G_CALLBACK(on_key_release), raw);
    g_signal_connect(v->web, "button-press-event", G_CALLBACK(on_button_press), raw);
    g_signal_connect(v->web, "scroll-event", G_CALLBACK(on_scroll), raw);
    g_signal_connect(v->window, "focus-in-event", G_CALLBACK(on_focus_in), raw);
    g_signal_connect(v->window, "focus-out-event", G_CALLBACK(on_focus_out), raw);
    // Mapped by GTK itself, unmanaged and off-screen, before the application takes it in.
    gtk_widget_realize(v->window);
    GdkWindow* gdk = gtk_widget_get_window(v->window);
    gdk_window_set_override_redirect(gdk, TRUE);
    gdk_window_add_filter(gdk, on_x_event, raw);
    gtk_window_move(GTK_WINDOW(v->window), -32000, -32000);
    gtk_widget_show_all(v->window);
    unsigned long xid = gdk_x11_window_get_xid(gdk);
    g_views[id] = std::move(v);
    send("window " + std::to_string(id) + " " + std::to_string(xid));
}

void close_view(View& v) {
    uint64_t id = v.id;
    if (g_checks)
        g_checks->forget(webkit_web_view_get_page_id(v.web));
    webkit_web_view_stop_loading(v.web);
    g_signal_handlers_disconnect_matched(v.web, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &v);
    g_signal_handlers_disconnect_matched(webkit_web_view_get_back_forward_list(v.web),
                                         G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &v);
    g_signal_handlers_disconnect_matched(v.window, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &v);
    if (GdkWindow* gdk = gtk_widget_get_window(v.window))
        gdk_window_remove_filter(gdk, on_x_event, &v);
    gtk_widget_destroy(v.window);
    g_views.erase(id);
}

void run_script_answer(GObject* source, GAsyncResult* result, gpointer data) {
    uint64_t id = GPOINTER_TO_SIZE(data);
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value)
        g_object_unref(value);
    auto it = g_views.find(id);
    if (it == g_views.end()) {
        g_clear_error(&error);
        return;
    }
    if (error)
        it->second->error = error->message;
    g_clear_error(&error);
    send_state(*it->second);
}

void load(View& v, const std::string& url, const std::optional<std::string>& html) {
    v.error.clear();
    v.requested_file.clear();
    set_file_root(v, "");
    if (auto path = local_path(url)) {
        const std::string root = wf::root_for(*path, html.has_value());
        set_file_root(v, wf::real_path(root).value_or(root));
        v.file_scopes[url] = v.file_root;
        v.requested_file = url;
        if (html) {
            bool refresh = v.directory_urls.count(url) && current_uri(v) == url;
            v.directory_urls.insert(url);
            if (refresh) {
                v.requested_file.clear();
                std::string literal;
                json_string(literal, *html);
                std::string script =
                    "document.open();document.write(" + literal + ");document.close();";
                webkit_web_view_evaluate_javascript(v.web, script.c_str(), -1, nullptr, nullptr,
                                                    nullptr, run_script_answer,
                                                    GSIZE_TO_POINTER(v.id));
            } else {
                v.listing_load = url;
                webkit_web_view_load_alternate_html(v.web, html->c_str(), url.c_str(), url.c_str());
            }
        } else {
            v.directory_urls.erase(url);
            webkit_web_view_load_uri(v.web, url.c_str());
        }
    } else if (allowed_web_url(url)) {
        webkit_web_view_load_uri(v.web, url.c_str());
    } else {
        return;
    }
    v.has_navigation = true;
}

void reload(View& v) {
    std::string shown = current_uri(v);
    if (v.directory_urls.count(shown)) {
        request_local_navigation(v, shown);
        return;
    }
    webkit_web_view_reload(v.web);
}

void set_agent(View& v, const std::optional<std::string>& agent) {
    WebKitSettings* settings = webkit_web_view_get_settings(v.web);
    const char* now = webkit_settings_get_user_agent(settings);
    static std::optional<std::string> engine_default;
    if (!engine_default)
        engine_default = now ? now : "";
    std::string wanted = agent.value_or(*engine_default);
    if (now && wanted == now)
        return;
    webkit_settings_set_user_agent(settings, agent ? agent->c_str() : nullptr);
    if (v.has_navigation)
        reload(v);
}

// ---- still images of the page

constexpr int kSnapshotSideLimit = 16384;

struct SnapshotAsk {
    uint64_t view{0};
    uint64_t generation{0};
    std::string path;
};

// Writes the image surface's pixels, rows without their padding, into a new file at `path`
// (never through a link, never over another file); false when any of it fails.
bool write_snapshot(cairo_surface_t* surface, const std::string& path, int& width, int& height) {
    if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
        return false;
    cairo_surface_flush(surface);
    width = cairo_image_surface_get_width(surface);
    height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (!data || width < 1 || height < 1 || width > kSnapshotSideLimit ||
        height > kSnapshotSideLimit)
        return false;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // ARGB32 is native-endian: on this little-endian machine its bytes run blue, green, red,
    // alpha, premultiplied, as the application reads them.
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        const unsigned char* row = data + size_t(y) * size_t(stride);
        size_t left = size_t(width) * 4;
        while (left > 0) {
            ssize_t n = ::write(fd, row, left);
            if (n <= 0) {
                ok = false;
                break;
            }
            row += n;
            left -= size_t(n);
        }
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        ::unlink(path.c_str());
    return ok;
}

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SnapshotAsk> ask(static_cast<SnapshotAsk*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface =
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    g_clear_error(&error);
    int width = 0, height = 0;
    const bool written = surface && write_snapshot(surface, ask->path, width, height);
    if (surface)
        cairo_surface_destroy(surface);
    if (!written)
        width = height = 0;
    // The view may have gone meanwhile; the application drops answers it no longer waits for.
    send("snapshot " + std::to_string(ask->view) + " " + std::to_string(ask->generation) + " " +
         std::to_string(width) + " " + std::to_string(height));
}

void take_snapshot(View& v, uint64_t generation, const std::string& path) {
    auto* ask = new SnapshotAsk{v.id, generation, path};
    webkit_web_view_get_snapshot(v.web, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, on_snapshot, ask);
}

void handle_line(const std::string& line) {
    auto words = wp::split(line);
    if (words.size() < 2)
        return;
    std::string_view command = words[0];
    if (command == "new") {
        if (auto id = wp::parse_number(words[1]))
            create_view(*id);
        return;
    }
    View* v = find_view(words[1]);
    if (!v)
        return;
    if (command == "close") {
        close_view(*v);
    } else if (command == "load" && words.size() >= 4) {
        auto url = wp::decode(words[2]);
        std::optional<std::string> html;
        if (words[3] != "-") {
            html = wp::decode(words[3]);
            if (!html)
                return;
        }
        if (url)
            load(*v, *url, html);
    } else if (command == "action" && words.size() >= 3) {
        auto code = wp::parse_number(words[2]);
        if (!code)
            return;
        switch (*code) {
            case 0:
                webkit_web_view_go_back(v->web);
                break;
            case 1:
                webkit_web_view_go_forward(v->web);
                break;
            case 2:
                reload(*v);
                break;
            case 3:
                webkit_web_view_stop_loading(v->web);
                break;
            default:
                break;
        }
    } else if (command == "find" && words.size() >= 4) {
        auto text = wp::decode(words[3]);
        if (text && text->find('\0') == std::string::npos)
            run_find(*v, *text, words[2] == "1");
    } else if (command == "agent" && words.size() >= 3) {
        std::optional<std::string> agent;
        if (words[2] != "-")
            agent = wp::decode(words[2]);
        set_agent(*v, agent);
    } else if (command == "snapshot" && words.size() >= 4) {
        auto generation = wp::parse_number(words[2]);
        auto path = wp::decode(words[3]);
        if (!generation)
            return;
        if (!path || path->empty() || path->front() != '/' || !v->has_navigation) {
            send("snapshot " + id_text(*v) + " " + std::to_string(*generation) + " 0 0");
            return;
        }
        take_snapshot(*v, *generation, *path);
    } else if (command == "active" && words.size() >= 3) {
        // The application gives the page keyboard focus: the page's own widget takes it inside
        // the window that X11 focuses.
        if (words[2] == "1")
            gtk_widget_grab_focus(GTK_WIDGET(v->web));
    }
}

gboolean on_stdin(GIOChannel*, GIOCondition condition, gpointer) {
    char buffer[65536];
    ssize_t n = (condition & G_IO_IN) ? ::read(STDIN_FILENO, buffer, sizeof buffer) : 0;
    if (n <= 0) {
        // The application is gone or let us go: the views and the engine's processes go too.
        gtk_main_quit();
        return FALSE;
    }
    g_line.append(buffer, size_t(n));
    size_t start = 0;
    for (size_t nl; (nl = g_line.find('\n', start)) != std::string::npos; start = nl + 1)
        handle_line(g_line.substr(start, nl - start));
    g_line.erase(0, start);
    return TRUE;
}

// The helper's private folder: the one the application names (it removes it), else one of its
// own, which the helper removes as it leaves.
struct RuntimeFolder {
    std::string path;
    bool own{false};
};

std::optional<RuntimeFolder> runtime_folder(int argc, char** argv) {
    if (argc >= 2 && argv[1][0] == '/')
        return RuntimeFolder{argv[1], false};
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    std::string pattern =
        std::string(runtime && *runtime ? runtime : g_get_tmp_dir()) + "/zephrin-webview-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return std::nullopt;
    return RuntimeFolder{pattern, true};
}

}  // namespace

// zephrin-webview [FOLDER]: FOLDER is a private folder of the application's for the helper's
// socket; without it the helper makes one.
int main(int argc, char** argv) {
    // X11 only: the application embeds X11 windows.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "zephrin-webview: cannot open the X11 display\n");
        return 1;
    }
    auto folder = runtime_folder(argc, argv);
    if (!folder) {
        std::fprintf(stderr, "zephrin-webview: cannot make a private folder\n");
        return 1;
    }
    const std::string socket_path = folder->path + "/checks";
    g_checks = wf::FileCheckServer::start(socket_path);
    if (!g_checks) {
        std::fprintf(stderr, "zephrin-webview: cannot listen at %s\n", socket_path.c_str());
        if (folder->own)
            ::rmdir(folder->path.c_str());
        return 1;
    }
    g_context = webkit_web_context_new();
    webkit_web_context_set_sandbox_enabled(g_context, TRUE);
    // The web processes ask about local reads over the socket, which their sandbox is given.
    webkit_web_context_add_path_to_sandbox(g_context, folder->path.c_str(), TRUE);
    webkit_web_context_set_web_extensions_initialization_user_data(
        g_context, g_variant_new_string(socket_path.c_str()));
    // The web-process extension that holds local pages' subresources to their root sits in a
    // folder beside this program.
    if (gchar* exe = g_file_read_link("/proc/self/exe", nullptr)) {
        gchar* exe_folder = g_path_get_dirname(exe);
        gchar* extensions = g_build_filename(exe_folder, "webview-extensions", nullptr);
        webkit_web_context_set_web_extensions_directory(g_context, extensions);
        webkit_web_context_add_path_to_sandbox(g_context, extensions, TRUE);
        g_free(extensions);
        g_free(exe_folder);
        g_free(exe);
    }
    webkit_web_context_set_cache_model(g_context, WEBKIT_CACHE_MODEL_WEB_BROWSER);
    g_signal_connect(g_context, "download-started", G_CALLBACK(on_download), nullptr);
    GIOChannel* in = g_io_channel_unix_new(STDIN_FILENO);
    g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);
    send("ready");
    gtk_main();
    g_checks.reset();
    if (folder->own)
        ::rmdir(folder->path.c_str());
    return 0;
}
