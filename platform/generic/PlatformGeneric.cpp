// The stand-in for hosts other than Windows: it answers from what the host really has, and
// fails with a fixed Windows error code where the host has no such service.

#include "DosDateTime.h"
#include "Platform.h"
#include "WinErrors.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QSysInfo>
#include <QThread>

#include <QMap>

#include <algorithm>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#if defined(__linux__)
#include <netpacket/packet.h>
#endif

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef __linux__
#include <cerrno>
#include <linux/capability.h>
#include <sched.h>
#include <time.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace
{
// PROCESSOR_ARCHITECTURE_* values.
constexpr quint16 kArchitectureIntel = 0;
constexpr quint16 kArchitectureArm = 5;
constexpr quint16 kArchitectureIa64 = 6;
constexpr quint16 kArchitectureAmd64 = 9;
constexpr quint16 kArchitectureArm64 = 12;
constexpr quint16 kArchitectureUnknown = 0xFFFF;

// What the services that this host lacks fail with.
constexpr quint32 kNoVersionResource = WinError::ResourceTypeNotFound;
constexpr quint32 kNoServiceManager = WinError::NotSupported;
constexpr quint32 kNoEventLog = WinError::NotSupported;

constexpr quint32 kReparseTagSymlink = 0xA000000C; // IO_REPARSE_TAG_SYMLINK
constexpr int kNetBiosNameLength = 15;
constexpr int kNameBufferUnits = 256;

// The canonical name of this host where the resolver knows one with a domain, else the host name.
QString fullyQualifiedName(const QString &p_HostName)
{
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo *result = nullptr;
    QString name = p_HostName;
    if (getaddrinfo(p_HostName.toLocal8Bit().constData(), nullptr, &hints, &result) == 0) {
        if (result && result->ai_canonname) {
            const QString canonical = QString::fromLocal8Bit(result->ai_canonname);
            if (canonical.contains(QLatin1Char('.')))
                name = canonical;
        }
        freeaddrinfo(result);
    }
    return name;
}

// The text of an IPv4 or IPv6 socket address, without a zone id; empty for other families.
QString addressText(const sockaddr *p_Address)
{
    char text[INET6_ADDRSTRLEN] = {};
    const void *bytes = nullptr;
    if (p_Address->sa_family == AF_INET)
        bytes = &reinterpret_cast<const sockaddr_in *>(p_Address)->sin_addr;
    else if (p_Address->sa_family == AF_INET6)
        bytes = &reinterpret_cast<const sockaddr_in6 *>(p_Address)->sin6_addr;
    if (!bytes || !inet_ntop(p_Address->sa_family, bytes, text, sizeof(text)))
        return QString();
    return QString::fromLatin1(text);
}

// The hardware address of an interface's link-layer entry; 0 where the host gives none.
quint64 macOf(const sockaddr *p_Address)
{
#if defined(__linux__)
    if (p_Address->sa_family != AF_PACKET)
        return 0;
    const sockaddr_ll *link = reinterpret_cast<const sockaddr_ll *>(p_Address);
    if (link->sll_halen != 6)
        return 0;
    quint64 mac = 0;
    for (int i = 0; i < 6; ++i)
        mac = mac << 8 | link->sll_addr[i];
    return mac;
#else
    Q_UNUSED(p_Address)
    return 0;
#endif
}

#ifdef __linux__
// The I/O priority calls have no C library wrapper.
constexpr int kIoPriorityWhoProcess = 1; // IOPRIO_WHO_PROCESS: a thread id, 0 for the caller
constexpr int kIoPriorityClassShift = 13;
constexpr int kIoPriorityClassIdle = 3;

int ioPriority()
{
    return int(syscall(SYS_ioprio_get, kIoPriorityWhoProcess, 0));
}

bool setIoPriority(int p_Value)
{
    return syscall(SYS_ioprio_set, kIoPriorityWhoProcess, 0, p_Value) == 0;
}

// Whether a thread lowered to SCHED_IDLE may return to its policy: without CAP_SYS_NICE, only when
// RLIMIT_NICE allows its nice value.
bool mayRaisePriority()
{
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) == 0 && (data[0].effective & (1u << CAP_SYS_NICE)))
        return true;
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)));
    rlimit limit = {};
    return errno == 0 && getrlimit(RLIMIT_NICE, &limit) == 0
           && (limit.rlim_cur == RLIM_INFINITY || rlim_t(20 - nice) <= limit.rlim_cur);
}

// The nice value of background mode.
constexpr int kBackgroundNice = 13;

pid_t threadId()
{
    return pid_t(syscall(SYS_gettid));
}

