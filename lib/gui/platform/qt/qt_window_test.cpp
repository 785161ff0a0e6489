/*
 * Drives real windows with synthetic Qt events and checks what comes out of them: the framework's
 * events, calls to an input handler, and rendered pixels. The fixture opens a 400 by 300 window,
 * waits until it is exposed, and then stores what arrives through `on_input`, answering with
 * `handle_input`. A test sends to `native`, turns the event loop where the result comes later, and
 * reads the stored events or the window's own state. Tests that assign their own `on_input`
 * replace that recording, so `events` stays as it was. The tests at the end use the clipboard, the
 * displays and the URL check without the fixture's window.
 */
#include "gui/platform/qt/qt_window.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QScreen>
#include <QStyleHints>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include "gui/platform/qt/frame_pacing.h"
#include "gui/platform/qt/qt_application.h"
#include "gui/platform/qt/qt_platform.h"
#include "gui/platform/qt/qt_renderer.h"
#include "gui/scene/path.h"
#include "gui/scene/scene.h"

namespace gui {
namespace {

// Records what the window asks of the focused element.
class RecordingInputHandler : public PlatformInputHandler {
public:
    // The window owns the handler once it is set, so the log lives in the test and is held by
    // reference. The test reads it there without asking for the handler back.
    explicit RecordingInputHandler(std::vector<std::string>& log) : log_(log) {}
    // An empty string rather than no value: the range is answered, and there is no text in it.
    std::optional<std::string> text_for_range(Utf16Range&) override { return std::string(); }
    std::optional<Utf16Selection> selected_text_range() override {
        return Utf16Selection{{0, 0}, false};
    }
    std::optional<Utf16Range> marked_text_range() override { return marked_; }
    void unmark_text() override { marked_.reset(); }
    void replace_text_in_range(std::optional<Utf16Range>, std::string_view text) override {
        log_.push_back("replace " + std::string(text));
        marked_.reset();
    }
    void replace_and_mark_text_in_range(std::optional<Utf16Range>, std::string_view text,
                                        std::optional<Utf16Range> selected) override {
        // The selection is appended just when one was given, so a composition with a cursor logs
        // "mark n 1..1" and one without logs "mark x".
        log_.push_back(
            "mark " + std::string(text) +
            (selected ? " " + std::to_string(selected->start) + ".." + std::to_string(selected->end)
                      : ""));
        // Marking empty text ends the composition instead of leaving an empty marked range.
        // Otherwise the range runs over the new text: "ni" gives 0..2. The size is in bytes, which
        // equals UTF-16 units because the preedit texts used here are ASCII.
        if (text.empty())
            marked_.reset();
        else
            marked_ = Utf16Range{0, text.size()};
    }
    // A caret rectangle with no width, whatever range is asked for. The composition test expects
    // the window to widen it to one unit when it answers Qt.
    std::optional<Bounds<>> bounds_for_range(Utf16Range) override {
        return Bounds<>{{10, 20}, {0, 16}};
    }
    std::optional<size_t> character_index_for_point(Point<>) override { return 0; }

private:
    std::vector<std::string>& log_;
    // Set while a composition is open; a commit, an unmark or an empty preedit clears it.
    std::optional<Utf16Range> marked_;
};

// Gives each test a fresh exposed window and a record of its input. The callbacks a test assigns
// capture that test's locals by reference, so they belong to the one test.
class QtWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before the window is opened, since a QWindow needs a running
        // QGuiApplication.
        ensure_qt_application();
        WindowOptions options;
        options.bounds = {{0, 0}, {400, 300}};
        // Below the requested width and equal to the requested height, so the minimum leaves 400
        // by 300 unchanged.
        options.min_size = Size<>{360, 300};
        options.title = "Zephrin";
        // No text system is passed: the scenes in these tests are made of quads, paths, shadows
        // and blurs, with no text to shape.
        auto opened = QtWindow::open(options, nullptr);
        // A fatal failure here makes GoogleTest skip the test body, so no test goes on to use a
        // null window.
        ASSERT_TRUE(opened.ok()) << opened.error().to_string();
        window = std::move(*opened);
        // `handle_input` is read when the event arrives, not when the callback is set, so a test
        // can change the answer halfway through.
        window->on_input = [this](const PlatformInput& input) {
            events.push_back(input);
            return handle_input;
        };
        native = window->native_handle();
        // Showing a window is asynchronous. Frames and rendered pixels mean something once the
        // window system has exposed it, so the wait belongs here and not in the individual tests.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(native));
    }

    // Picks one alternative out of the recorded variants and keeps the order of arrival. The
    // result is a copy, so a later `events.clear()` does not disturb it.
    template <typename T>
    std::vector<T> events_of() const {
        std::vector<T> out;
        for (const auto& e : events)
            if (auto* t = std::get_if<T>(&e))
                out.push_back(*t);
        return out;
    }

    std::unique_ptr<QtWindow> window;
    // Borrowed from `window`, which has to stay alive while this is used.
    QWindow* native{};
    std::vector<PlatformInput> events;
    // False means the application did not take the input, which lets a typed key go on to the
    // input handler.
    bool handle_input{false};
};

