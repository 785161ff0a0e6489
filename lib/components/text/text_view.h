#pragma once

// A read-only text view's lasting state and its element. The first text is parsed on the main
// thread so the first frame shows it; every later change is offered to a parse task that waits
// 16 ms (so a burst of streamed chunks costs one parse), parses the latest text on a background
// thread with the view's `ParseCache`, and installs the result. A failed parse shows
// "Failed to parse content" with the message above the last document that parsed.
//
// A view in a list's row about to come into view (gui::ListRowLayout::ahead) starts its first
// parse on a background thread at once, so that the frame that shows it finds it parsed. Should
// that frame come first, it parses on the main thread after all, and the result from the
// background, made from a cache of its own, is dropped.
//
// A view can be a member of a shared selection (`join_selection`, see selection.h) and show the
// matches of a search over many views (`set_search`, see search.h): its inline texts then paint
// the selection and the matches and register with the selection each frame.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "components/text/block.h"
#include "components/text/parse.h"
#include "components/text/render.h"
#include "components/text/reveal.h"
#include "components/text/search.h"
#include "components/text/selection.h"
#include "components/text/source.h"
#include "gui/app/app.h"
#include "gui/element/element.h"
#include "gui/executor/task.h"

namespace zephrin::components::text {

using Parser = std::function<ParseResult(ParseCache&, const TextSource&, const TextViewStyle&,
                                         const SyntaxTheme&)>;

inline constexpr gui::Duration kParseInterval = std::chrono::milliseconds(16);

// How a view fades in text that arrives (an agent streaming its reply): each new stretch of text
// goes from transparent and `blur` px out of focus to sharp over `duration`. With `initial`, the
// first text fades in too, a word every 35 ms. Without a duration nothing fades.
struct RevealOptions {
    std::optional<gui::Duration> duration;
    float blur{0};
    bool initial{false};
};

// A marked range of the plain text, drawn as a tinted pill with its label as tooltip.
struct TextPill {
    size_t start{};
    size_t end{};
    std::string label;
    friend bool operator==(const TextPill&, const TextPill&) = default;
};

struct SelectionGroupLink {
    gui::Entity<TextSelection> selection;
    uint64_t key{};
};

class TextViewState {
public:
    TextViewState() = default;
    // Tests swap the parser to see failures; the view always uses `parse_content`.
    explicit TextViewState(Parser parser) : parser_(std::move(parser)) {}

    // Offers the view's current source and style; unchanged values cost nothing.
    void offer(const TextSource& source, const TextViewStyle& style,
               gui::Context<TextViewState>& cx);
    // The same for a view not shown yet: nothing is parsed on the main thread.
    void offer_ahead(const TextSource& source, const TextViewStyle& style,
                     gui::Context<TextViewState>& cx);

    const std::shared_ptr<const ParsedContent>& document() const { return document_; }
    const std::optional<std::string>& error() const { return error_; }
    size_t parses() const { return parses_; }
    // Called on the main thread after each installed document.
    std::function<void(gui::App&)> on_document;

    // Makes the view a member `key` of a shared selection.
    void join_selection(gui::Entity<TextSelection> selection, uint64_t key) {
        selection_group = SelectionGroupLink{std::move(selection), key};
    }
    // Shows the matches of `search` for its item `key` (none: no search).
    void set_search(std::optional<gui::Entity<TextSearch>> next, uint64_t key) {
        search = std::move(next);
        search_key = key;
    }
    // Replaces the pills when any range or label differs; returns whether they changed.
    bool set_pills(std::vector<TextPill> next);
    const std::shared_ptr<const std::vector<TextPill>>& pills() const { return pills_; }

    // The view's own pointer selection, for a selectable view outside any group: where the press
    // began and where the pointer is now, relative to the view's top-left corner.
    std::optional<gui::Point<>> anchor;
    std::optional<gui::Point<>> head;
    uint32_t click_count{1};
    bool dragging{};
    bool selectable{};
    gui::Point<> origin{};
    gui::Size<> size{};
    std::optional<gui::FocusHandle> focus_handle;
    // A press without movement selects too when it was a double or triple click.
    bool has_selection() const {
        return anchor && head && (!(*anchor == *head) || click_count > 1);
    }
    void clear_selection() {
        anchor.reset();
        head.reset();
        click_count = 1;
        dragging = false;
    }

    // The sizes of a long document's blocks as a list's row lays them out (see BlockColumn).
    std::shared_ptr<BlockColumnCache> column_cache = std::make_shared<BlockColumnCache>();

    std::optional<SelectionGroupLink> selection_group;
    std::optional<gui::Entity<TextSearch>> search;
    uint64_t search_key{};
    // The search's results for this view were made from the text it shows now.
    bool search_current{};

    // Brings the fading stretches up to the current document at `now` and returns them.
    std::vector<RevealHighlight> reveal(const RevealOptions& options, gui::TimePoint now);

private:
    void install(ParseResult result);
    void start_parse_task(bool at_once, gui::Context<TextViewState>& cx);
    static gui::Task<void> parse_task(gui::WeakEntity<TextViewState> self, gui::App& app,
                                      bool at_once);

    Parser parser_ = parse_content;
    std::shared_ptr<const std::vector<TextPill>> pills_ =
        std::make_shared<const std::vector<TextPill>>();
    std::optional<TextSource> source_;
    TextViewStyle style_;
    // What the last parse (or the running one) was made from.
    std::optional<TextSource> parsed_source_;
    std::optional<TextViewStyle> parsed_style_;
    std::shared_ptr<ParseCache> cache_ = std::make_shared<ParseCache>();
    std::shared_ptr<const ParsedContent> document_;
    std::optional<std::string> error_;
    std::optional<RevealState> reveal_;
    std::shared_ptr<const PlainText> reveal_plain_;
    bool parsing_{};
    size_t parses_{};
    // Counts parses installed on the main thread: a background result taken before one of them
    // is older than what is shown.
    uint64_t foreground_parses_{};
};

// `text` without Unicode White_Space at either end.
std::string trim_white_space(std::string_view text);

// A document's root as a view draws it: a long document of a grouped view in cached groups of
// top-level blocks, any other whole.
gui::AnyElement render_document_root(const ParsedContent& document, const RenderContext& context,
                                     gui::Window& window, gui::App& app);

// The view's element: offers `source` to the state, then renders its document.
gui::AnyElement text_view(const gui::Entity<TextViewState>& state, const TextSource& source,
                          const RenderContext& context, gui::Window& window, gui::App& app);
// The same, fading in text as it arrives.
gui::AnyElement text_view(const gui::Entity<TextViewState>& state, const TextSource& source,
                          const RenderContext& context, const RevealOptions& reveal,
                          gui::Window& window, gui::App& app);

}  // namespace zephrin::components::text
