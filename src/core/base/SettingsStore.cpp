/*
 * INI-backed settings: one file per application name under the folder given at construction, with
 * keys stored as section/key. Reads fall back to the default when the file cannot be parsed or the
 * key is absent. Writes create the folder, sync, and on failure build a Failure whose cause comes
 * from probing the file; only the first failure reaches the registered handler. The free functions
 * fix the application and section from SettingsPlace and take keys and defaults from Setting
 * records.
 */
#include "base/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace varomel {

namespace {

QString groupKey(const QString& section, const QString& key) {
    return section + u'/' + key;
}

} // namespace

SettingsStore::SettingsStore(QString folder) : m_folder(std::move(folder)) {}

QString SettingsStore::userFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString SettingsStore::filePath(const QString& application) const {
    // Folder "/c" and application "Varomel" give "/c/Varomel.ini".
    return m_folder + u'/' + application + u".ini";
}

QString SettingsStore::read(const QString& application, const QString& section, const QString& key,
                            const QString& defaultValue) const {
    const QSettings settings(filePath(application), QSettings::IniFormat);
    // A store that cannot be parsed gives the defaults rather than half-read values.
    if (settings.status() == QSettings::FormatError)
        return defaultValue;
    const QVariant value = settings.value(groupKey(section, key));
    // An invalid value means the key is absent, which is not the same as a stored empty text.
    return value.isValid() ? value.toString() : defaultValue;
}

namespace {

// QSettings says only that it failed; the system says why when the file and its folder are
// tried the way the store writes them (a new file beside it, renamed over it).
QString writeCause(const QString& path) {
    // Probes the folder the way a replacing write uses it, with a new file beside the target.
    QTemporaryFile beside(path + QStringLiteral(".XXXXXX"));
    if (!beside.open())
        return beside.errorString();
    QFile file(path);
    // Append opens for writing without truncating the existing settings.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return file.errorString();
    // When both probes succeed, no specific cause is known.
    return QStringLiteral("the write did not complete");
}

} // namespace

Result<> SettingsStore::write(const QString& application, const QString& section,
                              const QString& key, const QString& value) {
    const QString path = filePath(application);
    // The mkpath result is not checked; a folder that could not be made shows up as the sync
    // status below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(groupKey(section, key), value);
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return {};
    const Failure failure{
        FailureNumber::PermissionDenied, QStringLiteral("Settings"),
        QStringLiteral("The settings file %1 cannot be written: %2.").arg(path, writeCause(path))};
    // The flag is set only when a handler exists, so a handler registered later still receives the
    // next failure.
    if (!m_writeFailureReported && m_onWriteFailure) {
        m_writeFailureReported = true;
        m_onWriteFailure(failure);
    }
    return std::unexpected(failure);
}

QString readSetting(const SettingsStore& store, const QString& key, const QString& defaultValue) {
    return store.read(QString::fromLatin1(SettingsPlace::Application),
                      QString::fromLatin1(SettingsPlace::Section), key, defaultValue);
}

Result<> writeSetting(SettingsStore& store, const QString& key, const QString& value) {
    return store.write(QString::fromLatin1(SettingsPlace::Application),
                       QString::fromLatin1(SettingsPlace::Section), key, value);
}

QString readSetting(const SettingsStore& store, const Setting& setting) {
    return readSetting(store, setting, QString::fromLatin1(setting.defaultValue));
}

QString readSetting(const SettingsStore& store, const Setting& setting,
                    const QString& defaultValue) {
    return readSetting(store, QString::fromLatin1(setting.key), defaultValue);
}

Result<> writeSetting(SettingsStore& store, const Setting& setting, const QString& value) {
    return writeSetting(store, QString::fromLatin1(setting.key), value);
}

double settingAsNumber(const QString& text) {
    bool isNumber = false;
    const double number = text.trimmed().toDouble(&isNumber);
    // Text that is not a number gives 0: "abc" gives 0 and " 2.5 " gives 2.5.
    return isNumber ? number : 0.0;
}

} // namespace varomel
