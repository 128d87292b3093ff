// Adding a large folder tree through "Add All OGG File(s) In Folder" on the shown window.
//
//   bench_folders make-tree DIR   creates 10,000 folders holding 100,000 files, half of them
//                                 "*.ogg" (in mixed case), the rest pictures and notes
//   bench_folders make-flat-tree DIR   puts 100,000 such files into the one folder DIR
//   bench_folders walk DIR        adds DIR with the answer "ogg" and prints the figures
//
// The figures: rows queued, the walk's wall-clock time, the longest gap between two ticks of
// a 10 ms timer while the walk ran (the longest stretch in which the window handled no
// events, plus at most the timer's own 10 ms), and the resident memory before and after.
#include "folders/AddFolder.h"
#include "queue/FileQueue.h"
#include "TestEnvironment.h"
#include "window/Form1.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace varomel;

namespace {

constexpr int kArtists = 100;
constexpr int kAlbumsPerArtist = 99; // 100 + 100 × 99 = 10,000 folders
constexpr int kFilesPerFolder = 10;  // half of them match "*.ogg"

double residentMiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.simplified().split(' ').at(1).toDouble() / 1024.0;
    }
    return -1;
}

void fillFolder(const QByteArray& folder) {
    for (int i = 0; i < kFilesPerFolder; ++i) {
        const char* pattern = i % 2 == 0 ? "%s/%02d - A track with a longish title.%s"
                                         : "%s/%02d - Notes or a picture.%s";
        const char* extension = i % 2 == 0 ? (i % 4 == 0 ? "ogg" : "OGG") : (i % 3 ? "jpg" : "txt");
        char path[4096];
        std::snprintf(path, sizeof path, pattern, folder.constData(), i, extension);
        close(open(path, O_CREAT | O_WRONLY, 0644));
    }
}

int makeTree(const QByteArray& root) {
    mkdir(root.constData(), 0755);
    for (int artist = 0; artist < kArtists; ++artist) {
        const QByteArray artistFolder = root + "/Artist " + QByteArray::number(artist);
        mkdir(artistFolder.constData(), 0755);
        fillFolder(artistFolder);
        for (int album = 0; album < kAlbumsPerArtist; ++album) {
            const QByteArray albumFolder = artistFolder + "/Album " + QByteArray::number(album);
            mkdir(albumFolder.constData(), 0755);
            fillFolder(albumFolder);
        }
    }
    return 0;
}

int makeFlatTree(const QByteArray& root) {
    mkdir(root.constData(), 0755);
    const int files = kArtists * (kAlbumsPerArtist + 1) * kFilesPerFolder;
    for (int i = 0; i < files; ++i) {
        char path[4096];
        std::snprintf(path, sizeof path, "%s/%06d - A track with a longish title.%s",
                      root.constData(), i, i % 2 == 0 ? "ogg" : "jpg");
        close(open(path, O_CREAT | O_WRONLY, 0644));
    }
    return 0;
}

// Records when each tick of a 10 ms timer arrives.
struct TickRecorder {
    TickRecorder() {
        timer.setInterval(10);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout,
                         [this] { ticks.push_back(clock.nsecsElapsed()); });
    }
    void start() {
        clock.start();
        ticks.assign(1, 0);
        timer.start();
    }
    double longestGapMs(qint64 endNs) const {
        qint64 longest = 0;
        for (size_t i = 1; i < ticks.size(); ++i)
            longest = std::max(longest, ticks[i] - ticks[i - 1]);
        return std::max(longest, endNs - ticks.back()) / 1e6;
    }
    QTimer timer;
    QElapsedTimer clock;
    std::vector<qint64> ticks;
};

int walk(const QString& root) {
    test::TestEnvironment t;
    Form1 form(t.env);
    form.createQueueColumn();
    form.show();
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(300))); // shown and painted
    const double before = residentMiB("VmRSS:");

    t.dialogs.inputAnswers.enqueue(QStringLiteral("ogg"));
    t.dialogs.folderAnswers.enqueue(root);
    TickRecorder recorder;
    recorder.start();
    QCoro::waitFor(addFolderTree(form, t.env));
    const qint64 endNs = recorder.clock.nsecsElapsed();
    recorder.timer.stop();

    std::printf("rows %d  walk %.0f ms  longest gap between 10 ms ticks %.1f ms  ticks %zu  "
                "resident before %.1f MiB  after %.1f MiB  peak %.1f MiB\n",
                form.queue().count(), endNs / 1e6, recorder.longestGapMs(endNs),
                recorder.ticks.size() - 1, before, residentMiB("VmRSS:"), residentMiB("VmHWM:"));
    return form.queue().count() > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Varomel"));
    const QStringList args = QApplication::arguments();
    if (args.size() == 3 && args[1] == u"make-tree")
        return makeTree(QFile::encodeName(args[2]));
    if (args.size() == 3 && args[1] == u"make-flat-tree")
        return makeFlatTree(QFile::encodeName(args[2]));
    if (args.size() == 3 && args[1] == u"walk")
        return walk(args[2]);
    std::fprintf(stderr, "usage: bench_folders make-tree DIR | make-flat-tree DIR | walk DIR\n");
    return 2;
}
