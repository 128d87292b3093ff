#pragma once

#include "platform/Failure.h"

#include <functional>
#include <QString>

namespace varomel {

// The names the program stores its values under.
namespace SettingKey {
inline constexpr auto Application = "Torvane";
inline constexpr auto Section = "Varomel";
inline constexpr auto OutputFolder = "Text1";  // the output folder box, written on every change
inline constexpr auto ShowAgain = "ShowAgain"; // "1" hides the splash screen, "0" shows it
inline constexpr auto Extension = "Extension"; // the last answer to the add-folder prompt
} // namespace SettingKey

// The per-user store of text values, addressed by application, section and key. Each
// application is one INI file in the store's folder; sections are its groups.
class SettingsStore {
public:
    // Called once, for the first write that fails, so that the user hears of it once.
    using WriteFailureHandler = std::function<void(const Failure&)>;

    explicit SettingsStore(QString folder);

    // The store's folder for the current user (the user's configuration folder).
    static QString userFolder();

    QString ReadSetting(const QString& application, const QString& section, const QString& key,
                        const QString& defaultValue) const;
    Result<> WriteSetting(const QString& application, const QString& section, const QString& key,
                          const QString& value);

    void onFirstWriteFailure(WriteFailureHandler handler) { m_onWriteFailure = std::move(handler); }

    QString filePath(const QString& application) const;

private:
    QString m_folder;
    WriteFailureHandler m_onWriteFailure;
    bool m_writeFailureReported = false;
};

// Convenience for the program's own section.
QString readSetting(const SettingsStore& store, const QString& key, const QString& defaultValue);
Result<> writeSetting(SettingsStore& store, const QString& key, const QString& value);

// A stored number as the program reads it: text that is not a number counts as 0.
double settingAsNumber(const QString& text);

} // namespace varomel
