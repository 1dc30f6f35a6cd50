/*
 * Gives minizip the path as bytes that live until the call returns.
 */
#include "ZipIo.h"

#include <QFile>

zipFile zipCreate(const QString &p_FilePath)
{
    return zipOpen64(QFile::encodeName(p_FilePath).constData(), APPEND_STATUS_CREATE);
}
