/*
 * Checks "Add All OGG File(s) In Folder": the extension prompt and folder browser are answered
 * from queues in the test environment's ScriptedDialogs, and addFolderTree is a QCoro task awaited
 * with waitFor. The walk adds matching files to the form's queue, one folder level at a time and
 * sorted by name within each level, and it shows the busy pointer until it is done. Problems found
 * during the walk are reported as handler boxes naming their line, and the walk goes on. The
 * long-walk tests share one wide tree, built lazily, and check that the walk yields to the event
 * loop and stops when the window closes or is deleted.
 */
#include "base/SettingsStore.h"
#include "errors/ErrorReport.h"
#include "folders/AddFolder.h"
#include "FolderTrees.h"
#include "queue/FileQueue.h"
#include "TestEnvironment.h"
#include "window/Form1.h"

#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace varomel;

namespace {

// The main window on its test environment, shown offscreen like the real one.
struct Window {
    // The environment is held by reference and must outlive the window.
    explicit Window(test::TestEnvironment& t) : t(t), form(t.env) { form.show(); }

    // Clicks "Add All OGG File(s) In Folder" with the given answers and waits for the walk.
    QStringList addFolder(const QString& extension, const QString& folder) {
        // Answers must be queued before the walk starts: the extension prompt takes the first
        // input answer, and the browser takes the first folder answer.
        t.dialogs.inputAnswers.enqueue(extension);
        t.dialogs.folderAnswers.enqueue(folder);
        QCoro::waitFor(addFolderTree(form, t.env));
        return test::rowsOf(form.queue());
    }

    test::TestEnvironment& t;
    Form1 form;
};

// The test environment with other dialogs or another settings store.
AppEnvironment envWith(test::TestEnvironment& t, Dialogs& dialogs, SettingsStore& settings) {
    // Only the dialogs and the settings store are swapped; every other member is copied from the
    // test environment, listed in the order in which AppEnvironment declares them.
    return {.appDir = t.appDir,
            .dialogs = dialogs,
            .settings = settings,
            .opener = t.opener,
            .specialFolders = t.env.specialFolders,
            .drawHomePageNumber = t.env.drawHomePageNumber,
            .pauseBeforeFile = t.env.pauseBeforeFile,
            .splashDuration = t.env.splashDuration};
}

// A message box text shows a handler report for the given line.
bool reportsLine(const QString& text, int line) {
    return text.contains(QString::fromLatin1(AddFolderTreeReport::Source) + u"at line " +
                         QString::number(line));
}

// Records the extension prompt's title and default answer, and answers through the script.
class PromptLog final : public Dialogs {
public:
    // Every call is passed on to the script, but only inputBox records its title and default
    // answer.
    explicit PromptLog(test::ScriptedDialogs& script) : script(script) {}
    BoxAnswer messageBox(const QString& text, const QString& title, int style) override {
        return script.messageBox(text, title, style);
    }
    QString inputBox(const QString& prompt, const QString& title,
                     const QString& defaultAnswer) override {
        titles << title;
        defaults << defaultAnswer;
        return script.inputBox(prompt, title, defaultAnswer);
    }
    QStringList openFileNames(const QString& title, const QString& filter,
                              const QString& startFolder) override {
        return script.openFileNames(title, filter, startFolder);
    }
    QString existingFolder(const QString& prompt, const QString& startFolder) override {
        return script.existingFolder(prompt, startFolder);
    }

    test::ScriptedDialogs& script;
    QStringList titles;
    QStringList defaults;
};

} // namespace

class TestAddFolder : public QObject {
    Q_OBJECT

