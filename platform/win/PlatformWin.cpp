// The Windows implementation: every call goes to the real API. This folder is the only place
// that includes windows.h.

#include "FileOps.h"
#include "Wine.h"
#include "Platform.h"

#include "DosDateTime.h"
#include "WinErrors.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QThread>
#include <QtAlgorithms>

// winsock2.h before windows.h, which would otherwise bring the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <iphlpapi.h>
#include <lm.h>
#include <shlobj.h>
#include <winver.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Answers questions about the Windows machine, its files, services, event logs and threads by
// calling Win32 and copying the results into Qt types behind the Platform interface.
// createPlatform hands out the implementation; the helpers above the class convert paths,
// addresses, handles and registry keys for it. Services are reached in order: manager, service,
// status query, then one close for each handle; an event log is opened, backed up and closed. The
// thread priority methods act on the calling thread, so a saved value belongs to the thread that
// obtained it. The object's only state is whether it runs under Wine, settled at construction.
static_assert(sizeof(OSVERSIONINFOEXW) == 284, "the extended version record is 284 bytes");
static_assert(sizeof(VS_FIXEDFILEINFO) == 52, "the fixed file information is 52 bytes");

// Counted in wchar_t units, terminator included, not in bytes, as GetComputerNameExW expects.
constexpr DWORD kNameBufferUnits = 256;
// ERROR_THREAD_MODE_ALREADY_BACKGROUND, which mingw-w64's headers lack.
constexpr DWORD kThreadModeAlreadyBackground = 400;

// Only turns forward slashes into backslashes. Unlike longPath it adds no extended-length form, so
// the usual path length limit applies to fileVersion and backupEventLog, which use it.
std::wstring nativePath(const QString &p_Path)
{
    return QDir::toNativeSeparators(p_Path).toStdWString();
}

// For the calls that read files in the log folder, whose paths can pass 260 characters.
std::wstring longPath(const QString &p_Path)
{
    return extendedLengthPath(p_Path).toStdWString();
}

// Wine exports wine_get_version from its ntdll; Windows does not.
bool runningUnderWine()
{
    // GetModuleHandleW takes no reference on the module, so there is nothing to release.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}
} // namespace

// Gives code outside this source the same check that PlatformWin makes, since runningUnderWine has
// internal linkage.
bool isRunningUnderWine()
{
    return runningUnderWine();
}

