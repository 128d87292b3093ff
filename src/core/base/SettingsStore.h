#pragma once

#include "platform/Failure.h"

#include <functional>
#include <QString>

namespace varomel {

// Where the program's values live: one application, one section.
namespace SettingsPlace {
inline constexpr auto Application = "Torvane";
inline constexpr auto Section = "Varomel";
} // namespace SettingsPlace

// A value the program stores in its section: its key, and what reading it gives when nothing
// is stored.
struct Setting {
    const char* key;
    const char* defaultValue;
};

// Every value the program stores, with its default.
namespace Settings {
// The output folder box, written on every change. Its default is the desktop folder, known
// only at start (see loadOutputFolder), so it is read with that default.
inline constexpr Setting OutputFolder{"Text1", ""};
// The splash screen's check box: "1" hides the splash screen, "0" shows it.
inline constexpr Setting ShowAgain{"ShowAgain", "0"};
// The last answer to the add-folder prompt. Only written: the prompt always proposes "ogg".
inline constexpr Setting Extension{"Extension", ""};
// The folder of the last pick in the add dialogs, where they open next (see PickFolder).
inline constexpr Setting PickFolder{"PickFolder", ""};
} // namespace Settings

// The per-user store of text values, addressed by application, section and key. Each
// application is one INI file in the store's folder; sections are its groups.
class SettingsStore {
public:
    // Called once, for the first write that fails, so that the user hears of it once.
    using WriteFailureHandler = std::function<void(const Failure&)>;

    explicit SettingsStore(QString folder);

    // The store's folder for the current user (the user's configuration folder).
    static QString userFolder();

    QString read(const QString& application, const QString& section, const QString& key,
                 const QString& defaultValue) const;
    Result<> write(const QString& application, const QString& section, const QString& key,
                   const QString& value);

    void onFirstWriteFailure(WriteFailureHandler handler) { m_onWriteFailure = std::move(handler); }

    QString filePath(const QString& application) const;

private:
    QString m_folder;
    WriteFailureHandler m_onWriteFailure;
    bool m_writeFailureReported = false;
};

// The program's own section, by key.
QString readSetting(const SettingsStore& store, const QString& key, const QString& defaultValue);
Result<> writeSetting(SettingsStore& store, const QString& key, const QString& value);

// A setting of the program, read with its default or with one known only while running.
QString readSetting(const SettingsStore& store, const Setting& setting);
QString readSetting(const SettingsStore& store, const Setting& setting,
                    const QString& defaultValue);
Result<> writeSetting(SettingsStore& store, const Setting& setting, const QString& value);

// A stored number as the program reads it: text that is not a number counts as 0.
double settingAsNumber(const QString& text);

} // namespace varomel