    // A tree of many small folders, so that walking it takes many slices of work. Built once:
    // creating thousands of folders costs more than walking them.
    QTemporaryDir m_wide;
    // Arranged as 30 groups of 50 folders with one song.ogg each, so a full walk gives exactly
    // 1500 rows, all on different paths.
    static constexpr int kWideFolders = 1500;
    QString wideTree() {
        const QString root = m_wide.filePath(QStringLiteral("wide"));
        // m_wide belongs to the test object, so the tree built by the first test that asks for it
        // is reused by the later ones.
        if (QFileInfo::exists(root))
            return root;
        QStringList entries;
        for (int i = 0; i < kWideFolders; ++i)
            entries << QStringLiteral("group%1/folder%2/song.ogg").arg(i % 30).arg(i);
        test::makeTree(root, entries);
        return root;
    }

private Q_SLOTS:
    // Order by depth and then by name: r.ogg at the root; then A/a1, A/a2 and B/b; then A/A1/a1
    // and B/B1/b1; then A/A1/A11/a11. notes.txt does not match, and the row that was already there
    // stays first, which makes 8 rows.
    void rowsFollowTheFolderSetBreadthFirst() {
        test::TestEnvironment t;
        Window w(t);
        const QString root = t.path(QStringLiteral("R"));
        test::makeTree(root, {"B/B1/b1.ogg", "B/b.ogg", "A/A1/a1.ogg", "A/a2.ogg", "A/a1.ogg",
                              "r.ogg", "A/A1/A11/a11.ogg", "notes.txt"});
        w.form.queue().addRow(QStringLiteral("/earlier.ogg"));
        t.dialogs.inputAnswers.enqueue(QStringLiteral("ogg"));
        t.dialogs.folderAnswers.enqueue(root);
        // The click only starts the walk, so QTRY_COMPARE keeps processing events until the count
        // reaches 8 or its timeout ends.
        QTest::mouseClick(w.form.pushButton(3), Qt::LeftButton);
        QTRY_COMPARE(w.form.queue().count(), 8);
        QCOMPARE(test::rowsOf(w.form.queue()),
                 QStringList{"/earlier.ogg"} +
                     test::under(root, {"r.ogg", "A/a1.ogg", "A/a2.ogg", "B/b.ogg", "A/A1/a1.ogg",
                                        "B/B1/b1.ogg", "A/A1/A11/a11.ogg"}));
        QCOMPARE(w.form.pointerCode(), PointerCode::Default);
        QVERIFY(t.dialogs.boxes.isEmpty());
    }

    // No folder answer is queued, so the browser comes back cancelled after the extension prompt.
    void thePromptsAndTheStoredAnswer() {
        test::TestEnvironment t;
        PromptLog log(t.dialogs);
        AppEnvironment env = envWith(t, log, t.settings);
        Form1 form(env);
        t.dialogs.inputAnswers.enqueue(QStringLiteral(" Ogg "));
        QCoro::waitFor(addFolderTree(form, env)); // the folder browser is cancelled
        QCOMPARE(t.dialogs.prompts,
                 (QStringList{"Enter file extension to load:\r\r(* for all files, txt for all txt "
                              "files, doc for all doc files, etc.)",
                              "Please select folder to add:"}));
        QCOMPARE(log.titles, QStringList{QString()});
        // With nothing stored yet, the prompt offers "ogg".
        QCOMPARE(log.defaults, QStringList{"ogg"});
        // Stored exactly as typed, though the folder was never chosen.
        QCOMPARE(t.readSettingValue("Extension"), QStringLiteral(" Ogg "));
        QCOMPARE(form.queue().count(), 0);
        QCOMPARE(form.pointerCode(), PointerCode::Default);
    }

    // Both add dialogs open where the last pick in either was, also after a new start; before
    // the first pick, and when that folder has gone, in the music folder, else at home.
    void theAddDialogsOpenWhereTheLastPickWas() {
        test::TestEnvironment t;
        Window w(t);
        const auto addFiles = [&](const QStringList& chosen) {
            t.dialogs.fileSelections.enqueue(chosen);
            QTest::mouseClick(w.form.pushButton(1), Qt::LeftButton);
            return t.dialogs.fileStartFolders.constLast();
        };
        const auto addFolder = [&](const QString& chosen) {
            w.addFolder(QStringLiteral("ogg"), chosen);
            return t.dialogs.startFolders.constLast();
        };
        // No music folder exists yet, so the home folder is used.
        QCOMPARE(addFiles({}), t.homeDir);
        QVERIFY(QDir().mkpath(t.musicDir));
        QCOMPARE(addFolder({}), t.musicDir);

        const QString err = t.musicDir + u"/err";
        test::makeTree(err, {"a.ogg", "b.ogg"});
        // The start folder is read before the pick, so it is still the music folder; the next
        // dialog opens in err.
        QCOMPARE(addFiles({err + u"/a.ogg", err + u"/b.ogg"}), t.musicDir);
        QCOMPARE(addFiles({}), err); // a cancel keeps the last pick
        QCOMPARE(addFolder({}), err);

        const QString other = t.path(QStringLiteral("other"));
        test::makeTree(other, {"c.ogg"});
        // The folder browser also opens at the last pick in either dialog, and its own pick then
        // moves the files dialog to other.
        QCOMPARE(addFolder(other), err);
        QCOMPARE(addFiles({}), other);

        test::ScriptedDialogs dialogs; // a new start, with the same store
        // A new store over the same config folder, so only what was saved to disk carries over.
        SettingsStore settings(t.path(QStringLiteral("config")));
        AppEnvironment again = envWith(t, dialogs, settings);
        Form1 form(again);
        dialogs.fileSelections.enqueue({});
        QTest::mouseClick(form.pushButton(1), Qt::LeftButton);
        QCOMPARE(dialogs.fileStartFolders, QStringList{other});

        QVERIFY(QDir(other).removeRecursively());
        // With the last pick deleted, the start falls back to the music folder.
        QCOMPARE(addFiles({}), t.musicDir);
    }

