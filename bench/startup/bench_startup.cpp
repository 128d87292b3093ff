// Starts the program's window as the program does, with the splash screen switched off, and
// prints the wall-clock time of the window's first paint in nanoseconds since the epoch;
// bench/startup/run.sh subtracts the time it launched the program and takes the median.
#include "base/AppEnvironment.h"
#include "BenchEnvironment.h"
#include "window/Form1.h"
#include "window/Startup.h"

#include <cstdio>
#include <ctime>
#include <QApplication>

using namespace varomel;

namespace {

// Quits at the window's first paint and prints the time.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            std::printf("%lld\n", now.tv_sec * 1000000000LL + now.tv_nsec);
            QMetaObject::invokeMethod(qApp, &QApplication::quit, Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool m_seen = false;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QString appDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : app.applicationDirPath();
    BenchEnvironment bench(appDir);
    AppEnvironment& env = bench.env;
    Form1 form(env);
    FirstPaint firstPaint;
    form.installEventFilter(&firstPaint);
    QCoro::connect(loadWindow(form, env), &form, [&form](const Result<>&) { form.show(); });
    return QApplication::exec();
}
