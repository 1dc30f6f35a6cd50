#include "PackageLock.h"

#include "PackageCommit.h"
#include "ZipArchive.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSysInfo>
#include <QTemporaryDir>

namespace
{
// A collection takes minutes; a run that held a folder for a day is gone.
constexpr qint64 kForeignLockSeconds = 24 * 60 * 60;

// This machine's name as Qt writes it into a lock (on Windows the NetBIOS name, elsewhere the
// host name), read from a lock taken in the temporary folder.
QString lockMachineName()
{
    const QTemporaryDir folder(QDir::tempPath() + QLatin1String("/ombrion-machine-name-XXXXXX"));
    QLockFile probe(folder.filePath(QStringLiteral("machine.lock")));
    qint64 pid = 0;
    QString host;
    QString application;
    if (!folder.isValid() || !probe.tryLock(0) || !probe.getLockInfo(&pid, &host, &application))
        return QSysInfo::machineHostName();
    return host;
}
} // namespace

QString packageLockPath(const QString &p_PackagePath)
{
    return p_PackagePath + QLatin1String(".lock");
}

bool isPackageTemporaryName(const QString &p_PackageFileName, const QString &p_FileName)
{
    // QSaveFile's temporary file is its target's name followed by '.' and six letters or digits.
    constexpr int kSuffix = 7;
    const QString mapFileName = QFileInfo(obfuscationMapPath(p_PackageFileName)).fileName();
    for (const QString &target : {p_PackageFileName, mapFileName}) {
        if (p_FileName.size() != target.size() + kSuffix || !p_FileName.startsWith(target)
            || p_FileName.at(target.size()) != QLatin1Char('.'))
            continue;
        bool alphanumeric = true;
        for (int i = target.size() + 1; i < p_FileName.size(); ++i) {
            const QChar c = p_FileName.at(i);
            alphanumeric = alphanumeric && c.unicode() < 0x80 && c.isLetterOrNumber();
        }
        if (alphanumeric)
            return true;
    }
    return false;
}

PackageLock::PackageLock(const QString &p_PackagePath)
    : m_PackagePath(p_PackagePath), m_Lock(packageLockPath(p_PackagePath))
{
    // A collection takes minutes: the lock is stale only when the run that took it is gone.
    m_Lock.setStaleLockTime(0);
}

PackageLock::~PackageLock() = default;

bool PackageLock::lock(QString &p_Reason)
{
    if (m_Lock.tryLock(0))
        return true;
    if (m_Lock.error() == QLockFile::LockFailedError) {
        // Qt judges a lock of this machine by its process. One that another machine took (a
        // shared folder), this one under another name, or one that names no run (cut short by a
        // power loss) it never takes over: that is done here once it is old enough.
        qint64 pid = 0;
        QString host;
        QString application;
        const bool named = m_Lock.getLockInfo(&pid, &host, &application);
        const QDateTime taken = QFileInfo(lockPath()).lastModified();
        if (!named || host != lockMachineName()) {
            if (taken.isValid() && taken.secsTo(QDateTime::currentDateTime()) > kForeignLockSeconds
                && m_Lock.removeStaleLockFile() && m_Lock.tryLock(0))
                return true;
            p_Reason = QStringLiteral("A run of this tool on %1 took this folder at %2 (%3); its lock is taken over "
                                      "when it is a day old.")
                           .arg(named ? host : QStringLiteral("an unknown machine"),
                                taken.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                                QDir::toNativeSeparators(lockPath()));
            return false;
        }
        p_Reason = QStringLiteral("Another run of this tool is writing a package into this folder (%1).")
                       .arg(QDir::toNativeSeparators(lockPath()));
        return false;
    }
    // Cannot create the lock: find the system's reason the way the package would meet it.
    QSaveFile probe(m_PackagePath);
    if (!probe.open(QIODevice::WriteOnly))
        p_Reason = probe.errorString();
    else
        p_Reason = QStringLiteral("The lock file %1 could not be created.").arg(QDir::toNativeSeparators(lockPath()));
    return false;
}

QStringList PackageLock::removeLeftovers()
{
    QStringList removed;
    if (!m_Lock.isLocked())
        return removed;
    const QFileInfo package(m_PackagePath);
    const QString packageName = package.fileName();
    const QDir folder = package.dir();
    const QStringList candidates =
        folder.entryList(QStringList{packageName + QLatin1String(".*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : candidates) {
        if (isPackageTemporaryName(packageName, name) && QFile::remove(folder.filePath(name)))
            removed << folder.filePath(name);
    }
    // A run killed while it put its package in place: the earlier pair goes back or away.
    return removed + PackageCommit::recoverEarlier(m_PackagePath);
}

QString PackageLock::lockPath() const
{
    return packageLockPath(m_PackagePath);
}
