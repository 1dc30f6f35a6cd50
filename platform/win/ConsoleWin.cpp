#include "Console.h"
#include "Wine.h"

#include <windows.h>

#include <shellapi.h>

#include <io.h>

#include <cstdio>

namespace
{
// A handle that already leads somewhere: a file, a pipe or a console.
bool isConnected(DWORD p_Which)
{
    const HANDLE handle = GetStdHandle(p_Which);
    return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}
} // namespace

QStringList commandLineArguments(int, char *[])
{
    QStringList arguments;
    int count = 0;
    LPWSTR *list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!list)
        return arguments;
    for (int i = 0; i < count; ++i)
        arguments << QString::fromWCharArray(list[i]);
    LocalFree(list);
    return arguments;
}

void addWindowStationFacts(DisplayFacts &p_Facts)
{
    p_Facts.m_Windows = true;
    p_Facts.m_Wine = isRunningUnderWine();
    // Not to be closed: the handle belongs to the process.
    const HWINSTA station = GetProcessWindowStation();
    USEROBJECTFLAGS flags = {};
    DWORD needed = 0;
    if (station && GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed)) {
        p_Facts.m_StationKnown = true;
        p_Facts.m_StationVisible = (flags.dwFlags & WSF_VISIBLE) != 0;
    }
}

void attachParentConsole()
{
    const bool output = isConnected(STD_OUTPUT_HANDLE);
    const bool error = isConnected(STD_ERROR_HANDLE);
    // Attached even when both are redirected: the console's output code page (chcp, or
    // [Console]::OutputEncoding in PowerShell) is the one its shell reads a redirected program in.
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return; // started without a console: there is nobody to tell
    if (output && error)
        return;
    if (!output)
        std::freopen("CONOUT$", "w", stdout);
    if (!error)
        std::freopen("CONOUT$", "w", stderr);
}

void writeConsoleText(std::FILE *p_Stream, const QString &p_Text)
{
    std::fflush(p_Stream);
    const int descriptor = _fileno(p_Stream);
    if (descriptor < 0 || p_Text.isEmpty())
        return; // a GUI program started without standard output
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    const wchar_t *text = reinterpret_cast<const wchar_t *>(p_Text.utf16());
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        // A console shows any character, whatever its code page.
        DWORD left = DWORD(p_Text.size());
        while (left > 0) {
            DWORD written = 0;
            if (!WriteConsoleW(handle, text, left, &written, nullptr) || written == 0)
                return;
            text += written;
            left -= written;
        }
        return;
    }
    // A file or a pipe: cmd shows it, and PowerShell decodes it ([Console]::OutputEncoding), in the
    // console's output code page, which is the OEM code page unless changed.
    UINT codePage = GetConsoleOutputCP();
    if (codePage == 0)
        codePage = GetOEMCP();
    const int size = WideCharToMultiByte(codePage, 0, text, p_Text.size(), nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return;
    QByteArray bytes(size, Qt::Uninitialized);
    WideCharToMultiByte(codePage, 0, text, p_Text.size(), bytes.data(), size, nullptr, nullptr);
    std::fwrite(bytes.constData(), 1, std::size_t(size), p_Stream);
    std::fflush(p_Stream);
}
