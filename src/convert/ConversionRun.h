#pragma once

#include <memory>
#include <QCoro/QCoroTask>
#include <QString>

namespace varomel {

class MainWindow;
class RunControl;
struct AppEnvironment;

inline constexpr auto kDoneMessage = "Done.";
inline constexpr auto kNoFilesMessage = "No files added.";
inline constexpr auto kStartCaption = "Start Converting";
inline constexpr auto kCancelCaption = "Cancel Converting";

// The converter script beside the program.
#ifdef Q_OS_WIN
inline constexpr auto kConverterScript = "ogg2mp3.bat";
#else
inline constexpr auto kConverterScript = "ogg2mp3.sh";
#endif

// The command the converter is started with: its full path in double quotes.
QString converterCommand(const QString& appDir);

// The progress value while file `position` of `rowCount` is converted.
double progressFor(int position, int rowCount);

// What the user is told after cancelling.
QString cancelledMessage(int converted, int total);
// What the user is told at the end of a run in which some files were not converted.
QString doneWithFailuresMessage(int converted, int total);

// The "Start Converting" button: converts every queued file into the output folder through
// the converter script. Does nothing while another run is active.
QCoro::Task<> PushButton2_Click(MainWindow& window, AppEnvironment& env,
                                std::shared_ptr<RunControl> control);

} // namespace varomel
