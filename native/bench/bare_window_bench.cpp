// The yardstick of the application's launch benchmark: a bare Qt window of the same size that
// quits once its first frame has been painted.

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>

class BareWindow final : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(QPoint(), size()), QColor(0x1e, 0x1e, 0x1e));
        if (!painted_) {
            painted_ = true;
            QTimer::singleShot(0, qApp, &QGuiApplication::quit);
        }
    }

private:
    bool painted_{false};
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    BareWindow window;
    window.resize(1100, 740);
    window.show();
    return app.exec();
}
