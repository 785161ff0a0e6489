/*
 * Opens the annotation editor in a test window and replays user input against it. The open()
 * helper has to run first, since the others go through window, which is empty until then. The
 * input helpers let the window run until parked before they return, so a test can check the
 * outcome on its next line. What an editable editor reports lands in changes, in the order it was
 * reported.
 */
#pragma once

// An annotation editor opened over a test window on a white 200 x 100 picture, with the gestures
// its tests make: clicks on elements by id, actions, drags over the picture.

#include <gtest/gtest.h>

#include "common/view_actions.h"
#include "components/input/actions.h"
#include "components/test_support/widget_test.h"
#include "gui/element/div.h"
#include "gui/input/key_dispatch.h"
#include "gui/test/test_window.h"
#include "image_annotation/annotation_editor.h"

namespace zephrin::image_annotation {

using image_preview::kDrawingMaxMarks;
using image_preview::read_drawing;
using image_preview::write_drawing;

// All bytes are 0xFF, which is opaque white in any channel order. A failed encode records a test
// failure and gives an attachment with empty bytes.
inline agent::ImageAttachment white_png(int w, int h) {
    std::vector<uint8_t> px(size_t(w) * h * 4, 0xFF);
    auto png = image_preview::encode_png(w, h, px);
    EXPECT_TRUE(png.ok());
    return agent::ImageAttachment::from_bytes("image/png", png.ok() ? *png : std::string());
}

struct EditorFixture : ::testing::Test {
    gui::TestAppContext cx;
    std::optional<gui::TestWindow> window;
    std::shared_ptr<AnnotationState> state = AnnotationState::create(white_png(200, 100));
    std::vector<agent::ImageAttachment> changes;

    void open(bool editable) {
        components::testing::install_widget_environment(cx.app());
        window.emplace(gui::TestWindow::open(cx,
                                             [](gui::Window& w, gui::App& app) -> gui::AnyElement {
                                                 return gui::div().size_full().child(
                                                     render_annotation_editor_overlay(w, app));
                                             },
                                             {800, 600}));
        // Stays empty for a read-only editor; this is the one way the editable flag reaches the
        // editor.
        std::optional<OnAnnotationChange> on_change;
        if (editable)
            on_change = [this](const std::shared_ptr<AnnotationState>& s, gui::App&) {
                changes.push_back(image_preview::write_drawing(*s));
            };
        open_annotation_editor(window->window(), cx.app(), state, on_change);
        window->run_until_parked();
        // The draw sits between two runs, so work queued by opening is done before it and work
        // queued by drawing after it.
        window->draw();
        window->run_until_parked();
    }
    gui::Entity<ImagePreview> editor() { return *annotation_editor(window->window(), cx.app()); }
    gui::Bounds<> picture() { return cx.read(editor()).image_bounds(); }
    void click(std::string_view id) {
        auto bounds = window->element_bounds(std::string("div#") + std::string(id));
        // A missing element ends click() with the id in the message, but the calling test goes on.
        ASSERT_TRUE(bounds) << id;
        window->simulate_click(bounds->center());
        window->run_until_parked();
    }
    void act(const gui::Action& action) {
        window->window().dispatch_action(action);
        window->run_until_parked();
    }
    void drag(gui::Point<> from, gui::Point<> to) {
        window->simulate_mouse_down(from);
        // Eight even steps, the last one on the end point: a drag from x 0 to x 80 moves through
        // 10, 20 and so on to 80.
        for (int i = 1; i <= 8; ++i)
            window->simulate_mouse_move(
                {from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8},
                gui::MouseButton::Left);
        window->simulate_mouse_up(to);
        window->run_until_parked();
    }
};

}  // namespace zephrin::image_annotation
