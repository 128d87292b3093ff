// What the batch writes about its progress: file names with control characters, and a
// terminal line measured in the columns a terminal gives the characters.
#include "audio.h"
#include "batch/ProgressLine.h"
#include "batch/TerminalProgress.h"
#include "BatchTesting.h"

#include <cstdio>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace batchtest;
using namespace convtest;
using namespace varomel;
using namespace Qt::Literals::StringLiterals;

class TestBatchProgress : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A name may hold an escape sequence, a carriage return or a line feed: in a log each
    // file still gets one line, and nothing in a name moves a terminal's cursor.
    void namesWithControlCharactersStayOnTheirLine() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString good = dir.filePath(u"clear\x1b[2J.ogg"_s);
        const QString bad = dir.filePath(u"two\rlines\n.ogg"_s);
        VERIFY_RUN(makeVorbis(good, {0.5}));
        QFile badFile(bad);
        QVERIFY(badFile.open(QIODevice::WriteOnly));
        badFile.write("this is no Ogg stream");
        badFile.close();

        const Run batch =
            run(kBatchProgram, {u"-j"_s, u"1"_s, u"-o"_s, dir.filePath(u"out"_s), good, bad}, {},
                headless(dir.filePath(u"home"_s)));
        QCOMPARE(batch.exitCode, 1);
        for (char c : batch.err)
            QVERIFY2(c == '\n' || static_cast<unsigned char>(c) >= 0x20,
                     batch.err.toPercentEncoding(" /:,.").constData());
        const QStringList lines = linesOf(batch.err);
        QVERIFY(!lines.filter(u"converting clear\\x1b[2J.ogg"_s).isEmpty());
        const QStringList failures = lines.filter(u"varomel: "_s);
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures[0].contains(u"two\\rlines\\n.ogg"_s) &&
                     failures[0].contains(u"not an Ogg stream"_s),
                 qPrintable(failures[0]));
        QCOMPARE(lines.constLast(),
                 u"1 of 2 files converted into "_s + dir.filePath(u"out"_s) + u"."_s);
    }

    // Files of three seconds of audio that take six seconds each, with two jobs: when the
    // first file ends and the third starts, 6 s are left, as the time left counts the file
    // still under way and, with three files, the job the last file leaves idle (the truth
    // within 25%; the estimate had said 0:18 and 0:12).
    void theTimeLeftCountsTheFilesUnderWay_data() {
        QTest::addColumn<int>("files");
        QTest::newRow("four files") << 4;
        QTest::newRow("three files") << 3;
    }
    void theTimeLeftCountsTheFilesUnderWay() {
        QFETCH(int, files);
        std::chrono::milliseconds now{0};
        std::FILE* log = std::tmpfile();
        QVERIFY(log);
        TerminalProgress progress(log, false, files, [&now] { return now; });
        progress.setTimeLeft(TimeLeft(std::vector<std::optional<double>>(files, 3.0)));
        progress.fileStarted(1, u"a.ogg"_s);
        progress.fileStarted(2, u"b.ogg"_s);
        now = std::chrono::milliseconds(6000);
        progress.fileEnded(1);
        progress.fileStarted(3, u"c.ogg"_s);
        std::rewind(log);
        QByteArray written(4096, '\0');
        written.resize(qsizetype(std::fread(written.data(), 1, written.size(), log)));
        std::fclose(log);
        const QString line = linesOf(written).constLast();
        const auto left = QRegularExpression(u"about (\\d+):(\\d\\d) left"_s).match(line);
        QVERIFY2(left.hasMatch(), qPrintable(line));
        const int seconds = left.captured(1).toInt() * 60 + left.captured(2).toInt();
        QVERIFY2(seconds >= 5 && seconds <= 7, qPrintable(line));
    }

    void controlCharactersAreEscaped() {
        QCOMPARE(printable(u"a\x1b[0mb\r\n\tc\x7f\u0085\u00e9\u4e2d"_s),
                 u"a\\x1b[0mb\\r\\n\\tc\\x7f\\u0085\u00e9\u4e2d"_s);
    }

    // Wide characters take two columns, combining marks none; a cut never splits a character
    // and keeps a mark with its letter.
    void theTerminalLineIsMeasuredInColumns_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("fitted");
        QTest::newRow("ASCII") << u"abcdef"_s << 6 << 4 << u"abcd"_s;
        QTest::newRow("CJK") << u"\u97f3\u697d\u306e\u6642\u9593"_s << 10 << 5 << u"\u97f3\u697d"_s;
        QTest::newRow("Hangul") << u"a\uac00b"_s << 4 << 3 << u"a\uac00"_s;
        QTest::newRow("combining marks") << u"e\u0301e\u0301x"_s << 3 << 2 << u"e\u0301e\u0301"_s;
        QTest::newRow("emoji beyond 16 bits") << u"\U0001F3B5x"_s << 3 << 1 << QString();
        QTest::newRow("fits") << u"\u97f3a"_s << 3 << 80 << u"\u97f3a"_s;
    }
    void theTerminalLineIsMeasuredInColumns() {
        QFETCH(QString, text);
        QFETCH(int, columns);
        QFETCH(int, width);
        QFETCH(QString, fitted);
        QCOMPARE(columnsOf(text), columns);
        QCOMPARE(fitToColumns(text, width), fitted);
        QVERIFY(columnsOf(fitToColumns(text, width)) <= width);
    }
};

QTEST_GUILESS_MAIN(TestBatchProgress)
#include "test_batch_progress.moc"
