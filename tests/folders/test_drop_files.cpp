/*
 * Tests that local files and folders dropped on the main window's queue list are queued in order,
 * and that the walk of a dropped folder goes on after the drop returns. Window builds a Form1 on
 * each test's own TestEnvironment and sends synthetic drag-enter, drag-move and drop events to the
 * list's viewport. filesData turns paths into the file URLs those events carry. Some tests go
 * through the events; others call queueDroppedItems directly and wait on it with QCoro::waitFor.
 * Results are read back as the queue's rows and as the boxes recorded in the environment's
 * dialogs.
 */
#include "folders/DropFiles.h"
#include "FolderTrees.h"
#include "queue/FileQueue.h"
#include "TestEnvironment.h"
#include "window/Form1.h"
#include "window/QueueView.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QTest>

using namespace varomel;

namespace {

// The main window, shown offscreen; drags and drops go to its list as a file manager's would.
struct Window {
    explicit Window(test::TestEnvironment& t) : form(t.env) {
        form.createQueueColumn();
        form.show();
    }
    // Events go to the viewport rather than to the list, since an item view takes its drag and
    // drop events there.
    QWidget* target() const { return form.listView()->viewport(); }
    // Viewport coordinates: for a 400 by 300 viewport QRect::center gives (199, 149).
    QPoint middle() const { return target()->rect().center(); }