namespace
{

// p_View is KEY_WOW64_64KEY or KEY_WOW64_32KEY.
bool registryKeyExists(const QString &p_KeyPath, REGSAM p_View)
{
    const struct
    {
        const char *m_Name;
        HKEY m_Key;
    } roots[] = {
        {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {"HKEY_USERS", HKEY_USERS},
        {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
    };
    const QString rootName = p_KeyPath.section(QLatin1Char('\\'), 0, 0);
    const std::wstring subKey = p_KeyPath.section(QLatin1Char('\\'), 1).toStdWString();
    for (const auto &root : roots) {
        if (rootName != QLatin1String(root.m_Name))
            continue;
        HKEY key = nullptr;
        // KEY_READ alone would look in the view that matches the bitness of this process; p_View
        // picks one explicitly, so both can be tested from either build.
        if (RegOpenKeyExW(root.m_Key, subKey.c_str(), 0, KEY_READ | p_View, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
    return false;
}

// The text of an IPv4 or IPv6 socket address, without a zone id; empty for other families.
// InetNtopW needs no WSAStartup.
QString addressText(const SOCKET_ADDRESS &p_Address)
{
    const sockaddr *address = p_Address.lpSockaddr;
    if (!address)
        return QString();
    wchar_t text[INET6_ADDRSTRLEN] = {};
    const void *bytes = nullptr;
    // The length is checked before the cast, so a truncated address is never read past its end.
    // Any other family leaves bytes null and ends in an empty string.
    if (address->sa_family == AF_INET && p_Address.iSockaddrLength >= int(sizeof(sockaddr_in)))
        bytes = &reinterpret_cast<const sockaddr_in *>(address)->sin_addr;
    else if (address->sa_family == AF_INET6 && p_Address.iSockaddrLength >= int(sizeof(sockaddr_in6)))
        bytes = &reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr;
    if (!bytes || !InetNtopW(address->sa_family, const_cast<void *>(bytes), text, INET6_ADDRSTRLEN))
        return QString();
    return QString::fromWCharArray(text);
}

// Stores a Win32 handle in the type the Platform interface uses, without changing or owning it.
template <typename T>
PlatformHandle toHandle(T p_Handle)
{
    return reinterpret_cast<PlatformHandle>(p_Handle);
}

// The reverse of toHandle. Nothing checks T, so it must be the type that was stored: SC_HANDLE for
// the service calls, HANDLE for the event log calls.
template <typename T>
T fromHandle(PlatformHandle p_Handle)
{
    return reinterpret_cast<T>(p_Handle);
}

// Handles returned by the open methods belong to the caller; the class keeps no list of them and
// closes none by itself. Output parameters for results are filled on success, so callers must test
// the return value before reading them.
class PlatformWin : public Platform
{
public:
    PlatformWin() : m_UnderWine(runningUnderWine()) {}

    // Takes the last write time from the directory entry, so the file itself need not be opened,
    // and converts it to local time, which is what DOS stamps hold.
    bool fileDosDateTime(const QString &p_FilePath, quint32 &p_DosDateTime) override
    {
        WIN32_FIND_DATAW findData;
        const HANDLE find = FindFirstFileW(longPath(p_FilePath).c_str(), &findData);
        if (find == INVALID_HANDLE_VALUE)
            return false;
        FindClose(find);
        FILETIME localTime;
        WORD dosDate = 0;
        WORD dosTime = 0;
        if (!FileTimeToLocalFileTime(&findData.ftLastWriteTime, &localTime))
            return false;
        if (FileTimeToDosDateTime(&localTime, &dosDate, &dosTime)) {
            // The date goes in the high word and the time in the low one. For 2024-03-15 14:30:20
            // the date is 44<<9 | 3<<5 | 15 = 0x586F and the time 14<<11 | 30<<5 | 10 = 0x73CA,
            // which gives 0x586F73CA. Seconds are stored halved, hence the 10.
            p_DosDateTime = quint32(dosDate) << 16 | dosTime;
            return true;
        }
        // Outside the range DOS holds: clamped to it.
        SYSTEMTIME local;
        // DOS dates run from 1980 to 2107, while a FILETIME starts in 1601, so a valid file time
        // can still end up here.
        if (!FileTimeToSystemTime(&localTime, &local))
            return false;
        return toDosDateTime(QDateTime(QDate(local.wYear, local.wMonth, local.wDay),
                                       QTime(local.wHour, local.wMinute, local.wSecond)),
                             p_DosDateTime);
    }

    bool reparseTag(const QString &p_FilePath, quint32 &p_Tag) override
    {
        // The find data carries the reparse tag of a reparse point.
        WIN32_FIND_DATAW findData;
        const HANDLE find = FindFirstFileW(longPath(p_FilePath).c_str(), &findData);
        if (find == INVALID_HANDLE_VALUE)
            return false;
        FindClose(find);
        // dwReserved0 holds a tag only when this attribute is set. False therefore means either an
        // ordinary file or a failed lookup, and p_Tag is left as it was.
        if (!(findData.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return false;
        p_Tag = findData.dwReserved0;
        return true;
    }

    bool versionEx(OsVersionInfo &p_Info) override
    {
        OSVERSIONINFOEXW record;
        ZeroMemory(&record, sizeof(record));
        // The size must be set before the call: it tells GetVersionExW that the extended record
        // was passed, the one with the service pack, suite and product type fields.
        record.dwOSVersionInfoSize = sizeof(record);
        // Since Windows 8.1 the version reported here depends on the compatibility entries of the
        // program's manifest, so it can be lower than the real one.
        if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW *>(&record)))
            return false;
        p_Info.m_MajorVersion = record.dwMajorVersion;
        p_Info.m_MinorVersion = record.dwMinorVersion;
        p_Info.m_BuildNumber = record.dwBuildNumber;
        p_Info.m_PlatformId = record.dwPlatformId;
        p_Info.m_CsdVersion = QString::fromWCharArray(record.szCSDVersion);
        p_Info.m_ServicePackMajor = record.wServicePackMajor;
        p_Info.m_ServicePackMinor = record.wServicePackMinor;
        p_Info.m_SuiteMask = record.wSuiteMask;
        p_Info.m_ProductType = record.wProductType;
        return true;
    }

    quint16 nativeProcessorArchitecture() override
    {
        SYSTEM_INFO info;
        ZeroMemory(&info, sizeof(info));
        // GetSystemInfo would describe the emulated processor to a 32-bit process on 64-bit
        // Windows. This call gives such a process on an x64 system 9 (AMD64) instead of 0 (Intel).
        GetNativeSystemInfo(&info);
        return info.wProcessorArchitecture;
    }

    bool productInfo(quint32 p_MajorVersion, quint32 p_MinorVersion, quint32 p_SpMajor,
                     quint32 p_SpMinor, quint32 &p_ProductType) override
    {
        DWORD type = 0;
        if (!GetProductInfo(p_MajorVersion, p_MinorVersion, p_SpMajor, p_SpMinor, &type))
            return false;
        p_ProductType = type;
        return true;
    }

    quint32 domainProbeStatus() override
    {
        // Wine's NetRenameMachineInDomain is an unimplemented stub whose call aborts the
        // process; Wine cannot join a domain, so it reports the call as not implemented.
        if (m_UnderWine)
            return WinError::CallNotImplemented;
        return NetRenameMachineInDomain(nullptr, nullptr, nullptr, nullptr, 0);
    }

    // p_Format is the number of a COMPUTER_NAME_FORMAT value and is passed on unchecked. A name
    // that does not fit the buffer fails with the API's error instead of being cut short.
    bool computerNameEx(int p_Format, QString &p_Name, quint32 &p_Error) override
    {
        wchar_t buffer[kNameBufferUnits];
        DWORD size = kNameBufferUnits;
        if (!GetComputerNameExW(static_cast<COMPUTER_NAME_FORMAT>(p_Format), buffer, &size)) {
            p_Error = GetLastError();
            return false;
        }
        buffer[kNameBufferUnits - 1] = L'\0';
        p_Name = QString::fromWCharArray(buffer);
        return true;
    }

    QString registryString(const QString &p_KeyPath, const QString &p_ValueName) override
    {
        // QSettings creates the key it is opened on, which would leave empty product keys on
        // the machine and in the registry export; it only reads keys that exist.
        QSettings::Format format = QSettings::Registry64Format;
        if (!registryKeyExists(p_KeyPath, KEY_WOW64_64KEY)) {
            if (!registryKeyExists(p_KeyPath, KEY_WOW64_32KEY))
                return QString();
            format = QSettings::Registry32Format;
        }
        const QSettings settings(p_KeyPath, format);
        return settings.value(p_ValueName).toString();
    }

    // A key present in both views, or in neither, is reported as Native, so that answer does not
    // prove that the key exists.
    RegistryView registryKeyView(const QString &p_KeyPath) override
    {
        return !registryKeyExists(p_KeyPath, KEY_WOW64_64KEY) && registryKeyExists(p_KeyPath, KEY_WOW64_32KEY)
                   ? RegistryView::Only32Bit
                   : RegistryView::Native;
    }

    // Runs three calls in a fixed order: size, data, then the root block. m_Stage names the step
    // that failed, and m_Error is taken straight after it, before another call can replace the
    // thread's last error.
    FileVersionQuery fileVersion(const QString &p_FilePath) override
    {
        FileVersionQuery query;
        const std::wstring path = nativePath(p_FilePath);
        DWORD unusedHandle = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &unusedHandle);
        if (size == 0) {
            query.m_Stage = FileVersionQuery::SizeFailed;
            query.m_Error = GetLastError();
            return query;
        }
        std::vector<char> buffer(size);
        if (!GetFileVersionInfoW(path.c_str(), 0, size, buffer.data())) {
            query.m_Stage = FileVersionQuery::InfoFailed;
            query.m_Error = GetLastError();
            return query;
        }
        // VerQueryValueW allocates nothing: info points into buffer, so the fields are copied out
        // before buffer goes away.
        VS_FIXEDFILEINFO *info = nullptr;
        UINT length = 0;
        wchar_t rootBlock[] = L"\\";
        if (!VerQueryValueW(buffer.data(), rootBlock, reinterpret_cast<LPVOID *>(&info), &length)) {
            query.m_Stage = FileVersionQuery::QueryFailed;
            query.m_Error = GetLastError();
            return query;
        }
        query.m_Stage = FileVersionQuery::Queried;
        query.m_Length = length;
        // Queried means only that the lookup worked. If the block is not the expected 52 bytes,
        // m_Length shows its size and the version fields keep their initial values.
        if (info && length == sizeof(VS_FIXEDFILEINFO)) {
            query.m_Signature = info->dwSignature;
            query.m_FileVersionMS = info->dwFileVersionMS;
            query.m_FileVersionLS = info->dwFileVersionLS;
        }
        return query;
    }

    PlatformHandle openServiceManager(quint32 &p_Error) override
    {
        // Connecting is enough to open services by name, and unlike wider access it does not call
        // for administrator rights. p_Error is written only when the handle is null.
        const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        if (!manager)
            p_Error = GetLastError();
        return toHandle(manager);
    }

    PlatformHandle openService(PlatformHandle p_Manager, const QString &p_ServiceName,
                               quint32 &p_Error) override
    {
        const std::wstring name = p_ServiceName.toStdWString();
        const SC_HANDLE service =
            OpenServiceW(fromHandle<SC_HANDLE>(p_Manager), name.c_str(), SERVICE_QUERY_STATUS);
        if (!service)
            p_Error = GetLastError();
        return toHandle(service);
    }

    bool queryServiceStatus(PlatformHandle p_Service, quint32 &p_CurrentState,
                            quint32 &p_Error) override
    {
        SERVICE_STATUS status;
        ZeroMemory(&status, sizeof(status));
        if (!QueryServiceStatus(fromHandle<SC_HANDLE>(p_Service), &status)) {
            p_Error = GetLastError();
            return false;
        }
        p_CurrentState = status.dwCurrentState;
        return true;
    }

    // Serves both kinds of service handle. The manager and each service opened through it need a
    // call of their own.
    void closeServiceHandle(PlatformHandle p_Handle) override
    {
        CloseServiceHandle(fromHandle<SC_HANDLE>(p_Handle));
    }

    QString userName() override
    {
        // UNLEN (256) and the terminating zero.
        wchar_t buffer[257];
        // The size passed in counts the terminator, so a name of 256 characters just fits.
        DWORD size = 257;
        if (!GetUserNameW(buffer, &size))
            return QString();
        buffer[256] = L'\0';
        return QString::fromWCharArray(buffer);
    }

    QVector<NetworkAdapter> networkAdapters() override
    {
        QVector<NetworkAdapter> adapters;
        constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
        // The list can grow between the call that sizes it and the one that fills it.
        ULONG size = 16 * 1024;
        std::vector<char> buffer;
        // Starts as an overflow so that the loop runs at least once.
        ULONG result = ERROR_BUFFER_OVERFLOW;
        // Each overflow makes the API write the size it needs into size, and the next pass
        // allocates that much, starting from 16384 bytes. After four tries the method gives up and
        // returns an empty list, as it does for any other error.
        for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
            buffer.resize(size);
            result = GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr,
                                          reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buffer.data()), &size);
        }
        if (result != ERROR_SUCCESS)
            return adapters;
        for (const IP_ADAPTER_ADDRESSES *entry = reinterpret_cast<const IP_ADAPTER_ADDRESSES *>(buffer.data()); entry;
             entry = entry->Next) {
            if (entry->IfType == IF_TYPE_SOFTWARE_LOOPBACK)
                continue;
            NetworkAdapter adapter;
            // Only six-byte hardware addresses are kept, shifted in from the first byte on:
            // 00-11-22-33-44-55 becomes 0x001122334455. For other lengths nothing is shifted in.
            if (entry->PhysicalAddressLength == 6) {
                for (ULONG i = 0; i < 6; ++i)
                    adapter.m_Mac = adapter.m_Mac << 8 | entry->PhysicalAddress[i];
            }
            for (const IP_ADAPTER_UNICAST_ADDRESS *unicast = entry->FirstUnicastAddress; unicast;
                 unicast = unicast->Next) {
                const QString address = addressText(unicast->Address);
                // Skips addresses that addressText could not convert, and repeats within one
                // adapter.
                if (!address.isEmpty() && !adapter.m_Addresses.contains(address))
                    adapter.m_Addresses << address;
            }
            // An adapter with neither a hardware address nor a usable IP address tells the caller
            // nothing and is dropped.
            if (adapter.m_Mac || !adapter.m_Addresses.isEmpty())
                adapters << adapter;
        }
        return adapters;
    }

    // The workstation's LAN group is the NetBIOS domain of a member, the workgroup of others.
    QString netbiosDomain() override
    {
        WKSTA_INFO_100 *info = nullptr;
        QString domain;
        if (NetWkstaGetInfo(nullptr, 100, reinterpret_cast<LPBYTE *>(&info)) == NERR_Success && info) {
            if (info->wki100_langroup)
                domain = QString::fromWCharArray(info->wki100_langroup);
        }
        // The network API allocated the record, so NetApiBufferFree must release it, and only
        // after the group name has been copied into domain.
        if (info)
            NetApiBufferFree(info);
        // The environment variable stands in when the call fails or names no group. It describes
        // the logon domain of the user, which can differ from the machine's.
        return domain.isEmpty() ? qEnvironmentVariable("USERDOMAIN") : domain;
    }

    bool commonAppDataFolder(QString &p_Path) override
    {
        // SHGetFolderPathW is given no buffer size and expects room for MAX_PATH characters.
        wchar_t buffer[MAX_PATH] = {};
        const HRESULT result =
            SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer);
        if (FAILED(result))
            return false;
        buffer[MAX_PATH - 1] = L'\0';
        p_Path = QString::fromWCharArray(buffer);
        return true;
    }

    PlatformHandle openEventLog(const QString &p_LogName, quint32 &p_Error) override
    {
        const std::wstring name = p_LogName.toStdWString();
        // The null server name means the local machine. Windows opens the Application log when it
        // cannot find a custom log of the given name, so a valid handle does not prove that
        // p_LogName exists.
        const HANDLE log = OpenEventLogW(nullptr, name.c_str());
        if (!log)
            p_Error = GetLastError();
        return toHandle(log);
    }

    bool backupEventLog(PlatformHandle p_Log, const QString &p_BackupPath, quint32 &p_Error) override
    {
        if (!BackupEventLogW(fromHandle<HANDLE>(p_Log), nativePath(p_BackupPath).c_str())) {
            p_Error = GetLastError();
            return false;
        }
        // Wine reports success without writing a backup; say so instead of pretending.
        if (m_UnderWine && !QFileInfo::exists(p_BackupPath)) {
            p_Error = WinError::CallNotImplemented;
            return false;
        }
        return true;
    }

    // Event log handles have their own closing call; closeServiceHandle must not be used for them.
    void closeEventLog(PlatformHandle p_Log) override { CloseEventLog(fromHandle<HANDLE>(p_Log)); }

    // QFile opens without FILE_SHARE_DELETE, so the product's service could not rotate a log
    // while it is read. The handle goes to Qt as a C runtime descriptor, which QFile closes.
    bool openSharedForReading(const QString &p_FilePath, QFile &p_File, QString &p_Reason) override
    {
        const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        // Sharing must allow for what other processes already do with the file: without
        // FILE_SHARE_WRITE, opening a log that a service holds open for writing would fail.
        const HANDLE handle = CreateFileW(longPath(p_FilePath).c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            p_Reason = qt_error_string(int(GetLastError()));
            return false;
        }
        // A pipe or a device in a file's place is never read: a read could wait forever.
        if (GetFileType(handle) != FILE_TYPE_DISK) {
            p_Reason = QStringLiteral("It is not a regular file.");
            CloseHandle(handle);
            return false;
        }
        // From here on the descriptor owns the handle. Before this call succeeds, failures must
        // use CloseHandle; afterwards _close releases both, and calling CloseHandle as well would
        // close the handle twice.
        const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
        if (descriptor < 0) {
            // _open_osfhandle reports through errno, not GetLastError, so the text is made from a
            // fixed error code.
            p_Reason = qt_error_string(int(ERROR_TOO_MANY_OPEN_FILES));
            CloseHandle(handle);
            return false;
        }
        // AutoCloseHandle passes the descriptor to p_File, so closing or destroying the QFile ends
        // the whole chain. If the open fails, ownership stays here.
        if (!p_File.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            p_Reason = p_File.errorString();
            _close(descriptor);
            return false;
        }
        return true;
    }

    bool folderListable(const QString &p_FolderPath, QString &p_Reason) override
    {
        WIN32_FIND_DATAW findData;
        const HANDLE find = FindFirstFileW(longPath(QDir(p_FolderPath).filePath(QStringLiteral("*"))).c_str(), &findData);
        if (find == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            // A search that matches nothing still proves that the folder can be listed, as with an
            // empty drive root, which has no dot entries. A folder that does not exist gives a
            // different error and is reported.
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES)
                return true;
            p_Reason = qt_error_string(int(error));
            return false;
        }
        FindClose(find);
        return true;
    }

