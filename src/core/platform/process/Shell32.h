#pragma once

#include "platform/Failure.h"
#include "platform/process/Launcher.h"

#include <memory>
#include <QCoro/QCoroTask>
#include <QString>

namespace varomel {

class ChildProcess;

// Show modes of a started program's window.
namespace ShowMode {
inline constexpr qint32 Hidden = 0;
inline constexpr qint32 Normal = 1;
inline constexpr qint32 Minimized = 6;
} // namespace ShowMode

// The base that turns an object error's own number into the number a caller sees.
inline constexpr qint32 kObjectErrorBase = -2147221504;

// The number and description the shell's failure code `code` (0 to 32) is recorded with.
Failure shellFailure(qint32 code);
// The source of a shell failure: the program's name as it was started, without extension,
// + ".GShell".
QString shellFailureSource();
bool isShellFailureCode(qint32 code);

// The request `start` hands to the launcher: ".EXE" anywhere in the file hides the
// window, and without parameters and folder the window always shows normally.
LaunchRequest shellRequest(const QString& file, qint32 showMode, const QString& parameters,
                           const QString& folder, const QString& verb);

// What `startAndWait` returns for a recorded failure: its number plus the object-error
// base, or 0 when that sum does not fit in 32 bits.
qint32 failureReturnValue(qint32 number);

// How a wait ends once the program has ended: after one more full cycle, as the window has
// always waited, or at once (a batch, where 100 ms a file add up).
enum class WaitEnd { AfterFullCycle, AtOnce };

// Starts files through the shell and waits for what it started. Neither routine shows
// anything: a failure is kept in the failure record for the caller to read.
class Shell32 {
public:
    explicit Shell32(Launcher& launcher);

    // One shell start; returns the shell's result code and records a failure code's number,
    // source and description.
    qint32 start(const QString& file, qint32 showMode, const QString& parameters,
                 const QString& folder, const QString& verb);

    // Opens the file and waits in 100 ms cycles until the program it started has ended;
    // returns its exit status, 0 when no program was started, or a failure value.
    QCoro::Task<qint32> startAndWait(const QString& file, qint32 showMode, const QString& folder,
                                     WaitEnd end = WaitEnd::AfterFullCycle);

    // The failure record: number 0 when nothing failed.
    const Failure& failure() const { return m_failure; }
    bool hasFailure() const { return m_failure.number != 0; }
    // What the last call handed to the launcher, and the program it started, if any.
    const LaunchRequest& lastRequest() const { return m_lastRequest; }
    std::shared_ptr<ChildProcess> startedProgram() const { return m_started; }

private:
    Launcher& m_launcher;
    Failure m_failure;
    LaunchRequest m_lastRequest;
    std::shared_ptr<ChildProcess> m_started;
};

} // namespace varomel
