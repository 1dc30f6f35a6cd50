#include "ZipIo.h"

#include <minizip/iowin32.h>

#include <string>

zipFile zipCreate(const QString &p_FilePath)
{
    // The narrow calls would read the path in the ANSI code page; the wide ones take it whole.
    zlib_filefunc64_def functions;
    fill_win32_filefunc64W(&functions);
    const std::wstring path = p_FilePath.toStdWString();
    return zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
}
