#include "gui/platform/qt/qt_application.h"

#include <QApplication>

namespace gui {

void ensure_qt_application() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "zephrin";
    static char* argv[] = {name, nullptr};
    // Lives until exit: Qt objects created later may be destroyed during static teardown.
    static auto* app = new QApplication(argc, argv);
    (void)app;
}

}  // namespace gui
