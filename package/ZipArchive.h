#pragma once

#include "LogSelection.h"
#include "Obfuscator.h"
#include "PackageCommit.h"
#include "ParallelDeflate.h"
#include "Platform.h"
#include "SecretScrubber.h"
#include "TextEncoding.h"
#include "ZipDevice.h"

#include <QByteArray>
#include <QDirIterator>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <minizip/zip.h>

#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

// The file beside the package that maps its obfuscated names back to the real ones.
QString obfuscationMapPath(const QString &p_PackagePath);

class LearnFirst;
class ReadingShare;

// A file that addFolder could not add whole, and why.
struct FileProblem
{
    QString m_FilePath;
    QString m_Reason;
    bool m_LeftOut = false; // left out on purpose (binary data, a decompression bomb), not unreadable
    QString m_PackedAs;     // packed, but under this entry name, since another file had its own
};

// The support package: one ZIP file that every collection step writes into. Entry data is
// deflated on a pool of workers while the caller reads the next data, and the entries are
// written in the order they were added. The package is written under a temporary name beside its
// final one and takes the final name in close() only when it is complete, so an earlier package
// stays whole until then. Used by one thread at a time.
class ZipArchive
{
public:
    // p_Workers below 1 means one per processor the process may run on.
    explicit ZipArchive(const QString &p_FilePath, QSharedPointer<Platform> p_Platform = createPlatform(),
                        int p_Workers = 0);
    ~ZipArchive();

    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    // Writes what is still being deflated, the central directory and the end record, and puts
    // the package in place under its name; a package that failed is removed instead and the
    // earlier one stays. A second call does nothing.
    void close();

    // From now on the name and the data of every entry pass through p_Obfuscator on their way in,
    // and close() writes the obfuscator's map beside the package, as safely as the package. The
    // map's first line and the package's comment carry the same run id, so that a package and
    // its map can be told to belong together.
    void setObfuscator(QSharedPointer<Obfuscator> p_Obfuscator);
    bool obfuscates() const;
    // Learn first (with an obfuscator): from now on every entry is kept back, its text after the
    // secret values in a spool file of its own, while the obfuscator learns from its name and text
    // in the order they were added. writeDeferred() then ends the learning and writes them all in
    // that order, each name learned anywhere replaced everywhere, the replacing done block by block
    // on the deflate workers (see LearnFirst), and turns this off; so does close(). p_Progress
    // tells how many of the kept bytes were written. The spool goes into p_SpoolFolder (the run's
    // own scratch folder, which a later run cleans up after a kill), else into the temporary folder.
    void setLearnFirst(bool p_LearnFirst, const QString &p_SpoolFolder = QString());
    using DeferredProgress = std::function<void(quint64 p_Done, quint64 p_Total)>;
    // Lines for ombrino\error.txt about entries that could not be written as they were kept.
    QStringList writeDeferred(const DeferredProgress &p_Progress = DeferredProgress());
    // Tests only: see LearnFirst::setLearningLimit(); and how many blocks the last writeDeferred()
    // redid on the reading thread.
    void setLearningLimit(qint64 p_Bytes);
    int redoneBlocks() const { return m_RedoneBlocks; }
    // Tests only: see LearnFirst::setLearningOnWorkers(); and how many blocks the last learning
    // learned again on the reading thread.
    void setLearningOnWorkers(bool p_OnWorkers);
    int relearnedBlocks() const { return m_RelearnedBlocks; }

    // From now on the data of every entry passes through p_Scrubber first, so that no secret value
    // it knows reaches the package; it counts what it replaced by entry name.
    void setSecretScrubber(QSharedPointer<SecretScrubber> p_Scrubber);
    SecretScrubber *secretScrubber() const;

    // What this run's package and map are known by: "run <16 hex digits>, <start time>".
    QString runLabel() const;
    // A package without obfuscation carries the run label as its comment too, so that its run and
    // time are known without opening it. Obfuscated packages always carry it.
    void setRunComment(bool p_Always);

    // The most bytes an entry without ZIP64 records may take, and how many times longer than its
    // original an obfuscated text can become. Tests lower them, since they cannot write 4 GiB.
    void setEntryLimits(quint64 p_ClassicLimit, quint64 p_ObfuscationExpansion);

    // What a text entry holds: free text, or only version numbers, which would look like
    // addresses to the obfuscator.
    enum class Content
    {
        Text,
        VersionNumbers
    };

    // Each returns true when the entry was begun and all of its data was handed over. Writing
    // goes on behind the call; a failure there is reported by errorString().
    bool addText(const QByteArray &p_Data, const QString &p_EntryName, Content p_Content = Content::Text);
    // A file whose first bytes show binary data goes in byte for byte, or not at all where it
    // holds a secret value or the package is obfuscated; p_Reason then says why.
    bool addFile(const QString &p_FilePath, const QString &p_EntryName, QString *p_Reason = nullptr);
    // The data of p_Device up to its end, or p_Length bytes of it, of at most p_SizeBound bytes, as
    // one entry; p_Reason says why it is not whole, p_Packed how many bytes were read. Its text
    // passes the filters (secret values, the obfuscator, the residual check) in p_Encoding, the
    // encoding told of the file it comes from (else guessed from its first bytes); p_Raw data,
    // checked before to hold no secret value, goes in byte for byte.
    bool addDevice(QIODevice &p_Device, const QString &p_EntryName, quint32 p_DosDateTime, quint64 p_SizeBound,
                   QString &p_Reason, quint64 p_Length = std::numeric_limits<quint64>::max(),
                   quint64 *p_Packed = nullptr, const TextEncoding::Guess *p_Encoding = nullptr, bool p_Raw = false);
    // Whether data that cannot be rewritten (binary, compressed) may go in byte for byte: not in an
    // obfuscated package, nor where it holds a secret value (p_LeftOut, with p_Reason). Reads
    // p_Device to its end where secret values are known; the caller reads it again from its start.
    bool admitsUnchanged(QIODevice &p_Device, quint64 p_Length, QString &p_Reason, bool &p_LeftOut);
    // Why such data was left out.
    static const QString kBinaryLeftOut;
    static const QString kSecretInBinary;
    // Adds every matching plain file and goes on past files it cannot read; false when the folder
    // is missing or a file could not be added whole, each such file listed in p_Problems.
    bool addFolder(const QString &p_FolderPath, const QString &p_EntryPrefix, const QString &p_NameFilter,
                   QDirIterator::IteratorFlags p_Flags, QVector<FileProblem> *p_Problems = nullptr);

