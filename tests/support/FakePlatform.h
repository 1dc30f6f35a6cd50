#pragma once

#include "Platform.h"

#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <functional>

// A platform whose every answer the test sets. It records the calls it receives, and the
// handles it gave out and took back, so that tests can check what was asked and closed.
class FakePlatform : public Platform
{
public:
    // File times and reparse points answer from the real file system unless a test sets a hook.
    std::function<bool(const QString &, quint32 &)> m_FileDosDateTime;
    std::function<bool(const QString &, quint32 &)> m_ReparseTag;
    // The clock answers with the system's unless a test sets it.
    std::function<QDateTime()> m_Now;
    // Opening files to read them answers from the real file system unless a test sets a hook.
    std::function<bool(const QString &, QFile &, QString &)> m_OpenShared;
    // Whether a folder can be listed answers from the real file system unless a test sets a hook.
    std::function<bool(const QString &, QString &)> m_FolderListable;

    bool m_VersionOk = true;
    OsVersionInfo m_Version;
    quint16 m_Architecture = 9;
    bool m_ProductInfoOk = true;
    quint32 m_ProductType = 48;

    quint32 m_DomainStatus = 0;
    QMap<int, QString> m_Names;      // format -> name
    QMap<int, quint32> m_NameErrors; // format -> error: that query fails

    QMap<QString, QString> m_Registry; // "key\value" -> string
    QMap<QString, RegistryView> m_RegistryViews; // key -> view; others: native
    QMap<QString, FileVersionQuery> m_FileVersions; // file path -> answer; others: SizeFailed

    quint32 m_ManagerError = 0; // non-zero: opening the manager fails with it
    quint32 m_ServiceError = 0;
    quint32 m_QueryError = 0;
    quint32 m_ServiceState = 4;

    QString m_UserName;
    QVector<NetworkAdapter> m_Adapters;
    QString m_NetbiosDomain;
    bool m_AppDataOk = true;
    QString m_AppData;

    quint32 m_OpenLogError = 0;
    quint32 m_BackupError = 0;
    std::function<void(const QString &)> m_WriteBackup; // writes the backup file on success

    quint32 m_BackgroundError = 0; // non-zero: background mode is refused with it
    bool m_Starved = false;        // background mode gets no processor time
    QSharedPointer<Platform> m_pRealPriorities; // when set, priorities are really changed through it
    int m_ProcessorCount = 0;      // 0: the machine's

    QStringList m_Calls;
    QList<PlatformHandle> m_OpenHandles;
    QList<PlatformHandle> m_ClosedHandles;

    bool fileDosDateTime(const QString &p_FilePath, quint32 &p_DosDateTime) override
    {
        return m_FileDosDateTime ? m_FileDosDateTime(p_FilePath, p_DosDateTime)
                                 : real()->fileDosDateTime(p_FilePath, p_DosDateTime);
    }

    QDateTime currentDateTime() override { return m_Now ? m_Now() : QDateTime::currentDateTime(); }

    bool reparseTag(const QString &p_FilePath, quint32 &p_Tag) override
    {
        return m_ReparseTag ? m_ReparseTag(p_FilePath, p_Tag) : real()->reparseTag(p_FilePath, p_Tag);
    }

    bool openSharedForReading(const QString &p_FilePath, QFile &p_File, QString &p_Reason) override
    {
        if (!m_OpenShared)
            return real()->openSharedForReading(p_FilePath, p_File, p_Reason);
        return m_OpenShared(p_FilePath, p_File, p_Reason);
    }

    bool folderListable(const QString &p_FolderPath, QString &p_Reason) override
    {
        return m_FolderListable ? m_FolderListable(p_FolderPath, p_Reason) : real()->folderListable(p_FolderPath, p_Reason);
    }

    QList<QByteArray> undecodableFileNames(const QString &p_FolderPath) override
    {
        return real()->undecodableFileNames(p_FolderPath);
    }