    // sendEvent runs the list's handler synchronously, so isAccepted reads what the handler
    // decided; the event only borrows the data.
    bool dragEnterAccepted(const QMimeData& data) {
        QDragEnterEvent event(middle(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target(), &event);
        return event.isAccepted();
    }
    // Checked apart from the enter event, because a move can be refused after an accepted enter,
    // and then no drop happens.
    bool dragMoveAccepted(const QMimeData& data) {
        QDragMoveEvent event(middle(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target(), &event);
        return event.isAccepted();
    }
    // Drags the data over the list and lets go, as a person does; false when the list refused
    // the drag, so that nothing could be dropped.
    bool drop(const QMimeData& data) {
        // The short-circuit keeps a real drag's order: no move unless the enter was taken, and no
        // drop unless both were.
        if (!dragEnterAccepted(data) || !dragMoveAccepted(data))
            return false;
        QDropEvent event(middle(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target(), &event);
        return event.isAccepted();
    }
    QStringList rows() { return test::rowsOf(form.queue()); }

    Form1 form;
};

// Returned through unique_ptr because QMimeData is a QObject and cannot be copied; the URLs keep
// the paths' order.
std::unique_ptr<QMimeData> filesData(const QStringList& paths) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

} // namespace

class TestDropFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Plain text that looks like a path and a web address are each refused at all three steps and
    // queue nothing. The closing checks show that a local file URL is taken, so the refusals come
    // from the kind of data.
    void aDragWithoutLocalFilesCannotBeDropped() {
        test::TestEnvironment t;
        Window w(t);
        QMimeData text;
        text.setText(QStringLiteral("/music/a.ogg"));
        QMimeData web;
        web.setUrls({QUrl(QStringLiteral("https://example.org/a.ogg"))});
        for (const QMimeData* data : {&text, &web}) {
            QVERIFY(!w.dragEnterAccepted(*data));
            QVERIFY(!w.dragMoveAccepted(*data));
            QVERIFY(!w.drop(*data));
        }
        QCOMPARE(w.form.queue().count(), 0);

        const auto files = filesData({t.path(QStringLiteral("a.ogg"))});
        QVERIFY(w.dragEnterAccepted(*files));
        QVERIFY(w.dragMoveAccepted(*files));
    }

    void droppedItemsAreQueuedInTheSourcesOrder() {
        test::TestEnvironment t;
        Window w(t);
        const QString first = t.path(QStringLiteral("F"));
        const QString second = t.path(QStringLiteral("G"));
        // The expected rows keep ".hidden", "a.txt" and "sub/c.mp3" from this tree but leave out
        // "~skipped.ogg" and the hidden subfolder's file. The "~first.txt" dropped on its own is
        // kept.
        test::makeTree(first, {"b.ogg", "a.txt", "~skipped.ogg", ".hidden", "sub/c.mp3",
                               ".hiddenSub/never.ogg"});
        test::makeTree(second, {"g.ogg"});
        test::makeTree(t.path(QStringLiteral("loose")), {"~first.txt", "z.ogg"});
        const QString tildeFile = t.path(QStringLiteral("loose/~first.txt"));
        const QString missing = t.path(QStringLiteral("loose/gone.ogg"));
        auto data = filesData(
            {tildeFile, first, t.path(QStringLiteral("loose/z.ogg")), second + u'/', missing});
        // A web address among the files is left out; the files keep their order.
        QList<QUrl> urls = data->urls();
        // Index 2 puts the web address between folder F and loose/z.ogg.
        urls.insert(2, QUrl(QStringLiteral("https://example.org/x.ogg")));
        data->setUrls(urls);

        QVERIFY(w.drop(*data));
        // Eight rows: the tilde file, four from F, z.ogg, g.ogg from the folder given with a
        // trailing slash, and the missing path, queued as given.
        QTRY_COMPARE(w.form.queue().count(), 8);
        QCOMPARE(w.rows(), QStringList{tildeFile} +
                               test::under(first, {".hidden", "a.txt", "b.ogg", "sub/c.mp3"}) +
                               QStringList{t.path(QStringLiteral("loose/z.ogg"))} +
                               test::under(second, {"g.ogg"}) + QStringList{missing});
        // Not even the missing file brings up a box.
        QVERIFY(t.dialogs.boxes.isEmpty());
        QCOMPARE(w.form.pointerCode(), PointerCode::Default); // a drop keeps the pointer
    }

    void theSameFolderDroppedTwiceIsQueuedTwiceEachTreeOnce() {
        test::TestEnvironment t;
        Window w(t);
        const QString folder = t.path(QStringLiteral("F"));
        test::makeTree(folder, {"a.ogg", "sub/b.ogg"});
        // The link inside the folder points back at it; the expected rows show it is not followed,
        // so each walk ends.
        QVERIFY(test::makeLink(folder, folder + u"/sub/loop"));
        // Goes past the drag events and waits until the queueing has finished.
        QCoro::waitFor(queueDroppedItems({folder, folder}, w.form, t.env));
        const QStringList once = test::under(folder, {"a.ogg", "sub/b.ogg"});
        QCOMPARE(w.rows(), once + once);
    }

    void hiddenAndLinkedFoldersDroppedOnPurposeAreWalked() {
        test::TestEnvironment t;
        Window w(t);
        // Dropped by name, the hidden folder is walked, yet its own hidden subfolder .deeper is
        // not. The linked folder's file is queued under the link's path, not the target's.
        const QString hidden = t.path(QStringLiteral(".config"));
        test::makeTree(hidden, {"h.ogg", ".deeper/no.ogg"});
        const QString target = t.path(QStringLiteral("target"));
        test::makeTree(target, {"t.ogg"});
        const QString link = t.path(QStringLiteral("link"));
        QVERIFY(test::makeLink(target, link));
        QCoro::waitFor(queueDroppedItems({hidden, link}, w.form, t.env));
        QCOMPARE(w.rows(), QStringList({hidden + u"/h.ogg", link + u"/t.ogg"}));
    }

    void aBigDroppedFolderDoesNotHoldUpTheDrop() {
        test::TestEnvironment t;
        Window w(t);
        const QString root = t.path(QStringLiteral("wide"));
        QStringList entries;
        // 1500 subfolders with one song each.
        for (int i = 0; i < 1500; ++i)
            entries << QStringLiteral("f%1/song.ogg").arg(i);
        test::makeTree(root, entries);
        QVERIFY(w.drop(*filesData({root})));
        // Read at once after the drop returned; fewer than 1500 rows shows the walk was still
        // running.
        QVERIFY(w.form.queue().count() < 1500); // the drop returned while the walk goes on
        QTRY_COMPARE(w.form.queue().count(), 1500);
        // removeDuplicates returns how many entries it removed, so 0 means no file was queued
        // twice.
        QCOMPARE(w.rows().removeDuplicates(), 0);
    }

    void aFolderThatCannotBeReadIsNamedAndTheDropGoesOn() {
        test::TestEnvironment t;
        Window w(t);
        const QString root = t.path(QStringLiteral("R"));
        test::makeTree(root, {"a.ogg"});
        const test::TooDeepChain chain = test::makeTooDeepChain(root + u"/deep");
        const QString after = t.writeFile(QStringLiteral("after.ogg"));
        QCoro::waitFor(queueDroppedItems({root, after}, w.form, t.env));
        // Removed before the checks, since a failing QCOMPARE returns from the slot and would
        // leave the chain behind.
        test::removeTree(root + u"/deep");
        QCOMPARE(w.rows(), QStringList({root + u"/a.ogg", after}));
        QCOMPARE(t.dialogs.boxes.size(), 1);
        QCOMPARE(t.dialogs.boxes[0].style, BoxStyle::OkWarning);
        // The one warning names the unreadable folder, and the drop still queued a.ogg and
        // after.ogg around it.
        QVERIFY(t.dialogs.boxes[0].text.contains(chain.tooDeepName + u"/\" cannot be read"));
    }
};

// QTEST_MAIN starts a QApplication here, which the widgets need.
QTEST_MAIN(TestDropFiles)
#include "test_drop_files.moc"