// A saved priority: the policy in bits 0-7, its static priority in 8-15, SCHED_RESET_ON_FORK in
// bit 16, the nice value (+20) in 24-31, the I/O priority in 32-47.
ThreadPriority packPriority(int p_Policy, int p_Static, int p_Nice, int p_Io)
{
    return quint64(quint8(p_Policy & ~SCHED_RESET_ON_FORK)) | quint64(quint8(p_Static)) << 8
           | quint64((p_Policy & SCHED_RESET_ON_FORK) ? 1 : 0) << 16 | quint64(quint8(p_Nice + 20)) << 24
           | quint64(quint16(p_Io)) << 32;
}

int savedNice(ThreadPriority p_Saved)
{
    return int(quint8(p_Saved >> 24)) - 20;
}
#endif

class PlatformGeneric : public Platform
{
public:
    bool fileDosDateTime(const QString &p_FilePath, quint32 &p_DosDateTime) override
    {
        const QFileInfo info(p_FilePath);
        if (!info.exists())
            return false;
        return toDosDateTime(info.lastModified().toLocalTime(), p_DosDateTime);
    }

    // A symbolic link is this host's only kind of reparse point.
    bool reparseTag(const QString &p_FilePath, quint32 &p_Tag) override
    {
        if (!QFileInfo(p_FilePath).isSymLink())
            return false;
        p_Tag = kReparseTagSymlink;
        return true;
    }

    bool versionEx(OsVersionInfo &) override { return false; }

    quint16 nativeProcessorArchitecture() override
    {
        const QString arch = QSysInfo::currentCpuArchitecture();
        if (arch == QLatin1String("x86_64"))
            return kArchitectureAmd64;
        if (arch == QLatin1String("i386"))
            return kArchitectureIntel;
        if (arch == QLatin1String("arm64"))
            return kArchitectureArm64;
        if (arch.startsWith(QLatin1String("arm")))
            return kArchitectureArm;
        if (arch == QLatin1String("ia64"))
            return kArchitectureIa64;
        return kArchitectureUnknown;
    }

    bool productInfo(quint32, quint32, quint32, quint32, quint32 &) override { return false; }

    quint32 domainProbeStatus() override { return WinError::SetupNotJoined; }

    bool computerNameEx(int p_Format, QString &p_Name, quint32 &p_Error) override
    {
        if (p_Format < 0 || p_Format > 7) {
            p_Error = WinError::InvalidParameter;
            return false;
        }
        // Asked once: a resolver without an answer may take seconds for each query.
        if (m_FullName.isEmpty())
            m_FullName = fullyQualifiedName(QSysInfo::machineHostName());
        const QString &fullName = m_FullName;
        const QString label = fullName.section(QLatin1Char('.'), 0, 0);
        QString name;
        switch (p_Format % 4) { // the physical formats 4 to 7 name the same host
        case 0:
            name = label.toUpper().left(kNetBiosNameLength);
            break;
        case 1:
            name = label;
            break;
        case 2:
            name = fullName.section(QLatin1Char('.'), 1);
            break;
        default:
            name = fullName;
            break;
        }
        if (name.size() >= kNameBufferUnits) {
            p_Error = WinError::MoreData;
            return false;
        }
        p_Name = name;
        return true;
    }

    // "HKEY_LOCAL_MACHINE\SOFTWARE\Org\App" is read from the system-scope settings of Org/App,
    // "HKEY_CURRENT_USER\SOFTWARE\Org\App" from the user-scope ones.
    QString registryString(const QString &p_KeyPath, const QString &p_ValueName) override
    {
        const QStringList parts = p_KeyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
        if (parts.size() < 4 || parts.at(1).compare(QLatin1String("SOFTWARE"), Qt::CaseInsensitive) != 0)
            return QString();
        QSettings::Scope scope;
        if (parts.at(0) == QLatin1String("HKEY_LOCAL_MACHINE"))
            scope = QSettings::SystemScope;
        else if (parts.at(0) == QLatin1String("HKEY_CURRENT_USER"))
            scope = QSettings::UserScope;
        else
            return QString();
        QSettings settings(QSettings::NativeFormat, scope, parts.at(2),
                           parts.mid(3).join(QLatin1Char('/')));
        settings.setFallbacksEnabled(false); // a registry key has no fallback either
        return settings.value(p_ValueName).toString();
    }

    RegistryView registryKeyView(const QString &) override { return RegistryView::Native; }

    FileVersionQuery fileVersion(const QString &) override
    {
        FileVersionQuery query;
        query.m_Stage = FileVersionQuery::SizeFailed;
        query.m_Error = kNoVersionResource;
        return query;
    }

    PlatformHandle openServiceManager(quint32 &p_Error) override
    {
        p_Error = kNoServiceManager;
        return 0;
    }

    PlatformHandle openService(PlatformHandle, const QString &, quint32 &p_Error) override
    {
        p_Error = kNoServiceManager;
        return 0;
    }

