#pragma once

#include "PackageLock.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A private folder in the system's temporary folder for short-lived files (event log backups,
// registry exports), removed with the object. It holds a lock while its run lives, so that a
// later run can tell the folders of killed runs from those of live ones.
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();

    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    bool isValid() const;
    QString filePath(const QString &p_FileName) const;

    // Removes the scratch folders that no live run owns, returning their paths. Only real
    // folders are removed, never through a link or a junction, and a folder whose lock is not a
    // plain file (a link, a FIFO) is left alone.
    static QStringList removeAbandoned();

private:
    QTemporaryDir m_Dir;
    std::unique_ptr<RunLock> m_pLock;
};