// The options ask for the origin 0,0, yet the window is expected in the middle of the screen: here
// the size of the requested bounds counts and the origin does not.
TEST_F(QtWindowTest, OpensCentredWithItsOptions) {
    EXPECT_EQ(window->title(), "Zephrin");
    EXPECT_EQ(window->min_size(), (Size<>{360, 300}));
    EXPECT_EQ(window->content_size(), (Size<>{400, 300}));
    EXPECT_TRUE(window->is_visible());
    EXPECT_FALSE(window->is_maximized());
    EXPECT_FALSE(window->is_fullscreen());
    EXPECT_EQ(window->display_id(), 0u);
    // A scale of one makes device pixels equal logical ones. The pixel sizes compared in later
    // tests, such as a 400 by 300 image for a 400 by 300 window, depend on it.
    EXPECT_EQ(window->scale_factor(), 1.f);
    QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    Point<> centre = window->bounds().center();
    // One unit of slack, because QRect's centre is a whole number taken from inclusive edges: a
    // width of 800 from 0 gives (0 + 799) / 2 = 399, while the window's centre would be 400.
    EXPECT_NEAR(centre.x, screen.center().x(), 1);
    EXPECT_NEAR(centre.y, screen.center().y(), 1);
    EXPECT_TRUE(native->flags() & Qt::FramelessWindowHint);
    window->set_title("Other");
    EXPECT_EQ(window->title(), "Other");
}

TEST_F(QtWindowTest, ActivationIsReported) {
    std::vector<bool> changes;
    window->on_active_changed = [&](bool active) { changes.push_back(active); };
    WindowOptions options;
    options.bounds = {{0, 0}, {200, 200}};
    auto other = QtWindow::open(options, nullptr);
    ASSERT_TRUE(other.ok());
    (*other)->activate();
    // Activation is settled by the window system, so the test turns the loop until it shows, for
    // at most two seconds. The other window goes first so that activating `window` afterwards is a
    // real change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (*other)->is_active(); }, 2000));
    window->activate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->is_active(); }, 2000));
    EXPECT_FALSE((*other)->is_active());
    ASSERT_FALSE(changes.empty());
    // Just the last report is compared. The list may also hold the loss of activation to the other
    // window, and how many reports come in between is not fixed.
    EXPECT_TRUE(changes.back());
}

// Both dimensions are below the minimum, so both are raised: 100 by 100 becomes 800 by 480.
TEST_F(QtWindowTest, MinimumSizeRaisesTheRequestedSize) {
    WindowOptions options;
    options.bounds = {{0, 0}, {100, 100}};
    options.min_size = Size<>{800, 480};
    auto small = QtWindow::open(options, nullptr);
    ASSERT_TRUE(small.ok());
    EXPECT_EQ((*small)->content_size(), (Size<>{800, 480}));
}

TEST_F(QtWindowTest, BlurredBackgroundIsTranslucent) {
    // The fixture leaves the background at its default, which asks for no alpha channel; this is
    // the other half of the comparison.
    EXPECT_FALSE(window->is_translucent());
    WindowOptions options;
    options.background = WindowBackground::Blurred;
    auto glass = QtWindow::open(options, nullptr);
    ASSERT_TRUE(glass.ok());
    EXPECT_TRUE((*glass)->is_translucent());
}

TEST_F(QtWindowTest, OpensMaximized) {
    WindowOptions options;
    options.state = WindowState::Maximized;
    auto maximized = QtWindow::open(options, nullptr);
    ASSERT_TRUE(maximized.ok());
    // Checked straight after opening, with no turn of the loop: the state has to be known as soon
    // as `open` returns.
    EXPECT_TRUE((*maximized)->is_maximized());
}

TEST_F(QtWindowTest, ShouldCloseCanRefuse) {
    bool allow = false, closed = false;
    // The answer is looked up at each close through the reference, so one callback first refuses
    // and then agrees.
    window->on_should_close = [&] { return allow; };
    window->on_close = [&] { closed = true; };
    window->close();
    // Gives a close that was merely queued the chance to happen. Without this turn the two checks
    // below could pass before the refusal had been tested.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->is_visible());
    EXPECT_FALSE(closed);
    allow = true;
    window->close();
    // Closing may finish on a later turn of the loop, so the test waits for the callback before it
    // looks at visibility.
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed; }, 2000));
    EXPECT_FALSE(window->is_visible());
}

// Covers the whole path of a frame: a request, `on_frame` called back from the event loop, a scene
// built there, and its pixels in `rendered_image()`.
TEST_F(QtWindowTest, FramesArePresented) {
    int frames = 0;
    window->on_frame = [&] {
        ++frames;
        Scene scene;
        // The empty braces are the corner radii and border widths, so this is a plain red square
        // with sharp edges. The pixel at 10,10 lies well inside it and takes no part in edge
        // smoothing.
        scene.paint_quad(Quad{{{0, 0}, {50, 50}}, {}, rgb(0xff0000), {}, transparent_black()});
        scene.finish();
        window->present(scene);
    };
    window->request_frame();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames > 0; }, 2000));
    EXPECT_EQ(window->rendered_image().pixelColor(10, 10), QColor(0xff, 0, 0));
    EXPECT_EQ(window->rendered_image().size(), QSize(400, 300));
}

