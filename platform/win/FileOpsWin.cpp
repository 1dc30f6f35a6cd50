/*
 * Renames and deletes files through the wide-character calls. A failure is handed back as the
 * system's message text, so isDiskFullReason works only on a reason passed on unaltered.
 */
#include "FileOps.h"

#include <windows.h>

namespace
{
std::wstring win32Path(const QString &p_Path)
{
    return extendedLengthPath(p_Path).toStdWString();
}

QString lastErrorText()
{
    return qt_error_string(int(GetLastError()));
}
} // namespace

bool renameFile(const QString &p_From, const QString &p_To, bool p_Replace, QString &p_Reason)
{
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
    if (DeleteFileW(win32Path(p_Path).c_str()))
        return true;
    p_Reason = lastErrorText();
    return false;
}

bool isDiskFullReason(const QString &p_Reason)
{
    return p_Reason == qt_error_string(int(ERROR_DISK_FULL)) || p_Reason == qt_error_string(int(ERROR_HANDLE_DISK_FULL));
}
