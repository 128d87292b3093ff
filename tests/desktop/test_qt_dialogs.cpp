// The real boxes and dialogs, answered the way a person would, one at a time.
#include "desktop/QtDialogs.h"
#include "errors/ErrorReport.h"
#include "TestEnvironment.h"
#include "window/Startup.h"

#include <functional>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace varomel;

namespace {

// What the person saw of the dialog that opened next, before answering it.
struct Seen {
    QString title;
    QString prompt;
    bool promptAboveTree = false;
};

// Runs `open` and answers the modal dialog it shows with `answer`; returns what was seen.
Seen answerNextDialog(const std::function<void()>& open,
                      const std::function<void(QDialog&)>& answer) {
    Seen seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible())
            return;
        poll.stop();
        seen.title = dialog->windowTitle();
        const auto* prompt = dialog->findChild<QLabel*>(QStringLiteral("prompt"));
        const auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("folders"));
        if (prompt != nullptr && tree != nullptr) {
            seen.prompt = prompt->text();
            seen.promptAboveTree =
                prompt->isVisible() && prompt->geometry().bottom() < tree->geometry().top();
        }
        answer(*dialog);
    });
    poll.start(10);
    open();
    return seen;
}

void pressOk(QDialog& dialog) {
    // Clicks the OK button instead of calling accept(), so whatever the dialog wires to that
    // button, such as a check on the typed path, decides whether it closes.
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}

} // namespace

class TestQtDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before any test function; the boxes below that are given an empty title are
    // expected to show "Varomel", and that rests on this setup.
    void initTestCase() { nameApplication(); }

    // Each dialog kind is opened for real and closed at once. The error report always carries its
    // fixed title, a message or input box with an empty title falls back to "Varomel", and the
    // file dialog shows the title it is given. The file and input dialogs are rejected, so that
    // they return nothing.
    void everyTitleIsExactlyItsOwn() {
        QtDialogs dialogs;
        // accept() and reject() close the dialog without pressing any of its buttons.
        const auto accept = [](QDialog& dialog) { dialog.accept(); };
        const auto reject = [](QDialog& dialog) { dialog.reject(); };
        QCOMPARE(answerNextDialog(
                     [&] {
                         showErrorReport(dialogs, QStringLiteral("Path not found"),
                                         QStringLiteral("in X "), 104);
                     },
                     accept)
                     .title,
                 QStringLiteral("Application Error"));
        QCOMPARE(answerNextDialog(
                     [&] { dialogs.messageBox(QStringLiteral("Done."), {}, BoxStyle::Ok); }, accept)
                     .title,
                 QStringLiteral("Varomel"));
        QCOMPARE(answerNextDialog(
                     [&] {
                         dialogs.openFileNames(QStringLiteral("Add File(s) - Hold Ctrl or Shift "
                                                              "to select multiple files"),
                                               QStringLiteral("Ogg Files (*.ogg)|*.ogg|"),
                                               QDir::homePath());
                     },
                     reject)
                     .title,
                 QStringLiteral("Add File(s) - Hold Ctrl or Shift to select multiple files"));
        QCOMPARE(answerNextDialog([&] { dialogs.inputBox(QStringLiteral("Extension?"), {}, {}); },
                                  reject)
                     .title,
                 QStringLiteral("Varomel"));
    }

    // The dialog's title and its prompt label are both the prompt text.
    void theFolderBrowserShowsItsPromptAboveTheTreeAndReturnsATypedFolder() {
        test::TestEnvironment t;
        const QString folder = t.path(QStringLiteral("deep/er"));
        QDir().mkpath(folder);
        QtDialogs dialogs;
        QString chosen;
        const Seen seen = answerNextDialog(
            [&] {
                chosen = dialogs.existingFolder(QStringLiteral("Please select folder to add:"), {});
            },
            [&](QDialog& dialog) {
                auto* path = dialog.findChild<QLineEdit*>(QStringLiteral("path"));
                // The typed path does not exist, so the first OK leaves the dialog open and the
                // same dialog takes the second answer.
                QTest::keyClicks(path, folder + u"/nothing here");
                pressOk(dialog); // not a folder: OK does nothing
                path->clear();
                // The trailing slash is typed on purpose: the result is compared with the folder
                // without it, so the returned path must come back without the slash.
                QTest::keyClicks(path, folder + u'/');
                pressOk(dialog);
            });
        QCOMPARE(seen.title, QStringLiteral("Please select folder to add:"));
        QCOMPARE(seen.prompt, QStringLiteral("Please select folder to add:"));
        QVERIFY(seen.promptAboveTree);
        QCOMPARE(chosen, folder);

        // Opened at a folder, the tree shows it as the current one, in sight below the many
        // folders before it once they have all been read, and the path field names it.
        for (int i = 0; i < 60; ++i)
            QDir().mkpath(t.path(QStringLiteral("deep/a%1").arg(i, 2, 10, QLatin1Char('0'))));
        // The 60 zero-padded names a00 to a59 sort before "er", so "deep" ends with 61 rows and
        // the opened folder at row 60, far enough down that the tree must scroll to it.
        QString shown;
        QString pathText;
        bool inSight = false;
        answerNextDialog(
            [&] {
                chosen = dialogs.existingFolder(QStringLiteral("Please select folder:"), folder);
            },
            [&](QDialog& dialog) {
                const auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("folders"));
                const auto* model = qobject_cast<const QFileSystemModel*>(tree->model());
                // Read as soon as the dialog is seen, before the folder model has finished
                // loading.
                shown = model->filePath(tree->currentIndex());
                pathText = dialog.findChild<QLineEdit*>(QStringLiteral("path"))->text();
                const QModelIndex deep = model->index(t.path(QStringLiteral("deep")));
                // QFileSystemModel reads folders in the background, so this keeps processing
                // events until all 61 rows are in and the current row's rectangle lies inside the
                // viewport, or until qWaitFor's timeout returns false.
                inSight = QTest::qWaitFor([&] {
                    return model->rowCount(deep) == 61 && model->index(folder).row() == 60 &&
                           tree->viewport()->rect().contains(
                               tree->visualRect(tree->currentIndex()));
                });
                dialog.reject();
            });
        QCOMPARE(shown, folder);
        QCOMPARE(pathText, folder);
        QVERIFY(inSight);
        // A rejected browser returns an empty string, which replaces the result of the first call.
        QCOMPARE(chosen, QString());
    }
};

// A full QApplication is needed because real widgets are shown.
QTEST_MAIN(TestQtDialogs)
#include "test_qt_dialogs.moc"
