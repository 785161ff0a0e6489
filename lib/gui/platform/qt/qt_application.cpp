#include "gui/platform/qt/qt_application.h"

#include <QGuiApplication>

namespace gui {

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
}

}  // namespace gui
