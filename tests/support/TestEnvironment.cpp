/*
 * Builds each test's program environment inside its own temporary folder and provides the helpers
 * that run a test function again as an unprivileged user.
 */
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace varomel::test {

// Members start in declaration order: m_root comes first, so the folder paths built from it are
// valid, and env comes last, after the dialogs, settings and opener it refers to.
TestEnvironment::TestEnvironment()
    : appDir(m_root.filePath(QStringLiteral("app"))),
      desktopDir(m_root.filePath(QStringLiteral("Desktop"))),
      homeDir(m_root.filePath(QStringLiteral("home"))),
      musicDir(m_root.filePath(QStringLiteral("Music"))),
      settings(m_root.filePath(QStringLiteral("config"))),
      env{.appDir = appDir,
          .dialogs = dialogs,
          .settings = settings,
          .opener = opener,
          .specialFolders =
              [this](int folderId) {
                  // The music id gives musicDir, the home id homeDir, and any other id the desktop
                  // folder.
                  return folderId == kMusicFolderId  ? musicDir
                         : folderId == kHomeFolderId ? homeDir
                                                     : desktopDir;
              },
          .userDataFolder = m_root.filePath(QStringLiteral("userdata")),
          .drawHomePageNumber = [] { return 1; },
          .pauseBeforeFile = std::chrono::milliseconds(0),
          .splashDuration = std::chrono::milliseconds(50)} {
    // Only the application and desktop folders are made; home and music stay absent until a test
    // makes them.
    QDir().mkpath(appDir);
    QDir().mkpath(desktopDir);
}

// A file that cannot be opened is left unwritten without notice; its path is returned all the
// same.
QString TestEnvironment::writeFile(const QString& relative, const QByteArray& content) const {
    const QString file = path(relative);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    if (out.open(QIODevice::WriteOnly))
        out.write(content);
    return file;
}

QString TestEnvironment::readSettingValue(const char* key, const QString& defaultValue) const {
    return readSetting(settings, QString::fromLatin1(key), defaultValue);
}

bool isUnprivilegedChild() {
    return qEnvironmentVariableIsSet("VAROMEL_UNPRIVILEGED_CHILD");
}

bool runTestAsNobody(const QString& testFunction, const QStringList& extraEnvironment) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VAROMEL_UNPRIVILEGED_CHILD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("HOME"), QDir::tempPath());
    for (const QString& entry : extraEnvironment)
        environment.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // setpriv runs this same test program with user and group ids 65534 and no extra groups,
    // passing the test function to run.
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                 QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                 testFunction});
    // Waits up to 120 seconds; a timeout, a crash or a non-zero exit code all count as failure.
    return child.waitForFinished(120000) && child.exitStatus() == QProcess::NormalExit &&
           child.exitCode() == 0;
}

// Sets read, write and execute for owner, group and others on this one path only, not on what lies
// below it.
void openToEverybody(const QString& path) {
    QFile::setPermissions(
        path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                  QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther |
                  QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup);
}

} // namespace varomel::test
