#include "file_comparison/file_comparison.h"

#include "components/input/input.h"
#include "components/input/input_state.h"
#include "components/ui/builders.h"
#include "gui/element/div.h"
#include "gui/element/text.h"
#include "gui/window/window.h"
#include "settings/settings_global.h"

namespace zephrin::file_comparison {
namespace {

constexpr uint32_t kOld = 0xE57F84;
constexpr uint32_t kNew = 0x76C788;
constexpr uint32_t kTitle = 0x9E9E9E;
constexpr uint32_t kDivider = 0x1C1C1C;
constexpr const char* kSavedFile = "Saved file";
constexpr const char* kYourEdits = "Your edits";
constexpr const char* kUseThisVersion = "Use this version";

gui::Hsla with_alpha(uint32_t rgb, float alpha) {
    gui::Hsla c = gui::rgb(rgb);
    c.a = alpha;
    return c;
}

bool word_wrap(const gui::App& app) {
    const auto* settings = app.try_global<settings::Settings>();
    return settings && settings->config().editor_word_wrap;
}

}  // namespace

FileComparison::FileComparison(components::Rope old_text, std::string language,
                               gui::Entity<components::InputState> right, gui::Window& window,
                               gui::Context<FileComparison>& cx)
    : left_(cx.app().new_entity<components::InputState>(
          [&](gui::Context<components::InputState>& icx) {
              return components::InputState(window, icx)
                  .code_editor(language)
                  .soft_wrap(word_wrap(cx.app()))
                  .default_text(std::move(old_text));
          })),
      right_(std::move(right)) {
    left_.update(cx.app(), [](components::InputState& s, gui::Context<components::InputState>& c) {
        s.set_disabled(true, c);
    });
    subscriptions_.push_back(cx.template subscribe<components::InputEvent>(
        right_, [](FileComparison& f, const gui::Entity<components::InputState>&,
                   const components::InputEvent& e, gui::Context<FileComparison>& c) {
            if (e.as<components::InputEvent::Change>())
                f.recompute(c);
        }));
    if (cx.app().has_global<settings::Settings>())
        subscriptions_.push_back(cx.template observe_global<settings::Settings>(
            [](FileComparison& f, gui::Context<FileComparison>& c) { f.recompute(c); }));
    recompute(cx);
}

FileComparison::FileComparison(FileComparison&&) noexcept = default;
FileComparison& FileComparison::operator=(FileComparison&&) noexcept = default;
FileComparison::~FileComparison() = default;

void FileComparison::recompute(gui::Context<FileComparison>& cx) {
    if (released_)
        return;
    components::Rope old_text = cx.app().read(left_).text();
    components::Rope new_text = cx.app().read(right_).text();
    if (std::max(old_text.len(), new_text.len()) > kCompareLimit) {
        diff_task_.reset();
        apply_result({}, cx);
        return;
    }
    // A new job replaces (and so cancels) the previous one; its marks stay until this one ends.
    diff_task_ = cx.spawn([old_text, new_text](gui::WeakEntity<FileComparison> self,
                                               gui::App& app) -> gui::Task<void> {
        // Named, not awaited as a temporary: GCC destroys a lambda inside a co_await twice.
        auto comparing = app.background_spawn(
            [old_text, new_text] { return compare_texts(old_text, new_text); });
        auto result = co_await comparing;
        (void)self.update(app, [&](FileComparison& f, gui::Context<FileComparison>& c) {
            f.diff_task_.reset();
            if (!f.released_)
                f.apply_result(std::move(result), c);
        });
    });
}

void FileComparison::set_left_text(const components::Rope& text, gui::Context<FileComparison>& cx) {
    left_.update(cx.app(), [&](components::InputState& s, gui::Context<components::InputState>& c) {
        s.set_disabled(false, c);
        s.reload_text(text, c);
        s.set_disabled(true, c);
    });
    recompute(cx);
}

void FileComparison::apply_result(ComparisonResult result, gui::Context<FileComparison>& cx) {
    auto count = [](const std::vector<Span>& spans) {
        size_t n = 0;
        for (const auto& s : spans)
            n += s.end > s.start ? s.end - s.start : 0;
        return n;
    };
    deleted_lines_ = count(result.old_lines);
    inserted_lines_ = count(result.new_lines);
    blocks_ = std::move(result.blocks);
    decorate(left_, result.old_lines, result.old_emphasis, kOld, cx);
    decorate(right_, result.new_lines, result.new_emphasis, kNew, cx);
    cx.notify();
}

void FileComparison::decorate(const gui::Entity<components::InputState>& editor,
                              const std::vector<Span>& lines, const std::vector<Span>& emphasis,
                              uint32_t colour, gui::Context<FileComparison>& cx) {
    std::vector<std::pair<components::LineRange, gui::Hsla>> backgrounds;
    for (const auto& l : lines)
        backgrounds.push_back({{l.start, l.end}, with_alpha(colour, 0.18f)});
    std::vector<std::pair<components::ByteRange, components::HighlightStyle>> highlights;
    for (const auto& e : emphasis) {
        components::HighlightStyle style;
        style.background_color = with_alpha(colour, 0.24f);
        highlights.push_back({{e.start, e.end}, style});
    }
    editor.update(cx.app(),
                  [&](components::InputState& s, gui::Context<components::InputState>& c) {
                      s.set_line_backgrounds(std::move(backgrounds), c);
                      if (s.highlight_ranges != highlights) {
                          s.highlight_ranges = std::move(highlights);
                          c.notify();
                      }
                  });
}

void FileComparison::release(gui::Context<FileComparison>& cx) {
    released_ = true;
    diff_task_.reset();
    subscriptions_.clear();
    right_.update(cx.app(), [](components::InputState& s, gui::Context<components::InputState>& c) {
        s.set_line_backgrounds({}, c);
        if (!s.highlight_ranges.empty()) {
            s.highlight_ranges.clear();
            c.notify();
        }
    });
}

gui::AnyElement FileComparison::render(gui::Window& window, gui::Context<FileComparison>& cx) {
    const float header = 1.875f * window.rem_size() - 8.f;
    auto weak = cx.weak_entity();
    gui::App* app = &cx.app();
    auto column = [&](const char* title, std::string count,
                      const gui::Entity<components::InputState>& editor, uint32_t colour,
                      bool left) {
        auto pill =
            ui::pill_indexed("use-version", left ? 1 : 0, kUseThisVersion)
                .on_click([weak, app, left](const gui::ClickEvent&, gui::Window&, gui::App&) {
                    (void)weak.update(*app,
                                      [&](FileComparison& f, gui::Context<FileComparison>& c) {
                                          if (!f.released_)
                                              c.emit(UseVersion{left});
                                      });
                });
        return gui::div()
            .flex_1()
            .min_w(gui::px(0))
            .flex()
            .flex_col()
            .child(
                gui::div()
                    .flex_none()
                    .h(gui::px(header))
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(gui::rems(0.5f))
                    .p_x(gui::rems(0.75f))
                    .font_family("Geist")
                    .child(gui::div().text_color(gui::rgb(kTitle)).child(gui::text(title)))
                    .child(
                        gui::div().text_color(gui::rgb(colour)).child(gui::text(std::move(count)))))
            .child(gui::div()
                       .flex_1()
                       .min_h(gui::px(0))
                       .font_family("Geist Mono")
                       .text_size(gui::abs_rems(0.8125f))
                       .line_height(gui::fraction(1.4f))
                       .child(components::Input(editor)
                                  .appearance(false)
                                  .bordered(false)
                                  .focus_bordered(false)
                                  .disabled(left)))
            .child(gui::div()
                       .flex_none()
                       .p(gui::rems(0.5f))
                       .font_family("Geist")
                       .child(std::move(pill).render(window, cx.app())));
    };
    std::string deleted = deleted_lines_ ? "\u2212" + std::to_string(deleted_lines_) : "";
    std::string inserted = inserted_lines_ ? "+" + std::to_string(inserted_lines_) : "";
    return gui::div()
        .id("file-comparison")
        .size_full()
        .flex()
        .flex_row()
        .child(column(kSavedFile, std::move(deleted), left_, kOld, true))
        .child(gui::div().w(gui::px(1)).h_full().bg(gui::rgb(kDivider)))
        .child(column(kYourEdits, std::move(inserted), right_, kNew, false));
}

}  // namespace zephrin::file_comparison