// A frame a key or a click asks for comes with the next turn of the loop, even right after
// another frame: no pacing wait and no timer of the window system in between. So do the next
// eight asked for soon after, as what the input set off arrives step by step; past them, what
// keeps redrawing (a stream the key started) keeps to the display's rate again.
TEST_F(QtWindowTest, AFrameAskedForByInputComesAtOnce) {
    int frames = 0;
    // The time of the latest frame, needed further down to tell whether the ninth request really
    // fell inside the refresh interval.
    FrameClock::time_point last_frame;
    window->on_frame = [&] {
        ++frames;
        last_frame = FrameClock::now();
        Scene scene;
        scene.paint_quad(Quad{{{0, 0}, {50, 50}}, {}, rgb(0xff0000), {}, transparent_black()});
        scene.finish();
        window->present(scene);
    };
    // A first frame through the ordinary path. What follows then comes right after a frame, the
    // situation in which pacing would hold a request back.
    window->request_frame();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames > 0; }, 2000));
    // A key and a click asking for a frame, right after one.
    window->on_input = [&](const PlatformInput&) {
        // Asks from inside the input callback, which is what ties the request to the input.
        // Returning true also keeps the key from being typed.
        window->request_frame();
        return true;
    };
    for (int kind = 0; kind < 2; ++kind) {
        const int before = frames;
        if (kind == 0)
            QTest::keyClick(native, Qt::Key_X);
        else
            QTest::mouseClick(native, Qt::LeftButton, {}, QPoint(20, 20));
        // Delivers what is already posted and runs no timers. A frame that shows up here was
        // posted straight away; one waiting on a pacing timer would still be missing.
        QCoreApplication::sendPostedEvents();
        // More than before rather than exactly one more: a click is a press and a release, and
        // both may ask for a frame. The steps below make one request each and can be counted
        // exactly.
        EXPECT_GT(frames, before) << (kind == 0 ? "key" : "click");
        // What the input set off, shown a moment later (a shell's echo, a diff's status and
        // then its sides): at once as well.
        for (int step = 1; step <= 8; ++step) {
            const int answered = frames;
            window->request_frame();
            QCoreApplication::sendPostedEvents();
            EXPECT_EQ(frames, answered + 1)
                << (kind == 0 ? "after a key" : "after a click") << ", step " << step;
        }
        const int answered = frames;
        // Asked within a refresh interval (at most 1/60 s here) of the eighth, the ninth has to
        // wait for it; a busy machine that stalled the test longer between the two leaves nothing
        // to tell.
        const bool within_interval = FrameClock::now() - last_frame < std::chrono::milliseconds(12);
        // The 12 ms bound leaves a margin below the 16.7 ms of a 60 Hz refresh, so that the
        // request and the delivery still fall inside the interval when the flag was true.
        window->request_frame();
        QCoreApplication::sendPostedEvents();
        if (within_interval) {
            EXPECT_EQ(frames, answered)
                << (kind == 0 ? "after a key" : "after a click") << ": a ninth frame came at once";
        }
        // Unlike the calls above, this wait runs timers too, so the held frame can arrive. It also
        // means the second round, the click, starts right after a frame just as the key did.
        EXPECT_TRUE(QTest::qWaitFor([&] { return frames > answered; }, 2000))
            << "the ninth frame never came";
    }
}

// An animation's next step right after a frame waits for the display's interval, input or not:
// it answers nothing, so it neither comes at once nor uses up what the input's answers may.
TEST_F(QtWindowTest, AnAnimationStepKeepsToTheDisplaysRate) {
    int frames = 0;
    window->on_frame = [&] {
        ++frames;
        Scene scene;
        scene.paint_quad(Quad{{{0, 0}, {50, 50}}, {}, rgb(0xff0000), {}, transparent_black()});
        scene.finish();
        window->present(scene);
    };
    window->request_frame();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames > 0; }, 2000));
    window->on_input = [&](const PlatformInput&) {
        window->request_frame();
        return true;
    };
    // Opens the allowance for answers to input. The step requested next is therefore held back for
    // being an animation step, not because nothing was left to spend.
    QTest::keyClick(native, Qt::Key_X);
    QCoreApplication::sendPostedEvents();
    const int after_key = frames;
    window->request_animation_frame();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(frames, after_key) << "an animation step came at once after a key's frame";
    // Held back is not dropped: the step has to arrive once timers run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frames > after_key; }, 2000))
        << "the animation step never came";
    // Content the key set off still comes at once after it.
    const int after_step = frames;
    // This request again follows directly on a frame. If the animation step had closed or used up
    // the allowance, it would have to wait for the next interval.
    window->request_frame();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(frames, after_step + 1) << "the key's answer waited behind an animation step";
}

