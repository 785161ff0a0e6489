// The yardstick of the application's launch benchmark: a bare Qt window of the same size that
// quits once its first frame has been painted. Like bench/launch_bench.cpp it prints the
// milliseconds from the process's start to that frame. With --stay it stays open after it: the
// idle window the launch's memory is measured against (bench/launch-memory/run.sh), and the
// window bench/launch-compare's probe times to its first pixels on screen and then ends.

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>
#include <string_view>

#include "first_frame_time.h"

namespace {

class BareWindow final : public QRasterWindow {
public:
    explicit BareWindow(bool stay) : stay_(stay) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(QPoint(), size()), QColor(0x1e, 0x1e, 0x1e));
        if (!painted_) {
            painted_ = true;
            // After the paint has been handed to the window system, as the application's frame.
            QTimer::singleShot(0, qApp, [stay = stay_] {
                zephrin::bench::print_first_frame_time();
                if (!stay)
                    QGuiApplication::quit();
            });
        }
    }

private:
    bool stay_{false};
    bool painted_{false};
};

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    BareWindow window(argc > 1 && std::string_view(argv[1]) == "--stay");
    window.resize(1100, 740);
    window.show();
    return app.exec();
}
