#include "ScratchFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace
{
// A fixed name, not the application's: the folders of every run look alike.
const char kPrefix[] = "ombrion-support-";
const char kOwnerLock[] = "owner.lock";
// A folder is locked right after it is made; one without a lock this old is nobody's.
constexpr qint64 kUnlockedGraceSeconds = 60;
} // namespace

ScratchFolder::ScratchFolder() : m_Dir(QDir::tempPath() + QLatin1Char('/') + QLatin1String(kPrefix) + QLatin1String("XXXXXX"))
{
    if (!m_Dir.isValid())
        return;
    m_pLock.reset(new QLockFile(m_Dir.filePath(QLatin1String(kOwnerLock))));
    m_pLock->setStaleLockTime(0);
    if (!m_pLock->tryLock(0))
        m_pLock.reset();
}

ScratchFolder::~ScratchFolder()
{
    // The lock goes before the folder, which holds it.
    if (m_pLock)
        m_pLock->unlock();
    m_pLock.reset();
}

bool ScratchFolder::isValid() const
{
    return m_Dir.isValid() && m_pLock;
}

QString ScratchFolder::filePath(const QString &p_FileName) const
{
    return m_Dir.filePath(p_FileName);
}

QStringList ScratchFolder::removeAbandoned()
{
    QStringList removed;
    const QDir temp(QDir::tempPath());
    const QString pattern = QLatin1String(kPrefix) + QLatin1String("??????");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QFileInfo &folder : temp.entryInfoList(QStringList{pattern}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (folder.isSymLink())
            continue;
        const QString lockPath = QDir(folder.filePath()).filePath(QLatin1String(kOwnerLock));
        bool abandoned = false;
        if (QFileInfo::exists(lockPath)) {
            QLockFile lock(lockPath);
            lock.setStaleLockTime(0);
            // Taken only when the run that held it is gone.
            abandoned = lock.tryLock(0);
            if (abandoned)
                lock.unlock();
        } else {
            abandoned = folder.lastModified().toUTC().secsTo(now) > kUnlockedGraceSeconds;
        }
        if (abandoned && QDir(folder.filePath()).removeRecursively())
            removed << folder.filePath();
    }
    return removed;
}
