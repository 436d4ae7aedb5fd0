// A bare Qt window of the host's size that reports its first frame the way the host does.
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <chrono>
#include <cstdio>

namespace {
class Window : public QLabel {
public:
    explicit Window(int idleMs) : QLabel(QStringLiteral("doro")), idleMs_(idleMs) {}

protected:
    void paintEvent(QPaintEvent* e) override {
        QLabel::paintEvent(e);
        if (reported_) return;
        reported_ = true;
        const auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        std::fprintf(stderr, "first-frame-ns %lld\n", static_cast<long long>(ns));
        QTimer::singleShot(idleMs_, qApp, &QCoreApplication::quit);
    }

private:
    int idleMs_;
    bool reported_ = false;
};
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Window w(qEnvironmentVariableIsSet("DORO_BENCH_IDLE_MS") ? qEnvironmentVariableIntValue("DORO_BENCH_IDLE_MS")
                                                             : 1000);
    w.setWindowTitle(QStringLiteral("doro"));
    w.setGeometry(10, 10, 1280, 720);
    w.show();
    return app.exec();
}
