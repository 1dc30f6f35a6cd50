#include "PackageLock.h"

#include "FileOps.h"
#include "PackageCommit.h"
#include "ZipArchive.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

namespace
{
// A collection takes minutes; a run that held a folder for a day is gone.
constexpr qint64 kForeignLockSeconds = 24 * 60 * 60;
// A lock file is a few lines; more is not one of ours.
constexpr qint64 kMaxLockSize = 64 * 1024;
const char kStartedKey[] = "started ";
const char kLeavesKey[] = "leaves ";

// This machine's name as Qt writes it into a lock (on Windows the NetBIOS name, elsewhere the
// host name), read from a lock taken in the temporary folder, so that the locks of earlier
// versions, which QLockFile wrote, name the machine alike.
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

quint64 ownStartTime()
{
    quint64 start = 0;
    processStartTime(QCoreApplication::applicationPid(), start);
    return start;
}

bool olderThanADay(const QDateTime &p_Time)
{
    return p_Time.isValid() && p_Time.secsTo(QDateTime::currentDateTime()) > kForeignLockSeconds;
}

// Whether the process a lock names is the run that wrote it: a process id comes again (after a
// reboot, under Wine after its server restarts), its start time does not.
LockOwner::State processState(qint64 p_Pid, bool p_HasStart, quint64 p_Start)
{
    if (p_Pid == QCoreApplication::applicationPid())
        return p_HasStart && p_Start == ownStartTime() ? LockOwner::Live : LockOwner::Gone;
    quint64 start = 0;
    if (!processStartTime(p_Pid, start))
        return LockOwner::Gone;
    return p_HasStart && start != 0 && start != p_Start ? LockOwner::Gone : LockOwner::Live;
}

// The names a package's run may leave in its folder: its temporary files and the earlier pair.
QStringList packageLeaves(const QString &p_PackagePath)
{
    const QString mapPath = obfuscationMapPath(p_PackagePath);
    QStringList leaves;
    for (const QString &path : {runTemporaryPath(p_PackagePath), runTemporaryPath(mapPath), earlierPath(p_PackagePath),
                                earlierPath(mapPath)})
        leaves << QFileInfo(path).fileName();
    return leaves;
}

// A temporary name of some run, as runTemporaryPath makes it; a lock may name nothing else to
// remove, whoever wrote it.
bool isAnyRunTemporaryName(const QString &p_PackageFileName, const QString &p_FileName)
{
    static const QString kPattern = QStringLiteral("^%1(\\.map\\.txt)?\\.[0-9]+-[0-9a-z]+\\.tmp$");
    return QRegularExpression(kPattern.arg(QRegularExpression::escape(p_PackageFileName))).match(p_FileName).hasMatch();
}
} // namespace

LockOwner judgeLock(const QString &p_LockPath, QFile *p_pJudged)
{
    LockOwner owner;
    const NameInfo name = nameInfo(p_LockPath);
    owner.m_Taken = name.m_Modified;
    if (name.m_Kind == NameKind::Missing) {
        owner.m_State = LockOwner::Gone;
        return owner;
    }
    QFile ownFile;
    QFile &file = p_pJudged ? *p_pJudged : ownFile;
    QString reason;
    if (name.m_Kind != NameKind::File || !openPlainFileForReading(p_LockPath, file, reason)) {
        owner.m_State = LockOwner::NotAFile;
        return owner;
    }
    // A run locks its file right after making it and writes it only then: an empty file that is
    // not locked may be one of a run that is starting, so it is looked at a few times more.
    for (int look = 0; look < 10 && file.size() == 0 && !isOpenFileLocked(file); ++look)
        QThread::msleep(10);
    if (isOpenFileLocked(file)) {
        owner.m_State = LockOwner::Live;
        return owner;
    }
    const QList<QByteArray> lines = file.read(kMaxLockSize).split('\n');
    // QLockFile's lines: process id, program, machine, machine id, boot id; then this tool's.
    const qint64 pid = lines.value(0).toLongLong();
    owner.m_Host = QString::fromUtf8(lines.value(2));
    const QByteArray machineId = lines.value(3);
    const QByteArray bootId = lines.value(4);
    bool hasStart = false;
    quint64 start = 0;
    for (const QByteArray &line : lines.mid(5)) {
        if (line.startsWith(kStartedKey))
            start = line.mid(int(qstrlen(kStartedKey))).toULongLong(&hasStart);
        else if (line.startsWith(kLeavesKey))
            owner.m_Leaves << QString::fromUtf8(line.mid(int(qstrlen(kLeavesKey))));
    }
    if (pid <= 0 || owner.m_Host.isEmpty()) {
        owner.m_Host.clear();
        owner.m_State = LockOwner::Unknown;
    } else if (owner.m_Host != lockMachineName()
               || (!machineId.isEmpty() && machineId != QSysInfo::machineUniqueId())) {
        owner.m_State = LockOwner::Unknown;
    } else if (!bootId.isEmpty() && bootId != QSysInfo::bootUniqueId()) {
        owner.m_State = LockOwner::Gone; // the machine started again since
    } else {
        owner.m_State = processState(pid, hasStart, start);
    }
    return owner;
}

RunLock::RunLock(const QString &p_Path) : m_Path(p_Path) {}

RunLock::~RunLock()
{
    unlock();
}

