/*
 * Runs a browser pane: a toolbar with an address field, a start page, an error screen, a find bar
 * and a native web view. Addresses that are typed, opened by the page or retried go through
 * load(), which resolves them on a background task and hands the result to native_, created by
 * start_native() when there is none yet. The view answers through callbacks set there;
 * apply_state() stores its report in state_, and render() derives the screen from that,
 * page_error_ and requested_. Callbacks and tasks hold weak handles to the page, not pointers to
 * it. Keyboard focus is shared between the window and the native view, so the focus code tells
 * both.
 */
#include "web_browser/web_page.h"

#include "common/view_actions.h"
#include "components/find_bar.h"
#include "components/icon.h"
#include "components/input/actions.h"
#include "components/input/input.h"
#include "components/input/input_state.h"
#include "components/menu/popup_menu.h"
#include "components/popup/popup_host.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "gui/element/div.h"
#include "gui/element/native_view.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/element/view.h"
#include "gui/platform/native_view.h"
#include "gui/window/window.h"
#include "pane_group/pane_menus.h"
#include "settings/settings_global.h"
#include "web_browser/navigation/address_rules.h"
#include "web_browser/texts.h"
#include "wordmark/pixel_horse.h"
#include "zoom/zoom.h"

namespace zephrin::web_browser {
namespace {

using components::InputEvent;
using components::InputState;
namespace nav = navigation;

// The lambda captures by reference, which is fine only because new_entity runs it before
// returning; the field itself has to be built with the context of its own entity.
gui::Entity<InputState> new_field(gui::Window& window, gui::App& app, const char* placeholder) {
    return app.new_entity<InputState>([&](gui::Context<InputState>& icx) {
        return InputState(window, icx).placeholder(placeholder);
    });
}

// Returns a copy, so callers can go on using the text after the field has been changed.
std::string text_of(const gui::Entity<InputState>& input, const gui::App& app) {
    return app.read(input).text_string();
}

// Despite the name this is no part of the toolbar: render() uses it for the message on the error
// screen, centred and at most 22.5 rem wide.
gui::AnyElement toolbar_row(std::string message) {
    return gui::div()
        .max_w(gui::rems(22.5f))
        .text_center()
        .text_size(gui::abs_rems(0.875f))
        .text_color(gui::rgb(role::text))
        .child(gui::text(std::move(message)));
}

// The page's still image at the content area's top-left corner, at the size the view had when
// the image was taken.
gui::AnyElement snapshot_image(std::shared_ptr<const gui::ImageData> image, gui::Size<> size) {
    // Nothing needs preparing before the paint step, hence the null first callback. The closure
    // shares ownership of the image, so it lives until painted even if the view drops its cover.
    // Drawing at the captured size rather than at the current bounds keeps the image from being
    // stretched when the pane is resized meanwhile.
    return gui::canvas(
               nullptr,
               [image = std::move(image), size](gui::Bounds<> bounds, gui::Window& w, gui::App&) {
                   gui::ImagePrimitive p;
                   p.bounds = {bounds.origin, size};
                   p.image = image;
                   w.scene().paint_image(std::move(p));
               })
        .absolute_fill();
}

}  // namespace

// Takes the numeric value of the user agent setting, in the same order as the names in
// open_page_menu(): 1 is Safari, 2 is Chrome. 0 and any value not known here give nullopt, which
// apply_user_agent() passes on to the view as it is.
std::optional<std::string> user_agent_text(uint8_t choice) {
    switch (choice) {
        case 1:
            return std::string(
                "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like "
                "Gecko) Version/27.0 Safari/605.1.15");
        case 2:
            return std::string(
                "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like "
                "Gecko) Chrome/153.0.0.0 Safari/537.36");
        default:
            return std::nullopt;
    }
}

WebPage::WebPage(WebPage&&) noexcept = default;
WebPage& WebPage::operator=(WebPage&&) noexcept = default;
WebPage::~WebPage() = default;

// Builds a page with its fields and subscriptions but without a native view; that comes with the
// first load that needs it. The entities must exist before they are subscribed to, so their order
// here matters.
WebPage WebPage::create(gui::Window& window, gui::Context<WebPage>& cx) {
    WebPage page;
    // The id is kept instead of a pointer: later callbacks look the window up again and get null
    // when it can't be found.
    page.window_id_ = window.id();
    page.focus_ = window.focus_handle();
    page.address_ = new_field(window, cx.app(), texts::kPlaceholder);
    page.start_input_ = new_field(window, cx.app(), texts::kPlaceholder);
    page.subscriptions_.push_back(cx.template subscribe<InputEvent>(
        page.address_, [](WebPage& p, const gui::Entity<InputState>& input, const InputEvent& e,
                          gui::Context<WebPage>& c) {
            if (e.as<InputEvent::PressEnter>()) {
                p.toolbar_submit(text_of(input, c.app()), c);
            } else if (e.as<InputEvent::Blur>()) {
                // The selection collapses to its caret when the field loses focus.
                input.update(c.app(), [](InputState& i, gui::Context<InputState>& ic) {
                    i.move_to(i.head(), components::ScrollDirection::Any, ic);
                });
            } else if (e.as<InputEvent::Change>()) {
                // A completion stays only while the field shows what its last step left.
                const InputState& now = c.app().read(input);
                // show_completion() stores the new step before it writes the field, so a change
                // caused by that write is compared with the new step and not with the one before.
                if (p.completion_ && (p.completion_->text != now.text_string() ||
                                      p.completion_->cursor != now.head()))
                    p.completion_.reset();
                // Editing also drops a listing still running and clears page_error_, so the error
                // screen of a rejected address goes away with the first keystroke. An error
                // reported by the view sits in state_.error and stays.
                p.completion_task_.reset();
                p.page_error_.reset();
                c.notify();
            }
        }));
    page.subscriptions_.push_back(cx.template subscribe<InputEvent>(
        page.start_input_, [](WebPage& p, const gui::Entity<InputState>& input, const InputEvent& e,
                              gui::Context<WebPage>& c) {
            if (e.as<InputEvent::PressEnter>())
                p.start_submit(text_of(input, c.app()), c);
        }));
    page.subscriptions_.push_back(cx.template observe_global<zoom::Zoom>(
        [](WebPage&, gui::Context<WebPage>& c) { c.notify(); }));
    // This runs for a change of any setting, not only the user agent, so the same choice may be
    // sent to the view repeatedly.
    page.subscriptions_.push_back(cx.template observe_global<settings::Settings>(
        [](WebPage& p, gui::Context<WebPage>& c) { p.apply_user_agent(c.app()); }));
    // The pending load and the native view end with the page entity, whoever releases it.
    page.subscriptions_.push_back(cx.on_release([](WebPage& p, gui::App&) { p.close_native(); }));
    page.popup_host_ = cx.app().new_entity<popup::PopupHost>(
        [](gui::Context<popup::PopupHost>&) { return popup::PopupHost(); });
    // The host is drawn as a child of this page, so the page has to draw again when a menu opens
    // or closes.
    page.subscriptions_.push_back(
        cx.observe(*page.popup_host_, [](WebPage&, const gui::Entity<popup::PopupHost>&,
                                         gui::Context<WebPage>& c) { c.notify(); }));
    // The handlers above capture nothing and are given the page when they run. That is why this
    // local can be moved out to its final place with its subscriptions already made.
    return page;
}

// ---- Loading

void WebPage::load(std::string address, gui::Context<WebPage>& cx) {
    restored_load_ = false;
    // Recorded before the address is resolved: is_blank() turns false at once, current_url()
    // answers with it while the task runs, and a failure leaves it for reload() to try again.
    requested_ = address;
    // Read here and passed by value, so the background work needs no access to the app or its
    // settings.
    const auto dotfiles = settings::config_or_defaults(cx.app()).show_dotfiles
                              ? nav::Dotfiles::Shown
                              : nav::Dotfiles::Hidden;
    // A new load replaces the one running: only the newest address reaches the view.
    load_task_ = cx.spawn([address = std::move(address), dotfiles](
                              gui::WeakEntity<WebPage> self, gui::App& app) -> gui::Task<void> {
        // The worker gets its own copies of the address and the flag, so it does not depend on the
        // coroutine waiting for it, which a newer load may drop.
        gui::Task<Result<nav::ResolvedAddress>> resolving = app.background_spawn(
            [address, dotfiles] { return nav::parse_address(address, dotfiles); });
        Result<nav::ResolvedAddress> resolved = co_await resolving;
        (void)self.update(app, [&](WebPage& p, gui::Context<WebPage>& c) {
            // The task is still running here; dropping its handle only forgets it.
            p.load_task_.reset();
            // A rejected address leaves the existing view and its page alone; only the message is
            // set, and error_text() puts it ahead of what the view reports.
            if (!resolved) {
                p.page_error_ = resolved.error().root_message();
                c.notify();
                return;
            }
            // The window may be gone by now. That matters only if a view has to be created, since
            // an existing one can load without it.
            gui::Window* window = gui::find_window(c.app(), p.window_id_);
            // A view whose helper has ended is dropped here, so the block below makes a new one.
            // This is how "Try again" recovers after native_ended().
            if (p.native_ && p.native_->ended())
                p.native_.reset();
            if (!p.native_) {
                if (!window) {
                    p.page_error_ = texts::kNativeUnavailable;
                    c.notify();
                    return;
                }
                p.start_native(*window, c);
                // start_native() reports failure only by leaving native_ empty, so it has to be
                // tested again before use.
                if (!p.native_) {
                    p.page_error_ = texts::kNativeUnavailable;
                    c.notify();
                    return;
                }
            }
            // The field takes the resolved address, which may differ from what was typed.
            p.native_->load(resolved->url, resolved->listing);
            p.set_address_text(resolved->url, c.app());
            // Both sources of error_text() must be cleared, or render() would go on showing the
            // error screen instead of the new page.
            p.page_error_.reset();
            p.state_.error.clear();
            // The view gets the keys only if this page's own handle has the focus. A load that
            // finishes while the user types in some field does not take the keys away.
            if (window && p.focus_ && window->is_focused(*p.focus_))
                p.native_->focus();
            c.notify();
        });
    });
    // Draws at once, without waiting for the task: requested_ is set now, so the start page has to
    // give way.
    cx.notify();
}

// Creates the view and wires its events to this page. Without a host it returns with native_ still
// empty. The callbacks hold a weak handle and the app rather than `this`, because they may be
// called after the page has gone.
void WebPage::start_native(gui::Window& window, gui::Context<WebPage>& cx) {
    auto host = WebViewHost::for_window(window, cx.app());
    if (!host)
        return;
    gui::App* app = &cx.app();
    auto self = cx.weak_entity();
    NativeEvents events;
    events.state = [self, app](const PageState& state) {
        (void)self.update(*app, [&](WebPage& p, gui::Context<WebPage>& c) {
            p.apply_state(state, gui::find_window(c.app(), p.window_id_), c);
        });
    };
    events.navigate = [self, app](const std::string& url) {
        // The address rules decide again what a local location is (a folder gets its listing).
        (void)self.update(*app, [&](WebPage& p, gui::Context<WebPage>& c) { p.load(url, c); });
    };
    events.pointer = [self, app](int button, bool ctrl, gui::Point<> at) {
        (void)self.update(*app, [&](WebPage& p, gui::Context<WebPage>& c) {
            // The window's focus moves to this page first, for every button; the native view is
            // then given the keys for a plain left click only.
            if (gui::Window* w = gui::find_window(c.app(), p.window_id_); w && p.focus_)
                w->focus(*p.focus_);
            // X11 does not move keyboard focus with a click into another process's window.
            if (p.native_ && button == 1 && !ctrl)
                p.native_->focus();
            c.emit(PageClicked{});
            // Ctrl with button 1 counts as a menu click. It emits PageClicked, then
            // PageMenuRequested, and does not focus the view; a plain button 1 focuses the view
            // and emits PageClicked alone.
            if (button == 3 || ctrl)
                c.emit(PageMenuRequested{at});
        });
    };
    events.input = [self, app] {
        (void)self.update(*app, [&](WebPage&, gui::Context<WebPage>& c) { c.emit(PageInput{}); });
    };
    events.adopted = [self, app] {
        (void)self.update(*app, [&](WebPage&, gui::Context<WebPage>& c) { c.notify(); });
    };
    events.unavailable = [self, app] {
        (void)self.update(*app, [&](WebPage& p, gui::Context<WebPage>& c) {
            p.page_error_ = texts::kNativeUnavailable;
            c.notify();
        });
    };
    events.ended = [self, app] {
        (void)self.update(*app, [&](WebPage& p, gui::Context<WebPage>& c) { p.native_ended(c); });
    };
    events.snapshot_changed = [self, app] {
        // Told while the window applies a frame's covers too: the page draws again after it.
        app->defer([self](gui::App& a) {
            (void)self.update(a, [](WebPage&, gui::Context<WebPage>& c) { c.notify(); });
        });
    };
    native_ = host->create(std::move(events));
    // Done before load() hands over the first address, so that the first request is already made
    // with the chosen user agent.
    apply_user_agent(cx.app());
    // The new view knows nothing of a find bar that is already open, so it is given the bar's
    // text.
    if (find_)
        native_->find(text_of(find_->input, cx.app()), false);
}

// Keeps native_ in place: reload() and load() ask it whether it has ended, and load() replaces it.
// Setting state_.error brings up the error screen and makes the next reload() take the path
// through load().
void WebPage::native_ended(gui::Context<WebPage>& cx) {
    // The helper is gone with the page's view: the failed address stays for "Try again".
    if (!state_.url.empty())
        requested_ = state_.url;
    state_.loading = false;
    state_.error = texts::kStopped;
    // Not done through close_find(), which needs a window and would send a search to the view that
    // has ended.
    if (find_)
        find_.reset();
    cx.notify();
}

void WebPage::reload(gui::Context<WebPage>& cx) {
    restored_load_ = false;
    // The view may reload by itself only if it lives and shows no error. After a rejected address
    // it may still hold the page before it, and reloading that would bring back the wrong page;
    // then requested_ is loaded from the start.
    if (!page_error_ && state_.error.empty() && native_ && !native_->ended()) {
        native_->action(NavAction::Reload);
        return;
    }
    // load() takes its argument by value, so it gets a copy and can overwrite requested_ without
    // harm. With no address ever asked for, nothing happens.
    if (requested_)
        load(*requested_, cx);
}

// Shared by the toolbar buttons and the menu rows. Reload takes its own way because it must also
// work after an error or without a view; the other actions are dropped when there is no view.
void WebPage::run_navigation_button(NavAction code, gui::Context<WebPage>& cx) {
    restored_load_ = false;
    if (code == NavAction::Reload) {
        reload(cx);
        return;
    }
    if (native_)
        native_->action(code);
}

// The order is part of the contract: render() shows the first toolbar_buttons_ entries and
// open_page_menu() lists the rest. With toolbar_buttons_ at 1, Back is in the toolbar while
// Forward and Reload are in the menu.
std::vector<NavigationButton> WebPage::navigation_buttons() const {
    // An address that failed or is still being resolved counts too, so Reload stays usable on the
    // error screen.
    bool has_address = !state_.url.empty() || requested_.has_value();
    std::vector<NavigationButton> out;
    out.push_back({"Back", "icons/left-fill.svg", state_.back, NavAction::Back});
    out.push_back({"Forward", "icons/right-fill.svg", state_.forward, NavAction::Forward});
    // Stop and Reload share the third place, so the list keeps its length and the buttons don't
    // shift while a page loads.
    if (state_.loading)
        out.push_back({"Stop", "icons/close-line.svg", has_address, NavAction::Stop});
    else
        out.push_back({"Reload", "icons/refresh-2-line.svg", has_address, NavAction::Reload});
    return out;
}

// Dropping the task along with the view keeps a load in flight from creating a new view
// afterwards.
void WebPage::close_native() {
    load_task_.reset();
    native_.reset();
}

// Without a view there is nothing to store: start_native() calls this again for the view it makes.
void WebPage::apply_user_agent(gui::App& app) {
    if (!native_)
        return;
    auto choice = uint8_t(settings::config_or_defaults(app).browser_user_agent);
    native_->user_agent(user_agent_text(choice));
}

// ---- State

std::optional<std::string> WebPage::error_text() const {
    // page_error_ holds failures found on this side, such as a rejected address or an unavailable
    // view, and wins over the error the view reported for its page.
    if (page_error_)
        return page_error_;
    if (!state_.error.empty())
        return state_.error;
    return std::nullopt;
}

// Blank means that no address was asked for, none is shown and nothing failed. This picks the
// start page in render() and the start field in focus().
bool WebPage::is_blank() const {
    return !page_error_ && state_.error.empty() && state_.url.empty() && !requested_;
}

// While a load is being resolved, state_.url is still the address of the page being left, so the
// requested one is returned. The same holds when the view has not reported an address yet; with
// neither, the result is nullopt.
std::optional<std::string> WebPage::current_url() const {
    if (!load_task_ && !state_.url.empty())
        return state_.url;
    return requested_;
}

std::string WebPage::address_text(const gui::App& app) const {
    return text_of(address_, app);
}

// Gives 0 or 1, never a real count. The view's answer counts only for the text now in the field:
// if it found "cat" and the field already says "cats", the result is 0 until a new answer comes.
size_t WebPage::find_match_count(const gui::App& app) const {
    if (!find_)
        return 0;
    return state_.find_found && state_.find_query == text_of(find_->input, app) ? 1 : 0;
}

// Text set by the page ends any completion, both the one shown and a listing still running, which
// would otherwise be applied to text the user did not type.
void WebPage::set_address_text(const std::string& text, gui::App& app) {
    completion_task_.reset();
    completion_.reset();
    address_.update(app, [&](InputState& i, gui::Context<InputState>& ic) {
        // Equal text is not written again, which leaves the caret and the selection where they
        // are.
        if (i.text_string() != text)
            i.set_value(text, ic);
    });
}

// Takes over a report from the view. The decisions before the assignment to state_ use the new
// report, while page_error_ is left to load() and the address field.
void WebPage::apply_state(const PageState& s, gui::Window* window, gui::Context<WebPage>& cx) {
    // The page that failed may not be the one first asked for, for instance after following a
    // link. "Try again" must load the one that failed.
    if (!s.url.empty() && !s.error.empty())
        requested_ = s.url;
    // An address being typed must not be overwritten by a report that happens to arrive; a missing
    // window counts as not typing.
    bool typing = window && window->is_focused(cx.app().read(address_).focus_handle());
    if (!s.url.empty() && !s.loading && !typing)
        set_address_text(s.url, cx.app());
    if ((!s.url.empty() || !s.error.empty()) && !s.loading)
        restored_load_ = false;
    // The whole report is replaced, including find_found and find_query, so find_match_count()
    // sees the newest answer at the next draw.
    state_ = s;
    // The error screen has no find bar, so an open one is closed. This needs the window, because
    // closing moves the focus.
    if (!s.error.empty() && find_ && window)
        close_find(*window, cx);
    cx.notify();
}

// Stores the layout the pane gives this page and tells whether anything differs. The comparison
// has to come before the assignments. It does not ask for a redraw itself; that is up to the
// caller.
bool WebPage::set_layout_values(uint8_t movable, uint32_t buttons, bool controls_inline,
                                bool tall) {
    bool changed = movable != pane_movable_ || buttons != toolbar_buttons_ ||
                   controls_inline != pane_controls_inline_ || tall != tall_start_page_;
    pane_movable_ = movable;
    toolbar_buttons_ = buttons;
    pane_controls_inline_ = controls_inline;
    tall_start_page_ = tall;
    return changed;
}

// ---- Address fields

void WebPage::toolbar_submit(std::string text, gui::Context<WebPage>& cx) {
    // A listing that finished later would rewrite the field after its text had been submitted.
    completion_task_.reset();
    completion_.reset();
    // A blank submission goes to the address rules too, which answer with their text.
    load(std::move(text), cx);
}

void WebPage::toolbar_cancel(gui::Window& window, gui::Context<WebPage>& cx) {
    // Drops a load that is still being resolved and puts back the address of the page on view, or
    // an empty field if there is none. The focus then goes back to the page.
    load_task_.reset();
    set_address_text(state_.url, cx.app());
    if (focus_)
        window.focus(*focus_);
    if (native_)
        native_->focus();
    cx.notify();
}

// Completes the path in the address field. The result tells whether the key press was used up: on
// false the handlers in render() let it travel on, so that it keeps its usual meaning.
bool WebPage::complete_address(bool backwards, gui::Context<WebPage>& cx) {
    const InputState& input = cx.app().read(address_);
    std::string text = input.text_string();
    const size_t cursor = input.head();
    // A second press on an unchanged field goes on through the matches it has.
    if (!completion_task_ && completion_ && completion_->text == text &&
        completion_->cursor == cursor) {
        // The matches are moved out and completion_ is cleared before the next step, so no emptied
        // completion stays behind if there is no step to show. show_completion() stores the next
        // one.
        ShownCompletion shown = std::move(*completion_);
        completion_.reset();
        show_completion(
            apply_completion(std::move(shown.completions), std::move(shown.suffix), backwards), cx);
        return true;
    }
    // No split means the text at the caret is nothing to complete, so the key is left to others
    // and the completion state is not touched.
    std::optional<CompletionSplit> split = split_for_completion(text, cursor);
    if (!split)
        return false;
    completion_.reset();
    file_tree::PathCompletionRequest request;
    request.typed = split->typed;
    request.base = "/";
    // If text follows the completed part, the path goes on inside the match, so only folders are
    // asked for.
    request.directories_only = !split->suffix.empty();
    request.show_dotfiles = settings::config_or_defaults(cx.app()).show_dotfiles;
    // A new press replaces the listing running.
    completion_task_ = cx.spawn(
        [request = std::move(request), suffix = std::move(split->suffix), text = std::move(text),
         cursor, backwards](gui::WeakEntity<WebPage> self, gui::App& app) -> gui::Task<void> {
            gui::Task<Result<file_tree::PathCompletions>> listing =
                app.background_spawn([request] { return file_tree::complete_path(request); });
            Result<file_tree::PathCompletions> listed = co_await listing;
            (void)self.update(app, [&](WebPage& p, gui::Context<WebPage>& c) {
                // Cleared first, whatever the outcome. A handle left set would make the next press
                // start another listing instead of going on through the matches.
                p.completion_task_.reset();
                const InputState& now = c.app().read(p.address_);
                // Typed on meanwhile: the listing is for text that is gone.
                if (now.text_string() != text || now.head() != cursor)
                    return;
                // A failed listing ("Too many matches. Type more of the path.", an unreadable
                // folder) leaves the field as typed.
                if (!listed)
                    return;
                p.show_completion(apply_completion(std::move(*listed), suffix, backwards), c);
            });
        });
    // The press counts as handled even if the listing later fails or finds nothing, because the
    // answer comes when the key event is long over.
    return true;
}

void WebPage::show_completion(std::optional<CompletionApplied> applied, gui::Context<WebPage>& cx) {
    if (applied) {
        // Stored before the field is written, as the field's change handler compares against it.
        // The caret is placed after the text, since its position refers to the new text.
        completion_ = std::move(applied->keep);
        address_.update(cx.app(), [&](InputState& i, gui::Context<InputState>& ic) {
            i.set_value(applied->text, ic);
            i.move_to(applied->cursor, components::ScrollDirection::Any, ic);
        });
    }
    cx.notify();
}

void WebPage::start_submit(std::string text, gui::Context<WebPage>& cx) {
    // Unlike the toolbar, the start page ignores blank text, so Enter in an empty field keeps the
    // start page instead of bringing up an error. The check trims only for itself; load() gets the
    // text as typed.
    if (nav::trim_unicode_space(text).empty())
        return;
    load(std::move(text), cx);
}

void WebPage::start_cancel(gui::Context<WebPage>& cx) {
    start_input_.update(cx.app(),
                        [](InputState& i, gui::Context<InputState>& ic) { i.set_value("", ic); });
}

// ---- Focus, find, menu

void WebPage::focus(gui::Window& window, gui::App& app) {
    // The start field is on screen only while the page is blank; after that the address field is
    // the one to focus.
    if (is_blank()) {
        start_input_.update(
            app, [&](InputState& i, gui::Context<InputState>& ic) { i.focus(window, ic); });
        return;
    }
    // The view has to give up the keyboard first, or typing could still go to the page while the
    // field looks focused.
    if (native_)
        native_->blur();
    address_.update(app, [&](InputState& i, gui::Context<InputState>& ic) { i.focus(window, ic); });
}

// Selects the whole address too, so that typing replaces it; focus() leaves the selection alone.
void WebPage::focus_address(gui::Window& window, gui::Context<WebPage>& cx) {
    if (native_)
        native_->blur();
    address_.update(cx.app(), [&](InputState& i, gui::Context<InputState>& ic) {
        i.focus(window, ic);
        i.select_all(ic);
    });
}

void WebPage::open_find(gui::Window& window, gui::Context<WebPage>& cx) {
    // The error screen and the start page have nothing to search. A page that is still loading may
    // open the bar: start_native() sends its text to a view created later.
    if (error_text() || (state_.url.empty() && !requested_))
        return;
    // With the bar already open its field is kept, and its text is selected below, ready to be
    // replaced.
    if (!find_) {
        auto input = new_field(window, cx.app(), texts::kFindPlaceholder);
        auto subscription = cx.template subscribe<InputEvent>(
            input, [](WebPage& p, const gui::Entity<InputState>&, const InputEvent& e,
                      gui::Context<WebPage>& c) {
                // Enter and Shift+Enter reach the bar as next and previous; only typing searches
                // here, or a press would move twice.
                if (e.as<InputEvent::Change>()) {
                    // Drops the old answer at once, so the bar does not claim a match for the new
                    // text before the view has answered.
                    p.state_.find_found = false;
                    p.find(false, c.app());
                    c.notify();
                }
            });
        // The subscription is kept beside its field, so clearing find_ ends both together.
        find_ = FindField{std::move(input), std::move(subscription)};
    }
    if (native_)
        native_->blur();
    find_->input.update(cx.app(), [&](InputState& i, gui::Context<InputState>& ic) {
        i.select_all(ic);
        i.focus(window, ic);
    });
    cx.notify();
}

// Sends the field's text to the view; the answer comes back later through apply_state(). Text that
// contains a zero byte is not sent, and the view's search stays as it was.
void WebPage::find(bool backwards, gui::App& app) {
    if (!find_ || !native_)
        return;
    std::string text = text_of(find_->input, app);
    if (text.find('\0') != std::string::npos)
        return;
    native_->find(text, backwards);
}

void WebPage::close_find(gui::Window& window, gui::Context<WebPage>& cx) {
    // Goes first: it ends the subscription with the field, so none of the closing steps can start
    // another search.
    find_.reset();
    if (focus_)
        window.focus(*focus_);
    if (native_) {
        native_->find("", false);
        native_->focus();
    }
    cx.notify();
}

// Builds the menus from the inside out, since a submenu must exist before its row can be added,
// then opens the outer one under the toolbar's last button. The rows show the state at the moment
// of opening.
void WebPage::open_page_menu(gui::Window& window, gui::Context<WebPage>& cx) {
    using components::menu::Item;
    using components::menu::PopupMenu;
    gui::App& app = cx.app();
    const float k = zoom::page_scale(app);
    // Written by the canvas in render(), so it has a meaning only once the toolbar has been laid
    // out, which holds for a click on the button.
    const gui::Bounds<> anchor = *menu_anchor_;
    // The point lies at the button's right edge, 9 scaled units below it, and the menu hangs from
    // there by its top right corner. A button at (100, 10), 28 wide and 28 high, gives (128, 47)
    // at scale 1.
    const gui::Point<> at{anchor.origin.x + anchor.size.width,
                          anchor.origin.y + anchor.size.height + 9 * k};
    const auto current = uint8_t(settings::config_or_defaults(app).browser_user_agent);
    auto self = cx.weak_entity();
    gui::App* app_ptr = &app;
    auto request = std::make_shared<pane_group::PaneMenuCallbacks>();
    // The page does not carry out pane actions. It emits a request for whoever listens to the
    // page.
    request->action = [self, app_ptr](pane_group::PaneAction action, uint8_t argument) {
        (void)self.update(*app_ptr, [&](WebPage&, gui::Context<WebPage>& c) {
            c.emit(PaneRequest{3, argument, action});
        });
    };
    auto icon = [](const char* path) { return components::icon_base().path(path); };
    auto agents = app.new_entity<PopupMenu>([&](gui::Context<PopupMenu>& mcx) {
        PopupMenu menu(mcx);
        // The index is the value that gets stored in the setting, so this order must match the
        // cases in user_agent_text().
        const char* names[] = {"WebKit", "Safari", "Chrome"};
        for (uint8_t choice = 0; choice < 3; ++choice) {
            Item item;
            item.label = names[choice];
            item.checked = choice == current;
            item.handler = std::make_shared<const components::menu::RowHandler>(
                [choice](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                    // Runs after the click has been dealt with, because the change sets off the
                    // settings observers, which update the pages.
                    a.defer([choice](gui::App& a2) {
                        // The choice in force changes nothing, so no page hears of it.
                        const auto chosen = settings::BrowserUserAgent(choice);
                        if (settings::config_or_defaults(a2).browser_user_agent == chosen)
                            return;
                        // Every page re-applies the setting; a view reloads only on a change.
                        settings::update_settings(
                            a2, [&](settings::Config& c) { c.browser_user_agent = chosen; });
                    });
                });
            menu.push(std::move(item));
        }
        return menu;
    });
    auto menu = app.new_entity<PopupMenu>([&](gui::Context<PopupMenu>& mcx) {
        PopupMenu m(mcx);
        // With inline controls the menu offers only the conversion to another kind of pane;
        // otherwise it takes in the navigation buttons the toolbar left out and the pane actions.
        if (pane_controls_inline_) {
            auto convert = app.new_entity<PopupMenu>([&](gui::Context<PopupMenu>& scx) {
                PopupMenu s(scx);
                pane_group::pane_convert_menu(s, settings::NewPaneKind::Browser, request);
                return s;
            });
            m.submenu("Convert to", icon("icons/transfer-horizontal-fill.svg"), convert, app);
        } else {
            auto buttons = navigation_buttons();
            // Goes on where the toolbar stopped: with toolbar_buttons_ at 0 all three buttons are
            // listed, with 3 or more none.
            for (size_t i = toolbar_buttons_; i < buttons.size(); ++i) {
                Item item;
                item.label = buttons[i].label;
                item.icon = icon(buttons[i].icon);
                item.disabled = !buttons[i].enabled;
                // Copied now, so the row does what its label says even if the page finishes
                // loading while the menu is open and Stop would have become Reload.
                NavAction code = buttons[i].code;
                item.handler = std::make_shared<const components::menu::RowHandler>(
                    [self, code](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                        a.defer([self, code](gui::App& a2) {
                            (void)self.update(a2, [&](WebPage& p, gui::Context<WebPage>& c) {
                                p.run_navigation_button(code, c);
                            });
                        });
                    });
                m.push(std::move(item));
            }
            m.separator();
            pane_group::pane_actions_menu(m, settings::NewPaneKind::Browser, pane_movable_ == 1,
                                          request, app);
            m.separator();
        }
        m.submenu(texts::kUserAgent, icon("icons/user-3-fill.svg"), agents, app);
        return m;
    });
    popup_host_->update(app, [&](popup::PopupHost& h, gui::Context<popup::PopupHost>& hcx) {
        h.open(menu, {popup::AnchorKind::Anchored, gui::AnchorCorner::TopRight, at}, window, hcx);
    });
}

// ---- Render

gui::AnyElement WebPage::render(gui::Window& window, gui::Context<WebPage>& cx) {
    // Lays out the toolbar first, then either the error screen or the content area with the start
    // page or the native view, and the find bar on top.
    gui::App& app = cx.app();
    auto self = cx.weak_entity();
    gui::App* app_ptr = &app;
    // Handlers live on after this call, so they reach the page through this helper and its weak
    // handle. It runs the given function before it returns, which the completion handlers below
    // rely on for their result.
    auto update = [self, app_ptr](auto f) {
        (void)self.update(*app_ptr, [&](WebPage& p, gui::Context<WebPage>& c) { f(p, c); });
    };
    // These two exclude each other, since is_blank() is false as soon as there is an error.
    const std::optional<std::string> error = error_text();
    const bool blank = is_blank();

    // Toolbar.
    float right_padding = !pane_controls_inline_ ? 0.25f : (pane_movable_ == 1 ? 7.75f : 5.875f);
    // The right padding is 0.25 rem on its own, but 7.75 rem beside the inline controls of a
    // movable pane and 5.875 rem beside those of a fixed one.
    auto toolbar = gui::div()
                       .flex()
                       .flex_row()
                       .items_center()
                       .h(gui::rems(2.375f))
                       .flex_shrink(0)
                       .gap(gui::rems(0.125f))
                       .pl(gui::rems(0.25f))
                       .pr(gui::rems(right_padding));
    auto buttons = navigation_buttons();
    // Both limits are needed: toolbar_buttons_ comes from outside and may be larger than the list.
    for (size_t i = 0; i < toolbar_buttons_ && i < buttons.size(); ++i) {
        NavAction code = buttons[i].code;
        toolbar = std::move(toolbar).child(
            ui::icon_button(buttons[i].label, buttons[i].icon)
                .disabled(!buttons[i].enabled)
                .on_click([update, code](const gui::ClickEvent&, gui::Window&, gui::App&) {
                    update([&](WebPage& p, gui::Context<WebPage>& c) {
                        p.run_navigation_button(code, c);
                    });
                })
                .render(window, app));
    }
    auto address =
        gui::div()
            .id("browser-address")
            .flex()
            .flex_row()
            .items_center()
            .gap(gui::rems(0.5f))
            .bg(gui::rgb(role::raised_surface))
            .text_color(gui::rgb(role::muted_text))
            .flex_1()
            .min_w(gui::px(0))
            .h(gui::rems(1.75f))
            .rounded(gui::abs_rems(0.5f))
            .overflow_hidden()
            .p_x(gui::rems(toolbar_buttons_ != 0 ? 0.625f : 0.375f))
            .on_mouse_down(gui::MouseButton::Left,
                           [update](const gui::MouseDownEvent&, gui::Window& w, gui::App&) {
                               // A press on the icon or the padding focuses the field too, not
                               // just one on the text. The view gives up the keyboard first, as in
                               // focus().
                               update([&](WebPage& p, gui::Context<WebPage>& c) {
                                   if (p.native_)
                                       p.native_->blur();
                                   p.address_.update(
                                       c.app(), [&](InputState& i, gui::Context<InputState>& ic) {
                                           i.focus(w, ic);
                                       });
                               });
                               w.stop_propagation();
                           })
            .on_action<input::Escape>([update](const input::Escape&, gui::Window& w, gui::App&) {
                update([&](WebPage& p, gui::Context<WebPage>& c) { p.toolbar_cancel(w, c); });
            })
            .on_action<input::IndentInline>([update](const input::IndentInline&,
                                                     gui::ActionPropagation& propagation,
                                                     gui::Window&, gui::App&) {
                // Stays false if the page has gone, in which case the key travels on as if nothing
                // could be completed.
                bool handled = false;
                update([&](WebPage& p, gui::Context<WebPage>& c) {
                    handled = p.complete_address(false, c);
                });
                if (!handled)
                    propagation.propagate();
            })
            .on_action<input::OutdentInline>([update](const input::OutdentInline&,
                                                      gui::ActionPropagation& propagation,
                                                      gui::Window&, gui::App&) {
                // The same as above, going backwards through the matches.
                bool handled = false;
                update([&](WebPage& p, gui::Context<WebPage>& c) {
                    handled = p.complete_address(true, c);
                });
                if (!handled)
                    propagation.propagate();
            });
    if (toolbar_buttons_ != 0) {
        const char* icon = state_.url.empty()                     ? "icons/search-line.svg"
                           : state_.url.rfind("https://", 0) == 0 ? "icons/lock-fill.svg"
                                                                  : "icons/world-2-fill.svg";
        address = std::move(address).child(ui::icon(icon, 14));
    }
    address = std::move(address).child(
        gui::div()
            .flex_1()
            .min_w(gui::px(0))
            .child(components::Input(address_).appearance(false).bordered(false)));
    toolbar = std::move(toolbar).child(std::move(address));
    // The canvas below fills the button's box and stores its bounds here at each layout, for
    // open_page_menu() to place the menu. Sharing the anchor spares the canvas a handle to the
    // page.
    auto anchor = menu_anchor_;
    toolbar = std::move(toolbar).child(
        gui::div()
            .relative()
            .flex_shrink(0)
            .child(ui::icon_button("web-settings", pane_controls_inline_
                                                       ? "icons/settings-3-fill.svg"
                                                       : "icons/down-fill.svg")
                       .on_click([update](const gui::ClickEvent&, gui::Window& w, gui::App&) {
                           update([&](WebPage& p, gui::Context<WebPage>& c) {
                               p.open_page_menu(w, c);
                           });
                       })
                       .render(window, app))
            .child(gui::canvas([anchor](gui::Bounds<> b, gui::Window&, gui::App&) { *anchor = b; },
                               [](gui::Bounds<>, gui::Window&, gui::App&) {})
                       .absolute_fill()));

    // The shortcuts are bound at the root, so they work from wherever the focus is inside the
    // page.
    auto root =
        gui::div()
            .id("web-page")
            .size_full()
            .flex()
            .flex_col()
            .key_context("WebBrowser")
            .on_action<::web_browser::FocusAddress>(
                [update](const ::web_browser::FocusAddress&, gui::Window& w, gui::App&) {
                    update([&](WebPage& p, gui::Context<WebPage>& c) { p.focus_address(w, c); });
                })
            .on_action<::web_browser::Reload>(
                [update](const ::web_browser::Reload&, gui::Window&, gui::App&) {
                    update([&](WebPage& p, gui::Context<WebPage>& c) { p.reload(c); });
                })
            .on_action<input::Search>([update](const input::Search&, gui::Window& w, gui::App&) {
                update([&](WebPage& p, gui::Context<WebPage>& c) { p.open_find(w, c); });
            });
    if (focus_)
        root = std::move(root).track_focus(*focus_);
    // Added before the branch on errors, so the toolbar and its menu stay usable on the error
    // screen.
    root = std::move(root).child(std::move(toolbar)).child(gui::view(*popup_host_));

    if (error) {
        auto screen = gui::div()
                          .id("web-error-screen")
                          .flex()
                          .flex_col()
                          .items_center()
                          .justify_center()
                          .flex_1()
                          .w_full()
                          .min_h(gui::px(0))
                          .p(gui::rems(1.25f))
                          .gap(gui::rems(0.75f))
                          .overflow_hidden()
                          .bg(gui::rgb(role::window_background))
                          .child(wordmark::PixelHorse().size(144).render(window, app))
                          .child(toolbar_row(*error));
        // Without a requested address reload() would have nothing to load, so no button is
        // offered.
        if (requested_)
            screen = std::move(screen).child(
                ui::pill("web-retry", texts::kTryAgain)
                    .on_click([update](const gui::ClickEvent&, gui::Window&, gui::App&) {
                        update([&](WebPage& p, gui::Context<WebPage>& c) { p.reload(c); });
                    })
                    .render(window, app));
        // Leaving here keeps the native view, the start page and the find bar out of the error
        // screen.
        return std::move(root).child(std::move(screen));
    }

    auto content =
        gui::div()
            .id("web-content")
            .flex_1()
            .w_full()
            .min_h(gui::px(0))
            .relative()
            .overflow_hidden()
            .bg(gui::rgb(role::window_background))
            .on_mouse_down(gui::MouseButton::Left, [update, blank](const gui::MouseDownEvent&,
                                                                   gui::Window& w, gui::App&) {
                update([&](WebPage& p, gui::Context<WebPage>& c) {
                    // A press on the empty area goes to the field that is on screen: the start
                    // field on a blank page, otherwise the address field.
                    auto& field = blank ? p.start_input_ : p.address_;
                    if (!blank && p.native_)
                        p.native_->blur();
                    field.update(c.app(), [&](InputState& i, gui::Context<InputState>& ic) {
                        i.focus(w, ic);
                    });
                    c.emit(PageClicked{});
                });
                w.stop_propagation();
            });
    // The image is added before the native view and so lies below it. The cover may exist before
    // its image does, hence the separate tests.
    if (native_ && native_->cover() && native_->cover()->image() && !blank) {
        // While an overlay covers the page its view steps aside: its still image stands in.
        content = std::move(content).child(
            snapshot_image(native_->cover()->image(), native_->cover()->image_size()));
    }
    // As long as the view has nothing to embed, no element is added; the adopted event asks for
    // another draw. Tracking the page's handle ties the element to the same focus that load()
    // tests.
    if (native_ && native_->view() && !blank) {
        auto element = gui::native_view(native_->view()).absolute_fill();
        if (focus_)
            element = std::move(element).track_focus(*focus_);
        content = std::move(content).child(std::move(element));
    }
    if (blank) {
        auto start = gui::div()
                         .absolute()
                         .inset(gui::px(0))
                         .flex()
                         .flex_col()
                         .items_center()
                         .justify_center()
                         .gap(gui::rems(1.75f))
                         .p_x(gui::rems(1.5f))
                         .overflow_hidden();
        // The content is centred, so 6 rem of padding at the bottom lifts the logo and the field
        // by 3 rem.
        if (tall_start_page_)
            start = std::move(start)
                        .pb(gui::rems(6.f))
                        .child(gui::div().flex_shrink(0).child(
                            wordmark::PixelHorse().size(96).render(window, app)));
        start = std::move(start).child(
            gui::div()
                .id("browser-search")
                .flex()
                .flex_row()
                .items_center()
                .gap(gui::rems(0.5f))
                .bg(gui::rgb(role::raised_surface))
                .text_color(gui::rgb(role::muted_text))
                .h(gui::rems(2.875f))
                .w(gui::rems(35.f))
                .max_w(gui::fraction(1.f))
                .p_x(gui::rems(1.f))
                .rounded(gui::abs_rems(0.75f))
                .on_mouse_down(gui::MouseButton::Left,
                               [update](const gui::MouseDownEvent&, gui::Window& w, gui::App&) {
                                   update([&](WebPage& p, gui::Context<WebPage>& c) {
                                       p.start_input_.update(
                                           c.app(),
                                           [&](InputState& i, gui::Context<InputState>& ic) {
                                               i.focus(w, ic);
                                           });
                                   });
                                   w.stop_propagation();
                               })
                .on_action<input::Escape>([update](const input::Escape&, gui::Window&, gui::App&) {
                    update([&](WebPage& p, gui::Context<WebPage>& c) { p.start_cancel(c); });
                })
                .child(ui::icon("icons/search-line.svg", 18))
                .child(
                    gui::div()
                        .flex_1()
                        .min_w(gui::px(0))
                        .child(components::Input(start_input_).appearance(false).bordered(false))));
        content = std::move(content).child(std::move(start));
    }
    if (find_) {
        // Taken against the field's present text, so the bar shows no match while the view still
        // has to answer.
        const size_t count = find_match_count(app);
        auto bar = components::FindBar(
                       find_->input,
                       [update](components::FindBarAction action, gui::Window& w, gui::App&) {
                           update([&](WebPage& p, gui::Context<WebPage>& c) {
                               if (action == components::FindBarAction::Close) {
                                   // close_find() clears find_, so nothing below may run after it.
                                   p.close_find(w, c);
                                   return;
                               }
                               // Every action other than Close and Previous searches forwards.
                               p.find(action == components::FindBarAction::Previous, c.app());
                               // A button press took the keys: typing goes on in the field.
                               if (p.find_)
                                   p.find_->input.update(
                                       c.app(), [&](InputState& i, gui::Context<InputState>& ic) {
                                           i.focus(w, ic);
                                       });
                           });
                       })
                       // The view tells only whether the text is on the page, not how often.
                       .match_count(count)
                       .show_count(false)
                       .render(window, app);
        // The outer box spans the content less 0.5 rem on each side and pushes the bar to the
        // right. In content 40 rem wide the bar is 22.5 rem wide; in content 15 rem wide it
        // shrinks to 14.
        content = std::move(content).child(
            gui::div()
                .absolute()
                .top(gui::rems(0.5f))
                .left(gui::rems(0.5f))
                .right(gui::rems(0.5f))
                .flex()
                .flex_row()
                .justify_end()
                .child(gui::div()
                           .id("web-find")
                           .relative()
                           .w_full()
                           .max_w(gui::rems(22.5f))
                           .on_mouse_down(gui::MouseButton::Left,
                                          [](const gui::MouseDownEvent&, gui::Window& w,
                                             gui::App&) { w.stop_propagation(); })
                           .child(gui::canvas(
                                      [](gui::Bounds<> b, gui::Window& w, gui::App&) {
                                          // Cut out of the web view so the bar shows over it.
                                          w.push_cover_frame(b);
                                      },
                                      [](gui::Bounds<>, gui::Window&, gui::App&) {})
                                      .absolute_fill())
                           .child(std::move(bar))));
    }
    return std::move(root).child(std::move(content));
}

}  // namespace zephrin::web_browser
