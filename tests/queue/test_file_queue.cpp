/*
 * Tests FileQueue as a list of path rows, the QueueView that shows it, and the two ways chosen
 * files become rows. Positions given to removeAt, rowText and select count from 1, while model
 * indexes count from 0. ListFixture puts a queue into a shown view so that key presses, mouse
 * clicks and painting reach real widgets. The dialog tests queue a scripted file selection in a
 * TestEnvironment before calling addChosenFiles, then check the rows, the prompt and that no
 * message box appeared.
 */
#include "FolderTrees.h"
#include "queue/AddFiles.h"
#include "queue/FileQueue.h"
#include "TestEnvironment.h"
#include "window/QueueView.h"

#include <QSignalSpy>
#include <QTest>

using namespace varomel;
using test::rowsOf;

namespace {

struct ListFixture {
    ListFixture() {
        view.setModel(&queue);
        view.resize(500, 200);
        view.show();
    }
    // Takes a position counted from 1: select(2) makes model row 1, the second path, current.
    void select(int position) { view.setCurrentIndex(queue.index(position - 1)); }
    FileQueue queue;
    QueueView view;
};

} // namespace

class TestFileQueue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows are kept as given: spaces, case, repeats and the empty string all stay.
    void rowsKeepTheirOrderTextAndDuplicates() {
        FileQueue queue;
        for (const char* path : {"/m/a.ogg", " /m/b.OGG ", "/m/a.ogg", ""})
            queue.addRow(QString::fromUtf8(path));
        QCOMPARE(rowsOf(queue), (QStringList{"/m/a.ogg", " /m/b.OGG ", "/m/a.ogg", ""}));
        // Position 2 is " /m/b.OGG". Position 0 is refused, and so is 4 once three rows are left,
        // and position 9 reads as an empty string.
        QVERIFY(queue.removeAt(2));
        QCOMPARE(rowsOf(queue), (QStringList{"/m/a.ogg", "/m/a.ogg", ""}));
        QVERIFY(!queue.removeAt(0));
        QVERIFY(!queue.removeAt(4));
        QCOMPARE(queue.rowText(9), QString());
        queue.clear();
        QCOMPARE(queue.count(), 0);
        // Clearing an already empty queue is accepted and leaves the count at 0.
        queue.clear();
        QCOMPARE(queue.count(), 0);
    }

    void deleteAndDoubleClickRemoveTheMarkedRowOnly() {
        ListFixture list;
        for (const char* path : {"/a.ogg", "/b.ogg", "/c.ogg", "/d.ogg"})
            list.queue.addRow(QString::fromLatin1(path));
        // Both handlers remove whatever markedPosition reports, so this test checks which row the
        // view marks.
        QObject::connect(&list.view, &QueueView::deletePressed,
                         [&] { list.queue.removeAt(list.view.markedPosition()); });
        QObject::connect(&list.view, &QueueView::doubleClicked,
                         [&] { list.queue.removeAt(list.view.markedPosition()); });

        QTest::keyClick(&list.view, Qt::Key_Delete); // nothing marked: nothing happens
        QCOMPARE(list.queue.count(), 4);
        // The current row (the focus frame) counts when no row is selected.
        list.view.selectionModel()->setCurrentIndex(list.queue.index(3),
                                                    QItemSelectionModel::NoUpdate);
        // Current index 3 is position 4, so /d.ogg is removed.
        QTest::keyClick(&list.view, Qt::Key_Delete);
        QCOMPARE(rowsOf(list.queue), (QStringList{"/a.ogg", "/b.ogg", "/c.ogg"}));
        list.queue.addRow(QStringLiteral("/d.ogg"));

        // After /d.ogg is added back, position 2 is /b.ogg, and Shift does not stop Delete.
        list.select(2);
        QTest::keyClick(&list.view, Qt::Key_Delete, Qt::ShiftModifier);
        QCOMPARE(rowsOf(list.queue), (QStringList{"/a.ogg", "/c.ogg", "/d.ogg"}));

        // Position 3 is /d.ogg again, and Ctrl with Alt does not stop Delete either.
        list.select(3);
        QTest::keyClick(&list.view, Qt::Key_Delete, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(rowsOf(list.queue), (QStringList{"/a.ogg", "/c.ogg"}));

        QTest::keyClick(&list.view, Qt::Key_Backspace);
        QTest::keyClick(&list.view, Qt::Key_X);
        QCOMPARE(list.queue.count(), 2);

        // The single click marks row one, so the double-click on the same point removes /a.ogg and
        // leaves /c.ogg.
        const QRect first = list.view.visualRect(list.queue.index(0));
        QTest::mouseClick(list.view.viewport(), Qt::LeftButton, {}, first.center());
        QTest::mouseDClick(list.view.viewport(), Qt::LeftButton, {}, first.center());
        QCOMPARE(rowsOf(list.queue), (QStringList{"/c.ogg"}));
    }

    // Two long paths that differ only at their ends show differently: the file names stay.
    void longPathsAreCutInTheMiddle() {
        ListFixture list;
        const QString folder = QStringLiteral("/music/Live at the Royal Albert Hall 1971 "
                                              "remastered deluxe edition with extras/");
        list.queue.addRow(folder + u"track 01.ogg");
        list.queue.addRow(folder + u"track 02.ogg");
        // At 200 pixels the full path cannot fit, so the two rows can differ only if the shown
        // text keeps the ending where 01 and 02 differ.
        list.view.setColumnWidth(0, 200);
        const auto shown = [&list](int row) {
            return list.view.viewport()
                ->grab(list.view.visualRect(list.queue.index(row)))
                .toImage();
        };
        QVERIFY(!shown(0).isNull());
        QVERIFY(shown(0) != shown(1));
    }

    void theFileDialogsResultBecomesFullPaths_data() {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QStringList>("queued");
        // Cancel is an empty selection and adds nothing; every other case expects the paths
        // unchanged and in dialog order.
        QTest::newRow("cancel") << QStringList() << QStringList();
        QTest::newRow("one file") << QStringList{"/music/a.ogg"} << QStringList{"/music/a.ogg"};
        QTest::newRow("two files in dialog order") << QStringList{"/music/b.ogg", "/music/a.ogg"}
                                                   << QStringList{"/music/b.ogg", "/music/a.ogg"};
        QTest::newRow("root folder")
            << QStringList{"/a.ogg", "/b.ogg"} << QStringList{"/a.ogg", "/b.ogg"};
        QTest::newRow("odd names")
            << QStringList{"/m/it's $HOME.ogg", "/m/-lead.ogg", "/m/音楽 x.ogg"}
            << QStringList{"/m/it's $HOME.ogg", "/m/-lead.ogg", "/m/音楽 x.ogg"};
    }
    void theFileDialogsResultBecomesFullPaths() {
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, queued);
        test::TestEnvironment t;
        t.dialogs.fileSelections.enqueue(chosen);
        FileQueue queue;
        // The earlier row shows that chosen paths are appended after it.
        queue.addRow(QStringLiteral("/earlier.ogg"));
        addChosenFiles(t.env, queue);
        QCOMPARE(rowsOf(queue), QStringList{"/earlier.ogg"} + queued);
        QCOMPARE(t.dialogs.prompts, QStringList{QString::fromLatin1(kAddFilesTitle)});
        QVERIFY(t.dialogs.boxes.isEmpty());
    }

    void theClassicResultTextIsSplitAndJoined() {
        // The classic text is the folder followed by each file name, all separated by NUL:
        // {"/music/a.ogg", "/music/b.ogg"} becomes "/music", NUL, "a.ogg", NUL, "b.ogg".
        const QString nul(QChar(u'\0'));
        QCOMPARE(toDialogResult({"/music/a.ogg", "/music/b.ogg"}),
                 QStringLiteral("/music") + nul + "a.ogg" + nul + "b.ogg");
        // The root folder "/" gives "/a.ogg" rather than "//a.ogg"; text without a NUL is one full
        // path, and empty text gives no paths.
        QCOMPARE(pathsFromDialogResult(QStringLiteral("/") + nul + "a.ogg" + nul + "b.ogg"),
                 (QStringList{"/a.ogg", "/b.ogg"}));
        QCOMPARE(pathsFromDialogResult(QStringLiteral("/music/a.ogg")),
                 QStringList{"/music/a.ogg"});
        QCOMPARE(pathsFromDialogResult(QString()), QStringList());
    }

    void aHundredThousandRowsStayInOrder() {
        FileQueue queue;
        // rowsInserted is expected once for each addRow, which makes 100000 emissions.
        QSignalSpy inserted(&queue, &FileQueue::rowsInserted);
        for (int i = 0; i < 100000; ++i)
            queue.addRow(QStringLiteral("/music/%1.ogg").arg(i));
        QCOMPARE(queue.count(), 100000);
        QCOMPARE(inserted.count(), 100000);
        QCOMPARE(queue.rowText(1), QStringLiteral("/music/0.ogg"));
        QCOMPARE(queue.rowText(100000), QStringLiteral("/music/99999.ogg"));
    }
};

QTEST_MAIN(TestFileQueue)
#include "test_file_queue.moc"
