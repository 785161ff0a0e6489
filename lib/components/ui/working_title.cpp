/*
 * Implements the shimmering title and the search row. The title is an element rebuilt each frame
 * that keeps only its start time in window state; it wraps a text element made during layout and
 * forwards the later phases to it. The length of a sweep depends on the number of grapheme
 * clusters in the title. The search row is built in two steps: create() ties a press to the
 * input's focus, the caller may then adjust fields, and render() consumes the result.
 */
#include "components/ui/working_title.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

#include "components/icon.h"
#include "components/input/input.h"
#include "components/theme/roles.h"
#include "gui/element/text.h"
#include "gui/window/window.h"

namespace zephrin::ui {
namespace {

// Counts user-visible characters with ICU's character iterator and stops at `limit`, so a long
// title costs no more than a short one. If ICU reports an error the count is 0, which gives the
// shortest sweep.
size_t count_clusters(std::string_view text, size_t limit) {
    if (text.empty())
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    // Wraps the UTF-8 bytes without converting them, so `text` has to stay alive until the close
    // below.
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    size_t n = 0;
    if (U_SUCCESS(status) && it) {
        it->setText(ut, status);
        // next() skips the boundary at 0 and returns the end of each cluster: "abc" gives 1, 2, 3
        // and then DONE, so n is 3.
        for (int32_t b = it->next(); b != icu::BreakIterator::DONE && n < limit; b = it->next())
            ++n;
    }
    utext_close(ut);
    return n;
}

// The title's text with the shimmer, which starts at the first frame the element is in the tree
// (kept in element state under its id) and keeps asking for frames, since the band moves with time.
class WorkingTitleElement final : public gui::Element {
public:
    WorkingTitleElement(std::string id, std::string title, uint32_t color)
        : id_(gui::ElementId(std::move(id))), title_(std::move(title)), color_(color) {}

    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override {
        // The state is looked up by the element's id, so two titles shown under one id would share
        // a start time.
        auto& start = window.element_state<State>().at;
        // Set only once; taking the current time on each frame would hold the band at its starting
        // point.
        if (!start)
            start = app.now();
        gui::TextShimmer shimmer{*start, working_sweep_period(title_), 1.75f * window.rem_size(),
                                 role::title_shimmer};
        // Created here and used by prepaint and paint, which therefore rely on layout having run
        // first in the same frame.
        inner_ = gui::div().text_color(gui::rgb(color_)).child(gui::text(title_).shimmer(shimmer));
        window.request_animation_frame();
        return inner_.request_layout(window, app);
    }
    void prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override {
        inner_.prepaint(bounds, window, app);
    }
    void paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override {
        inner_.paint(bounds, window, app);
    }
    const std::optional<gui::ElementId>& element_id() const override { return id_; }
    std::string debug_name() const override { return "working-title#" + id_->to_string(); }

private:
    struct State {
        std::optional<gui::TimePoint> at;
    };
    // Optional only because element_id() returns it that way; the constructor always fills it, so
    // debug_name() can dereference it.
    std::optional<gui::ElementId> id_;
    std::string title_;
    uint32_t color_;
    gui::AnyElement inner_;
};

}  // namespace

// "abc" takes 1000 + 3 * 125 = 1375 ms; from 12 clusters on it stays at 2500 ms.
gui::Duration working_sweep_period(std::string_view title) {
    return std::chrono::milliseconds(1000 + 125 * static_cast<int64_t>(count_clusters(title, 12)));
}

// Copies the strings into the element, so the same WorkingTitle can be rendered again.
gui::AnyElement WorkingTitle::render(gui::Window&, gui::App&) const {
    return WorkingTitleElement(id, title, color);
}

}  // namespace zephrin::ui

namespace zephrin::search_field {

gui::Div search_row_base(std::string id) {
    return gui::div()
        .id(gui::ElementId(std::move(id)))
        .flex_row()
        .items_center()
        .h(gui::rems(1.875f))
        .p_x(gui::rems(0.5625f))
        .gap(gui::rems(0.5f))
        .rounded(gui::abs_rems(0.375f))
        .bg(gui::rgb(role::raised_surface))
        .text_color(gui::rgb(role::muted_text))
        .font_family("Geist");
}

gui::AnyElement search_icon(const std::string& path, float size_rem) {
    return gui::div()
        .size(gui::rems(size_rem))
        .flex_shrink(0)
        .items_center()
        .justify_center()
        .child(components::icon_base()
                   .path(path)
                   .size(components::ComponentSize::custom_size(gui::abs_rems(size_rem)))
                   .color(gui::rgb(role::muted_text)));
}

// The press handler keeps its own copy of the input handle, which is why the parameter can still
// be moved into the field afterwards.
SearchField SearchField::create(std::string id, gui::Entity<components::InputState> input,
                                gui::App&) {
    auto base = search_row_base(std::move(id))
                    .on_mouse_down(gui::MouseButton::Left, [input](const gui::MouseDownEvent&,
                                                                   gui::Window& w, gui::App& app) {
                        input.update(app, [&](components::InputState& s,
                                              gui::Context<components::InputState>& icx) {
                            s.focus(w, icx);
                        });
                    });
    // Filled by position, so the values must follow the order in which SearchField declares its
    // fields.
    return SearchField{
        std::move(base), "icons/search-line.svg", std::move(input), std::nullopt, {}, false, false};
}

// Callable only on an rvalue, because it moves out the row, the leading element and the children;
// a field can be rendered once.
gui::AnyElement SearchField::render(gui::Window&, gui::App&) && {
    float d = compact ? 0.875f : 1.125f;
    gui::AnyElement lead;
    // A caller's leading element replaces the icon entirely, so `icon` is then ignored and
    // `compact` affects only the text size.
    if (leading) {
        lead = std::move(*leading);
    } else {
        lead = search_icon(icon, d);
    }
    // Takes the width the icon and children leave over. The zero minimum lets it get narrower than
    // its text, and the brighter colour overrides the row's muted one.
    auto field = gui::div()
                     .flex_grow(1)
                     .flex_shrink(1)
                     .min_w(gui::px(0))
                     .text_color(gui::rgb(role::bright_text));
    // Any size set here would hide the row's own from the input, so it is left out when the caller
    // has chosen one.
    if (!row_text_size)
        field = std::move(field).text_size(gui::abs_rems(compact ? 0.8125f : 0.875f));
    // The input draws no border of its own, since the row already serves as its frame.
    field = std::move(field).child(components::Input(input).bordered(false).focus_bordered(false));
    auto row = std::move(base).child(std::move(lead)).child(std::move(field));
    for (auto& c : children)
        row = std::move(row).child(std::move(c));
    return row;
}

}  // namespace zephrin::search_field
