/*
 * Qt Test cases for the main window, Form1, after its load sequence has run. Each test builds a
 * TestEnvironment with scripted dialogs, settings and opener, and builds the window through
 * LoadedWindow. It then checks the layout, fonts and focus order, the output-folder box and its
 * stored Text1 setting, the browse and queue buttons, and the home-page draw. Controls are found
 * by object name or through Form1 accessors and are driven with QTest clicks and key presses. The
 * results are compared with what the environment recorded. centeredPosition is checked on its own,
 * as a plain function of two sizes.
 */
#include "base/HomePageVisit.h"
#include "convert/OutputFolder.h"
#include "look/Centering.h"
#include "queue/FileQueue.h"
#include "TestEnvironment.h"
#include "window/Form1.h"
#include "window/QueueView.h"
#include "window/Startup.h"

#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace varomel;

namespace {

// Creates the window and runs its load sequence, as the program does at start.
struct LoadedWindow {
    // waitFor runs an event loop until loadWindow finishes, so every test sees a fully loaded
    // window. A failed load is kept in loaded as an error, which the desktop-not-found test
    // inspects.
    explicit LoadedWindow(test::TestEnvironment& t) : form(t.env) {
        loaded = QCoro::waitFor(loadWindow(form, t.env));
    }
    Form1 form;
    Result<> loaded;
};

// Finds a child by object name and returns nullptr when none has it, which is why the geometry
// loop verifies it before dereferencing.
QWidget* control(Form1& form, const char* name) {
    return form.findChild<QWidget*>(QString::fromLatin1(name));
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theWindowIsLaidOutInTwips() {
        test::TestEnvironment t;
        LoadedWindow w(t);
        QVERIFY(w.loaded.has_value());
        QCOMPARE(w.form.windowTitle(), QStringLiteral("Varomel"));
        QCOMPARE(w.form.size(), QSize(536, 334));
        // Equal minimum and maximum sizes keep the window from being resized.
        QCOMPARE(w.form.minimumSize(), w.form.maximumSize());
        QVERIFY(!(w.form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(w.form.windowFlags() & Qt::WindowMinimizeButtonHint);

        const QList<std::pair<const char*, QRect>> geometry = {
            {"ListView1", {8, 8, 520, 121}},      {"ProgressBar1", {8, 298, 520, 27}},
            {"Frame1", {8, 200, 520, 54}},        {"Text1", {16, 20, 442, 23}},
            {"PushButton4", {464, 20, 40, 23}},   {"PushButton1", {8, 136, 256, 27}},
            {"PushButton3", {272, 136, 256, 27}}, {"PushButton2", {8, 262, 520, 27}},
            {"PushButton7", {8, 170, 256, 27}},   {"PushButton8", {272, 170, 256, 27}}};
        for (const auto& [name, rect] : geometry) {
            QVERIFY2(control(w.form, name) != nullptr, name);
            QCOMPARE(control(w.form, name)->geometry(), rect);
        }
        QCOMPARE(w.form.frame1()->title(), QStringLiteral("Save Results To This Folder"));
        QCOMPARE(w.form.pushButton(3)->text(), QStringLiteral("Add All OGG File(s) In Folder"));
        QCOMPARE(w.form.pushButton(8)->text(), QStringLiteral("Load Sample/Example Files"));
    }

    void fontsAndTabOrderFollowTheLayout() {
        test::TestEnvironment t;
        LoadedWindow w(t);
        QCOMPARE(w.form.text1()->font().family(), QStringLiteral("Arial"));
        QCOMPARE(w.form.text1()->font().pointSizeF(), 9.0);
        QCOMPARE(w.form.text1()->font().weight(), QFont::Bold);
        QCOMPARE(w.form.pushButton(2)->font().pointSizeF(), 11.25);
        QCOMPARE(w.form.listView()->font().weight(), QFont::Bold);

        QStringList order;
        QWidget* widget = w.form.listView();
        // Collects the first ten named widgets along the focus chain, starting at the list view.
        // The inner loop skips unnamed widgets and Qt's own widgets named "qt_...", so only the
        // form's controls are counted.
        for (int i = 0; i < 10; ++i, widget = widget->nextInFocusChain()) {
            while (widget->objectName().isEmpty() || widget->objectName().startsWith(u"qt_"))
                widget = widget->nextInFocusChain();
            order << widget->objectName();
        }
        QCOMPARE(order, (QStringList{"ListView1", "ProgressBar1", "Frame1", "Text1", "PushButton4",
                                     "PushButton1", "PushButton3", "PushButton2", "PushButton7",
                                     "PushButton8"}));
    }

    void theQueueColumnIsCreatedAtLoad() {
        test::TestEnvironment t;
        LoadedWindow w(t);
        QCOMPARE(
            w.form.queue().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
            QStringLiteral("Drag and drop files/folders here. Move | bar to the right if needed."));
        QCOMPARE(w.form.listView()->columnWidth(0), 467);
        QCOMPARE(w.form.queue().count(), 0);
    }

    void aFirstStartShowsAndStoresTheDesktopFolder() {
        test::TestEnvironment t;
        LoadedWindow w(t);
        // With nothing stored yet, the box gets the desktop folder plus one trailing separator,
        // and the same text is written under Text1.
        QCOMPARE(w.form.text1()->text(), t.desktopDir + u'/');
        QCOMPARE(t.readSettingValue("Text1"), t.desktopDir + u'/');
    }

    // Three windows share one environment and so one settings store. The "missing" default shows
    // that clearing the box stores an empty value rather than removing the key. The second load
    // then keeps the box empty instead of falling back to the desktop, and typed text is stored as
    // typed.
    void aStoredFolderWinsAndAnEmptiedBoxStaysEmpty() {
        test::TestEnvironment t;
        {
            LoadedWindow first(t);
            first.form.text1()->clear();
            QCOMPARE(t.readSettingValue("Text1", QStringLiteral("missing")), QString());
        }
        {
            LoadedWindow second(t);
            QCOMPARE(second.form.text1()->text(), QString());
            QTest::keyClicks(second.form.text1(), QStringLiteral("/out"));
            QCOMPARE(t.readSettingValue("Text1"), QStringLiteral("/out")); // no separator added
        }
        LoadedWindow third(t);
        QCOMPARE(third.form.text1()->text(), QStringLiteral("/out"));
    }

    void startUpEndsWhenTheDesktopCannotBeFound() {
        test::TestEnvironment t;
        // Every special-folder lookup yields an empty path, so the load fails with
        // InvalidArgument, which is reported as run-time error 5.
        t.env.specialFolders = [](int) { return QString(); };
        LoadedWindow w(t);
        QVERIFY(!w.loaded.has_value());
        QCOMPARE(w.loaded.error().number, FailureNumber::InvalidArgument);
        QVERIFY(
            runTimeErrorText(w.loaded.error()).startsWith(QStringLiteral("Run-time error '5'")));
    }

    void theBrowseButtonOpensAtTheBoxsFolderAndEndsTheChosenOneWithOneSeparator() {
        test::TestEnvironment t;
        LoadedWindow w(t);
        // The queued answers serve three clicks in order. The empty one acts as a cancel and
        // leaves the box unchanged, "/srv/music" gets one separator appended, and "/" already ends
        // in one and stays as it is.
        for (const QString& answer : {QString(), QStringLiteral("/srv/music"), QStringLiteral("/")})
            t.dialogs.folderAnswers.enqueue(answer);
        const QString music = t.path(QStringLiteral("music"));
        QDir().mkpath(music);
        w.form.text1()->setText(music + u"/not made yet/");
        const QString before = w.form.text1()->text();
        QTest::mouseClick(w.form.pushButton(4), Qt::LeftButton);
        QCOMPARE(t.dialogs.startFolders, QStringList{music}); // the nearest existing folder
        QCOMPARE(w.form.text1()->text(), before);             // cancelled
        QTest::mouseClick(w.form.pushButton(4), Qt::LeftButton);
        QCOMPARE(w.form.text1()->text(), QStringLiteral("/srv/music/"));
        QCOMPARE(t.readSettingValue("Text1"), QStringLiteral("/srv/music/"));
        QTest::mouseClick(w.form.pushButton(4), Qt::LeftButton);
        QCOMPARE(w.form.text1()->text(), QStringLiteral("/"));
        // "~/" is the home folder, as a run takes it.
        QDir().mkpath(t.homeDir + u"/mp3");
        // The fourth click has no answer left; only its start folder is checked, with "~" taken as
        // the home folder. All four prompts must use kOutputFolderPrompt, and no message box may
        // show.
        w.form.text1()->setText(QStringLiteral("~/mp3/not made yet/"));
        QTest::mouseClick(w.form.pushButton(4), Qt::LeftButton);
        QCOMPARE(t.dialogs.startFolders.constLast(), t.homeDir + u"/mp3");
        QCOMPARE(t.dialogs.prompts, QStringList(4, QString::fromLatin1(kOutputFolderPrompt)));
        QVERIFY(t.dialogs.boxes.isEmpty());
    }

    void theHomePageOpensOnlyForSeven() {
        // For every draw from 1 to 100, the address opens only on 7. The load sequence with a draw
        // of 7 then opens exactly one http(s) address. Finally, the real drawHomePageNumber must
        // stay within 1..100 over 1000 draws.
        for (int n = 1; n <= 100; ++n) {
            test::RecordingOpener opener;
            visitHomePageByChance([n] { return n; }, opener, QStringLiteral("https://x.example/"));
            QCOMPARE(opener.opened.size(), n == 7 ? 1 : 0);
        }
        test::TestEnvironment t;
        t.env.drawHomePageNumber = [] { return 7; };
        LoadedWindow w(t);
        QCOMPARE(t.opener.opened.size(), 1);
        QVERIFY(t.opener.opened.first().scheme().startsWith(QStringLiteral("http")));
        for (int i = 0; i < 1000; ++i) {
            const int n = drawHomePageNumber();
            QVERIFY(n >= 1 && n <= 100);
        }
    }

    void aWindowLargerThanTheScreenGoesNegative() {
        // The position is half the difference between the screen and window sizes: (800-536)/2 =
        // 132 and (600-334)/2 = 133. An odd difference gives a half, such as 244.5, and a window
        // larger than the screen goes negative, as in (400-536)/2 = -68.
        QCOMPARE(centeredPosition({800, 600}, {536, 334}), QPointF(132, 133));
        QCOMPARE(centeredPosition({1024, 768}, {535, 335}), QPointF(244.5, 216.5));
        QCOMPARE(centeredPosition({400, 300}, {536, 334}), QPointF(-68, -17));
    }

    void clearListEmptiesTheQueue() {
        test::TestEnvironment t;
        LoadedWindow w(t);
        w.form.queue().addRow(QStringLiteral("/a.ogg"));
        w.form.queue().addRow(QStringLiteral("/b.ogg"));
        // PushButton7 empties the queue without asking, so no box is recorded.
        QTest::mouseClick(w.form.pushButton(7), Qt::LeftButton);
        QCOMPARE(w.form.queue().count(), 0);
        QVERIFY(t.dialogs.boxes.isEmpty());
    }

    void addFilesButtonQueuesTheChosenFiles() {
        test::TestEnvironment t;
        LoadedWindow w(t);
        t.dialogs.fileSelections.enqueue({QStringLiteral("/m/a.ogg"), QStringLiteral("/m/b.ogg")});
        QTest::mouseClick(w.form.pushButton(1), Qt::LeftButton);
        QCOMPARE(w.form.queue().count(), 2);
        // Rows are numbered from 1 here, so row 2 holds the second selected file.
        QCOMPARE(w.form.queue().rowText(2), QStringLiteral("/m/b.ogg"));
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
