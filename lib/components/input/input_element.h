#pragma once

// InputElement: lays out, scrolls, shapes and paints the visible rows of an InputState, and is
// where the focused input registers its platform text-input handler. Only the rows in view are
// shaped; what was painted is stored in the state (last_layout) for hit-testing and input methods.

#include <optional>
#include <string>
#include <string_view>

#include "components/input/input_state.h"
#include "components/input/range_path.h"
#include "gui/element/element.h"

namespace zephrin::components {

// The size an auto-growing input asks of the layout: the full offered width, and its rows (the
// text's display rows at that width, within the mode's limits) in line heights, rounded up to
// whole device pixels. `laid_out` is the text style the input was laid out in; without it, the
// window's style under the owner's.
gui::Size<> measure_input_size(const InputState& s, gui::Window& window,
                               gui::Size<std::optional<float>> known,
                               gui::Size<gui::AvailableSpace> available,
                               const gui::TextStyle* laid_out = nullptr);

class InputElement final : public gui::Element {
public:
    explicit InputElement(gui::Entity<InputState> state) : state_(std::move(state)) {}

    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override;
    std::string debug_name() const override { return "input-element"; }

    // Swaps in a whole-text re-wrap made in the background, keeping the state's collapsed
    // ranges, spacer rows and the text at the top of the view.
    static void apply_background_wrap(InputState& s, TextWrapper fresh,
                                      gui::Context<InputState>& cx);

private:
    struct Row {
        size_t start{0};  // absolute byte offsets
        size_t end{0};
        float y{0};  // window y of the row's top
        std::string shown;
        std::vector<gui::TextRun> runs;
        std::shared_ptr<const gui::LineLayout> layout;
        std::optional<std::string> line_number;
        bool current_line{false};
        // The row of a collapsed range: its label stays put when the text scrolls sideways.
        bool collapsed{false};
    };

    static RangeRow range_row(const Row& row, const PaintedLine& line, bool collapsed, bool masked);
    // The selection's and the search matches' outlines over the rows laid out this frame.
    void build_range_paths(const InputState& s,
                           const std::shared_ptr<const std::vector<ByteRange>>& matches,
                           std::optional<size_t> current, float left);

    gui::Entity<InputState> state_;
    std::vector<Row> rows_;
    // The text style the text is drawn in (the owner's over the inherited one, in the input's
    // family), taken when the input is laid out.
    gui::TextStyle style_;
    float line_height_{0};
    float gutter_width_{0};
    bool empty_{false};
    std::vector<std::pair<gui::TextRun, std::shared_ptr<const gui::LineLayout>>> placeholder_;
    std::optional<gui::Bounds<>> caret_;
    std::vector<RangeRow> range_rows_;
    std::optional<gui::Path> selection_path_;
    std::vector<std::pair<gui::Path, bool>> match_paths_;  // (outline, is the current match)
    std::vector<gui::Bounds<>> atomic_boxes_;
    std::vector<std::pair<gui::Bounds<>, gui::Hsla>> line_backgrounds_;
    std::vector<gui::Bounds<>> collapsed_rows_;
    std::vector<std::pair<gui::Point<>, gui::Point<>>>
        guides_;  // indent guides, window coordinates
};

}  // namespace zephrin::components