// A window's background, a bordered button, a stroked outline, a card with two soft shadows at
// `card_y`, and, with `blur`, frosted glass beside the card.
Scene sample_scene(float card_y, bool blur = false) {
    // Primitives are painted back to front: the opaque background first, the shadows before the
    // card that covers their middle, and the glass last, because it blurs what is already beneath
    // it.
    Scene s;
    s.paint_quad(Quad{{{0, 0}, {400, 300}}, {}, rgb(0x0F0F0F), {}, transparent_black()});
    // Fractional positions put edges between pixels, where they are smoothed. A partial redraw has
    // to reproduce those blended pixels exactly, which whole coordinates would hardly test.
    s.paint_quad(Quad{{{10.5f, 12.25f}, {120, 40}},
                      Corners<>::all(6),
                      rgb(0x2A5BD7),
                      Edges<>::all(1),
                      rgb(0xFFFFFF)});
    s.paint_path(PathPrimitive{rounded_rect_path({{20.3f, 220.6f}, {150, 50}}, 9),
                               PathStroke{rgb(0x7DB7F5), 1.5f}});
    const Bounds<> card{{200.4f, card_y}, {140, 30}};
    // The shadows reach beyond the card and move with it, so what has to be redrawn is larger than
    // the card's old and new rectangles.
    s.paint_shadow(Shadow{card, Corners<>::all(8), {0, 10}, 15, -3, Hsla{0, 0, 0, 0.4f}});
    s.paint_shadow(Shadow{card, Corners<>::all(8), {0, 4}, 6, -4, Hsla{0, 0, 0, 0.4f}});
    s.paint_quad(Quad{card, Corners<>::all(8), rgb(0xEDEDED), {}, transparent_black()});
    // With the card at 100, the glass covers x 180 to 240 and y 120 to 180. The card spans x 200.4
    // to 340.4 and y 100 to 130, so they overlap from x 200.4 to 240 and y 120 to 130.
    if (blur)
        s.paint_backdrop_blur(BackdropBlur{{{180, card_y + 20}, {60, 60}}, Corners<>::all(4), 6});
    s.finish();
    return s;
}

TEST_F(QtWindowTest, AFrameThatChangesLittleIsDrawnOnlyThereAndLooksLikeAWholeOne) {
    // With `blur`, frosted glass overlaps the card, so the blur reads what changed.
    for (bool blur : {false, true}) {
        // Nothing like this scene is on screen yet, either because the window is new or because an
        // empty scene was presented last, so a full redraw is expected.
        window->present(sample_scene(100, blur));
        const QRect whole(QPoint(0, 0), window->rendered_image().size());
        EXPECT_EQ(window->last_painted(), whole);
        // Two moves of little more than a unit, where old and new places overlap, then a jump of
        // 47.1, where the old place has to be cleared well away from the new one.
        for (float y : {101.3f, 102.9f, 150.0f}) {
            Scene next = sample_scene(y, blur);
            window->present(next);
            const QRect painted = window->last_painted();
            EXPECT_FALSE(painted.isEmpty()) << y;
            // The bounding rectangle must stay under a quarter of the window: less than 30,000 of
            // its 120,000 pixels. Without this a full redraw would pass the pixel comparison as
            // well.
            EXPECT_LT(painted.width() * painted.height() * 4, whole.width() * whole.height()) << y;
            // The same frame drawn whole, into an image like the window's.
            const QImage& shown = window->rendered_image();
            // Same size, format and pixel ratio as the window's image, since any difference there
            // could change the rounding or the comparison itself.
            QImage expected(shown.size(), shown.format());
            expected.setDevicePixelRatio(shown.devicePixelRatio());
            // A new renderer has nothing kept from earlier frames, so its image depends on the
            // scene alone.
            QtRenderer renderer;
            renderer.render_into(expected, next, window->scale_factor(), transparent_black());
            // An exact comparison with no tolerance: a stale row or a doubly blended edge at the
            // border of the redrawn part would fail it.
            EXPECT_TRUE(shown == expected) << "card at " << y << (blur ? " under glass" : "");
        }
        // The frame shown already: nothing is drawn.
        window->present(sample_scene(150, blur));
        // The loop ended with the card at 150. This scene is built anew with the same values, so
        // it has to be recognised by its content and not as the same object.
        EXPECT_TRUE(window->last_painted().isEmpty());
        // A whole frame to start the next case from.
        window->present(Scene{});
    }
}

// A frame that changes in two far corners of the window (a typed key at the top left, a mark
// at the bottom right) is drawn again in each corner only, not over all that lies between.
TEST_F(QtWindowTest, ChangesFarApartAreDrawnEachWhereItIs) {
    // Builds both versions of the frame. Changed, the small quad at the top left gets another
    // colour and a round mark is added at the bottom right; the rest is identical.
    auto scene = [](bool changed) {
        Scene s;
        s.paint_quad(Quad{{{0, 0}, {400, 300}}, {}, rgb(0x0F0F0F), {}, transparent_black()});
        s.paint_quad(Quad{
            {{10, 10}, {20, 12}}, {}, rgb(changed ? 0xFF0000 : 0x808080), {}, transparent_black()});
        // Lies between the two corners and stays the same. One rectangle around both changes would
        // cover it and redraw it for nothing.
        s.paint_quad(Quad{{{150, 120}, {100, 60}}, {}, rgb(0x2A5BD7), {}, transparent_black()});
        if (changed)
            s.paint_quad(Quad{
                {{370, 270}, {16, 16}}, Corners<>::all(8), rgb(0xEDEDED), {}, transparent_black()});
        s.finish();
        return s;
    };
    window->present(scene(false));
    const QRect whole(QPoint(0, 0), window->rendered_image().size());
    const Scene next = scene(true);
    window->present(next);
    const QRegion painted = window->last_painted_region();
    qint64 area = 0;
    // The rectangles of a QRegion do not overlap, so their areas can simply be added.
    for (const QRect& r : painted)
        area += qint64(r.width()) * r.height();
    EXPECT_EQ(painted.rectCount(), 2);
    // The changes cover about 20 * 12 + 16 * 16 = 496 pixels, and the limit is 120,000 / 20 =
    // 6,000. A single box around both would be 376 * 276 = 103,776, so this leaves room for
    // margins but not for a merge.
    EXPECT_LT(area * 20, qint64(whole.width()) * whole.height());
    const QImage& shown = window->rendered_image();
    QImage expected(shown.size(), shown.format());
    expected.setDevicePixelRatio(shown.devicePixelRatio());
    QtRenderer renderer;
    renderer.render_into(expected, next, window->scale_factor(), transparent_black());
    EXPECT_TRUE(shown == expected);
}

