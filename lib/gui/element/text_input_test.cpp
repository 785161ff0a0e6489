// The platform text-input path end to end: a focused element registers an input handler each
// frame; the platform (here TestWindow) talks to it in UTF-16 offsets, which the element maps to
// its UTF-8 text, including characters outside the BMP (two UTF-16 units, four bytes) and text
// that an input method marks while composing.

#include <gtest/gtest.h>

#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/test_support/lambda_view.h"
#include "gui/element/text.h"

namespace gui {
namespace {

using testing::LambdaView;
using testing::open_lambda;
using TextInputTest = testing::WindowFixture;

size_t sequence_length(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if ((lead >> 5) == 0x6)
        return 2;
    if ((lead >> 4) == 0xe)
        return 3;
    return 4;
}

// The byte offset of UTF-16 offset `u16`; inside a character (a surrogate pair's middle) it
// snaps to the character's start, past the end to the end.
size_t byte_offset(std::string_view text, size_t u16) {
    size_t bytes = 0, units = 0;
    while (bytes < text.size()) {
        size_t len = sequence_length(static_cast<unsigned char>(text[bytes]));
        size_t width = len == 4 ? 2 : 1;
        if (units + width > u16)
            break;
        units += width;
        bytes += len;
    }
    return std::min(bytes, text.size());
}

size_t utf16_offset(std::string_view text, size_t bytes) {
    size_t units = 0;
    for (size_t i = 0; i < bytes && i < text.size();) {
        size_t len = sequence_length(static_cast<unsigned char>(text[i]));
        units += len == 4 ? 2 : 1;
        i += len;
    }
    return units;
}

// A one-line editor's model: UTF-8 text, a selection and a marked (composing) range, in bytes.
struct EditorModel {
    std::string text;
    size_t sel_start{0}, sel_end{0};
    std::optional<std::pair<size_t, size_t>> marked;
};

class EditorInput final : public PlatformInputHandler {
public:
    EditorInput(std::shared_ptr<EditorModel> model, Window& window)
        : model_(std::move(model)), window_(window) {}

    std::optional<std::string> text_for_range(Utf16Range& range) override {
        auto [start, end] = bytes(range);
        range = {utf16_offset(model_->text, start), utf16_offset(model_->text, end)};
        return model_->text.substr(start, end - start);
    }
    std::optional<Utf16Selection> selected_text_range() override {
        return Utf16Selection{{utf16_offset(model_->text, model_->sel_start),
                               utf16_offset(model_->text, model_->sel_end)},
                              false};
    }
    std::optional<Utf16Range> marked_text_range() override {
        if (!model_->marked)
            return std::nullopt;
        return Utf16Range{utf16_offset(model_->text, model_->marked->first),
                          utf16_offset(model_->text, model_->marked->second)};
    }
    void unmark_text() override { model_->marked.reset(); }
    void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text) override {
        size_t at = replace(range, text);
        model_->sel_start = model_->sel_end = at + text.size();
        model_->marked.reset();
        window_.refresh();
    }
    void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                        std::optional<Utf16Range> selected) override {
        size_t at = replace(range, text);
        model_->marked = std::pair{at, at + text.size()};
        if (selected) {
            model_->sel_start = at + byte_offset(text, selected->start);
            model_->sel_end = at + byte_offset(text, selected->end);
        } else {
            model_->sel_start = model_->sel_end = at + text.size();
        }
        window_.refresh();
    }
    std::optional<Bounds<>> bounds_for_range(Utf16Range) override { return std::nullopt; }
    std::optional<size_t> character_index_for_point(Point<>) override { return std::nullopt; }

private:
    std::pair<size_t, size_t> bytes(Utf16Range r) const {
        size_t start = byte_offset(model_->text, r.start);
        return {start, std::max(start, byte_offset(model_->text, r.end))};
    }
    // Without a range: over the marked text, else the selection. Returns the start in bytes.
    size_t replace(std::optional<Utf16Range> range, std::string_view text) {
        auto [start, end] = range            ? bytes(*range)
                            : model_->marked ? *model_->marked
                                             : std::pair{model_->sel_start, model_->sel_end};
        model_->text.replace(start, end - start, text);
        return start;
    }

    std::shared_ptr<EditorModel> model_;
    Window& window_;
};

TEST_F(TextInputTest, Utf16OffsetsRoundTripOverEmojiWithMarkedText) {
    auto model = std::make_shared<EditorModel>();
    std::optional<FocusHandle> focus;
    auto w = open_lambda(cx, [&](Window& window, Context<LambdaView>&) -> AnyElement {
        if (!focus)
            focus = window.focus_handle();
        return div().size_full().child(
            div()
                .track_focus(*focus)
                .w(px(200))
                .h(px(30))
                .child(text(model->text))
                .child(canvas([](Bounds<>, Window&, App&) {},
                              [&, model](Bounds<>, Window& w, App&) {
                                  w.handle_input(*focus, std::make_unique<EditorInput>(model, w));
                              })));
    });
    auto input = [&] { return w.native().input_handler(); };
    EXPECT_EQ(input(), nullptr) << "no handler while unfocused";
    w.simulate_click({10, 10});
    ASSERT_NE(input(), nullptr);

    w.simulate_input("a😀");
    EXPECT_EQ(model->text, "a😀");
    EXPECT_EQ(input()->selected_text_range(), (Utf16Selection{{3, 3}, false}));

    // Composing: the marked text replaces itself until it is committed.
    input()->replace_and_mark_text_in_range(std::nullopt, "ｋ", Utf16Range{1, 1});
    w.run_until_parked();
    EXPECT_EQ(model->text, "a😀ｋ");
    EXPECT_EQ(input()->marked_text_range(), (Utf16Range{3, 4}));
    EXPECT_EQ(input()->selected_text_range(), (Utf16Selection{{4, 4}, false}));
    input()->replace_and_mark_text_in_range(std::nullopt, "か", std::nullopt);
    w.run_until_parked();
    EXPECT_EQ(model->text, "a😀か");
    EXPECT_EQ(input()->marked_text_range(), (Utf16Range{3, 4}));
    input()->unmark_text();
    EXPECT_EQ(input()->marked_text_range(), std::nullopt);

    // A range over the emoji's two units replaces exactly its four bytes.
    input()->replace_text_in_range(Utf16Range{1, 3}, "🎉!");
    w.run_until_parked();
    EXPECT_EQ(model->text, "a🎉!か");
    EXPECT_EQ(input()->selected_text_range(), (Utf16Selection{{4, 4}, false}));

    // A range starting inside a surrogate pair is widened to the whole character.
    Utf16Range range{2, 5};
    EXPECT_EQ(input()->text_for_range(range), "🎉!か");
    EXPECT_EQ(range, (Utf16Range{1, 5}));

    // Typed text over marked text commits in its place.
    input()->replace_and_mark_text_in_range(Utf16Range{5, 5}, "x", std::nullopt);
    w.simulate_input("ñ😀");
    EXPECT_EQ(model->text, "a🎉!かñ😀");
    EXPECT_EQ(input()->marked_text_range(), std::nullopt);
    EXPECT_EQ(input()->selected_text_range(), (Utf16Selection{{8, 8}, false}));
    // What the frame painted follows the model.
    w.run_until_parked();
    EXPECT_NE(w.element_tree().find("text \"a🎉!かñ😀\""), std::string::npos) << w.element_tree();
}

}  // namespace
}  // namespace gui