    // No input answer is queued, so the extension prompt is cancelled: nothing is stored, and the
    // browser never opens.
    void cancellingTheExtensionPromptDoesNothing() {
        test::TestEnvironment t;
        Window w(t);
        test::makeTree(t.path(QStringLiteral("R")), {"a.ogg"});
        t.dialogs.folderAnswers.enqueue(t.path(QStringLiteral("R")));
        QCoro::waitFor(addFolderTree(w.form, t.env)); // no answer: Cancel
        QCOMPARE(t.dialogs.prompts.size(), 1);        // no folder browser
        QCOMPARE(t.readSettingValue("Extension", QStringLiteral("unset")), QStringLiteral("unset"));
        QCOMPARE(w.form.queue().count(), 0);
        QVERIFY(t.dialogs.boxes.isEmpty());
    }

    // The match ignores case but needs the whole extension after the last dot, so d.oggx,
    // e.ogg.txt and a file named just "ogg" stay out.
    void theExtensionMatchesInAnyCase() {
        test::TestEnvironment t;
        Window w(t);
        const QString root = t.path(QStringLiteral("R"));
        test::makeTree(root,
                       {"a.ogg", "b.OGG", "c.Ogg", "d.oggx", "e.ogg.txt", "ogg", "sub/f.oGg"});
        QCOMPARE(w.addFolder(QStringLiteral("OGG"), root),
                 test::under(root, {"a.ogg", "b.OGG", "c.Ogg", "sub/f.oGg"}));
    }

    // With "*", every entry that is not a folder is queued, a fifo and dot-named files included,
    // except names that begin with "~". Folders whose names begin with a dot are not entered. The
    // name sort ignores case, which puts README after pipe.
    void aStarQueuesEveryFileButTildeNames() {
        test::TestEnvironment t;
        Window w(t);
        const QString root = t.path(QStringLiteral("R"));
        test::makeTree(root, {"README", "a.ogg", ".hidden.ogg", "~temp.ogg", "x~y.ogg",
                              ".hiddenFolder/inside.ogg", "sub/.also.txt", "sub/~gone",
                              "sub/.hiddenToo/inside.ogg"});
        QVERIFY(test::makeFifo(root + u"/pipe"));
        QCOMPARE(w.addFolder(QStringLiteral("*"), root),
                 test::under(
                     root, {".hidden.ogg", "a.ogg", "pipe", "README", "x~y.ogg", "sub/.also.txt"}));
    }

    // The answer is added after "*." exactly as typed, so "a.ogg" and the file ".ogg" both fail to
    // match.
    void aLeadingDotInTheAnswerIsKept() {
        test::TestEnvironment t;
        Window w(t);
        const QString root = t.path(QStringLiteral("R"));
        test::makeTree(root, {"a.ogg", ".ogg", "b..ogg"});
        // "*..ogg": only a name with two dots before "ogg" matches.
        QCOMPARE(w.addFolder(QStringLiteral(".ogg"), root), test::under(root, {"b..ogg"}));
        QCOMPARE(t.readSettingValue("Extension"), QStringLiteral(".ogg"));
    }

    // Names with quotes, a dollar sign, spaces, a backslash, a leading dash and non-Latin letters
    // must come back unchanged. Root files sort first (space, a, i), then the folders -lead, What?
    // and 曲.
    void oddNamesArriveIntact() {
        test::TestEnvironment t;
        Window w(t);
        const QString root = t.path(QStringLiteral("Music 音楽"));
        test::makeTree(root, {"it's \"quoted\" $HOME.ogg", "  spaced  .ogg", "曲/夜の歌.ogg",
                              "What?/x.ogg", "-lead/y.ogg", "a\\b.ogg"});
        QCOMPARE(w.addFolder(QStringLiteral("ogg"), root),
                 test::under(root, {"  spaced  .ogg", "a\\b.ogg", "it's \"quoted\" $HOME.ogg",
                                    "-lead/y.ogg", "What?/x.ogg", "曲/夜の歌.ogg"}));
    }