TEST_F(QtWindowTest, ResizingReportsBounds) {
    int changes = 0;
    window->on_bounds_changed = [&] { ++changes; };
    // Resizes the Qt window directly, as a change from outside the framework would, and stays
    // above the fixture's minimum size. More than one report is accepted.
    native->resize(500, 320);
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, 2000));
    EXPECT_EQ(window->content_size(), (Size<>{500, 320}));
}

// Keys arrive named as the keymap spells them, with modifiers and the typed text.
TEST_F(QtWindowTest, KeyNames) {
    // `name` is the key without Shift and `key_char` is what it typed. Shift with the 1 key is
    // therefore named "1" and types "!", and plus is named "=". Control characters such as "\r" or
    // "\x17" leave `key_char` empty.
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
        std::string name;
        std::string key_char;
        // By the rows below, the first flag stands for Control, the second for Alt, the third for
        // Shift and the fourth for Meta; no row sets the fifth.
        Modifiers expected_modifiers;
    } cases[] = {
        {Qt::Key_A, Qt::NoModifier, "a", "a", "a", {}},
        {Qt::Key_A, Qt::ShiftModifier, "A", "a", "A", {false, false, true, false, false}},
        {Qt::Key_W,
         Qt::ControlModifier | Qt::ShiftModifier,
         "\x17",
         "w",
         "",
         {true, false, true, false, false}},
        {Qt::Key_Exclam, Qt::ShiftModifier, "!", "1", "!", {false, false, true, false, false}},
        {Qt::Key_Plus,
         Qt::ControlModifier | Qt::ShiftModifier,
         "+",
         "=",
         "+",
         {true, false, true, false, false}},
        {Qt::Key_Minus, Qt::ControlModifier, "-", "-", "-", {true, false, false, false, false}},
        {Qt::Key_Return, Qt::NoModifier, "\r", "enter", "", {}},
        {Qt::Key_Escape, Qt::NoModifier, "\x1b", "escape", "", {}},
        {Qt::Key_Backtab, Qt::ShiftModifier, "", "tab", "", {false, false, true, false, false}},
        {Qt::Key_PageDown, Qt::NoModifier, "", "pagedown", "", {}},
        {Qt::Key_F5, Qt::AltModifier, "", "f5", "", {false, true, false, false, false}},
        {Qt::Key_Space, Qt::NoModifier, " ", "space", " ", {}},
        {Qt::Key_Left, Qt::MetaModifier, "", "left", "", {false, false, false, true, false}},
    };
    for (const auto& c : cases) {
        // Each case counts its own events, so the ones before it have to go first.
        events.clear();
        QTest::sendKeyEvent(QTest::Press, native, c.key, QString::fromUtf8(c.text), c.modifiers);
        QTest::sendKeyEvent(QTest::Release, native, c.key, QString::fromUtf8(c.text), c.modifiers);
        auto downs = events_of<KeyDownEvent>();
        auto ups = events_of<KeyUpEvent>();
        // Fatal, because the checks below index the first element.
        ASSERT_EQ(downs.size(), 1u) << c.name;
        ASSERT_EQ(ups.size(), 1u) << c.name;
        EXPECT_EQ(downs[0].keystroke.key, c.name);
        EXPECT_EQ(downs[0].keystroke.key_char, c.key_char) << c.name;
        EXPECT_EQ(downs[0].keystroke.modifiers, c.expected_modifiers) << c.name;
        // The release has to carry the same name as the press, or the two could not be paired.
        EXPECT_EQ(ups[0].keystroke.key, c.name);
    }
}

