#include "FileOps.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

namespace
{
std::wstring win32Path(const QString &p_Path)
{
    return extendedLengthPath(p_Path).toStdWString();
}

QString errorText(DWORD p_Error)
{
    return qt_error_string(int(p_Error));
}

QString lastErrorText()
{
    return errorText(GetLastError());
}

QDateTime fromFileTime(const FILETIME &p_Time)
{
    // 100-nanosecond steps since 1601-01-01 UTC.
    const quint64 steps = quint64(p_Time.dwHighDateTime) << 32 | p_Time.dwLowDateTime;
    constexpr qint64 kStepsTo1970 = 116444736000000000LL;
    return QDateTime::fromMSecsSinceEpoch((qint64(steps) - kStepsTo1970) / 10000, Qt::UTC).toLocalTime();
}

NameKind kindOf(DWORD p_Attributes)
{
    return nameKindOfAttributes(quint32(p_Attributes));
}
} // namespace

bool renameFile(const QString &p_From, const QString &p_To, bool p_Replace, QString &p_Reason)
{
    // MoveFileExW moves and replaces a symbolic link or a junction itself.
    const DWORD flags = p_Replace ? MOVEFILE_REPLACE_EXISTING : 0;
    if (MoveFileExW(win32Path(p_From).c_str(), win32Path(p_To).c_str(), flags))
        return true;
    // Read straight after the failed call, since another API call may overwrite the last-error
    // value.
    p_Reason = lastErrorText();
    return false;
}

bool removeFile(const QString &p_Path, QString &p_Reason)
{
    // DeleteFileW removes a file's symbolic link itself; a folder's link or a junction is a
    // folder to it.
    const std::wstring path = win32Path(p_Path);
    if (DeleteFileW(path.c_str()))
        return true;
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        && (attributes & FILE_ATTRIBUTE_DIRECTORY) && RemoveDirectoryW(path.c_str()))
        return true;
    p_Reason = errorText(error);
    return false;
}

bool removeJudgedFile(const QString &p_Path, QFile &p_Judged, bool &p_Taken, QString &p_Reason)
{
    // A live run holds its lock open without delete sharing: a lock made since cannot go.
    p_Taken = false;
    p_Judged.close();
    return removeFile(p_Path, p_Reason);
}

bool isDiskFullReason(const QString &p_Reason)
{
    return p_Reason == errorText(ERROR_DISK_FULL) || p_Reason == errorText(ERROR_HANDLE_DISK_FULL);
}

NameInfo nameInfo(const QString &p_Path)
{
    NameInfo info;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(win32Path(p_Path).c_str(), GetFileExInfoStandard, &data))
        return info;
    info.m_Kind = kindOf(data.dwFileAttributes);
    info.m_Modified = fromFileTime(data.ftLastWriteTime);
    return info;
}

bool createNewFile(const QString &p_Path, bool p_OwnerOnly, QIODevice::OpenMode p_Mode, QFile &p_File,
                   QString &p_Reason)
{
    // CREATE_NEW on the name itself (a link there, even a dangling one, counts as a name; without
    // FILE_FLAG_OPEN_REPARSE_POINT the system would create the link's target). The file takes the
    // rights its folder gives, which the tool does not widen, so p_OwnerOnly needs nothing more.
    Q_UNUSED(p_OwnerOnly)
    const std::wstring path = win32Path(p_Path);
    const HANDLE made = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (made == INVALID_HANDLE_VALUE) {
        p_Reason = lastErrorText();
        return false;
    }
    // Qt's own handle keeps the system's texts for a full disk. While the first handle is open the
    // name cannot be given to another file, and what Qt opened is checked to be the file made.
    p_File.setFileName(p_Path);
    bool opened = p_File.open(p_Mode | QIODevice::ExistingOnly);
    if (opened) {
        BY_HANDLE_FILE_INFORMATION madeInfo;
        BY_HANDLE_FILE_INFORMATION openedInfo;
        const HANDLE handle = HANDLE(_get_osfhandle(p_File.handle()));
        opened = GetFileInformationByHandle(made, &madeInfo) && handle != INVALID_HANDLE_VALUE
                 && GetFileInformationByHandle(handle, &openedInfo)
                 && madeInfo.dwVolumeSerialNumber == openedInfo.dwVolumeSerialNumber
                 && madeInfo.nFileIndexHigh == openedInfo.nFileIndexHigh
                 && madeInfo.nFileIndexLow == openedInfo.nFileIndexLow;
        if (!opened) {
            p_File.close();
            p_Reason = QStringLiteral("Another file took its name.");
        }
    } else {
        p_Reason = p_File.errorString();
    }
    CloseHandle(made);
    if (!opened)
        DeleteFileW(path.c_str());
    return opened;
}

