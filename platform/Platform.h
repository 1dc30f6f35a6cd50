#pragma once

#include <QDateTime>
#include <QFile>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

// Fields of the extended version record (OSVERSIONINFOEXW) that the reports read.
struct OsVersionInfo
{
    quint32 m_MajorVersion = 0;
    quint32 m_MinorVersion = 0;
    quint32 m_BuildNumber = 0;
    quint32 m_PlatformId = 0;
    QString m_CsdVersion;
    quint16 m_ServicePackMajor = 0;
    quint16 m_ServicePackMinor = 0;
    quint16 m_SuiteMask = 0;
    quint8 m_ProductType = 0;
};

// How far the version-resource query of one file got, and what it returned.
struct FileVersionQuery
{
    enum Stage
    {
        SizeFailed,  // GetFileVersionInfoSizeW returned 0
        InfoFailed,  // GetFileVersionInfoW returned 0
        QueryFailed, // VerQueryValueW on the root block returned 0
        Queried      // the root block was returned; check length and signature
    };

    Stage m_Stage = SizeFailed;
    quint32 m_Error = 0;  // last-error value of the failed call
    quint32 m_Length = 0; // length of the root block
    quint32 m_Signature = 0;
    quint32 m_FileVersionMS = 0;
    quint32 m_FileVersionLS = 0;
};

// Where a registry key is: a 64-bit program sees the keys of a 32-bit one only in the 32-bit
// view of HKEY_LOCAL_MACHINE\SOFTWARE (WOW6432Node).
enum class RegistryView
{
    Native,   // the program's own view, or a host with only one
    Only32Bit // not in the program's own view, but in the 32-bit one
};

// One network adapter of the machine, loopback ones aside.
struct NetworkAdapter
{
    quint64 m_Mac = 0;       // its 48-bit hardware address; 0 when it has none
    QStringList m_Addresses; // its IPv4 and IPv6 addresses as text, without a zone id
};

// Opaque handle of the service manager or the event log; 0 is the null handle.
using PlatformHandle = quintptr;

// What a thread's priority was before it went into background mode, to give it back; opaque.
using ThreadPriority = quint64;

// The one door to the services of the operating system. The collector asks only for plain
// values; the Windows implementation calls the real API, other hosts get a stand-in, and the
// tests use a fake whose answers each test sets.
class Platform
{
public:
    virtual ~Platform() = default;

    // Last-write time of a file as local time in DOS form: date word high, time word low.
    // False when the file is not found or its time has no DOS form.
    virtual bool fileDosDateTime(const QString &p_FilePath, quint32 &p_DosDateTime) = 0;

    // The clock, as local time: the times of the entries the tool writes.
    virtual QDateTime currentDateTime() { return QDateTime::currentDateTime(); }

    // True when the file is a reparse point (a symbolic link, a junction, a deduplicated or
    // cloud-tiered file, ...); p_Tag is then its IO_REPARSE_TAG_* value.
    virtual bool reparseTag(const QString &p_FilePath, quint32 &p_Tag) = 0;

    // Version and system information.
    virtual bool versionEx(OsVersionInfo &p_Info) = 0;
    virtual quint16 nativeProcessorArchitecture() = 0;
    virtual bool productInfo(quint32 p_MajorVersion, quint32 p_MinorVersion, quint32 p_SpMajor,
                             quint32 p_SpMinor, quint32 &p_ProductType) = 0;

    // Status of the domain membership probe (NetRenameMachineInDomain); 0 means joined.
    virtual quint32 domainProbeStatus() = 0;
    // One computer name format (0 to 7), through a buffer of 256 UTF-16 units.
    virtual bool computerNameEx(int p_Format, QString &p_Name, quint32 &p_Error) = 0;

    // A string value of a registry key, empty when absent. A key missing from the program's own
    // view is read from the 32-bit view.
    virtual QString registryString(const QString &p_KeyPath, const QString &p_ValueName) = 0;
    // The view that holds the key, for an export that must look there too.
    virtual RegistryView registryKeyView(const QString &p_KeyPath) = 0;
    virtual FileVersionQuery fileVersion(const QString &p_FilePath) = 0;

