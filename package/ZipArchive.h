#pragma once

#include "Platform.h"

#include <QByteArray>
#include <QDirIterator>
#include <QSharedPointer>
#include <QString>

#include <minizip/zip.h>

// The support package: one ZIP file that every collection step writes into. Used by one thread
// at a time; the package is finished by close(), at the latest when the last holder releases it.
class ZipArchive
{
public:
    explicit ZipArchive(const QString &p_FilePath,
                        QSharedPointer<Platform> p_Platform = createPlatform());
    ~ZipArchive();

    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    // Writes the central directory and the end record. A second call does nothing.
    void close();

    bool addText(const QByteArray &p_Data, const QString &p_EntryName);
    bool addFile(const QString &p_FilePath, const QString &p_EntryName);
    bool addFolder(const QString &p_FolderPath, const QString &p_EntryPrefix,
                   const QString &p_NameFilter, QDirIterator::IteratorFlags p_Flags);

    QString filePath() const;
    // Why the package could not be created or written completely; empty while all went well.
    QString errorString() const;

private:
    bool openEntry(const QString &p_EntryName, const zip_fileinfo &p_Info, bool p_Zip64);
    bool write(const char *p_Data, unsigned p_Size);
    bool closeEntry();
    void noteFailure(int p_Result);
    bool addZip64EndRecord();

    zipFile m_Zip = nullptr;
    quint64 m_EntryCount = 0;
    QString m_FilePath;
    QString m_ErrorString;
    QSharedPointer<Platform> m_pPlatform;
};
