#include "Console.h"

#include <windows.h>

#include <shellapi.h>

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

void attachParentConsole()
{
    const bool output = isConnected(STD_OUTPUT_HANDLE);
    const bool error = isConnected(STD_ERROR_HANDLE);
    if (output && error)
        return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return; // started without a console: there is nobody to tell
    if (!output)
        std::freopen("CONOUT$", "w", stdout);
    if (!error)
        std::freopen("CONOUT$", "w", stderr);
}