    bool versionEx(OsVersionInfo &p_Info) override
    {
        m_Calls << QStringLiteral("versionEx");
        if (m_VersionOk)
            p_Info = m_Version;
        return m_VersionOk;
    }

    quint16 nativeProcessorArchitecture() override
    {
        m_Calls << QStringLiteral("nativeProcessorArchitecture");
        return m_Architecture;
    }

    bool productInfo(quint32 p_MajorVersion, quint32 p_MinorVersion, quint32 p_SpMajor, quint32 p_SpMinor,
                     quint32 &p_ProductType) override
    {
        m_Calls << QStringLiteral("productInfo %1.%2 %3.%4").arg(p_MajorVersion).arg(p_MinorVersion).arg(p_SpMajor).arg(p_SpMinor);
        if (m_ProductInfoOk)
            p_ProductType = m_ProductType;
        return m_ProductInfoOk;
    }

    quint32 domainProbeStatus() override
    {
        m_Calls << QStringLiteral("domainProbeStatus");
        return m_DomainStatus;
    }

    bool computerNameEx(int p_Format, QString &p_Name, quint32 &p_Error) override
    {
        m_Calls << QStringLiteral("computerNameEx %1").arg(p_Format);
        if (m_NameErrors.contains(p_Format)) {
            p_Error = m_NameErrors.value(p_Format);
            return false;
        }
        p_Name = m_Names.value(p_Format);
        return true;
    }

    QString registryString(const QString &p_KeyPath, const QString &p_ValueName) override
    {
        return m_Registry.value(p_KeyPath + QLatin1Char('\\') + p_ValueName);
    }

    RegistryView registryKeyView(const QString &p_KeyPath) override
    {
        return m_RegistryViews.value(p_KeyPath, RegistryView::Native);
    }

    FileVersionQuery fileVersion(const QString &p_FilePath) override
    {
        m_Calls << QStringLiteral("fileVersion ") + p_FilePath;
        return m_FileVersions.value(p_FilePath, FileVersionQuery());
    }

    PlatformHandle openServiceManager(quint32 &p_Error) override
    {
        m_Calls << QStringLiteral("openServiceManager");
        return open(m_ManagerError, p_Error, 0x100);
    }

    PlatformHandle openService(PlatformHandle p_Manager, const QString &p_ServiceName, quint32 &p_Error) override
    {
        m_Calls << QStringLiteral("openService %1 %2").arg(p_Manager).arg(p_ServiceName);
        return open(m_ServiceError, p_Error, 0x200);
    }

    bool queryServiceStatus(PlatformHandle p_Service, quint32 &p_CurrentState, quint32 &p_Error) override
    {
        m_Calls << QStringLiteral("queryServiceStatus %1").arg(p_Service);
        if (m_QueryError) {
            p_Error = m_QueryError;
            return false;
        }
        p_CurrentState = m_ServiceState;
        return true;
    }

    void closeServiceHandle(PlatformHandle p_Handle) override
    {
        m_Calls << QStringLiteral("closeServiceHandle %1").arg(p_Handle);
        m_ClosedHandles << p_Handle;
    }

    QString userName() override { return m_UserName; }

    QVector<NetworkAdapter> networkAdapters() override
    {
        m_Calls << QStringLiteral("networkAdapters");
        return m_Adapters;
    }

    QString netbiosDomain() override { return m_NetbiosDomain; }

    bool commonAppDataFolder(QString &p_Path) override
    {
        if (m_AppDataOk)
            p_Path = m_AppData;
        return m_AppDataOk;
    }

    PlatformHandle openEventLog(const QString &p_LogName, quint32 &p_Error) override
    {
        m_Calls << QStringLiteral("openEventLog ") + p_LogName;
        return open(m_OpenLogError, p_Error, 0x300);
    }