bool openPlainFileForReading(const QString &p_Path, QFile &p_File, QString &p_Reason)
{
    // The reparse point itself is opened, and what was opened is checked: a link, a folder, a
    // pipe or a device is refused.
    const HANDLE handle =
        CreateFileW(win32Path(p_Path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        p_Reason = lastErrorText();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information)
        || kindOf(information.dwFileAttributes) != NameKind::File) {
        p_Reason = QStringLiteral("It is not a plain file.");
        CloseHandle(handle);
        return false;
    }
    const int fd = _open_osfhandle(intptr_t(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        p_Reason = QStringLiteral("It could not be opened.");
        return false;
    }
    if (!p_File.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        p_Reason = p_File.errorString();
        _close(fd);
        return false;
    }
    return true;
}

bool createFolder(const QString &p_Path, QString &p_Reason)
{
    if (CreateDirectoryW(win32Path(p_Path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
        return true;
    p_Reason = lastErrorText();
    return false;
}

bool removeFolderTree(const QString &p_Path, QString &p_Reason)
{
    const std::wstring path = win32Path(p_Path);
    // The folder itself is opened and held without delete sharing while it is emptied, so that
    // nobody can put a junction in its place between the look at it and the removal of what is
    // in it.
    const HANDLE folder = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        p_Reason = lastErrorText();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(folder, &information) || kindOf(information.dwFileAttributes) != NameKind::Folder) {
        CloseHandle(folder);
        p_Reason = QStringLiteral("It is not a folder.");
        return false;
    }
    // The find data carries each name's own attributes: a junction or a link in the folder is
    // removed itself, and only plain folders are entered.
    bool emptied = true;
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const QString name = QString::fromWCharArray(entry.cFileName);
            if (name == QLatin1String(".") || name == QLatin1String(".."))
                continue;
            const QString child = p_Path + QLatin1Char('/') + name;
            const std::wstring childPath = win32Path(child);
            QString reason;
            bool removed;
            if (kindOf(entry.dwFileAttributes) == NameKind::Folder)
                removed = removeFolderTree(child, reason);
            else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removed = RemoveDirectoryW(childPath.c_str()) || (reason = lastErrorText(), false);
            else {
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
                    SetFileAttributesW(childPath.c_str(), entry.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
                removed = DeleteFileW(childPath.c_str()) || (reason = lastErrorText(), false);
            }
            if (!removed) {
                p_Reason = reason;
                emptied = false;
            }
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    // Closed before the removal, which its own handle would refuse; a junction put in its place
    // now is removed itself.
    CloseHandle(folder);
    if (!emptied)
        return false;
    if (RemoveDirectoryW(path.c_str()))
        return true;
    p_Reason = lastErrorText();
    return false;
}

bool processStartTime(qint64 p_Pid, quint64 &p_Start)
{
    p_Start = 0;
    if (p_Pid <= 0 || p_Pid > 0xFFFFFFFFLL)
        return false;
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(p_Pid));
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED; // another user's, protected from this one
    // A process that has ended stays openable while others hold handles to it.
    FILETIME creation;
    FILETIME exit;
    FILETIME kernel;
    FILETIME user;
    DWORD code = 0;
    const bool live = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE
                      && GetProcessTimes(process, &creation, &exit, &kernel, &user);
    CloseHandle(process);
    if (live)
        p_Start = quint64(creation.dwHighDateTime) << 32 | creation.dwLowDateTime;
    return live;
}

bool lockOpenFile(QFile &)
{
    return true;
}

bool isOpenFileLocked(QFile &)
{
    return false;
}
