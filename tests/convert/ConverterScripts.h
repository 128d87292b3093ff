#pragma once

// A window with a temporary application folder, an output folder and a converter script of
// the test's choosing, and helpers to run a conversion to its end.

#include "convert/ConversionRun.h"
#include "convert/RunControl.h"
#include "platform/files/PathSeparator.h"
#include "queue/FileQueue.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "window/Form1.h"

#include <chrono>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

namespace varomel::test {

// Contract scripts: each stands for one way a converter behaves.
namespace Converter {
// Converts by copying, as a perfect converter would.
inline constexpr auto Copying = "cp vesk.ogg vesk.mp3\nrm vesk.nfo\n";
// Writes the MP3 but never signals that it is final.
inline constexpr auto KeepsSentinel = "cp vesk.ogg vesk.mp3\n";
// Signals completion without having written anything.
inline constexpr auto WritesNothing = "echo 'cannot decode vesk.ogg' >&2\nrm vesk.nfo\n";
// Dies of a crash half way.
inline constexpr auto Crashes = "cp vesk.ogg vesk.mp3\nkill -SEGV $$\nrm vesk.nfo\n";
// Writes its output in five pieces with pauses between them.
inline constexpr auto WritesSlowly =
    "i=0\nwhile [ $i -lt 5 ]; do\n"
    "  dd if=vesk.ogg of=vesk.mp3 bs=65536 skip=$i seek=$i count=1 conv=notrunc 2>/dev/null\n"
    "  sleep 0.1\n  i=$((i + 1))\ndone\nrm vesk.nfo\n";
// Converts the first file; from the second on, it hangs with a helper in its process group.
inline constexpr auto HangsAfterFirst =
    "if [ -e first.done ]; then sleep 60 & echo $! > helper.pid; echo $$ > script.pid; wait; fi\n"
    "touch first.done\ncp vesk.ogg vesk.mp3\nrm vesk.nfo\n";
// Converts, but leaves a helper in its process group that writes into the folder after it
// and then says it is done.
inline constexpr auto LeavesAHelper = "(sleep 1; echo late > vesk.late; touch helper.done) &\n"
                                      "cp vesk.ogg vesk.mp3\nrm vesk.nfo\n";
} // namespace Converter

struct ConversionFixture {
    ConversionFixture() : out(t.path(QStringLiteral("out"))) {
        QDir().mkpath(out);
        form.setOutputFolderText(out + kSeparator);
        form.runControl()->setSentinelGrace(std::chrono::milliseconds(300));
    }

    QString inApp(const QString& name) const { return joinPath(t.appDir, name); }
    QString inOut(const QString& name) const { return joinPath(out, name); }
    void converter(const QByteArray& body, bool runnable = true) const {
        writeScript(inApp(QStringLiteral("ogg2mp3.sh")), body, runnable);
    }
    QString input(const QString& name, const QByteArray& content) const {
        return t.writeFile(u"music/" + name, content);
    }
    void queue(const QStringList& paths) {
        for (const QString& path : paths)
            form.queue().addRow(path);
    }

    // Presses "Start Converting"; true once the run has ended.
    bool run(int timeoutMs = 60000) {
        form.pushButton(2)->click();
        return QTest::qWaitFor([this] { return !form.runControl()->isActive(); }, timeoutMs);
    }

    QList<ShownBox> reports() const {
        QList<ShownBox> found;
        for (const ShownBox& box : t.dialogs.boxes)
            if (box.title == u"Application Error")
                found << box;
        return found;
    }
    // The line each report names, in order.
    QList<int> reportLines() const {
        static const QRegularExpression line(QStringLiteral("at line (\\d+)\r"));
        QList<int> lines;
        for (const ShownBox& box : reports())
            lines << line.match(box.text).captured(1).toInt();
        return lines;
    }
    QString reportText(qsizetype index) const {
        return reports().value(index).text.section(QStringLiteral("\r\n"), 0, 0);
    }
    QStringList outputNames() const {
        return QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    // Scratch files and the lock still in the application folder.
    QStringList scratchLeft() const {
        return QDir(t.appDir).entryList({QStringLiteral("vesk.*")},
                                        QDir::Files | QDir::Hidden | QDir::System);
    }
    QString lastBoxText() const {
        return t.dialogs.boxes.isEmpty() ? QString() : t.dialogs.boxes.last().text;
    }

    TestEnvironment t;
    Form1 form{t.env};
    QString out;
};

} // namespace varomel::test
