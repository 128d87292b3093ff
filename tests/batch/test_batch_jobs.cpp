// How batches share the job folders and the processor: two batches at once, a batch killed
// outright, a converter that never ends. Child processes of the real program with the real
// converter script.
#include "audio.h"
#include "BatchTesting.h"

#include <csignal>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace batchtest;
using namespace convtest;
using namespace Qt::Literals::StringLiterals;

class TestBatchJobs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        for (const QString& name : {u"a"_s, u"b"_s, u"c"_s})
            VERIFY_RUN(makeVorbis(path(name + u".ogg"_s), {1.0}));
        VERIFY_RUN(makeVorbis(path(u"long-1.ogg"_s), {120.0}));
        VERIFY_RUN(makeVorbis(path(u"long-2.ogg"_s), {120.0}));
    }

    // A second batch started while the first holds the job folders it would try first takes
    // free ones; both finish with all their files in the one output folder.
    void twoBatchesAtOnceBothFinish() {
        const QString home = path(u"home-two"_s);
        const QString out = path(u"out-two"_s);
        QProcess first;
        first.setProcessEnvironment(headless(home));
        first.start(kBatchProgram, {u"-j"_s, u"2"_s, u"-o"_s, out, path(u"long-1.ogg"_s),
                                    path(u"a.ogg"_s), path(u"b.ogg"_s)});
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(jobsFolderOf(home) + u"/1/vesk.lock"_s) &&
                                     QFile::exists(jobsFolderOf(home) + u"/2/vesk.lock"_s),
                                 60000);

        const Run second = run(kBatchProgram, {u"-o"_s, out, path(u"c.ogg"_s)}, {}, headless(home));
        QVERIFY2(second.ok(), second.describe().constData());
        QCOMPARE(linesOf(second.err).constLast(), u"1 of 1 files converted into "_s + out + u"."_s);
        QVERIFY2(!second.err.contains("varomel: "), second.err.constData());

        QVERIFY(first.waitForFinished(300000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(contentsOf(out).keys(),
                 (QStringList{u"a.mp3"_s, u"b.mp3"_s, u"c.mp3"_s, u"long-1.mp3"_s}));
        QVERIFY2(leftovers(home).isEmpty(), listed(leftovers(home)).constData());
    }

    // When job folders cannot be made, the batch says how many jobs run and why not more.
    void fewerJobsThanAskedAreNamed() {
        const QString home = path(u"home-fewer"_s);
        const QString jobs = jobsFolderOf(home);
        QVERIFY(QDir().mkpath(jobs));
        for (int number = 2; number <= 16 * 64; ++number) {
            QFile inTheWay(jobs + u'/' + QString::number(number));
            QVERIFY(inTheWay.open(QIODevice::WriteOnly));
        }
        const Run batch = run(
            kBatchProgram,
            {u"-j"_s, u"2"_s, u"-o"_s, path(u"out-fewer"_s), path(u"a.ogg"_s), path(u"b.ogg"_s)},
            {}, headless(home));
        QVERIFY2(batch.ok(), batch.describe().constData());
        const QStringList lines = linesOf(batch.err);
        QVERIFY2(lines.constFirst().startsWith(u"varomel: only 1 of 2 jobs can run: "_s) &&
                     lines.constFirst().contains(jobs + u"/2/vesk.lock"_s),
                 qPrintable(lines.constFirst()));
        QCOMPARE(lines.constLast(),
                 u"2 of 2 files converted into "_s + path(u"out-fewer"_s) + u"."_s);
    }

    // kill -9 leaves a copy of each input under way in its job folder; the next batch removes
    // them from every folder no batch holds, not only from the ones it converts in.
    void theNextBatchRemovesWhatAKilledOneLeft() {
        const QString home = path(u"home-killed"_s);
        QProcess killed;
        killed.setProcessEnvironment(headless(home));
        killed.start(kBatchProgram, {u"-j"_s, u"2"_s, u"-o"_s, path(u"out-killed"_s),
                                     path(u"long-1.ogg"_s), path(u"long-2.ogg"_s)});
        QVERIFY(killed.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(convertersIn(jobsFolderOf(home)).size() >= 2, 60000);
        signalProgram(killed, SIGKILL);
        QVERIFY(killed.waitForFinished(60000));
        QTRY_VERIFY_WITH_TIMEOUT(convertersIn(jobsFolderOf(home)).isEmpty(), 30000);
        QVERIFY(contentsOf(jobsFolderOf(home)).contains(u"2/vesk.ogg"_s));

        const Run next =
            run(kBatchProgram, {u"-j"_s, u"1"_s, u"-o"_s, path(u"out-next"_s), path(u"a.ogg"_s)},
                {}, headless(home));
        QVERIFY2(next.ok(), next.describe().constData());
        QVERIFY2(leftovers(home).isEmpty(), listed(leftovers(home)).constData());
    }

    // A converter that never finishes a file is ended with everything it started after the
    // time limit, the file is reported, and the batch goes on with the next. The converter of
    // the first file is stopped (SIGSTOP) as soon as it shows, standing in for a hung one.
    void aConverterOverItsTimeIsEndedAndReported() {
        const QString home = path(u"home-timeout"_s);
        QProcess batch;
        batch.setProcessEnvironment(headless(home));
        batch.start(kBatchProgram,
                    {u"-j"_s, u"1"_s, u"--timeout"_s, u"2"_s, u"-o"_s, path(u"out-timeout"_s),
                     path(u"long-1.ogg"_s), path(u"b.ogg"_s)});
        QVERIFY(batch.waitForStarted());
        QList<qint64> hung;
        QTRY_VERIFY_WITH_TIMEOUT(!(hung = convertersIn(jobsFolderOf(home))).isEmpty(), 60000);
        for (const qint64 pid : hung)
            ::kill(static_cast<pid_t>(pid), SIGSTOP);
        QVERIFY(batch.waitForFinished(60000));
        QCOMPARE(batch.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(batch.readAllStandardError());
        const QStringList failures = linesOf(err.toLocal8Bit()).filter(u"varomel: "_s);
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures[0].contains(u"did not finish "_s + path(u"long-1.ogg"_s) +
                                      u" within 2 seconds"_s),
                 qPrintable(failures[0]));
        QCOMPARE(linesOf(err.toLocal8Bit()).constLast(),
                 u"1 of 2 files converted into "_s + path(u"out-timeout"_s) + u"."_s);
        QCOMPARE(contentsOf(path(u"out-timeout"_s)).keys(), QStringList{u"b.mp3"_s});
        for (const qint64 pid : hung)
            QTRY_COMPARE_WITH_TIMEOUT(stateOf(pid), char(0), 10000);
        QVERIFY2(leftovers(home).isEmpty(), listed(leftovers(home)).constData());
    }

private:
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    static void writeScript(const QString& file, const QByteArray& text) {
        QFile script(file);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(text);
        script.setPermissions(script.permissions() | QFile::ExeOwner);
    }

    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestBatchJobs)
#include "test_batch_jobs.moc"
