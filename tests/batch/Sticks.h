#pragma once

// A music player's card or a USB stick for the batch tests: a small exFAT file system on a
// loop device, mounted with exfat-fuse while it lives. Needs root.
#include "processes.h"

#include <QDir>
#include <QString>
#include <unistd.h>

namespace batchtest {

class ExfatStick {
public:
    explicit ExfatStick(const QString& folder)
        : m_image(folder + u"/stick.img"), m_mount(folder + u"/stick") {
        using convtest::run;
        QDir().mkpath(m_mount);
        m_ready =
            ::geteuid() == 0 &&
            run(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("64M"), m_image})
                .ok() &&
            run(QStringLiteral("mkfs.exfat"), {m_image}).ok();
        if (!m_ready)
            return;
        const convtest::Run loop =
            run(QStringLiteral("losetup"),
                {QStringLiteral("--find"), QStringLiteral("--show"), m_image});
        m_device = QString::fromUtf8(loop.out).trimmed();
        m_ready = loop.ok() && run(QStringLiteral("mount.exfat-fuse"), {m_device, m_mount}).ok();
    }
    ~ExfatStick() {
        if (m_ready)
            convtest::run(QStringLiteral("umount"), {m_mount});
        if (!m_device.isEmpty())
            convtest::run(QStringLiteral("losetup"), {QStringLiteral("-d"), m_device});
    }
    ExfatStick(const ExfatStick&) = delete;
    ExfatStick& operator=(const ExfatStick&) = delete;
    bool ready() const { return m_ready; }
    QString folder() const { return m_mount; }

private:
    QString m_image;
    QString m_mount;
    QString m_device;
    bool m_ready = false;
};

} // namespace batchtest