    // Service control manager; a null handle means failure and p_Error holds the reason.
    virtual PlatformHandle openServiceManager(quint32 &p_Error) = 0;
    virtual PlatformHandle openService(PlatformHandle p_Manager, const QString &p_ServiceName,
                                       quint32 &p_Error) = 0;
    virtual bool queryServiceStatus(PlatformHandle p_Service, quint32 &p_CurrentState,
                                    quint32 &p_Error) = 0;
    virtual void closeServiceHandle(PlatformHandle p_Handle) = 0;

    // The name of the user the program runs as; empty when unknown.
    virtual QString userName() = 0;

    // The machine's network adapters, as they are before anything is collected.
    virtual QVector<NetworkAdapter> networkAdapters() = 0;
    // The NetBIOS name of the machine's domain or workgroup (the CORP of CORP\user); empty when unknown.
    virtual QString netbiosDomain() = 0;

    // The common application data folder, without a trailing separator.
    virtual bool commonAppDataFolder(QString &p_Path) = 0;

    // Event log backup.
    virtual PlatformHandle openEventLog(const QString &p_LogName, quint32 &p_Error) = 0;
    virtual bool backupEventLog(PlatformHandle p_Log, const QString &p_BackupPath,
                                quint32 &p_Error) = 0;
    virtual void closeEventLog(PlatformHandle p_Log) = 0;

    // Opens a file read-only into p_File, sharing it for reading, writing and deletion, so that
    // its owner can go on writing it, and rename or delete it, while it is read. False with the
    // system's reason in p_Reason when it cannot be opened.
    virtual bool openSharedForReading(const QString &p_FilePath, QFile &p_File, QString &p_Reason) = 0;
    // Whether the folder's entries can be listed; false with the system's reason (a folder the
    // user may not list looks empty to a listing that does not say why).
    virtual bool folderListable(const QString &p_FolderPath, QString &p_Reason)
    {
        Q_UNUSED(p_FolderPath);
        Q_UNUSED(p_Reason);
        return true;
    }
    // The regular files of a folder whose names the system gives as bytes that are no text in
    // its encoding (not UTF-8 on Linux), which a listing by QString never shows; as those bytes.
    // Windows names are UTF-16 and always listed.
    virtual QList<QByteArray> undecodableFileNames(const QString &p_FolderPath)
    {
        Q_UNUSED(p_FolderPath);
        return {};
    }

    // Background mode for the calling thread: a low CPU priority and the lowest I/O priority, for
    // work that can wait while the machine has other work. p_Saved receives what endBackgroundMode
    // needs to give the thread its priority back. False with the system's error code when the
    // system refused; the thread then goes on as it was. Safe to call from any thread.
    virtual bool beginBackgroundMode(ThreadPriority &p_Saved, quint32 &p_Error) = 0;
    virtual bool endBackgroundMode(ThreadPriority p_Saved, quint32 &p_Error) = 0;
    // The calling thread's priority as it is, in the form endBackgroundMode gives back, so that
    // another thread can be given it.
    virtual bool threadPriority(ThreadPriority &p_Priority, quint32 &p_Error) = 0;
    // Gives the calling thread, outside background mode, p_Normal (from threadPriority on another
    // thread) as its own priority where it has another: a thread started by a lowered one begins
    // with what that one had, and the end of background mode gives no priority back. p_Changed
    // tells whether it had another.
    virtual bool restoreThreadPriority(ThreadPriority p_Normal, bool &p_Changed, quint32 &p_Error) = 0;
    // The processor time the calling thread has had, in nanoseconds.
    virtual bool threadCpuTime(qint64 &p_Nanoseconds) = 0;
    // How many processors the process may run on: fewer than the machine has where its affinity,
    // a container's CPU set or a job limits it. At least 1.
    virtual int processorCount() = 0;
    // Has the heap serve many threads from a few pools. Where each thread gets a pool of its own
    // (glibc reserves 64 MiB of address space for each), a process under an address-space limit
    // runs out with many workers long before its data does. Elsewhere it does nothing.
    virtual void shareHeapAmongThreads() {}
};

// The implementation for the host the program was built for.
QSharedPointer<Platform> createPlatform();
