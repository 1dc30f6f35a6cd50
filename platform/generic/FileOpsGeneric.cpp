/*
 * Renames and deletes files through the POSIX calls. A failure is handed back as the system's
 * message text, from which isDiskFullReason can later tell a full disk.
 */
#include "FileOps.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

bool renameFile(const QString &p_From, const QString &p_To, bool p_Replace, QString &p_Reason)
{
    const QByteArray to = QFile::encodeName(p_To);
    // Within one folder of one run, a check before the rename is enough.
    if (!p_Replace && access(to.constData(), F_OK) == 0) {
        p_Reason = qt_error_string(EEXIST);
        return false;
    }
    if (std::rename(QFile::encodeName(p_From).constData(), to.constData()) == 0)
        return true;
    p_Reason = qt_error_string(errno);
    return false;
}

bool removeFile(const QString &p_Path, QString &p_Reason)
{
    if (unlink(QFile::encodeName(p_Path).constData()) == 0)
        return true;
    p_Reason = qt_error_string(errno);
    return false;
}

bool isDiskFullReason(const QString &p_Reason)
{
    // Compares whole message texts, so p_Reason must be passed on unaltered; an exceeded quota
    // counts as full too.
    return p_Reason == qt_error_string(ENOSPC) || p_Reason == qt_error_string(EDQUOT);
}
