#include "gui/platform/qt/qt_application.h"

#include <QGuiApplication>
#include <QThreadPool>
#include <algorithm>

namespace gui {

namespace {
constexpr int kMaxDrawingThreads = 4;
// The pool's threads end after this long without work. With Qt's own half minute, the four that
// the start view's first frames use to scale its sky stay parked well into an idle window.
constexpr int kDrawingThreadIdleEndMs = 3000;
}  // namespace

void ensure_qt_application() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "zephrin";
    static char* argv[] = {name, nullptr};
    // Lives until exit: Qt objects created later may be destroyed during static teardown. Every
    // window draws itself, so no widget library (and its style and palette) is loaded.
    static auto* app = new QGuiApplication(argc, argv);
    (void)app;
    // The painter splits large fills and scaled images over Qt's shared pool, which otherwise
    // keeps a thread (with its stack and allocator arena) per core alive for half a minute after
    // each frame. More than four did not draw a full-window scaled image any faster.
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(std::min(pool->maxThreadCount(), kMaxDrawingThreads));
    pool->setExpiryTimeout(kDrawingThreadIdleEndMs);
}

}  // namespace gui
