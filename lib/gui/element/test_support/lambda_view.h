#pragma once

// Test helpers: a view whose render is a std::function, so a test states its tree inline, and a
// fixture with the test platform and the built-in fonts installed.

#include <gtest/gtest.h>

#include <functional>

#include "gui/element/view.h"
#include "gui/platform/qt/test_support/test_fonts.h"
#include "gui/test/test_window.h"

namespace gui::testing {

struct LambdaView {
    std::function<AnyElement(Window&, Context<LambdaView>&)> fn;
    AnyElement render(Window& w, Context<LambdaView>& cx) { return fn(w, cx); }
};

inline TestWindow open_lambda(TestAppContext& cx,
                              std::function<AnyElement(Window&, Context<LambdaView>&)> fn,
                              Size<> size = {400, 300}) {
    auto v = cx.new_entity<LambdaView>(LambdaView{std::move(fn)});
    return TestWindow::open(cx, root_view(v), size);
}

struct WindowFixture : ::testing::Test {
    TestAppContext cx;
    void SetUp() override { install_test_platform(cx.app(), builtin_font_files()); }
};

}  // namespace gui::testing