    bool queryServiceStatus(PlatformHandle, quint32 &, quint32 &p_Error) override
    {
        p_Error = kNoServiceManager;
        return false;
    }

    void closeServiceHandle(PlatformHandle) override {}

    QString userName() override
    {
        const QString user = qEnvironmentVariable("USER");
        return user.isEmpty() ? qEnvironmentVariable("LOGNAME") : user;
    }

    // From the interfaces: on Linux each has a link-layer entry with its hardware address, and one
    // entry per IPv4 or IPv6 address.
    QVector<NetworkAdapter> networkAdapters() override
    {
        QVector<NetworkAdapter> adapters;
        ifaddrs *first = nullptr;
        if (getifaddrs(&first) != 0)
            return adapters;
        QMap<QString, int> indexOf; // interface name -> adapter
        for (const ifaddrs *entry = first; entry; entry = entry->ifa_next) {
            if (!entry->ifa_addr || (entry->ifa_flags & IFF_LOOPBACK))
                continue;
            const quint64 mac = macOf(entry->ifa_addr);
            const QString address = addressText(entry->ifa_addr);
            if (!mac && address.isEmpty())
                continue;
            const QString name = QString::fromLocal8Bit(entry->ifa_name);
            if (!indexOf.contains(name)) {
                indexOf.insert(name, adapters.size());
                adapters.append(NetworkAdapter());
            }
            NetworkAdapter &adapter = adapters[indexOf.value(name)];
            if (mac)
                adapter.m_Mac = mac;
            if (!address.isEmpty() && !adapter.m_Addresses.contains(address))
                adapter.m_Addresses << address;
        }
        freeifaddrs(first);
        return adapters;
    }

    // This host has no NetBIOS; a Samba or Windows-like environment may name the domain.
    QString netbiosDomain() override { return qEnvironmentVariable("USERDOMAIN"); }

    bool commonAppDataFolder(QString &p_Path) override
    {
        QString folder = qEnvironmentVariable("PROGRAMDATA");
        while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        p_Path = folder.isEmpty() ? QStringLiteral("/var/lib") : folder;
        return true;
    }

    PlatformHandle openEventLog(const QString &, quint32 &p_Error) override
    {
        p_Error = kNoEventLog;
        return 0;
    }

    bool backupEventLog(PlatformHandle, const QString &, quint32 &p_Error) override
    {
        p_Error = kNoEventLog;
        return false;
    }

    void closeEventLog(PlatformHandle) override {}

