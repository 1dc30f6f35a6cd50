#pragma once

#include "LogSelection.h"

#include <QDirIterator>
#include <QHash>
#include <QString>
#include <QVector>

class Platform;
class ZipArchive;
struct FileProblem;

// The way of a folder's files into the package, in stages that each decide once and hand their
// decision on: list the folder and choose (the limits, each file a name of its own); tell what
// each file holds from its head; cut where a limit asks, by kind (text at a line start in its
// own encoding, compressed or binary data never); then the archive's filters and deflate. What
// was left out or cut is kept for one record, written once by the caller.
class FolderPacker
{
public:
    FolderPacker(ZipArchive &p_Archive, Platform &p_Platform);

    // See ZipArchive::addFolder.
    bool pack(const QString &p_FolderPath, const QString &p_EntryPrefix, const QString &p_NameFilter,
              QDirIterator::IteratorFlags p_Flags, QVector<FileProblem> *p_Problems);
    QVector<LoggedOmission> omissions() const { return m_Omissions; }

private:
    QVector<ListedLog> list(const QString &p_FolderPath, const QString &p_EntryPrefix, const QString &p_NameFilter,
                            QDirIterator::IteratorFlags p_Flags, QVector<FileProblem> *p_Problems);
    bool packOne(const ChosenLog &p_File, bool p_Limited, QVector<FileProblem> *p_Problems);

    ZipArchive &m_Archive;
    Platform &m_Platform;
    QVector<LoggedOmission> m_Omissions;
    QHash<QString, int> m_CutAt;         // the path of a file that crosses the size limit: its omission
    QHash<QString, QString> m_TakenNames; // entry names given, in lower case (Windows does not tell case apart)
};

// A file name that stays inside its prefix when the package is extracted: no separators, and
// not the name of the parent folder.
QString safeEntryName(QString p_FileName);

// p_Name with " (p_Number)" before its extension: "a_b.log" becomes "a_b (2).log".
QString numberedName(const QString &p_Name, int p_Number);
