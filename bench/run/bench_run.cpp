// Converts N copies of one input through a converter script with the program's own run and
// prints, for each file, the program's own time: the file's span (from its progress step to
// the next file's, or to "Done.") less the pause and less the script's own time, which the
// script stamps itself. Also prints the program's CPU time over the run as a share of one core.
//
// Usage: bench_run <input> <files> <pause-ms> [converter-script]
// Without a converter script, a script that converts by copying stands in.
#include "base/AppEnvironment.h"
#include "base/SettingsStore.h"
#include "desktop/QtDesktopOpener.h"
#include "platform/desktop/Dialogs.h"
#include "platform/files/PathSeparator.h"
#include "queue/FileQueue.h"
#include "window/Form1.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/resource.h>

using namespace varomel;

namespace {

// Returns wall-clock nanoseconds since the epoch, on the same scale as the converter's `date
// +%s%N` stamps, so the two can be subtracted from each other.
qint64 nowNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Adds user and system CPU time. RUSAGE_SELF covers only this process, so time spent in the
// converter script's child processes is left out.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Answers nothing and remembers when the closing message came.
class SilentDialogs final : public Dialogs {
public:
    // Prints each message. On "Done." or a cancellation it records the end time and queues a quit,
    // so exec returns only after this box has returned.
    BoxAnswer messageBox(const QString& text, const QString&, int) override {
        std::printf("box: %s\n", qPrintable(text.left(200)));
        if (text == u"Done." || text.startsWith(u"Converting cancelled")) {
            endedNs = nowNs();
            QTimer::singleShot(0, qApp, &QApplication::quit);
        }
        return BoxAnswer::Ok;
    }
    QString inputBox(const QString&, const QString&, const QString&) override { return {}; }
    QStringList openFileNames(const QString&, const QString&, const QString&) override {
        return {};
    }
    QString existingFolder(const QString&, const QString&) override { return {}; }
    qint64 endedNs = 0;
};

class NoOpener final : public DesktopOpener {
public:
    bool open(const QUrl&) override { return false; }
};

// The script appends a start stamp to stamps.log, runs the real script (or copies vesk.ogg to
// vesk.mp3 and deletes vesk.nfo), then appends an end stamp. The stamps path is relative, and main
// reads the log from appDir.
void writeConverter(const QString& path, const QString& realScript) {
    QByteArray body = "#!/bin/sh\ndate +%s%N >> stamps.log\n";
    body += realScript.isEmpty() ? QByteArray("cp vesk.ogg vesk.mp3\nrm vesk.nfo\n")
                                 : "'" + QFile::encodeName(realScript) + "'\n";
    body += "date +%s%N >> stamps.log\n";
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(body);
    file.close();
    // Sets the owner's execute bit, which the script needs in order to be run.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
}

// Reads one integer per non-empty line; a line that is not a number becomes 0.
QList<qint64> readStamps(const QString& path) {
    QFile file(path);
    QList<qint64> stamps;
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty())
                stamps << line.toLongLong();
    return stamps;
}

// Averages the two middle elements, which are the same element when the count is odd. For example,
// n = 5 takes index 2 twice, n = 4 averages indexes 1 and 2, and an empty list gives 0.
double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n == 0 ? 0 : (values[(n - 1) / 2] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_run <input> <files> <pause-ms> [converter-script]\n");
        return 2;
    }
    const QString input = QString::fromLocal8Bit(argv[1]);
    const int files = std::atoi(argv[2]);
    const int pauseMs = std::atoi(argv[3]);
    const QString realScript = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();

    // Holds the application folder with its converter, the output folder, the settings and the
    // input copies; the whole folder is removed when root goes out of scope.
    QTemporaryDir root;
    const QString appDir = root.filePath(QStringLiteral("app"));
    const QString out = root.filePath(QStringLiteral("out"));
    QDir().mkpath(appDir);
    QDir().mkpath(out);
    writeConverter(joinPath(appDir, QStringLiteral("ogg2mp3.sh")), realScript);

    SilentDialogs dialogs;
    NoOpener opener;
    SettingsStore settings(root.filePath(QStringLiteral("config")));
    AppEnvironment env{.appDir = appDir,
                       .dialogs = dialogs,
                       .settings = settings,
                       .opener = opener,
                       .drawHomePageNumber = [] { return 1; },
                       .pauseBeforeFile = std::chrono::milliseconds(pauseMs)};
    Form1 form(env);
    form.setOutputFolderText(out);
    // Copies are named file1.ogg to fileN.ogg, so each queued row is a separate file.
    for (int i = 1; i <= files; ++i) {
        const QString copy = root.filePath(QStringLiteral("in/file%1.ogg").arg(i));
        QDir().mkpath(QFileInfo(copy).path());
        QFile::copy(input, copy);
        form.queue().addRow(copy);
    }

    QList<qint64> fileStarts;
    // Treats each time the progress bar rises above zero as the start of one file, which gives one
    // timestamp per file.
    QObject::connect(form.progressBar(), &QProgressBar::valueChanged, &form, [&](int value) {
        if (value > 0)
            fileStarts << nowNs();
    });
    double cpuAtStart = 0;
    qint64 wallAtStart = 0;
    // Clicks button 2 from inside the event loop, right after taking the CPU and wall-clock start
    // readings.
    QTimer::singleShot(0, &form, [&] {
        cpuAtStart = cpuSeconds();
        wallAtStart = nowNs();
        form.pushButton(2)->click();
    });
    QApplication::exec();
    const double cpu = cpuSeconds() - cpuAtStart;
    const double wall = (dialogs.endedNs - wallAtStart) / 1e9;

    const QList<qint64> stamps = readStamps(joinPath(appDir, QStringLiteral("stamps.log")));
    // Every file must leave exactly two stamps and one start time; otherwise the index pairing in
    // the loop below would not match.
    if (stamps.size() != 2 * files || fileStarts.size() != files) {
        std::fprintf(stderr, "incomplete run: %lld stamps, %lld file starts\n",
                     static_cast<long long>(stamps.size()),
                     static_cast<long long>(fileStarts.size()));
        return 1;
    }
    QList<double> overheadMs;
    double scriptMs = 0;
    // Worked example: with a 200 ms pause, a 450 ms span up to the next file's start and a 150 ms
    // script, the file's own time is 450 − 200 − 150 = 100 ms. The last file's span ends at the
    // closing message.
    for (int i = 0; i < files; ++i) {
        const qint64 end = i + 1 < files ? fileStarts[i + 1] : dialogs.endedNs;
        const double script = (stamps[2 * i + 1] - stamps[2 * i]) / 1e6;
        scriptMs += script;
        overheadMs << (end - fileStarts[i]) / 1e6 - pauseMs - script;
    }
    std::printf("own time per file, ms:");
    for (double ms : overheadMs)
        std::printf(" %.1f", ms);
    std::printf("\nmedian own time per file: %.1f ms (script's own time: %.1f ms per file)\n",
                median(overheadMs), scriptMs / files);
    // Shows CPU use as a share of one core; for example, 0.5 s of CPU over 2 s of wall time prints
    // 25%.
    std::printf("program CPU: %.3f s over %.2f s wall = %.2f%% of one core\n", cpu, wall,
                100.0 * cpu / wall);
    return 0;
}
