// Figures of the window's look: how exactly the splash wait ends and what it costs the
// processor, what a mouse move costs with the hover rules, and how long the pictures beside
// the program take to load. Usage: bench_look <application folder>
#include "base/AppEnvironment.h"
#include "BenchEnvironment.h"
#include "look/Pointer.h"
#include "queue/MainWindow.h"
#include "splash/SplashPicture.h"
#include "splash/SplashWait.h"
#include "window/Form1.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

using namespace varomel;

namespace {

// Counts CPU time for the whole process, across all its threads, so the cost of the splash wait
// includes work done on any thread while it waits.
double processorSeconds() {
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return double(used.tv_sec) + used.tv_nsec / 1e9;
}

// Takes the vector by value, so sorting leaves the caller's list unchanged. An odd count gives the
// middle value, and an even count averages the two middle values; for example, 1, 2, 3, 4 gives
// 2.5.
double median(std::vector<double> values) {
    std::ranges::sort(values);
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Runs five 4-second waits. Each lateness is the wall time less 4000 ms, so a wait that ends at
// 4001.3 ms is printed as 1.30 ms late, next to the processor time spent during that wait.
void benchSplashWait() {
    std::vector<double> late;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = processorSeconds();
        QCoro::waitFor(waitForSplash(std::chrono::duration<double>(4.0)));
        const double cpu = processorSeconds() - cpuBefore;
        late.push_back(double(clock.nsecsElapsed()) / 1e6 - 4000.0);
        std::printf("splash wait of 4 s: ended %.2f ms after its time, %.2f ms of processor\n",
                    late.back(), cpu * 1000);
    }
    std::printf("splash wait of 4 s: median %.2f ms late\n", median(late));
}

// Builds a mouse move at the widget's centre and sends it straight to the widget, bypassing the
// event queue, so each call runs the widget's move handling before returning.
void moveOver(QWidget* widget) {
    const QPointF at(widget->rect().center());
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// The first loop keeps hitting the same button. The second loop switches widget on every move (the
// text box for even i, button 2 for odd i), so the two averages show the extra cost of changing
// target.
void benchHover(Form1& form) {
    constexpr int kMoves = 100000;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kMoves; ++i)
        moveOver(form.pushButton(1));
    std::printf("mouse move over a button, code unchanged: %.2f us each\n",
                double(clock.nsecsElapsed()) / kMoves / 1000);
    constexpr int kChanges = 10000;
    clock.restart();
    for (int i = 0; i < kChanges; ++i)
        moveOver(i % 2 ? static_cast<QWidget*>(form.pushButton(2))
                       : static_cast<QWidget*>(form.text1()));
    std::printf("mouse move from button to text box and back, code changing: %.2f us each\n",
                double(clock.nsecsElapsed()) / kChanges / 1000);
}

// Times all calls together and prints the mean per call in microseconds. A failed load is
// reported, but its time still counts towards the mean.
template <class Load> void benchLoad(const char* what, int times, Load load) {
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < times; ++i)
        if (!load())
            std::printf("%s: failed\n", what);
    std::printf("%s: %.1f us each\n", what, double(clock.nsecsElapsed()) / times / 1000);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QString appDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/app");
    BenchEnvironment bench(appDir);
    AppEnvironment& env = bench.env;
    Form1 form(env);
    form.show();

    // Both load timings read files expected inside appDir and run before the hover and splash
    // benches.
    benchLoad("HAND-M.CUR loaded as the pointer picture", 1000,
              [&] { return loadPointerPicture(appDir + u"/HAND-M.CUR").has_value(); });
    benchLoad("splash picture found and loaded", 100, [&] {
        const std::optional<QString> file = firstSplashFile(appDir);
        return file && loadSplashPicture(*file).has_value();
    });
    benchHover(form);
    benchSplashWait();
    return 0;
}
