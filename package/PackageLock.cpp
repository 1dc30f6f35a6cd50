#include "PackageLock.h"

#include "ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
    return removed;
}

QString PackageLock::lockPath() const
{
    return packageLockPath(m_PackagePath);
}
