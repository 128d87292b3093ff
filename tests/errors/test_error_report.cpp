/*
 * Checks the error report: its text is the description, CRLF, the source followed by "at line N",
 * two bare CRs and a request to email the support address. showErrorReport puts that text in one
 * warning box titled "Application Error". HandlerGuard reports each failed step with its own line
 * number and lets the handler carry on. ScriptedDialogs records each box instead of showing it, so
 * the tests read the boxes back in order.
 */
#include "base/BuildConfig.h"
#include "errors/ErrorReport.h"
#include "ScriptedDialogs.h"

#include <QTest>

using namespace varomel;

class TestErrorReport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The source keeps its trailing space, which separates it from "at line"; the second separator
    // is two CRs, not CRLF.
    void theTextIsComposedExactly() {
        QCOMPARE(composeErrorReport(QStringLiteral("File not found"),
                                    QStringLiteral("in Varomel11/7/2013.Form1.PushButton7_Click "),
                                    100, QStringLiteral("help@example.org")),
                 QStringLiteral("File not found\r\nin Varomel11/7/2013.Form1.PushButton7_Click "
                                "at line 100\r\rPlease email screenshot of this message to "
                                "help@example.org"));
    }

    // An empty description still leaves its CRLF, so the text starts with the line break.
    void anEmptyDescriptionLeavesTheFirstLineEmpty() {
        const QString text =
            composeErrorReport(QString(), QStringLiteral("in X "), 104, QStringLiteral("a@b"));
        QVERIFY(text.startsWith(QStringLiteral("\r\nin X at line 104\r\r")));
    }

    void theBoxIsAWarningWithTheFixedTitleAndTheBuiltInAddress() {
        test::ScriptedDialogs dialogs;
        showErrorReport(dialogs, QStringLiteral("Path not found"),
                        QStringLiteral("in Varomel11/7/2013.Form1.PushButton8_Click "), 104);
        QCOMPARE(dialogs.boxes.size(), 1);
        QCOMPARE(dialogs.boxes[0].title, QStringLiteral("Application Error"));
        QCOMPARE(dialogs.boxes[0].style, BoxStyle::OkWarning);
        QVERIFY(dialogs.boxes[0].text.endsWith(QString::fromUtf8(BuildConfig::supportEmail)));
        QVERIFY(dialogs.boxes[0].text.contains(
            QStringLiteral("PushButton8_Click at line 104\r\rPlease email")));
    }

    // An empty result counts as passing. fail(code, text) counts as a failure: passed() returns
    // false and value() returns an empty optional, each reporting a box with the line it was
    // given. So steps 102 and 104 each add one box, in call order, while 100 and 106 add none, and
    // the code after each failure still runs.
    void aGuardedHandlerReportsEachFailedStepInOrderAndGoesOn() {
        test::ScriptedDialogs dialogs;
        HandlerGuard guard(dialogs, "in Varomel11/7/2013.Form1.PushButton2_Click ");
        QStringList ran;
        if (guard.passed(100, {}))
            ran << QStringLiteral("100");
        if (!guard.passed(102, fail(53, QStringLiteral("first"))))
            ran << QStringLiteral("after 102");
        const std::optional<int> value = guard.value<int>(104, fail(76, QStringLiteral("second")));
        QVERIFY(!value.has_value());
        QCOMPARE(guard.value<int>(106, 42), std::optional<int>(42));

        QCOMPARE(ran, (QStringList{QStringLiteral("100"), QStringLiteral("after 102")}));
        QCOMPARE(guard.reportCount(), 2);
        QCOMPARE(dialogs.boxes.size(), 2);
        QVERIFY(dialogs.boxes[0].text.startsWith(
            QStringLiteral("first\r\nin Varomel11/7/2013.Form1.PushButton2_Click at line 102")));
        QVERIFY(dialogs.boxes[1].text.startsWith(
            QStringLiteral("second\r\nin Varomel11/7/2013.Form1.PushButton2_Click at line 104")));
    }
};

// No GUI application is needed, since ScriptedDialogs shows nothing on screen.
QTEST_GUILESS_MAIN(TestErrorReport)
#include "test_error_report.moc"
