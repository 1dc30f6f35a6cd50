/*
 * Packs a backup of an event log made through the platform, or an error text under the same entry
 * name when a step before packing fails.
 */
#include "EventLog.h"

#include "ScratchFolder.h"

#include <QFile>
#include <QTextStream>

bool addEventLogBackup(ZipArchive &p_Archive, Platform &p_Platform, const QString &p_LogName,
                       const QString &p_EntryName, QString *p_pFailure, QString *p_pLeftOut)
{
    QByteArray errorText;
    QTextStream errors(&errorText, QIODevice::ReadWrite);

    // A fresh name in a folder of our own: no other process can take it before the backup.
    ScratchFolder backupFolder;
    const QString backupPath =
        backupFolder.isValid() ? backupFolder.filePath(QStringLiteral("eventlog.evt")) : QString();

    if (backupPath.isEmpty()) {
        errors << "Failed to create a temporary file" << Qt::endl;
    } else {
        quint32 error = 0;
        const PlatformHandle log = p_Platform.openEventLog(p_LogName, error);
        if (!log) {
            errors << "Failed to open Event log " << p_LogName << ": " << error << Qt::endl;
        } else {
            if (!p_Platform.backupEventLog(log, backupPath, error))
                errors << "Failed to write Event log " << p_LogName << " to " << backupPath << ": "
                       << error << Qt::endl;
            // An opened log is closed whether or not its backup was written.
            p_Platform.closeEventLog(log);
        }
    }

    // Each failure ends with Qt::endl, which flushes the stream, so an empty errorText means that
    // no step before packing failed.
    if (!errorText.isEmpty()) {
        if (p_pFailure)
            *p_pFailure = QString::fromLocal8Bit(errorText).trimmed();
        // True here means only that the error text was added, not that there is a backup;
        // p_pFailure tells the two apart.
        return p_Archive.addText(errorText, p_EntryName);
    }
    QString reason;
    const bool added = p_Archive.addFile(backupPath, p_EntryName, &reason);
    // A failed add is told here and leaves p_pFailure untouched.
    if (!added && p_pLeftOut)
        *p_pLeftOut = reason;
    QFile::remove(backupPath);
    return added;
}