    // Links to folders already visited (root twice, A once) are not entered again, while ext leads
    // to a folder not yet seen. A link to a file is queued under its own path, so ext/e.ogg and
    // B/linked.ogg both appear among the level-one rows.
    void linksNeitherLoopNorQueueTwice() {
        test::TestEnvironment t;
        Window w(t);
        const QString root = t.path(QStringLiteral("R"));
        const QString outside = t.path(QStringLiteral("outside"));
        test::makeTree(root, {"a.ogg", "A/b.ogg", "B/"});
        test::makeTree(outside, {"e.ogg"});
        QVERIFY(test::makeLink(QStringLiteral(".."), root + u"/A/up"));       // a loop
        QVERIFY(test::makeLink(root, root + u"/B/toRoot"));                   // another
        QVERIFY(test::makeLink(QStringLiteral("../A"), root + u"/B/toA"));    // A again
        QVERIFY(test::makeLink(outside, root + u"/ext"));                     // new ground
        QVERIFY(test::makeLink(root + u"/A/b.ogg", root + u"/B/linked.ogg")); // a file
        // A walk that went round in circles would never end: closing the window stops it, so
        // that the comparison below fails instead of the test hanging.
        QTimer::singleShot(std::chrono::seconds(20), &w.form, [&] { w.form.close(); });
        QCOMPARE(w.addFolder(QStringLiteral("ogg"), root),
                 test::under(root, {"a.ogg", "A/b.ogg", "B/linked.ogg", "ext/e.ogg"}));
    }

    void aFolderTooDeepToReachIsReportedAndTheWalkGoesOn() {
        test::TestEnvironment t;
        Window w(t);
        const QString root = t.path(QStringLiteral("R"));
        test::makeTree(root, {"a.ogg", "z/z.ogg"});
        const test::TooDeepChain chain = test::makeTooDeepChain(root + u"/deep");
        test::makeTree(chain.lastReachable, {"reachable.ogg"});
        QList<int> pointerDuringReport;
        // Records the pointer at the moment each box is shown.
        t.dialogs.onBox = [&](const test::ShownBox&) {
            pointerDuringReport << w.form.pointerCode();
        };
        const QStringList rows = w.addFolder(QStringLiteral("ogg"), root);
        // Removed right after the walk, before any comparison can end the test, so the deep chain
        // never stays behind.
        test::removeTree(root + u"/deep");

        QCOMPARE(rows.first(), QString(root + u"/a.ogg"));
        QVERIFY(rows.contains(root + u"/z/z.ogg"));
        QCOMPARE(rows.last(), QString(chain.lastReachable + u"/reachable.ogg"));
        QCOMPARE(rows.size(), 3);
        QCOMPARE(t.dialogs.boxes.size(), 1);
        QVERIFY(reportsLine(t.dialogs.boxes[0].text, 118));
        QVERIFY(t.dialogs.boxes[0].text.contains(chain.tooDeepName + u"/\" cannot be read"));
        QCOMPARE(pointerDuringReport, QList<int>{PointerCode::Busy}); // still the hourglass
        QCOMPARE(w.form.pointerCode(), PointerCode::Default);
    }

