#pragma once

#include "convert/DeliveredFiles.h"
#include "convert/OutputSync.h"
#include "convert/ScratchFolder.h"
#include "platform/process/Shell32.h"

#include <chrono>
#include <functional>
#include <optional>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

namespace varomel {

class HandlerGuard;
class RunControl;

// How one file's conversion ended.
// OutputFull: the MP3 could not be saved because the output's device is full. Kept: a file
// took the MP3's name while the input was converted, and stays (a batch's ledger says so).
enum class FileOutcome { Converted, Failed, Stopped, OutputFull, Kept };

// Converts one file with the converter script in a scratch folder of its own: the pause
// before the file, the input staged as the script's "vesk.ogg" beside a fresh sentinel, the
// script started hidden and waited for, the sentinel's removal awaited, and the MP3 delivered
// to the output folder under the input's name. A failed step is reported through the guard
// with its number; a stop (cancel, or the owner gone) ends it at the next wait.
class FileConversion {
public:
    FileConversion(RunControl& control, HandlerGuard& guard, DeliveredFiles& delivered,
                   OutputSync& sync, ScratchFolder scratch, QString command,
                   std::chrono::milliseconds pause, WaitEnd converterEnd = WaitEnd::AfterFullCycle,
                   Staging staging = Staging::TwoCopies);

    // `outputFolder` is read just before delivery: the user may change it meanwhile.
    // `position` is the input's row, which decides between namesakes.
    QCoro::Task<FileOutcome> convert(int position, QString input,
                                     std::function<QString()> outputFolder);
    // Removes the scratch files of the file just converted (its input's copy, its MP3).
    void clearScratch() const { m_scratch.removeAll(); }
    // What the converter noted on the file just converted, a line each, in the user's names.
    const QStringList& notes() const { return m_notes; }

private:
    enum class Step { Next, SkipFile, Stop, OutputFull, Kept };

    Step reportAndSkip(qint32 line, const Failure& failure);
    Step stageInput(int position, const QString& input);
    Step placeSentinel(const QString& input);
    QString handOverFailed(const QString& input) const;
    Failure inUserTerms(Failure failure, const QString& meant) const;
    QCoro::Task<> awaitConverterGroup() const;
    QCoro::Task<Step> runConverter(const QString& input);
    Failure timedOut(const QString& input) const;
    QCoro::Task<Step> awaitSentinel(const QString& input);
    QCoro::Task<Step> awaitEarlierNamesakes(int position, const QString& input,
                                            const std::function<QString()>& outputFolder);
    Step deliver(int position, const QString& input, const QString& outputFolder);
    Step deliverThroughLedger(DeliveryLedger& ledger, int position, const QString& input,
                              const QString& destination, FileSync sync);
    Result<> checkDelivery(const QString& input, const QString& destination) const;
    Result<> convertersMp3(const QString& input) const;
    Failure sentinelLeftBehind(const QString& input) const;
    QString converterSaid(const QString& input) const;
    QStringList converterNotes(const QString& input, const QString& mp3) const;

    RunControl& m_control;
    HandlerGuard& m_guard;
    DeliveredFiles& m_delivered;
    OutputSync& m_sync;
    ScratchFolder m_scratch;
    Shell32 m_shell;
    QString m_command;
    std::chrono::milliseconds m_pause;
    WaitEnd m_converterEnd;
    Staging m_staging;
    QString m_mp3; // the name of the MP3 of the file under way, as reports call it
    QStringList m_notes;
};

} // namespace varomel
