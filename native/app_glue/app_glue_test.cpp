#include "app_glue/app_glue.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <vector>

#include "app_glue/idle_flags.h"
#include "base/testing/fresh_process.h"

namespace zephrin::native {
namespace {

TEST(IdleFlags, ValueIsAwakeAndActiveAndUnlocked) {
    IdleFlags flags;
    EXPECT_FALSE(flags.value());  // starts locked and not active
    flags.became_active({true, false});
    EXPECT_TRUE(flags.value());

    // Asleep: false whatever the lock and session say.
    flags.will_sleep();
    EXPECT_FALSE(flags.value());
    flags.set_locked(false);
    flags.became_active({true, false});
    EXPECT_FALSE(flags.value());

    // A wake re-reads the session as well.
    flags.did_wake({true, true});
    EXPECT_TRUE(flags.awake());
    EXPECT_TRUE(flags.locked());
    EXPECT_FALSE(flags.value());
    flags.set_locked(false);
    EXPECT_TRUE(flags.value());

    // Unlocking while another session is on the console still reads false.
    flags.resign_active();
    flags.set_locked(false);
    EXPECT_FALSE(flags.value());
}

std::vector<bool> g_values;
void record(bool value) {
    g_values.push_back(value);
}
void record_other(bool value) {
    g_values.push_back(!value);
}
int g_wakes = 0;
void woke() {
    ++g_wakes;
}

// Without an event loop and logind the glue reports "awake, active, unlocked" once; later
// registrations are ignored. The first registration is the process's, so it needs one of its own.
TEST(AppGlue, DegradesToAwakeActiveUnlockedAndRegistersOnce) {
    if (!zephrin::testing::in_fresh_process())
        return;
    zephrin_set_app_icon();
    zephrin_observe_idle_clock(record);
    ASSERT_EQ(g_values, std::vector<bool>{true});
    zephrin_observe_idle_clock(record_other);
    EXPECT_EQ(g_values, std::vector<bool>{true});
    zephrin_observe_system_wake(woke);
    zephrin_observe_system_wake(woke);
    EXPECT_EQ(g_wakes, 0);
}

// A window asks the icon for its one size and copies the pixels; the icon draws them for each
// request and keeps none, and each drawing is the same picture.
TEST(AppGlue, TheIconIsDrawnForEachWindowAndNotKept) {
    int argc = 1;
    char name[] = "app_glue_test";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    zephrin_set_app_icon();
    const QIcon icon = QGuiApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    ASSERT_EQ(icon.availableSizes(), QList<QSize>{QSize(256, 256)});
    const QPixmap first = icon.pixmap(QSize(256, 256));
    const QPixmap second = icon.pixmap(QSize(256, 256));
    EXPECT_NE(first.cacheKey(), second.cacheKey());
    const QImage a = first.toImage();
    ASSERT_EQ(a.size(), QSize(256, 256));
    EXPECT_EQ(a, second.toImage());
    // The rounded tile fills the middle and leaves the corners clear.
    EXPECT_EQ(qAlpha(a.pixel(128, 128)), 255);
    EXPECT_EQ(qAlpha(a.pixel(0, 0)), 0);
}

}  // namespace
}  // namespace zephrin::native
