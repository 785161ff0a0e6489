// The yardstick of the application's launch benchmark: a bare Qt window of the same size that
// quits once its first frame has been painted. Like bench/launch_bench.cpp it prints the
// milliseconds from the process's start to that frame.

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>

#include "first_frame_time.h"

namespace {

class BareWindow final : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(QPoint(), size()), QColor(0x1e, 0x1e, 0x1e));
        if (!painted_) {
            painted_ = true;
            // After the paint has been handed to the window system, as the application's frame.
            QTimer::singleShot(0, qApp, [] {
                zephrin::bench::print_first_frame_time();
                QGuiApplication::quit();
            });
        }
    }

private:
    bool painted_{false};
};

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    BareWindow window;
    window.resize(1100, 740);
    window.show();
    return app.exec();
}