    // Background mode lowers the thread's CPU, I/O and memory priority together. A thread that
    // is in it already stays there, and its end is left to whoever began it.
    bool beginBackgroundMode(ThreadPriority &p_Saved, quint32 &p_Error) override
    {
        if (SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN)) {
            p_Saved = kBegunHere;
            return true;
        }
        // p_Error keeps this code even when the method goes on to return true for a thread already
        // in background mode, so only the return value tells success.
        p_Error = GetLastError();
        if (p_Error != kThreadModeAlreadyBackground)
            return false;
        // Zero lacks kBegunHere, which makes endBackgroundMode do nothing and leaves the mode to
        // its owner.
        p_Saved = 0;
        return true;
    }

    bool endBackgroundMode(ThreadPriority p_Saved, quint32 &p_Error) override
    {
        // Only the low byte is compared, so a value from threadPriority, which has further bits
        // set above it, also ends the mode.
        if ((p_Saved & 0xFF) != kBegunHere)
            return true;
        if (!SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_END)) {
            p_Error = GetLastError();
            return false;
        }
        return true;
    }

    // What the end of background mode gives back (it ends the mode), with the thread's own
    // priority beside it for restoreThreadPriority.
    bool threadPriority(ThreadPriority &p_Priority, quint32 &p_Error) override
    {
        const int priority = GetThreadPriority(GetCurrentThread());
        if (priority == THREAD_PRIORITY_ERROR_RETURN) {
            p_Error = GetLastError();
            return false;
        }
        // Packs the priority in one number. For a normal priority of 0 the biased value is 16,
        // giving 1 | 0x10000 | 0x1000 = 0x11001; the bias keeps -15 to 15 positive, as 1 to 31.
        p_Priority = kBegunHere | kWithOwn | ThreadPriority(quint8(priority + kOwnBias)) << 8;
        return true;
    }

    bool restoreThreadPriority(ThreadPriority p_Normal, bool &p_Changed, quint32 &p_Error) override
    {
        p_Changed = false;
        // Undoes the packing: 0x11001 >> 8 is 0x110, its low byte is 16, and less the bias that is
        // 0. A value without kWithOwn, such as one from beginBackgroundMode, carries no priority
        // and falls back to normal.
        const int normal = (p_Normal & kWithOwn) ? int(quint8(p_Normal >> 8)) - kOwnBias : THREAD_PRIORITY_NORMAL;
        const int priority = GetThreadPriority(GetCurrentThread());
        if (priority == THREAD_PRIORITY_ERROR_RETURN) {
            p_Error = GetLastError();
            return false;
        }
        // Returns with p_Changed still false, so the caller can tell a priority that was already
        // right from one that had to be put back.
        if (priority == normal)
            return true;
        if (!SetThreadPriority(GetCurrentThread(), normal)) {
            p_Error = GetLastError();
            return false;
        }
        p_Changed = true;
        return true;
    }

    // Adds the time the calling thread spent in the kernel and in user code. Creation and exit
    // times are fetched only because the API requires the pointers.
    bool threadCpuTime(qint64 &p_Nanoseconds) override
    {
        FILETIME creation, exit, kernel, user;
        if (!GetThreadTimes(GetCurrentThread(), &creation, &exit, &kernel, &user))
            return false;
        const auto ticks = [](const FILETIME &p_Time) {
            // Joins the two halves of 32 bits; the high one is widened first, since shifting a
            // 32-bit value by 32 is undefined.
            return qint64(quint64(p_Time.dwHighDateTime) << 32 | p_Time.dwLowDateTime);
        };
        p_Nanoseconds = (ticks(kernel) + ticks(user)) * 100; // FILETIME counts 100 ns
        return true;
    }

    int processorCount() override
    {
        // A process whose threads span processor groups gets no masks (0): it may use them all.
        DWORD_PTR process = 0;
        DWORD_PTR system = 0;
        if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
            return qPopulationCount(quint64(process));
        // Qt's count can be -1 when it is unknown, so the result is held at 1 or more.
        return std::max(1, QThread::idealThreadCount());
    }

private:
    static constexpr ThreadPriority kBegunHere = 1;
    // In a priority from threadPriority: the thread's own priority (THREAD_PRIORITY_*, from -15 to
    // 15) plus kOwnBias in bits 8 to 15.
    static constexpr ThreadPriority kWithOwn = 1 << 16;
    static constexpr int kOwnBias = 16;

    // Read by domainProbeStatus and backupEventLog, the two methods that act differently under
    // Wine.
    const bool m_UnderWine;
};
} // namespace

// Each call builds a new, independent object, which lives until the last shared pointer to it is
// gone.
QSharedPointer<Platform> createPlatform()
{
    return QSharedPointer<Platform>(new PlatformWin);
}
