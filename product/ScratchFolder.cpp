#include "ScratchFolder.h"

#include "FileOps.h"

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
    m_pLock.reset(new RunLock(m_Dir.filePath(QLatin1String(kOwnerLock))));
    QString reason;
    if (!m_pLock->tryLock({}, reason))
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
    const QDateTime now = QDateTime::currentDateTime();
    const QStringList names = temp.entryList(QStringList{pattern}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QString folder = temp.filePath(name);
        // The name itself: a link or a junction is nobody's scratch folder.
        const NameInfo folderInfo = nameInfo(folder);
        if (folderInfo.m_Kind != NameKind::Folder)
            continue;
        const QString lockPath = QDir(folder).filePath(QLatin1String(kOwnerLock));
        const NameInfo lockInfo = nameInfo(lockPath);
        bool abandoned = false;
        if (lockInfo.m_Kind == NameKind::Missing)
            abandoned = folderInfo.m_Modified.secsTo(now) > kUnlockedGraceSeconds;
        else
            abandoned = judgeLock(lockPath).m_State == LockOwner::Gone; // taken only when its run is gone
        QString reason;
        if (abandoned && removeFolderTree(folder, reason))
            removed << folder;
    }
    return removed;
}
