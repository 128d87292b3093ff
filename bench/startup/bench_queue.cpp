// Queues 100,000 rows with addRow on the shown window and prints the time it took, the
// time until the list had painted them, and the resident memory with them queued.
#include "base/AppEnvironment.h"
#include "BenchEnvironment.h"
#include "queue/FileQueue.h"
#include "ResidentMemory.h"
#include "window/Form1.h"
#include "window/Startup.h"

#include <cstdio>
#include <QApplication>
#include <QElapsedTimer>

using namespace varomel;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    BenchEnvironment bench;
    AppEnvironment& env = bench.env;
    Form1 form(env);
    (void)QCoro::waitFor(loadWindow(form, env));
    form.show();
    QApplication::processEvents();
    const double before = residentMiB();

    constexpr int kRows = 100000;
    QStringList paths;
    paths.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
        paths << QStringLiteral("/home/someone/Music/Some Artist/Some Album/%1 - Track title.ogg")
                     .arg(i, 6, 10, QLatin1Char('0'));
    QElapsedTimer timer;
    timer.start();
    for (const QString& path : paths)
        form.queue().addRow(path);
    const double addMs = timer.nsecsElapsed() / 1e6;
    form.repaint();
    QApplication::processEvents();
    const double paintedMs = timer.nsecsElapsed() / 1e6;
    paths.clear();
    std::printf("rows %d  add %.1f ms  add+paint %.1f ms  resident before %.1f MiB  with rows "
                "%.1f MiB\n",
                form.queue().count(), addMs, paintedMs, before, residentMiB());
    return 0;
}