    // Other hosts do not stop a rename or a deletion of an open file.
    // Opened without waiting (a FIFO put in a file's place would block an open for reading until
    // a writer comes) and without following a link, and taken only when it is a regular file.
    bool openSharedForReading(const QString &p_FilePath, QFile &p_File, QString &p_Reason) override
    {
        const int descriptor = ::open(QFile::encodeName(p_FilePath).constData(),
                                      O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0) {
            p_Reason = qt_error_string(errno);
            return false;
        }
        struct stat status = {};
        if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
            p_Reason = QStringLiteral("It is not a regular file.");
            ::close(descriptor);
            return false;
        }
        const int flags = ::fcntl(descriptor, F_GETFL);
        if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0
            || !p_File.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            p_Reason = p_File.errorString().isEmpty() ? qt_error_string(errno) : p_File.errorString();
            ::close(descriptor);
            return false;
        }
        return true;
    }

    QList<QByteArray> undecodableFileNames(const QString &p_FolderPath) override
    {
        QList<QByteArray> names;
        const QByteArray folder = QFile::encodeName(p_FolderPath);
        DIR *listing = ::opendir(folder.constData());
        if (!listing)
            return names;
        while (const dirent *entry = ::readdir(listing)) {
            const QByteArray name(entry->d_name);
            if (QFile::encodeName(QFile::decodeName(name)) == name)
                continue;
            struct stat status = {};
            if (::fstatat(::dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
                names << name;
        }
        ::closedir(listing);
        std::sort(names.begin(), names.end());
        return names;
    }

    bool folderListable(const QString &p_FolderPath, QString &p_Reason) override
    {
        DIR *folder = ::opendir(QFile::encodeName(p_FolderPath).constData());
        if (!folder) {
            p_Reason = qt_error_string(errno);
            return false;
        }
        ::closedir(folder);
        return true;
    }

#ifdef __linux__
    // A high nice value rather than SCHED_IDLE: a thread at nice 13 weighs 56 against 1024 for a
    // thread at nice 0, about a twentieth of a core beside one busy thread of the machine's own
    // work, and all of an idle core; under SCHED_IDLE it would get almost nothing. The idle I/O
    // class gives it the disk only when no one else uses it. A thread that could not get its
    // priority back (no CAP_SYS_NICE) is left as it is: everything it did after would run lowered,
    // and so would the commands it starts, which inherit it.
    bool beginBackgroundMode(ThreadPriority &p_Saved, quint32 &p_Error) override
    {
        ThreadPriority saved = 0;
        if (!threadPriority(saved, p_Error))
            return false;
        if (!mayRaisePriority()) {
            p_Error = EPERM;
            return false;
        }
        const int policy = int(quint8(saved));
        const int nice = std::max(kBackgroundNice, savedNice(saved));
        sched_param other = {};
        // Real-time and idle threads alike become ordinary ones, so that the nice value counts.
        if (policy != SCHED_OTHER && policy != SCHED_BATCH
            && sched_setscheduler(0, SCHED_OTHER | (policy & SCHED_RESET_ON_FORK), &other) != 0) {
            p_Error = quint32(errno);
            return false;
        }
        if (setpriority(PRIO_PROCESS, threadId(), nice) != 0
            || !setIoPriority(kIoPriorityClassIdle << kIoPriorityClassShift)) {
            p_Error = quint32(errno);
            quint32 ignored = 0;
            endBackgroundMode(saved, ignored);
            return false;
        }
        p_Saved = saved;
        return true;
    }

    bool endBackgroundMode(ThreadPriority p_Saved, quint32 &p_Error) override
    {
        sched_param param = {};
        param.sched_priority = int(quint8(p_Saved >> 8));
        // The nice value first: a thread going back to SCHED_IDLE could not lower it after.
        const bool nice = setpriority(PRIO_PROCESS, threadId(), savedNice(p_Saved)) == 0;
        int error = errno;
        const bool cpu = sched_setscheduler(0, int(quint8(p_Saved)) | int(p_Saved >> 16 & 1) * SCHED_RESET_ON_FORK,
                                            &param) == 0;
        if (!cpu)
            error = errno;
        const bool io = setIoPriority(int(quint16(p_Saved >> 32)));
        if (!io)
            error = errno;
        if (!nice || !cpu || !io) {
            p_Error = quint32(error);
            return false;
        }
        return true;
    }

    bool threadPriority(ThreadPriority &p_Priority, quint32 &p_Error) override
    {
        const int policy = sched_getscheduler(0);
        sched_param param = {};
        if (policy < 0 || sched_getparam(0, &param) != 0) {
            p_Error = quint32(errno);
            return false;
        }
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, threadId());
        const int io = ioPriority();
        if (errno != 0 || io < 0) {
            p_Error = quint32(errno);
            return false;
        }
        p_Priority = packPriority(policy, param.sched_priority, nice, io);
        return true;
    }

    bool restoreThreadPriority(ThreadPriority p_Normal, bool &p_Changed, quint32 &p_Error) override
    {
        p_Changed = false;
        ThreadPriority now = 0;
        if (!threadPriority(now, p_Error))
            return false;
        if (now == p_Normal)
            return true;
        p_Changed = true;
        return endBackgroundMode(p_Normal, p_Error);
    }

    bool threadCpuTime(qint64 &p_Nanoseconds) override
    {
        timespec time = {};
        if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time) != 0)
            return false;
        p_Nanoseconds = qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
        return true;
    }

#ifdef __GLIBC__
    void shareHeapAmongThreads() override
    {
        // Two pools: the reading thread and the workers, who allocate a few times per block.
        mallopt(M_ARENA_MAX, 2);
        // Blocks of a megabyte, allocated on one thread and freed on another (the workers replace
        // an obfuscated package's text), would each be mapped and given back anew, a page fault
        // per page: they come from the pools instead, and what is freed stays for the next block.
        // The blocks in flight are bounded, and so is what the pools keep.
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
    }
#endif
    int processorCount() override
    {
        // A set too small for the machine's processors is refused: the count of all is the answer then.
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
            return CPU_COUNT(&set);
        return std::max(1, QThread::idealThreadCount());
    }
#else
    bool beginBackgroundMode(ThreadPriority &, quint32 &p_Error) override
    {
        p_Error = WinError::NotSupported;
        return false;
    }

    bool endBackgroundMode(ThreadPriority, quint32 &p_Error) override
    {
        p_Error = WinError::NotSupported;
        return false;
    }

    bool threadPriority(ThreadPriority &, quint32 &p_Error) override
    {
        p_Error = WinError::NotSupported;
        return false;
    }

    bool restoreThreadPriority(ThreadPriority, bool &p_Changed, quint32 &p_Error) override
    {
        p_Changed = false;
        p_Error = WinError::NotSupported;
        return false;
    }

    bool threadCpuTime(qint64 &) override { return false; }
    int processorCount() override { return std::max(1, QThread::idealThreadCount()); }
#endif

private:
    QString m_FullName;
};
} // namespace

QSharedPointer<Platform> createPlatform()
{
    return QSharedPointer<Platform>(new PlatformGeneric);
}
