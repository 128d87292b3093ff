/*
 * Starts files through a launcher and keeps what came of it. `start` shapes the request with
 * `shellRequest`, hands it to the launcher, keeps the started program and turns a shell failure
 * code into a recorded number, source and description. `startAndWait` starts with the "open" verb
 * and either returns a value built from that record, or polls the program's exit status with a 100
 * ms pause between reads until it is no longer still active.
 */
#include "platform/process/Shell32.h"

#include "platform/process/ChildProcess.h"
#include "platform/process/PreciseSleep.h"

#include <array>
#include <chrono>
#include <limits>
#include <QCoreApplication>
#include <QFileInfo>

namespace varomel {

namespace {

using namespace std::chrono_literals;

constexpr auto kWaitCycle = 100ms;
// Codes without a row of their own get this base plus the code itself, so code 1 becomes
// kShellErrorBase + 1.
constexpr qint32 kShellErrorBase = kObjectErrorBase + 1048;

struct TableRow {
    qint32 code;
    qint32 number;
    const char* description;
};

// Codes with a number and description of their own; every other code is generic.
constexpr std::array kFailureTable{
    TableRow{0, 7, "Out of memory"},
    TableRow{2, 53, "File not found"},
    TableRow{3, 76, "Path not found"},
    TableRow{5, 75, "Path/file access error"},
    TableRow{8, 7, "Out of memory"},
    TableRow{11, kShellErrorBase + 11, "The executable file is invalid or corrupt"},
    TableRow{26, 75, "A sharing violation occurred."},
    TableRow{27, kShellErrorBase + 27, "This file type does not have a valid file association."},
    TableRow{28, 286,
             "The file could not be opened due to time out. Please try again in a moment."},
    TableRow{29, 285,
             "The file could not be opened because the DDE transaction failed. Please try "
             "again in a moment."},
    TableRow{30, 285,
             "The file could not be opened because the target application is busy. Please try "
             "again in a moment."},
    TableRow{31, kShellErrorBase + 31, "No application is associated with this file type."},
    TableRow{32, 48, "The specified dynamic-link library was not found."},
};

// The description for every code the table does not list.
constexpr auto kGenericDescription =
    "An error occurred occurred whilst trying to open or print the selected file.";

bool mentionsExe(const QString& file) {
    // Case-blind and anywhere in the text, so "a.Exe" and "setup.exe.txt" both match, not only a
    // final extension.
    return file.toUpper().contains(QLatin1String(".EXE"));
}

// One cycle's pause: 100 ms, cut short when the program ends meanwhile, so that its end is
// noticed at once; the cycle that reads the end still pauses its full 100 ms.
QCoro::Task<> pauseOneCycle(const std::shared_ptr<ChildProcess>& program) {
    // A missing or ended program gives the sleep nothing to wake it, so the pause then lasts its
    // full cycle.
    const bool running = program && program->isRunning();
    co_await sleepPrecisely(kWaitCycle, running ? program.get() : nullptr, &ChildProcess::finished);
}

} // namespace

bool isShellFailureCode(qint32 code) {
    // Negative codes and codes above the last failure code are results, not failures, and record
    // nothing.
    return code >= 0 && code <= ShellCode::LastFailure;
}

QString shellFailureSource() {
    // The name the program was started by ("varomel"), not that of the executable the
    // launcher handed the command line to.
    const QString started = QCoreApplication::arguments().value(0);
    // An empty first argument falls back to the executable's path; completeBaseName drops only the
    // last suffix, so "a.b.c" gives "a.b".
    const QString name = started.isEmpty() ? QCoreApplication::applicationFilePath() : started;
    return QFileInfo(name).completeBaseName() + u".GShell";
}

Failure shellFailure(qint32 code) {
    // The first row with the code wins; codes 0 and 8 both give number 7.
    for (const TableRow& row : kFailureTable)
        if (row.code == code)
            return {row.number, shellFailureSource(), QString::fromLatin1(row.description)};
    return {kShellErrorBase + code, shellFailureSource(), QString::fromLatin1(kGenericDescription)};
}

LaunchRequest shellRequest(const QString& file, qint32 showMode, const QString& parameters,
                           const QString& folder, const QString& verb) {
    if (mentionsExe(file))
        showMode = ShowMode::Hidden;
    // This check runs second and so overrides the first: "app.exe" with no parameters and no
    // folder shows Normal, not Hidden.
    if (parameters.isEmpty() && folder.isEmpty())
        showMode = ShowMode::Normal;
    return {file, parameters, folder, verb, showMode};
}

qint32 failureReturnValue(qint32 number) {
    // Summed in 64 bits so the negative base cannot overflow; a number such as -300000 takes the
    // sum below the 32-bit minimum and yields 0.
    const qint64 sum = qint64(number) + kObjectErrorBase;
    if (sum < std::numeric_limits<qint32>::min() || sum > std::numeric_limits<qint32>::max())
        return 0;
    return static_cast<qint32>(sum);
}

Shell32::Shell32(Launcher& launcher) : m_launcher(launcher) {}

qint32 Shell32::start(const QString& file, qint32 showMode, const QString& parameters,
                      const QString& folder, const QString& verb) {
    // Cleared first, so that a start that succeeds leaves no earlier failure readable.
    m_failure = {};
    m_lastRequest = shellRequest(file, showMode, parameters, folder, verb);
    LaunchOutcome outcome = m_launcher.launch(m_lastRequest);
    // Replaced on every call, so a start that launched nothing drops the previous program.
    m_started = std::move(outcome.process);
    if (isShellFailureCode(outcome.code))
        m_failure = shellFailure(outcome.code);
    return outcome.code;
}

QCoro::Task<qint32> Shell32::startAndWait(const QString& file, qint32 showMode,
                                          const QString& folder, WaitEnd end) {
    // Only values outside 0 to 6 are clamped; 2 to 5 pass unchanged, while -1 or 7 become
    // Minimized.
    if (showMode < 0 || showMode > ShowMode::Minimized)
        showMode = ShowMode::Minimized;
    start(file, showMode, QString(), folder, QStringLiteral("open"));
    // A recorded failure never waits: code 2, for instance, returns number 53 plus the
    // object-error base.
    if (hasFailure())
        co_return failureReturnValue(m_failure.number);
    // Kept here, so that the program outlives a later start on this object.
    const std::shared_ptr<ChildProcess> program = m_started;
    qint32 status = 0;
    do {
        status = program ? program->exitStatus() : 0; // nothing started: no status to read
        // With AtOnce an ended program returns before any pause; with AfterFullCycle the pause
        // below still runs once, and the loop condition then ends the wait.
        if (status != ChildProcess::kStillActive && end == WaitEnd::AtOnce)
            break;
        co_await pauseOneCycle(program);
    } while (status == ChildProcess::kStillActive);
    co_return status;
}

} // namespace varomel