// A held key's repeats reach us as held whether or not Qt flagged them. Sequences as an X
// server sends them (scan code 36 is Return, 38 the A key; time stamps in ms): a repeat is a
// release and a press with one time stamp, or, where the server sends no releases, a press of a
// key that is down. A key held while the window lost the keyboard starts afresh.
TEST_F(QtWindowTest, HeldKeysAreToldByTheirTiming) {
    enum Kind { Press, Release, FocusOut };
    // One step of a sequence. `qt_flag` is Qt's own auto-repeat mark, and a FocusOut step uses
    // neither the scan code nor the time.
    struct Event {
        Kind kind;
        quint32 scan;
        ulong time;
        bool qt_flag = false;
    };
    struct Case {
        const char* name;
        std::vector<Event> sequence;
        std::vector<bool> held;  // per press
    };
    // In the first case the release and the press both carry 1500, so that press is held; in the
    // second they carry 1080 and 1081, and one millisecond is enough for a new press. In the fifth
    // the times match at 1100, but the release belongs to scan code 38 and the press to 36, so it
    // is new.
    const Case cases[] = {
        {"a held Return, no repeat flagged",
         {{Press, 36, 1000},
          {Release, 36, 1500},
          {Press, 36, 1500},
          {Release, 36, 1533},
          {Press, 36, 1533},
          {Release, 36, 1790}},
         {false, true, true}},
        {"two quick presses",
         {{Press, 36, 1000}, {Release, 36, 1080}, {Press, 36, 1081}, {Release, 36, 1150}},
         {false, false}},
        {"repeats without releases",
         {{Press, 36, 1000},
          {Press, 36, 1500},
          {Press, 36, 1533},
          {Release, 36, 1600},
          {Press, 36, 1700}},
         {false, true, true, false}},
        {"repeats Qt flagged",
         {{Press, 36, 1000}, {Release, 36, 1500, true}, {Press, 36, 1500, true}},
         {false, true}},
        {"another key released at the same time",
         {{Press, 38, 1000}, {Release, 38, 1100}, {Press, 36, 1100}},
         {false, false}},
        {"held while the window lost the keyboard",
         {{Press, 36, 1000}, {FocusOut, 0, 0}, {Press, 36, 3000}},
         {false, false}},
    };
    for (const Case& c : cases) {
        // Makes the window forget keys that are still down. The third case ends on a press with no
        // release, and without this the first press of the next case would count as its repeat.
        QFocusEvent fresh(QEvent::FocusOut);
        QCoreApplication::sendEvent(native, &fresh);
        events.clear();
        for (const Event& e : c.sequence) {
            if (e.kind == FocusOut) {
                QFocusEvent out(QEvent::FocusOut);
                QCoreApplication::sendEvent(native, &out);
                continue;
            }
            const int key = e.scan == 36 ? Qt::Key_Return : Qt::Key_A;
            QKeyEvent event(e.kind == Press ? QEvent::KeyPress : QEvent::KeyRelease, key,
                            Qt::NoModifier, e.scan, 0, 0, e.scan == 36 ? "\r" : "a", e.qt_flag);
            // The QKeyEvent constructor takes no time stamp, and the timing rule depends on it, so
            // it is set before sending.
            event.setTimestamp(e.time);
            QCoreApplication::sendEvent(native, &event);
        }
        // Releases add no entry. Comparing whole lists also catches a press that was lost or
        // reported twice.
        std::vector<bool> held;
        for (const KeyDownEvent& down : events_of<KeyDownEvent>())
            held.push_back(down.is_held);
        EXPECT_EQ(held, c.held) << c.name;
    }
}

// A layout letter Qt has no key code for is named by what it types.
TEST_F(QtWindowTest, NonAsciiKeys) {
    // The text is one letter in two UTF-8 bytes. With no usable key code, both the name and the
    // typed text have to come from it.
    QTest::sendKeyEvent(QTest::Press, native, Qt::Key_unknown, QString::fromUtf8("\xc3\xbc"),
                        Qt::NoModifier);
    auto downs = events_of<KeyDownEvent>();
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].keystroke.key, "\xc3\xbc");
    EXPECT_EQ(downs[0].keystroke.key_char, "\xc3\xbc");
}

// Unhandled keys type into the focused input; handled ones and shortcuts do not.
TEST_F(QtWindowTest, TypingReachesTheInputHandler) {
    std::vector<std::string> log;
    window->set_input_handler(std::make_unique<RecordingInputHandler>(log));
    // Of the four keys one reaches the log. X is unhandled and types "x"; Control with C is a
    // shortcut; Return produces no typed character; Y comes after `handle_input` turned true, so
    // the application has taken it.
    QTest::keyClick(native, Qt::Key_X);
    QTest::keyClick(native, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(native, Qt::Key_Return);
    handle_input = true;
    QTest::keyClick(native, Qt::Key_Y);
    EXPECT_EQ(log, (std::vector<std::string>{"replace x"}));
}

TEST_F(QtWindowTest, InputMethodComposition) {
    std::vector<std::string> log;
    window->set_input_handler(std::make_unique<RecordingInputHandler>(log));
    // A negative cursor sends no cursor attribute at all, and a null `commit` sets no commit
    // string. Null and empty differ here: the steps that pass `QString()` leave the commit
    // untouched.
    auto send = [&](const QString& preedit, const QString& commit, int cursor) {
        QList<QInputMethodEvent::Attribute> attributes;
        if (cursor >= 0)
            attributes.append({QInputMethodEvent::Cursor, cursor, 1, QVariant()});
        QInputMethodEvent event(preedit, attributes);
        if (!commit.isNull())
            event.setCommitString(commit);
        QCoreApplication::sendEvent(native, &event);
    };
    send("n", QString(), 1);
    send("ni", QString(), 2);
    // Here the preedit is empty because the text is being committed. The log expects a single
    // "replace" and no "mark" with empty text beside it.
    send("", QString::fromUtf8("\xe4\xbd\xa0"), -1);
    send("x", QString(), -1);
    send("", QString(), -1);  // cancelled
    EXPECT_EQ(log, (std::vector<std::string>{"mark n 1..1", "mark ni 2..2", "replace \xe4\xbd\xa0",
                                             "mark x", "mark "}));
    // Input methods ask for these values with a query event and read the answers out of the same
    // event, so sending it synchronously is enough.
    QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImCursorRectangle);
    QCoreApplication::sendEvent(native, &query);
    EXPECT_TRUE(query.value(Qt::ImEnabled).toBool());
    // The handler's caret at 10,20 is 0 wide and 16 high; the answer keeps the place and height
    // and has a width of 1.
    EXPECT_EQ(query.value(Qt::ImCursorRectangle).toRectF(), QRectF(10, 20, 1, 16));
}

