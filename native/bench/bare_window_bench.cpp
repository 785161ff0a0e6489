// The yardstick of the application's launch benchmark: a bare Qt window of the same size that
// quits once its first frame has been painted. Like bench/launch_bench.cpp it prints the
// milliseconds from the process's start to that frame.

#include <time.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

// Milliseconds since this process started, from its start time in /proc (clock ticks since boot).
double since_process_start_ms() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    size_t close = text.rfind(')');
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    for (int i = 3; i < 22; ++i)
        rest >> field;
    unsigned long long start_ticks = 0;
    rest >> start_ticks;
    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    double now_ms = boot.tv_sec * 1e3 + boot.tv_nsec / 1e6;
    return now_ms - start_ticks * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

class BareWindow final : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(QPoint(), size()), QColor(0x1e, 0x1e, 0x1e));
        if (!painted_) {
            painted_ = true;
            // After the paint has been handed to the window system, as the application's frame.
            QTimer::singleShot(0, qApp, [] {
                std::printf("first frame after %.1f ms\n", since_process_start_ms());
                std::fflush(stdout);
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