bool RunLock::tryLock(const QStringList &p_Leaves, QString &p_Reason)
{
    if (m_Locked)
        return true;
    if (!createNewFile(m_Path, false, QIODevice::WriteOnly | QIODevice::Unbuffered, m_File, p_Reason))
        return false;
    QByteArray record = QByteArray::number(QCoreApplication::applicationPid()) + '\n'
                        + QCoreApplication::applicationName().toUtf8() + '\n' + lockMachineName().toUtf8() + '\n'
                        + QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() + '\n' + kStartedKey
                        + QByteArray::number(ownStartTime()) + '\n';
    for (const QString &leave : p_Leaves)
        record += kLeavesKey + leave.toUtf8() + '\n';
    QString reason = QStringLiteral("Another process locked it.");
    if (!lockOpenFile(m_File) || !writeAll(m_File, record, reason)) {
        p_Reason = QStringLiteral("The lock file %1 could not be created: %2").arg(QDir::toNativeSeparators(m_Path), reason);
        m_File.close();
        QString ignored;
        removeFile(m_Path, ignored);
        return false;
    }
    m_Locked = true;
    return true;
}

bool RunLock::isLocked() const
{
    return m_Locked;
}

void RunLock::unlock()
{
    if (!m_Locked)
        return;
    // Closed first: Windows removes no file that a handle without delete sharing holds.
    m_File.close();
    QString reason;
    removeFile(m_Path, reason);
    m_Locked = false;
}

QString packageLockPath(const QString &p_PackagePath)
{
    return p_PackagePath + QLatin1String(".lock");
}

bool isPackageTemporaryName(const QString &p_PackageFileName, const QString &p_FileName)
{
    const QStringList leaves = packageLeaves(p_PackageFileName);
    return p_FileName == leaves.at(0) || p_FileName == leaves.at(1);
}

PackageLock::PackageLock(const QString &p_PackagePath)
    : m_PackagePath(p_PackagePath), m_Lock(packageLockPath(p_PackagePath))
{
}

PackageLock::~PackageLock() = default;

bool PackageLock::lock(QString &p_Reason)
{
    const QString shownLock = QDir::toNativeSeparators(lockPath());
    const QString folder = QFileInfo(m_PackagePath).absolutePath();
    // A few rounds: a lock that is taken over is removed, and the next round takes its name.
    for (int round = 0; round < 3; ++round) {
        QString reason;
        if (m_Lock.tryLock(packageLeaves(m_PackagePath), reason))
            return true;
        if (nameInfo(lockPath()).m_Kind == NameKind::Missing) {
            // Nothing in the way: the folder cannot take the lock. A folder that could not be made
            // is made here once more, for the system's reason.
            QString folderReason;
            if (nameInfo(folder).m_Kind != NameKind::Folder && !makeFolder(folder, folderReason)) {
                p_Reason = folderReason;
                return false;
            }
            if (nameInfo(folder).m_Kind == NameKind::Folder && round == 0)
                continue;
            p_Reason = reason;
            return false;
        }
        QFile judged;
        const LockOwner owner = judgeLock(lockPath(), &judged);
        const bool takenOver = owner.m_State == LockOwner::Gone || olderThanADay(owner.m_Taken);
        if (owner.m_State == LockOwner::Live) {
            p_Reason = QStringLiteral("Another run of this tool is writing a package into this folder (%1).").arg(shownLock);
            return false;
        }
        if (!takenOver) {
            const QString taken = owner.m_Taken.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
            if (owner.m_State == LockOwner::NotAFile)
                p_Reason = QStringLiteral("Something that is no lock file of this tool (a link, a folder or a special "
                                          "file) stands at %1 since %2; it is taken over when it is a day old.")
                               .arg(shownLock, taken);
            else
                p_Reason = QStringLiteral("A run of this tool on %1 took this folder at %2 (%3); its lock is taken "
                                          "over when it is a day old.")
                               .arg(owner.m_Host.isEmpty() ? QStringLiteral("an unknown machine") : owner.m_Host,
                                    taken, shownLock);
            return false;
        }
        // The name itself goes, a link included, never what it points to; a lock file only while
        // it is the one judged: another run that took it over meanwhile keeps its own.
        bool anotherLock = false;
        const bool removed = judged.isOpen() ? removeJudgedFile(lockPath(), judged, anotherLock, reason)
                                             : removeFile(lockPath(), reason);
        judged.close();
        if (anotherLock)
            continue;
        if (!removed && nameInfo(lockPath()).m_Kind != NameKind::Missing) {
            // A folder there is never emptied: it is nobody's lock, whatever it holds.
            if (owner.m_State == LockOwner::NotAFile)
                p_Reason = QStringLiteral("Something that is no lock file of this tool (a link, a folder or a special "
                                          "file) stands at %1 and could not be removed: %2")
                               .arg(shownLock, reason);
            else
                p_Reason = QStringLiteral("The lock file %1 of a run that is gone could not be removed: %2")
                               .arg(shownLock, reason);
            return false;
        }
        m_DeadRunLeaves += owner.m_Leaves;
    }
    p_Reason = QStringLiteral("Another run of this tool is writing a package into this folder (%1).").arg(shownLock);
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
    const QStringList ownLeaves = packageLeaves(m_PackagePath);
    bool earlierPairAside = false;
    for (const QString &name : m_DeadRunLeaves) {
        if (name == ownLeaves.at(2) || name == ownLeaves.at(3)) {
            earlierPairAside = true;
            continue;
        }
        // Only what a run of this tool makes, whatever a planted lock names.
        if (!isAnyRunTemporaryName(packageName, name) || ownLeaves.contains(name))
            continue;
        const QString path = folder.filePath(name);
        QString reason;
        if (nameInfo(path).m_Kind != NameKind::Folder && removeFile(path, reason))
            removed << path;
    }
    m_DeadRunLeaves.clear();
    // A run killed while it put its package in place: the earlier pair goes back or away.
    if (earlierPairAside)
        removed += PackageCommit::recoverEarlier(m_PackagePath);
    return removed;
}

QString PackageLock::lockPath() const
{
    return packageLockPath(m_PackagePath);
}