// A plain text field of ASCII text with a selection, for what input methods ask of it.
class TextFieldHandler : public PlatformInputHandler {
public:
    TextFieldHandler(std::string text, Utf16Selection selection)
        : text_(std::move(text)), selection_(selection) {}
    // Clamps the end to the text first and then the start to the end, so `substr` gets a valid
    // start and length. The range is a reference, so the caller learns what was really returned:
    // 0..267 on 11 characters becomes 0..11.
    std::optional<std::string> text_for_range(Utf16Range& range) override {
        range.end = std::min(range.end, text_.size());
        range.start = std::min(range.start, range.end);
        return text_.substr(range.start, range.end - range.start);
    }
    std::optional<Utf16Selection> selected_text_range() override { return selection_; }
    // No composition is open in this field, and the editing calls below do nothing, so the text
    // and selection stay as each case set them.
    std::optional<Utf16Range> marked_text_range() override { return std::nullopt; }
    void unmark_text() override {}
    void replace_text_in_range(std::optional<Utf16Range>, std::string_view) override {}
    void replace_and_mark_text_in_range(std::optional<Utf16Range>, std::string_view,
                                        std::optional<Utf16Range>) override {}
    std::optional<Bounds<>> bounds_for_range(Utf16Range) override { return std::nullopt; }
    std::optional<size_t> character_index_for_point(Point<>) override { return 0; }

private:
    std::string text_;
    Utf16Selection selection_;
};

// An input method reads the text around the cursor (at most 256 units on either side of the
// selection), where the cursor and the selection's other end lie in it, and what is selected.
TEST_F(QtWindowTest, AnInputMethodReadsTheTextAroundTheCursor) {
    struct Case {
        const char* what;
        std::string text;
        Utf16Selection selection;
        std::string surrounding;
        // Offsets into `surrounding`, not into the whole text. In the long line the excerpt starts
        // at 300 - 256 = 44, so the cursor is 302 - 44 = 258 and the anchor 300 - 44 = 256. When
        // the selection's flag is true, the cursor sits at its start: 6, with the anchor at 11.
        int cursor, anchor;
        std::string selected;
    } cases[] = {
        {"a word selected forwards",
         "hello world",
         {{6, 11}, false},
         "hello world",
         11,
         6,
         "world"},
        {"the same backwards", "hello world", {{6, 11}, true}, "hello world", 6, 11, "world"},
        {"far into a long line",
         std::string(300, 'a') + "xy" + std::string(300, 'b'),
         {{300, 302}, false},
         std::string(256, 'a') + "xy" + std::string(256, 'b'),
         258,
         256,
         "xy"},
    };
    for (const Case& c : cases) {
        // Replaces the handler of the case before, so the answers have to come from the current
        // one and not from remembered text.
        window->set_input_handler(std::make_unique<TextFieldHandler>(c.text, c.selection));
        QInputMethodQueryEvent query(Qt::ImSurroundingText | Qt::ImCursorPosition |
                                     Qt::ImAnchorPosition | Qt::ImCurrentSelection);
        QCoreApplication::sendEvent(native, &query);
        EXPECT_EQ(query.value(Qt::ImSurroundingText).toString().toStdString(), c.surrounding)
            << c.what;
        EXPECT_EQ(query.value(Qt::ImCursorPosition).toInt(), c.cursor) << c.what;
        EXPECT_EQ(query.value(Qt::ImAnchorPosition).toInt(), c.anchor) << c.what;
        EXPECT_EQ(query.value(Qt::ImCurrentSelection).toString().toStdString(), c.selected)
            << c.what;
    }
    // Enter is a line break of the text, not the end of the input.
    QInputMethodQueryEvent hints(Qt::ImHints);
    QCoreApplication::sendEvent(native, &hints);
    EXPECT_EQ(hints.value(Qt::ImHints).toInt(), int(Qt::ImhMultiLine));
}