    // Both are reported, and the walk and the program go on.
    void anUnreadableFolderAndAnUnwritableStoreAreReported() {
        if (test::isUnprivilegedChild()) {
            const QString root = qEnvironmentVariable("VAROMEL_TREE");
            test::TestEnvironment t;
            SettingsStore lockedStore(qEnvironmentVariable("VAROMEL_STORE"));
            AppEnvironment env = envWith(t, t.dialogs, lockedStore);
            Form1 form(env);
            t.dialogs.inputAnswers.enqueue(QStringLiteral("ogg"));
            t.dialogs.folderAnswers.enqueue(root);
            QCoro::waitFor(addFolderTree(form, env));
            QCOMPARE(test::rowsOf(form.queue()),
                     test::under(root, {"a.ogg", "open/c.ogg", "open/deeper/d.ogg"}));
            QCOMPARE(t.dialogs.boxes.size(), 2);
            QVERIFY(reportsLine(t.dialogs.boxes[0].text, 104));
            QVERIFY(t.dialogs.boxes[0].text.contains(lockedStore.filePath("Torvane")));
            QVERIFY(reportsLine(t.dialogs.boxes[1].text, 118));
            QVERIFY(t.dialogs.boxes[1].text.contains(
                u"\"" + root + u"/locked/\" cannot be read: Permission denied."));
            return;
        }
        test::TestEnvironment t;
        const QString root = t.path(QStringLiteral("tree"));
        test::makeTree(root, {"a.ogg", "locked/b.ogg", "locked/inner/b2.ogg", "open/c.ogg",
                              "open/deeper/d.ogg"});
        // The store is given content before it is locked, so that its Torvane file is there to be
        // made read-only.
        QVERIFY(writeSetting(t.settings, QStringLiteral("Text1"), QStringLiteral("/kept/")));
        // Lets the unprivileged child reach the test folders.
        test::openToEverybody(t.path(QString()));
        // No permissions at all, so the child cannot list the locked folder.
        QFile::setPermissions(root + u"/locked", {});
        // Read and enter permissions but no write, so nothing new can be created in the config
        // folder.
        QFile::setPermissions(t.path(QStringLiteral("config")),
                              QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                  QFileDevice::ReadOther | QFileDevice::ExeOther);
        QFile::setPermissions(t.settings.filePath(QStringLiteral("Torvane")),
                              QFileDevice::ReadOwner | QFileDevice::ReadOther);
        // Runs this same test function again as an unprivileged user; it passes only if the
        // child's checks all pass.
        QVERIFY(test::runTestAsNobody(
            QString::fromLatin1(QTest::currentTestFunction()),
            {u"VAROMEL_TREE=" + root, u"VAROMEL_STORE=" + t.path(QStringLiteral("config"))}));
    }

    // A zero-interval timer fires only when the event loop gets a turn, so more than one tick
    // shows that the walk kept giving up control, and the pointers it saw show that the hourglass
    // stayed on meanwhile.
    void theWindowIsServedDuringALongWalk() {
        test::TestEnvironment t;
        Window w(t);
        const QString root = wideTree();
        int ticks = 0;
        QList<int> pointers;
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            ++ticks;
            pointers << w.form.pointerCode();
        });
        ticker.start();
        QStringList rows = w.addFolder(QStringLiteral("ogg"), root);
        QCOMPARE(rows.size(), kWideFolders);
        // removeDuplicates returns how many it removed, so 0 means each folder was queued once.
        QCOMPARE(rows.removeDuplicates(), 0);
        // The timer ran while the walk was still going, under the hourglass.
        QVERIFY(ticks > 1);
        QVERIFY(pointers.contains(PointerCode::Busy));
        QCOMPARE(w.form.pointerCode(), PointerCode::Default);
    }

    // The zero-time timer fires on the walk's first yield and closes the window there; after that,
    // no more rows may be added.
    void closingTheWindowStopsTheWalkAtOnce() {
        test::TestEnvironment t;
        auto w = std::make_unique<Window>(t);
        const QString root = wideTree();
        t.dialogs.inputAnswers.enqueue(QStringLiteral("ogg"));
        t.dialogs.folderAnswers.enqueue(root);
        int rowsAtClose = -1;
        QTimer::singleShot(0, [&] {
            rowsAtClose = w->form.queue().count();
            w->form.close();
        });
        QCoro::Task<> walk = addFolderTree(w->form, t.env);
        QVERIFY(!walk.isReady()); // the walk gave the event loop a turn before it was done
        QCoro::waitFor(std::move(walk));
        QVERIFY(rowsAtClose >= 0);
        QCOMPARE(w->form.queue().count(), rowsAtClose);
        // Fewer than all 1500 rows shows that the walk stopped early.
        QVERIFY(rowsAtClose < kWideFolders);
    }

    // Deletes the window at the walk's first yield; the walk must then finish without the window,
    // and the QPointer going null confirms the deletion happened.
    void aWindowDestroyedInTheMiddleOfAWalkIsLeftAlone() {
        test::TestEnvironment t;
        const QString root = wideTree();
        t.dialogs.inputAnswers.enqueue(QStringLiteral("ogg"));
        t.dialogs.folderAnswers.enqueue(root);
        QPointer<Form1> form = new Form1(t.env);
        form->show();
        QTimer::singleShot(0, [&] { delete form.data(); });
        // The form is still alive here: the deletion runs only once the event loop turns.
        QCoro::Task<> walk = addFolderTree(*form, t.env);
        QVERIFY(!walk.isReady());
        QCoro::waitFor(std::move(walk));
        QVERIFY(form.isNull());
    }
};

// QTEST_MAIN, because real widgets are created.
QTEST_MAIN(TestAddFolder)
#include "test_add_folder.moc"
