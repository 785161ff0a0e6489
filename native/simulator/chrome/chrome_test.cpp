#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "simulator/chrome/chrome_layout.h"
#include "simulator/simulator_bridge.h"
#include "simulator/test_support/chrome_fixture.h"
#include "simulator/test_support/fake_simulator.h"

namespace zephrin::sim_bridge {
namespace {

namespace fs = std::filesystem;

// Buttons sit around the body U by their anchor; the resting point mirrors the rollover point in
// the normal one, and without a normal point the rollover one stands in.
TEST(ChromeLayout, ButtonPlacement) {
    const ChromeRect u{10, 20, 400, 800};
    struct Case {
        const char* name;
        ButtonInput in;
        ChromeRect at;
    };
    const Case cases[] = {
        {"left at rollover",
         {{6, 80}, std::nullopt, ChromePoint{-2, 150}, "", "left"},
         {u.min_x() - 5, u.min_y() + 150, 6, 80}},
        {"right",
         {{5, 90}, ChromePoint{1, 200}, ChromePoint{3, 200}, "", "right"},
         {u.max_x() - 1, u.min_y() + 200, 5, 90}},
        {"top leading",
         {{40, 4}, ChromePoint{30, 0}, std::nullopt, "leading", "top"},
         {u.min_x() + 30, u.min_y() - 4, 40, 4}},
        {"top trailing",
         {{40, 4}, ChromePoint{-30, 0}, std::nullopt, "trailing", "top"},
         {u.max_x() - 30 - 40, u.min_y() - 4, 40, 4}},
        {"bottom",
         {{40, 4}, ChromePoint{30, 1}, ChromePoint{30, 2}, "", "bottom"},
         {u.min_x() + 30, u.max_y(), 40, 4}},
        {"no anchor, no offsets",
         {{6, 80}, std::nullopt, std::nullopt, "", ""},
         {u.min_x() - 3, u.min_y(), 6, 80}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(place_button(c.in, u), c.at) << c.name;
}

// A one-piece body: the scale is estimated from the pixel width when the capabilities give none,
// and the screen sits centred on the body.
TEST(ChromeLayout, CompositeScreen) {
    EXPECT_EQ(estimated_scale(1179, 400), 3);
    EXPECT_EQ(estimated_scale(10, 400), 1);
    const ChromeRect body{0, 0, 400, 800};
    EXPECT_EQ(composite_screen(body, 1179, 2556, 3), (ChromeRect{3.5, -26, 393, 852}));
}

// Eight pieces around the screen; the corners all take the size of the top-left piece.
TEST(ChromeLayout, NinePieces) {
    NinePartInput in;
    in.left = 5;
    in.top = 7;
    in.left_width = 20;
    in.top_height = 30;
    in.right_width = 22;
    in.bottom_height = 32;
    in.screen_width = 100;
    in.screen_height = 200;
    in.corner = {40, 50};
    in.top_piece_height = 30;
    in.bottom_piece_height = 32;
    in.left_piece_width = 20;
    in.right_piece_width = 22;
    const NinePartLayout l = nine_part_layout(in);
    EXPECT_EQ(l.screen, (ChromeRect{25, 37, 100, 200}));
    // The frame is (5, 7, 142, 262); inside its corners (45, 57, 62, 162).
    const std::vector<ChromeRect> pieces = {
        {5, 7, 40, 50},  {107, 7, 40, 50},  {5, 219, 40, 50}, {107, 219, 40, 50},
        {45, 7, 62, 30}, {45, 237, 62, 32}, {5, 57, 20, 162}, {125, 57, 22, 162},
    };
    EXPECT_EQ(l.pieces, pieces);
    EXPECT_EQ(union_of(l.pieces), (ChromeRect{5, 7, 142, 262}));
}

TEST(ChromeLayout, PixelsAndStraightAlpha) {
    EXPECT_EQ(scaled_pixels(430, 3), 1290);
    EXPECT_EQ(scaled_pixels(0.5, 1), 1) << "halves away from zero";
    EXPECT_EQ(scaled_pixels(1.5, 1), 2);
    uint8_t px[] = {64, 64, 64, 128, 200, 10, 0, 255, 9, 9, 9, 0, 200, 200, 200, 100, 1, 2, 3, 1};
    unpremultiply(px, 5);
    const uint8_t want[] = {127, 127, 127, 128, 200, 10,  0,   255, 9,   9,
                            9,   0,   255, 255, 255, 100, 255, 255, 255, 1};
    EXPECT_EQ(std::vector<uint8_t>(px, px + 20), std::vector<uint8_t>(want, want + 20));
}

// ---- A device type bundle and its chrome, made here.

// A device type with an integrated display, and the chrome folder its profile names.
struct ChromeFixture : ::testing::Test {
    fs::path root;
    fs::path bundle;
    fs::path parts;

    void SetUp() override {
        root = fs::path(::testing::TempDir()) /
               ("chrome-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        bundle = root / "Phone.simdevicetype";
        parts = root / "Chrome" / "phone.devicechrome" / "Contents" / "Resources";
        zephrin_sim_fake_install(true);
        zephrin_sim_fake_set_chrome_folder((root / "Chrome" / "").c_str());
    }
    void TearDown() override {
        zephrin_sim_fake_reset();
        zephrin_sim_fake_install(false);
    }
    fs::path resources() const { return bundle / "Contents" / "Resources"; }
    void profile(const std::string& extra = "") {
        write(resources() / "profile.plist", plist("<dict><key>chromeIdentifier</key><string>"
                                                   "com.apple.dt.devicekit.chrome.phone</string>" +
                                                   extra + "</dict>"));
    }
    void display(double w, double h, double scale, double radius = 0) {
        write(resources() / "capabilities.plist",
              plist("<dict><key>capabilities</key><dict><key>displays</key><array><dict>"
                    "<key>displayType</key><string>integrated</string>"
                    "<key>hasDigitizer</key><true/><key>width</key><real>" +
                    std::to_string(w) + "</real><key>height</key><real>" + std::to_string(h) +
                    "</real><key>scale</key><real>" + std::to_string(scale) +
                    "</real><key>cornerRadiusUL</key><real>" + std::to_string(radius) +
                    "</real></dict></array></dict></dict>"));
    }
    void description(const std::string& images, const std::string& inputs = "[]") {
        write(parts / "chrome.json", "{\"images\": " + images + ", \"inputs\": " + inputs + "}");
    }
    void part(const std::string& name, double w, double h, double grey = 0.2, double alpha = 1) {
        write(parts / (name + ".pdf"), pdf(w, h, grey, alpha));
    }
    void* load() const { return zephrin_sim_chrome_load(bundle.c_str()); }
};

struct Overlay {
    std::vector<uint8_t> pixels;
    double geometry[6]{};
    int width{0}, height{0};
    const uint8_t* at(int x, int y) const {
        return pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
    }
};

Overlay overlay(void* chrome, int32_t q) {
    Overlay o;
    uint8_t* px = zephrin_sim_chrome_overlay(chrome, q, o.geometry);
    if (!px)
        return o;
    o.width = static_cast<int>(o.geometry[q & 1 ? 1 : 0]);
    o.height = static_cast<int>(o.geometry[q & 1 ? 0 : 1]);
    o.pixels.assign(px, px + static_cast<size_t>(o.width) * o.height * 4);
    std::free(px);
    return o;
}

// Without a readable profile there is no chrome; a profile alone gives one without artwork.
TEST_F(ChromeFixture, ProfileDecides) {
    EXPECT_EQ(load(), nullptr);
    EXPECT_EQ(zephrin_sim_chrome_load(nullptr), nullptr);
    write(resources() / "profile.plist", plist("<dict/>"));
    void* chrome = load();
    ASSERT_NE(chrome, nullptr);
    EXPECT_FALSE(zephrin_sim_chrome_framed(chrome));
    double geometry[6] = {};
    EXPECT_EQ(zephrin_sim_chrome_overlay(chrome, 0, geometry), nullptr);
    zephrin_sim_chrome_release(chrome);
    write(resources() / "profile.plist", plist("<array/>"));
    EXPECT_EQ(load(), nullptr) << "the profile must be a dictionary";
}

// A one-piece body of 400 × 800 points around a display of 1179 × 2556 pixels: with no scale in
// the capabilities it is estimated as 3, with scale 3 read it is the same; the screen is
// 393 × 852 points centred on the body.
TEST_F(ChromeFixture, CompositeBody) {
    profile();
    part("body", 400, 800);
    description(R"({"devicePadding": {"left": 10, "top": 20, "right": 10, "bottom": 20},
                    "composite": "body"})");
    for (double scale : {0.0, 3.0}) {
        display(1179, 2556, scale);
        void* chrome = load();
        ASSERT_NE(chrome, nullptr);
        ASSERT_TRUE(zephrin_sim_chrome_framed(chrome)) << scale;
        Overlay o = overlay(chrome, 0);
        ASSERT_FALSE(o.pixels.empty());
        // The canvas is 420 × 840 points, 1260 × 2520 pixels at scale 3.
        EXPECT_EQ(o.geometry[0], 1260);
        EXPECT_EQ(o.geometry[1], 2520);
        EXPECT_DOUBLE_EQ(o.geometry[2] * 420, 10 + 200 - 196.5);
        EXPECT_DOUBLE_EQ(o.geometry[3] * 840, 20 + 400 - 426);
        EXPECT_DOUBLE_EQ(o.geometry[4] * 420, 393);
        EXPECT_DOUBLE_EQ(o.geometry[5] * 840, 852);
        // The body is drawn and the screen cut out of it; the padding stays clear.
        EXPECT_EQ(o.at(5, 5)[3], 0);
        EXPECT_EQ(o.at(35, 1260)[3], 255);
        EXPECT_NEAR(o.at(35, 1260)[0], 51, 1);
        EXPECT_EQ(o.at(630, 1260)[3], 0) << "the screen";
        zephrin_sim_chrome_release(chrome);
    }
}

// A chrome description nested deeper than any is not read, as a malformed one is not: the
// device is shown without its frame.
TEST_F(ChromeFixture, ADescriptionNestedTooDeeplyGivesNoFrame) {
    profile();
    part("body", 400, 800);
    display(1179, 2556, 3);
    const std::string images = R"({"composite": "body"})";
    for (std::size_t depth : {255, 256}) {
        description(images, std::string(depth, '[') + std::string(depth, ']'));
        void* chrome = load();
        ASSERT_NE(chrome, nullptr);
        // The description's own object is one level.
        EXPECT_EQ(zephrin_sim_chrome_framed(chrome), depth < 256) << depth;
        zephrin_sim_chrome_release(chrome);
    }
}

// A nine-part body needs a display scale: without one there is no artwork.
TEST_F(ChromeFixture, NinePartBody) {
    profile();
    for (const char* piece : kNinePartNames)
        part(piece, 10, 12);
    description(R"({"sizing": {"leftWidth": 10, "topHeight": 12, "rightWidth": 10,
                               "bottomHeight": 12}, "topLeft": "topLeft", "top": "top",
                    "topRight": "topRight", "right": "right", "bottomRight": "bottomRight",
                    "bottom": "bottom", "bottomLeft": "bottomLeft", "left": "left"})");
    display(60, 90, 0);
    void* chrome = load();
    ASSERT_NE(chrome, nullptr);
    EXPECT_FALSE(zephrin_sim_chrome_framed(chrome));
    zephrin_sim_chrome_release(chrome);
    display(60, 90, 3);
    chrome = load();
    ASSERT_TRUE(zephrin_sim_chrome_framed(chrome));
    Overlay o = overlay(chrome, 0);
    // Screen 20 × 30 points inside a frame of 40 × 54: 120 × 162 pixels.
    EXPECT_EQ(o.geometry[0], 120);
    EXPECT_EQ(o.geometry[1], 162);
    EXPECT_DOUBLE_EQ(o.geometry[2], 10.0 / 40);
    EXPECT_DOUBLE_EQ(o.geometry[4], 20.0 / 40);
    EXPECT_EQ(o.at(3, 3)[3], 255) << "a corner piece";
    EXPECT_EQ(o.at(60, 81)[3], 0) << "the screen";
    zephrin_sim_chrome_release(chrome);
    fs::remove(parts / "bottom.pdf");
    chrome = load();
    EXPECT_FALSE(zephrin_sim_chrome_framed(chrome)) << "a missing piece";
    zephrin_sim_chrome_release(chrome);
}

// The overlay for a quarter turn is sideways; its geometry is always the unturned one. A body
// drawn at half opacity comes out with straight alpha.
TEST_F(ChromeFixture, TurnedOverlayAndStraightAlpha) {
    profile();
    part("body", 430, 932, 0.5, 0.5);
    part("button", 4, 100);
    description(
        R"({"composite": "body", "devicePadding": {"right": 4}})",
        R"([{"image": "button", "anchor": "right", "offsets": {"normal": {"x": 0, "y": 200}}}])");
    // A screen of 390 × 844 points inside the body.
    display(1170, 2532, 3);
    void* chrome = load();
    ASSERT_TRUE(zephrin_sim_chrome_framed(chrome));
    Overlay up = overlay(chrome, 0);
    // The padding makes room for the button: 434 points, 1302 pixels.
    EXPECT_EQ(up.width, 1302);
    EXPECT_EQ(up.height, 2796);
    const uint8_t* body = up.at(10, 1400);
    EXPECT_NEAR(body[3], 128, 1);
    EXPECT_NEAR(body[0], 127, 2);
    EXPECT_EQ(up.at(1295, 700)[3], 255) << "the button, right of the body";
    Overlay side = overlay(chrome, 1);
    EXPECT_EQ(side.width, 2796);
    EXPECT_EQ(side.height, 1302);
    EXPECT_EQ(side.geometry[0], 1302);
    EXPECT_EQ(side.geometry[1], 2796);
    // Turned clockwise: the button, on the right, is at the bottom.
    EXPECT_EQ(side.at(2796 - 700, 1295)[3], 255);
    Overlay down = overlay(chrome, 2);
    EXPECT_EQ(down.at(1302 - 1295, 2796 - 700)[3], 255);
    zephrin_sim_chrome_release(chrome);
}

// A screen mask gives the screen size and shape.
TEST_F(ChromeFixture, ScreenMask) {
    profile("<key>framebufferMask</key><string>mask</string>");
    write(resources() / "mask.pdf", pdf(120, 240, 0));
    part("body", 60, 100);
    description(R"({"composite": "body"})");
    display(0, 0, 2);
    void* chrome = load();
    ASSERT_TRUE(zephrin_sim_chrome_framed(chrome));
    Overlay o = overlay(chrome, 0);
    EXPECT_DOUBLE_EQ(o.geometry[4] * 60, 60);
    EXPECT_DOUBLE_EQ(o.geometry[5] * 100, 120);
    zephrin_sim_chrome_release(chrome);
}

QImage decoded(uint8_t* png, intptr_t length) {
    QImage image = QImage::fromData(png, static_cast<int>(length), "PNG");
    std::free(png);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The mask's shape, not just its size, is the screen: with a mask that covers only the top half
// of the screen, the overlay is cut there and keeps the body below it, and a screenshot keeps the
// top half of the display and clears the rest, framed or not. A display whose proportions do not
// fit the mask within 2 % is left bare.
TEST_F(ChromeFixture, TheMaskShapesTheScreen) {
    profile("<key>framebufferMask</key><string>mask</string>");
    write(resources() / "mask.pdf", pdf(120, 240, 0, 1, PdfFill{0, 120, 120, 120}));
    part("body", 100, 200);
    description(R"({"composite": "body"})");
    display(0, 0, 2);
    void* chrome = load();
    ASSERT_TRUE(zephrin_sim_chrome_framed(chrome));
    // A screen of 60 × 120 points centred on the body: (40, 80, 120, 240) in pixels.
    Overlay o = overlay(chrome, 0);
    ASSERT_EQ(o.width, 200);
    ASSERT_EQ(o.height, 400);
    EXPECT_EQ(o.at(100, 140)[3], 0) << "the screen, where the mask covers it";
    EXPECT_EQ(o.at(100, 260)[3], 255) << "the body, where the mask leaves it";
    EXPECT_EQ(o.at(10, 10)[3], 255) << "the body outside the screen";

    auto shot = [&](int w, int h, int32_t mode) {
        std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 0);
        for (size_t i = 0; i < px.size(); i += 4)
            px[i] = 200;
        ZephrinSimFrame frame{w, h, w * 4, ZEPHRIN_SIM_PIXEL_FORMAT_BGRA, px.data()};
        intptr_t length = 0;
        uint8_t* png = zephrin_sim_screenshot(&frame, chrome, mode, 0, &length);
        return png ? decoded(png, length) : QImage();
    };
    QImage rounded = shot(60, 120, 1);
    ASSERT_EQ(rounded.size(), QSize(60, 120));
    EXPECT_EQ(qAlpha(rounded.pixel(30, 30)), 255);
    EXPECT_EQ(qAlpha(rounded.pixel(30, 90)), 0);
    QImage framed = shot(60, 120, 2);
    ASSERT_EQ(framed.size(), QSize(100, 200)) << "one pixel per point";
    EXPECT_EQ(qBlue(framed.pixel(50, 60)), 200) << "the display";
    EXPECT_EQ(qAlpha(framed.pixel(50, 140)), 255);
    EXPECT_NEAR(qRed(framed.pixel(50, 140)), 51, 1) << "the body under the cleared half";
    for (int32_t mode : {1, 2}) {
        QImage unfitting = shot(62, 120, mode);
        ASSERT_EQ(unfitting.size(), QSize(62, 120)) << mode;
        EXPECT_EQ(qAlpha(unfitting.pixel(30, 90)), 255) << "3 % wider than the mask: bare";
        EXPECT_EQ(qBlue(unfitting.pixel(30, 90)), 200) << mode;
    }
    zephrin_sim_chrome_release(chrome);
}

// Screenshots: bare, rounded, framed; a display that does not fit the frame within 2 % is only
// rounded; a buffer that is not BGRA gives nothing.
TEST_F(ChromeFixture, Screenshots) {
    profile();
    part("body", 40, 80);
    description(R"({"devicePadding": {"left": 0, "top": 0, "right": 0, "bottom": 0},
                    "composite": "body"})");
    display(60, 120, 2, 5);
    void* chrome = load();
    ASSERT_TRUE(zephrin_sim_chrome_framed(chrome));
    auto shot = [&](int w, int h, int32_t mode, int32_t q, uint32_t format) {
        std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 0);
        for (size_t i = 0; i < px.size(); i += 4) {
            px[i] = 200;  // blue, with an alpha the picture ignores
            px[i + 3] = 7;
        }
        ZephrinSimFrame frame{w, h, w * 4, format, px.data()};
        intptr_t length = -1;
        uint8_t* png = zephrin_sim_screenshot(&frame, chrome, mode, q, &length);
        if (!png) {
            EXPECT_EQ(length, -1);
            return QImage();
        }
        return decoded(png, length);
    };
    QImage bare = shot(60, 120, 0, 0, ZEPHRIN_SIM_PIXEL_FORMAT_BGRA);
    ASSERT_EQ(bare.size(), QSize(60, 120));
    EXPECT_EQ(qAlpha(bare.pixel(0, 0)), 255);
    EXPECT_EQ(qBlue(bare.pixel(0, 0)), 200);
    QImage rounded = shot(60, 120, 1, 0, ZEPHRIN_SIM_PIXEL_FORMAT_BGRA);
    ASSERT_EQ(rounded.size(), QSize(60, 120));
    EXPECT_EQ(qAlpha(rounded.pixel(0, 0)), 0) << "corner radius 5 points at scale 2";
    EXPECT_EQ(qAlpha(rounded.pixel(30, 60)), 255);
    // The display is 30 × 60 points at 2 pixels per point; the body 40 × 80.
    QImage framed = shot(60, 120, 2, 0, ZEPHRIN_SIM_PIXEL_FORMAT_BGRA);
    ASSERT_EQ(framed.size(), QSize(80, 160));
    EXPECT_EQ(qAlpha(framed.pixel(2, 2)), 255);
    EXPECT_NEAR(qRed(framed.pixel(2, 2)), 51, 1) << "the body";
    EXPECT_EQ(qBlue(framed.pixel(40, 80)), 200) << "the display";
    QImage unfitting = shot(62, 120, 2, 0, ZEPHRIN_SIM_PIXEL_FORMAT_BGRA);
    ASSERT_EQ(unfitting.size(), QSize(62, 120)) << "3 % wider: rounded, not framed";
    EXPECT_EQ(qAlpha(unfitting.pixel(0, 0)), 0);
    QImage turned = shot(60, 120, 2, 1, ZEPHRIN_SIM_PIXEL_FORMAT_BGRA);
    EXPECT_EQ(turned.size(), QSize(160, 80));
    EXPECT_TRUE(shot(60, 120, 1, 0, 0x32767579).isNull()) << "not BGRA";
    zephrin_sim_chrome_release(chrome);
    chrome = nullptr;
    QImage plain = shot(60, 120, 2, 0, ZEPHRIN_SIM_PIXEL_FORMAT_BGRA);
    ASSERT_EQ(plain.size(), QSize(60, 120)) << "no chrome: the bare display";
    EXPECT_EQ(qAlpha(plain.pixel(0, 0)), 255);
}

}  // namespace
}  // namespace zephrin::sim_bridge