// Presses of one button at one place count up 1, 2, 3. The right button at the same place starts
// again at 1, so the count belongs to the button as well as the position.
TEST_F(QtWindowTest, MouseButtonsAndClickCounts) {
    QPoint p(40, 50);
    QTest::mouseClick(native, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseClick(native, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseClick(native, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseClick(native, Qt::RightButton, Qt::ShiftModifier, p);
    auto downs = events_of<MouseDownEvent>();
    ASSERT_EQ(downs.size(), 4u);
    EXPECT_EQ(downs[0].click_count, 1);
    EXPECT_EQ(downs[1].click_count, 2);
    EXPECT_EQ(downs[2].click_count, 3);
    EXPECT_EQ(downs[3].button, MouseButton::Right);
    EXPECT_EQ(downs[3].click_count, 1);
    EXPECT_TRUE(downs[3].modifiers.shift);
    EXPECT_EQ(downs[0].position, (Point<>{40, 50}));
    auto ups = events_of<MouseUpEvent>();
    ASSERT_EQ(ups.size(), 4u);
    // A release carries the count of the press it ends.
    EXPECT_EQ(ups[2].click_count, 3);
}

TEST_F(QtWindowTest, DragsReportTheHeldButton) {
    QTest::mousePress(native, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseMove(native, QPoint(30, 35));
    QTest::mouseRelease(native, Qt::LeftButton, Qt::NoModifier, QPoint(30, 35));
    auto moves = events_of<MouseMoveEvent>();
    // More than one move may be reported, so the last is the one compared. It comes before the
    // release, while the left button is still down.
    ASSERT_FALSE(moves.empty());
    EXPECT_TRUE(moves.back().has_pressed_button);
    EXPECT_EQ(moves.back().pressed_button, MouseButton::Left);
    EXPECT_EQ(moves.back().position, (Point<>{30, 35}));
}

TEST_F(QtWindowTest, WheelPixelsLinesAndPhases) {
    QPointF pos(20, 20);
    // Carries both a pixel and an angle delta. The pixels win: the result is -7 and not in lines,
    // and the begin phase arrives as `Started`.
    QWheelEvent touchpad(pos, native->mapToGlobal(pos), QPoint(0, -7), QPoint(0, -56), Qt::NoButton,
                         Qt::NoModifier, Qt::ScrollBegin, false);
    QCoreApplication::sendEvent(native, &touchpad);
    // A null pixel delta leaves the angle. Qt counts 120 for one notch, so 240 is two notches,
    // each worth the number of lines set on the desktop: with 3 lines that makes 6.
    QWheelEvent wheel(pos, native->mapToGlobal(pos), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(native, &wheel);
    auto wheels = events_of<ScrollWheelEvent>();
    ASSERT_EQ(wheels.size(), 2u);
    EXPECT_FALSE(wheels[0].is_lines);
    EXPECT_EQ(wheels[0].delta, (Point<>{0, -7}));
    EXPECT_EQ(wheels[0].phase, TouchPhase::Started);
    EXPECT_TRUE(wheels[1].is_lines);
    EXPECT_EQ(wheels[1].delta.y, 2.f * QGuiApplication::styleHints()->wheelScrollLines());
    EXPECT_TRUE(wheels[1].modifiers.control);
}

TEST_F(QtWindowTest, CursorStyle) {
    window->set_cursor_style(CursorStyle::IBeam);
    EXPECT_EQ(native->cursor().shape(), Qt::IBeamCursor);
    // `None` hides the pointer, for which Qt uses a blank shape rather than no cursor.
    window->set_cursor_style(CursorStyle::None);
    EXPECT_EQ(native->cursor().shape(), Qt::BlankCursor);
}

TEST(QtPlatform, ClipboardTextWithMetadata) {
    QtPlatform platform;
    // The metadata travels beside the text and has to come back unchanged with it, since the items
    // are compared whole.
    platform.write_to_clipboard(ClipboardItem::text("hello", R"({"selections":[1]})"));
    auto item = platform.read_from_clipboard();
    ASSERT_TRUE(item);
    EXPECT_EQ(*item, ClipboardItem::text("hello", R"({"selections":[1]})"));
    // Another writer replaced the text: no stale metadata comes back with it.
    auto* data = new QMimeData();
    data->setText("other");
    data->setData("application/x-zephrin-metadata", "{}");
    // The clipboard takes ownership of `data`, so it is not deleted here. The metadata format is
    // present on it, but that alone must not be enough for the metadata to be returned.
    QGuiApplication::clipboard()->setMimeData(data);
    EXPECT_EQ(platform.read_from_clipboard(), ClipboardItem::text("other"));
}

TEST(QtPlatform, ClipboardImages) {
    QtPlatform platform;
    // Bytes that are no real images: they have to pass through as they are, without being decoded
    // or converted. The item comparison also covers the two formats and their order.
    ClipboardItem item{{ClipboardImage{ImageFormat::Png, std::string("\x89PNG fake", 9)},
                        ClipboardImage{ImageFormat::Webp, "RIFF fake"}}};
    platform.write_to_clipboard(item);
    auto read = platform.read_from_clipboard();
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, item);
    // An image's id follows from its content: equal on both sides of the clipboard, different
    // between the two images.
    EXPECT_EQ(std::get<ClipboardImage>(read->entries[0]).id(),
              std::get<ClipboardImage>(item.entries[0]).id());
    EXPECT_NE(std::get<ClipboardImage>(read->entries[0]).id(),
              std::get<ClipboardImage>(read->entries[1]).id());
}

TEST(QtPlatform, Displays) {
    QtPlatform platform;
    auto displays = platform.displays();
    ASSERT_FALSE(displays.empty());
    auto primary = platform.primary_display();
    // Checked before it is used, because there may be no primary display to return.
    ASSERT_TRUE(primary);
    EXPECT_TRUE(primary->primary);
    EXPECT_FALSE(primary->bounds.size.empty());
}

// Only URLs and paths reach xdg-open; nothing that would read as an option.
TEST(QtPlatform, UrlsCheckedBeforeOpening) {
    // Covers both accepted kinds, a web address with a query and an absolute path; a space inside
    // the path is no reason to refuse it.
    EXPECT_TRUE(check_url_for_opening("https://example.com/a?b=c").ok());
    EXPECT_TRUE(check_url_for_opening("/home/user/file name.txt").ok());
    // Refused are an empty string, a leading dash in its long and short form, and a line break in
    // the middle of an otherwise valid address.
    for (const char* bad : {"", "--help", "-x", "https://a\nb"})
        EXPECT_FALSE(check_url_for_opening(bad).ok()) << bad;
}

}  // namespace
}  // namespace gui