    // How far addFolder has got: the bytes read of the files it listed, each counted up to the size
    // the listing gave it, and the total of those sizes. Called on the thread that adds, often.
    using FolderProgress = std::function<void(quint64 p_Done, quint64 p_Total)>;
    void setFolderProgress(FolderProgress p_Progress);

    // What addFolder takes of a folder: by age, and newest first up to a number of bytes, the file
    // that crosses it as its tail from a line start. With limits each file is read up to its listed
    // size. What the last addFolder left out or cut is in folderOmissions().
    void setFolderLimits(const LogLimits &p_Limits);
    LogLimits folderLimits() const;
    QVector<LoggedOmission> folderOmissions() const;

    // Called between the moment the package takes its name and the moment its map does, where
    // only tests need to step in.
    void setBetweenRenames(std::function<void()> p_Call);
    // Makes a step of the commit fail with the reason returned, as the system would; tests only.
    void setCommitFault(std::function<QString(PackageCommit::Step)> p_Fault);

    // Background priority for the packing of folders (the thread that calls addFolder, while it
    // reads them) and for every deflate worker, through the platform; off at first.
    void setBackgroundPriority(bool p_Background);
    bool backgroundPriority() const;

    QString filePath() const;
    // Why the package could not be created or written completely; empty while all went well.
    QString errorString() const;
    // Why the package was written but its map was not; the package then has no map beside it.
    QString mapErrorString() const;
    int workerCount() const;

private:
    struct Entry;
    struct PendingBlock
    {
        ParallelDeflate::Ticket m_Ticket;
        std::shared_ptr<Entry> m_pEntry;
        bool m_Last = false;
    };

    bool writable() const;
    friend class FolderPacker;
    friend class LearnFirst;
    bool addFileEntry(const QString &p_FilePath, const QString &p_EntryName, QString &p_Reason, bool &p_LeftOut);
    // The name as it goes into the package: obfuscated when there is an obfuscator.
    QString storedEntryName(const QString &p_EntryName);
    std::shared_ptr<Entry> newEntry(const QString &p_StoredName, const zip_fileinfo &p_Info, bool p_Zip64);
    // A text entry's properties: stamped with the current time.
    zip_fileinfo textEntryInfo() const;
    void submit(const std::shared_ptr<Entry> &p_Entry, const QByteArray &p_Input, bool p_Last);
    void writeOldest();
    void writeBlock(Entry &p_Entry, const DeflatedBlock &p_Block, bool p_Last);
    bool openEntry(const Entry &p_Entry);
    bool write(const char *p_Data, unsigned p_Size);
    bool closeEntry(const Entry &p_Entry);
    void noteFailure(int p_Result);
    QString deviceError(const QString &p_Otherwise) const;
    // p_Reason, and where it is a full disk the space there and what the package (or, with
    // p_MapSize, the map) needs.
    QString withSpace(const QString &p_Reason, qint64 p_MapSize = -1) const;
    bool addZip64EndRecord();
    bool commit();
    bool needsZip64(quint64 p_Size) const;
    quint64 classicEntryCapacity() const;
    bool keepsBack() const { return m_LearnFirst && m_pObfuscator; }
    LearnFirst &learnFirst();

    QString m_FilePath;
    QString m_ErrorString;
    QString m_MapErrorString;
    QString m_RunLabel;
    quint64 m_ClassicLimit;
    quint64 m_ObfuscationExpansion;
    QSharedPointer<Platform> m_pPlatform;
    QSharedPointer<Obfuscator> m_pObfuscator;
    bool m_RunCommentAlways = false;
    QSharedPointer<SecretScrubber> m_pScrubber;
    std::unique_ptr<PackageFile> m_pFile;
    std::unique_ptr<ZipDevice> m_pDevice;
    zipFile m_Zip = nullptr;
    quint64 m_EntryCount = 0;
    ParallelDeflate m_Deflate;
    std::deque<PendingBlock> m_Pending;
    std::size_t m_MaxPending;
    FolderProgress m_FolderProgress;
    LogLimits m_FolderLimits;
    QVector<LoggedOmission> m_FolderOmissions;
    std::function<void()> m_BetweenRenames;
    std::function<QString(PackageCommit::Step)> m_CommitFault;
    // The reading thread's share while it reads a folder in background mode.
    ReadingShare *m_pReadingShare = nullptr;
    bool m_Background = false;
    std::function<void(quint64 p_Read)> m_OnFileRead; // the bytes of the current file read so far
    // Learn-first: whether entries are kept back, and where.
    bool m_LearnFirst = false;
    QString m_SpoolFolder;
    qint64 m_LearningLimit = -1;
    int m_RedoneBlocks = 0;
    bool m_LearningOnWorkers = true;
    int m_RelearnedBlocks = 0;
    std::unique_ptr<LearnFirst> m_pLearnFirst;
};
