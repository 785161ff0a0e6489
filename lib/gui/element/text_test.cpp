#include "gui/element/text.h"

#include <gtest/gtest.h>

#include <set>

#include "gui/element/div.h"
#include "gui/element/test_support/lambda_view.h"

namespace gui {
namespace {

using TextTest = testing::WindowFixture;

// A text sized to its own width stays on one line, though kerning makes the shaped line narrower
// than its characters' advances added up.
TEST_F(TextTest, KernedTextAtItsOwnWidthDoesNotWrap) {
    for (const char* words : {"working", "Type AV To", "Wave"}) {
        auto w =
            testing::open_lambda(cx, [&](Window&, Context<testing::LambdaView>&) -> AnyElement {
                return div().flex_row().child(div().child(text(words)));
            });
        std::set<float> baselines;
        for (const auto& p : w.scene().primitives())
            if (const auto* run = std::get_if<GlyphRun>(&p.kind))
                for (const auto& g : run->glyphs)
                    baselines.insert(g.position.y);
        EXPECT_EQ(baselines.size(), 1u) << words;
    }
}

}  // namespace
}  // namespace gui