    bool backupEventLog(PlatformHandle p_Log, const QString &p_BackupPath, quint32 &p_Error) override
    {
        m_Calls << QStringLiteral("backupEventLog %1 ").arg(p_Log) + p_BackupPath;
        if (m_BackupError) {
            p_Error = m_BackupError;
            return false;
        }
        if (m_WriteBackup)
            m_WriteBackup(p_BackupPath);
        return true;
    }

    void closeEventLog(PlatformHandle p_Log) override
    {
        m_Calls << QStringLiteral("closeEventLog %1").arg(p_Log);
        m_ClosedHandles << p_Log;
    }

    // The deflate workers ask too, so these calls are kept apart, under a lock, with the thread.
    bool beginBackgroundMode(ThreadPriority &p_Saved, quint32 &p_Error) override
    {
        recordPriorityCall(QStringLiteral("begin"));
        // A machine whose cores are all busy: a lowered thread waits long for its turn.
        if (m_Starved)
            QThread::msleep(120);
        // Refused as Wine refuses it, also where the priorities are real.
        if (m_BackgroundError) {
            p_Error = m_BackgroundError;
            return false;
        }
        if (m_pRealPriorities)
            return m_pRealPriorities->beginBackgroundMode(p_Saved, p_Error);
        p_Saved = 7;
        return true;
    }

    bool endBackgroundMode(ThreadPriority p_Saved, quint32 &p_Error) override
    {
        if (m_pRealPriorities) {
            recordPriorityCall(QStringLiteral("end"));
            return m_pRealPriorities->endBackgroundMode(p_Saved, p_Error);
        }
        recordPriorityCall(p_Saved == 7 ? QStringLiteral("end") : QStringLiteral("end of an unknown begin"));
        return true;
    }

    bool threadPriority(ThreadPriority &p_Priority, quint32 &p_Error) override
    {
        if (m_pRealPriorities)
            return m_pRealPriorities->threadPriority(p_Priority, p_Error);
        p_Priority = 7;
        return true;
    }

    bool restoreThreadPriority(ThreadPriority p_Normal, bool &p_Changed, quint32 &p_Error) override
    {
        recordPriorityCall(QStringLiteral("normal"));
        if (m_pRealPriorities)
            return m_pRealPriorities->restoreThreadPriority(p_Normal, p_Changed, p_Error);
        p_Changed = false;
        return true;
    }

    // Without processor times the workers are never lifted: every block is lowered. A starved
    // thread gets none.
    bool threadCpuTime(qint64 &p_Nanoseconds) override
    {
        p_Nanoseconds = 0;
        return m_Starved;
    }

    int processorCount() override { return m_ProcessorCount > 0 ? m_ProcessorCount : std::max(1, QThread::idealThreadCount()); }

    struct PriorityCall
    {
        QString m_What; // "begin" or "end"
        QThread *m_pThread;
    };

    QList<PriorityCall> priorityCalls()
    {
        QMutexLocker lock(&m_PriorityMutex);
        return m_PriorityCalls;
    }

    // Handles given out and not taken back.
    QList<PlatformHandle> leakedHandles() const
    {
        QList<PlatformHandle> leaked = m_OpenHandles;
        for (PlatformHandle handle : m_ClosedHandles)
            leaked.removeOne(handle);
        return leaked;
    }

private:
    void recordPriorityCall(const QString &p_What)
    {
        QMutexLocker lock(&m_PriorityMutex);
        m_PriorityCalls.append({p_What, QThread::currentThread()});
    }

    PlatformHandle open(quint32 p_Failure, quint32 &p_Error, PlatformHandle p_Handle)
    {
        if (p_Failure) {
            p_Error = p_Failure;
            return 0;
        }
        m_OpenHandles << p_Handle;
        return p_Handle;
    }

    QSharedPointer<Platform> real()
    {
        if (!m_pReal)
            m_pReal = createPlatform();
        return m_pReal;
    }

    QSharedPointer<Platform> m_pReal;
    QMutex m_PriorityMutex;
    QList<PriorityCall> m_PriorityCalls;
};
