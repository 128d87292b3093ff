/*
 * Tests loading sample files into the main form's queue from the Samples folder under the
 * application folder, both through button 8 and by calling loadSamples directly. A load queues the
 * entries found directly in that folder, then asks kQuestion whether to open it, and on Yes opens
 * samplesFolderUrl. TestEnvironment supplies scripted dialogs that take queued answers and an
 * opener that records what it is given. The tests therefore check the boxes shown and the URLs
 * opened instead of real windows.
 */
#include "errors/ErrorReport.h"
#include "FolderTrees.h"
#include "queue/FileQueue.h"
#include "samples/SampleLoader.h"
#include "TestEnvironment.h"
#include "window/Form1.h"

#include <QPushButton>
#include <QTest>

using namespace varomel;

namespace {

const QString kQuestion =
    QStringLiteral("Would you like this software to open the folder where these sample files are "
                   "stored (so that you can view them before working with them)?");

// The trailing slash is part of the expected URL.
QUrl samplesFolderUrl(const QString& appDir) {
    return QUrl::fromLocalFile(appDir + u"/Samples/");
}

// The question was asked once per click, as a Yes/No box with the program's own title.
void verifyQuestions(const test::ScriptedDialogs& dialogs, int clicks) {
    QCOMPARE(dialogs.boxes.size(), clicks);
    for (const test::ShownBox& box : dialogs.boxes) {
        QCOMPARE(box.text, kQuestion);
        QCOMPARE(box.title, QString());
        QCOMPARE(box.style, BoxStyle::YesNo);
    }
}

} // namespace

class TestSampleLoader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyFileDirectlyInSamplesIsQueuedEachClick() {
        test::TestEnvironment t;
        Form1 form(t.env);
        const QString samples = t.appDir + u"/Samples";
        // Every entry directly in Samples is expected: the hidden file, the text file, the
        // tilde-named file and the fifo. The file in the subfolder and both folders are not, and
        // the rows follow the order listed in once.
        test::makeTree(samples, {"b.txt", "~c.ogg", "a.ogg", ".hidden.ogg", "sub/d.ogg", "empty/"});
        QVERIFY(test::makeFifo(samples + u"/pipe"));
        const QStringList once =
            test::under(samples, {".hidden.ogg", "a.ogg", "b.txt", "pipe", "~c.ogg"});

        // The button and loadSamples each append a full copy, so two loads give the list twice.
        QTest::mouseClick(form.pushButton(8), Qt::LeftButton);
        QCOMPARE(test::rowsOf(form.queue()), once);
        loadSamples(form, t.env);
        QCOMPARE(test::rowsOf(form.queue()), once + once);
        verifyQuestions(t.dialogs, 2);
        QVERIFY(t.opener.opened.isEmpty()); // answered No
    }

    void withoutSamplesTheQuestionIsStillAskedAndYesOpensTheFolder() {
        test::TestEnvironment t;
        Form1 form(t.env);
        // Yes is queued even though no Samples folder exists: nothing is added, but the question
        // is still asked and the folder is opened.
        t.dialogs.boxAnswers.enqueue(BoxAnswer::Yes);
        loadSamples(form, t.env);
        QCOMPARE(form.queue().count(), 0);
        verifyQuestions(t.dialogs, 1);
        QCOMPARE(t.opener.opened, QList<QUrl>{samplesFolderUrl(t.appDir)});
    }

    void anEmptySamplesFolderAddsNothingAndNoLeavesItShut() {
        test::TestEnvironment t;
        Form1 form(t.env);
        // Samples holds only a subfolder, so there are no direct files to queue, and the earlier
        // row must survive.
        test::makeTree(t.appDir + u"/Samples", {"only a folder/x.ogg"});
        form.queue().addRow(QStringLiteral("/earlier.ogg"));
        t.dialogs.boxAnswers.enqueue(BoxAnswer::No);
        loadSamples(form, t.env);
        QCOMPARE(test::rowsOf(form.queue()), QStringList{"/earlier.ogg"});
        verifyQuestions(t.dialogs, 1);
        QVERIFY(t.opener.opened.isEmpty());
    }

    void aSamplesFolderThatCannotBeListedIsReportedAndTheQuestionFollows() {
        test::TestEnvironment t;
        const test::TooDeepChain chain = test::makeTooDeepChain(t.path(QStringLiteral("deep")));
        // The application folder lies so deep that no path can name its Samples folder.
        AppEnvironment env{.appDir = chain.lastReachable + u'/' + chain.tooDeepName,
                           .dialogs = t.dialogs,
                           .settings = t.settings,
                           .opener = t.opener,
                           .specialFolders = t.env.specialFolders,
                           .drawHomePageNumber = t.env.drawHomePageNumber,
                           .pauseBeforeFile = t.env.pauseBeforeFile,
                           .splashDuration = t.env.splashDuration};
        Form1 form(env);
        // Ok answers the report about the unreadable folder, and Yes answers the question that
        // follows; they are used in that order.
        t.dialogs.boxAnswers.enqueue(BoxAnswer::Ok);
        t.dialogs.boxAnswers.enqueue(BoxAnswer::Yes);
        loadSamples(form, env);
        // The deep tree is removed before any check, so that a failing comparison cannot leave it
        // behind.
        test::removeTree(t.path(QStringLiteral("deep")));

        QCOMPARE(form.queue().count(), 0);
        QCOMPARE(t.dialogs.boxes.size(), 2);
        QVERIFY(t.dialogs.boxes[0].text.contains(QString::fromLatin1(LoadSamplesReport::Source) +
                                                 u"at line 100"));
        QVERIFY(t.dialogs.boxes[0].text.contains(u"/Samples/\" cannot be read"));
        QCOMPARE(t.dialogs.boxes[1].text, kQuestion);
        // Even after the error, Yes still opens the URL built from env.appDir.
        QCOMPARE(t.opener.opened, QList<QUrl>{samplesFolderUrl(env.appDir)});
    }
};

QTEST_MAIN(TestSampleLoader)
#include "test_sample_loader.moc"
