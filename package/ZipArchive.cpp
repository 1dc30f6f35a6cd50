#include "ZipArchive.h"

#include "BlockReader.h"
#include "EntryFilters.h"
#include "LearnFirst.h"
#include "FolderPacker.h"

#include "DosDateTime.h"
#include "FileOps.h"
#include "PackageCommit.h"
#include "ReadingShare.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace
{
// General-purpose bit 11: the entry name is UTF-8.
constexpr uLong kUtf8NameFlag = 1 << 11;
// What the classic zipOpenNewFileInZip passes on for these.
constexpr int kVersionMadeBy = 0;
constexpr int kMemLevel = 8;
constexpr quint64 kClassicLimit = 0xFFFFFFFFu;
constexpr quint64 kClassicEntryLimit = 0xFFFF;
constexpr quint32 kEndRecordSignature = 0x06054b50;
constexpr quint32 kZip64EndRecordSignature = 0x06064b50;
constexpr quint32 kZip64LocatorSignature = 0x07064b50;
constexpr int kEndRecordSize = 22;
constexpr int kZip64EndRecordSize = 56;
constexpr int kZip64LocatorSize = 20;
constexpr quint16 kZip64Version = 45;

// How many times longer than its original an obfuscated text can become: the longest stand-in,
// a host of the domain as "host<7 digits>.obfuscated.invalid", for a one-letter name and the
// separator after it.
constexpr quint64 kObfuscationExpansion = 16;

// "2026-12-17T10:00:00+01:00": the time a reader elsewhere can place.
QString localTimeWithOffset()
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate);
}

// "12.3 MB", as Explorer shows sizes (a KB is 1024 bytes).
QString sizeText(qint64 p_Bytes)
{
    return QLocale::c().formattedDataSize(std::max<qint64>(0, p_Bytes), 1, QLocale::DataSizeTraditionalFormat);
}

bool isAscii(const QByteArray &p_Bytes)
{
    return std::all_of(p_Bytes.cbegin(), p_Bytes.cend(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Where the end record begins in the last bytes of a package, found as readers find it: searched
// backwards for its signature, at a place where the comment it announces ends with the file.
// -1 when there is none.
int findEndRecord(const QByteArray &p_Tail)
{
    const uchar *bytes = reinterpret_cast<const uchar *>(p_Tail.constData());
    for (int at = p_Tail.size() - kEndRecordSize; at >= 0; --at) {
        if (qFromLittleEndian<quint32>(bytes + at) == kEndRecordSignature
            && at + kEndRecordSize + qFromLittleEndian<quint16>(bytes + at + 20) == p_Tail.size())
            return at;
    }
    return -1;
}

} // namespace

const QString ZipArchive::kBinaryLeftOut = QStringLiteral("it holds binary data, which an obfuscated package leaves out.");
const QString ZipArchive::kSecretInBinary =
    QStringLiteral("it holds a secret value of the configuration files, and binary or compressed data is never "
                   "rewritten.");

QString obfuscationMapPath(const QString &p_PackagePath)
{
    return p_PackagePath + QLatin1String(".map.txt");
}

struct ZipArchive::Entry
{
    QByteArray m_Name;
    zip_fileinfo m_Info = {};
    bool m_Zip64 = false;
    bool m_Begun = false;
    bool m_Ok = true;
    quint32 m_Crc = 0;
    quint64 m_Size = 0;
};

ZipArchive::ZipArchive(const QString &p_FilePath, QSharedPointer<Platform> p_Platform, int p_Workers)
    : m_FilePath(p_FilePath),
      m_RunLabel(QStringLiteral("run %1, %2")
                     .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))
                     .arg(localTimeWithOffset())),
      m_ClassicLimit(kClassicLimit), m_ObfuscationExpansion(kObfuscationExpansion),
      m_pPlatform(std::move(p_Platform)), m_pFile(new PackageFile(p_FilePath)),
      m_Deflate(p_Workers > 0 ? p_Workers : m_pPlatform ? m_pPlatform->processorCount() : 0),
      m_MaxPending(std::size_t(m_Deflate.blocksInFlight()))
{
    if (m_pPlatform)
        m_pPlatform->shareHeapAmongThreads(); // before the workers first allocate
    if (!m_pFile->open(QIODevice::WriteOnly)) {
        m_ErrorString = withSpace(m_pFile->errorString());
        m_pFile.reset();
        return;
    }
    m_pDevice.reset(new ZipDevice(m_pFile->device()));
    m_Zip = m_pDevice->create();
    if (!m_Zip)
        m_ErrorString = QStringLiteral("The ZIP library could not begin the package.");
}

ZipArchive::~ZipArchive()
{
    close();
}

void ZipArchive::close()
{
    if (!m_pFile)
        return;
    writeDeferred();
    while (!m_Pending.empty())
        writeOldest();
    if (m_Zip) {
        // The comment ties an obfuscated package to its map; other packages carry it when asked.
        const bool withComment = m_pObfuscator || m_RunCommentAlways;
        const QByteArray comment = withComment ? m_RunLabel.toUtf8() : QByteArray();
        const int result = zipClose(m_Zip, withComment ? comment.constData() : nullptr);
        m_Zip = nullptr;
        if (result != ZIP_OK)
            noteFailure(result);
        else if (m_EntryCount > kClassicEntryLimit && !addZip64EndRecord() && m_ErrorString.isEmpty())
            m_ErrorString = deviceError(QStringLiteral("The end record of the package could not be found."));
    }
    if (m_ErrorString.isEmpty())
        commit();
    // Without a commit the temporary file goes with the object; the earlier package stays.
    m_pDevice.reset();
    m_pFile.reset();
}

// The map is written whole under a temporary name; PackageCommit then puts the package and its
// map in place of the earlier ones.
bool ZipArchive::commit()
{
    std::unique_ptr<PackageFile> map;
    if (m_pObfuscator) {
        const QString mapPath = obfuscationMapPath(m_FilePath);
        // Private to its owner; unbuffered, so that a full disk is named by the write that meets it.
        map.reset(new PackageFile(mapPath, true));
        const QByteArray text = QByteArray("# map of ") + QFileInfo(m_FilePath).fileName().toUtf8() + ", "
                                + m_RunLabel.toUtf8() + '\n' + m_pObfuscator->mapText();
        if (!map->open(QIODevice::WriteOnly | QIODevice::Unbuffered) || map->write(text) != text.size()) {
            m_ErrorString = QStringLiteral("The map of obfuscated names could not be written to %1: %2")
                                .arg(QDir::toNativeSeparators(mapPath), withSpace(map->errorString(), text.size()));
            return false;
        }
    }
    PackageCommit commit(m_FilePath, *m_pFile, map.get());
    commit.setFault([this](PackageCommit::Step p_Step) {
        if (p_Step == PackageCommit::Step::PlaceMap && m_BetweenRenames)
            m_BetweenRenames();
        return m_CommitFault ? m_CommitFault(p_Step) : QString();
    });
    const bool placed = commit.commit();
    m_ErrorString = withSpace(commit.errorString());
    m_MapErrorString = commit.mapErrorString();
    return placed;
}

QString ZipArchive::runLabel() const
{
    return m_RunLabel;
}

void ZipArchive::setRunComment(bool p_Always)
{
    m_RunCommentAlways = p_Always;
}

void ZipArchive::setEntryLimits(quint64 p_ClassicLimit, quint64 p_ObfuscationExpansion)
{
    m_ClassicLimit = p_ClassicLimit;
    m_ObfuscationExpansion = p_ObfuscationExpansion;
}

// Entries that cannot stay below 4 GiB need ZIP64 records from their local header on.
bool ZipArchive::needsZip64(quint64 p_Size) const
{
    return p_Size >= m_ClassicLimit || ParallelDeflate::deflatedBound(p_Size) >= m_ClassicLimit;
}

// The most data an entry begun without ZIP64 records can take.
quint64 ZipArchive::classicEntryCapacity() const
{
    quint64 size = m_ClassicLimit - 1;
    const quint64 step = std::max<quint64>(1, m_ClassicLimit >> 22);
    while (size > 0 && needsZip64(size))
        size -= std::min(size, step);
    return size;
}

void ZipArchive::setObfuscator(QSharedPointer<Obfuscator> p_Obfuscator)
{
    m_pObfuscator = std::move(p_Obfuscator);
}

void ZipArchive::setSecretScrubber(QSharedPointer<SecretScrubber> p_Scrubber)
{
    m_pScrubber = std::move(p_Scrubber);
}

SecretScrubber *ZipArchive::secretScrubber() const
{
    return m_pScrubber.data();
}

bool ZipArchive::obfuscates() const
{
    return !m_pObfuscator.isNull();
}

// The archive library gives a package below 4 GiB no ZIP64 end record, however many entries it
// holds; readers that trust the 16-bit count in the end record would then miss entries. The
// record and its locator go between the central directory and the end record.
bool ZipArchive::addZip64EndRecord()
{
    const QByteArray tail = m_pDevice->tail();
    const int at = findEndRecord(tail);
    if (at < kZip64LocatorSize)
        return false;
    const uchar *endRecord = reinterpret_cast<const uchar *>(tail.constData()) + at;
    const uchar *locator = endRecord - kZip64LocatorSize;
    if (qFromLittleEndian<quint32>(locator) == kZip64LocatorSignature)
        return true; // the library wrote them itself
    const qint64 endRecordOffset = m_pDevice->tailOffset() + at;
    // The end record is moved behind the new records together with the comment that follows it.
    const QByteArray endRecordCopy = tail.mid(at);

    const quint64 centralSize = qFromLittleEndian<quint32>(endRecord + 12);
    const quint64 centralOffset = qFromLittleEndian<quint32>(endRecord + 16);
    uchar records[kZip64EndRecordSize + kZip64LocatorSize] = {};
    uchar *record = records;
    qToLittleEndian<quint32>(kZip64EndRecordSignature, record);
    qToLittleEndian<quint64>(kZip64EndRecordSize - 12, record + 4);
    qToLittleEndian<quint16>(kZip64Version, record + 12);
    qToLittleEndian<quint16>(kZip64Version, record + 14);
    qToLittleEndian<quint64>(m_EntryCount, record + 24);
    qToLittleEndian<quint64>(m_EntryCount, record + 32);
    qToLittleEndian<quint64>(centralSize, record + 40);
    qToLittleEndian<quint64>(centralOffset, record + 48);
    uchar *zip64Locator = records + kZip64EndRecordSize;
    qToLittleEndian<quint32>(kZip64LocatorSignature, zip64Locator);
    qToLittleEndian<quint64>(quint64(endRecordOffset), zip64Locator + 8);
    qToLittleEndian<quint32>(1, zip64Locator + 16);

    return m_pDevice->seek(endRecordOffset)
           && m_pDevice->write(reinterpret_cast<const char *>(records), sizeof(records))
           && m_pDevice->write(endRecordCopy.constData(), endRecordCopy.size());
}

zip_fileinfo ZipArchive::textEntryInfo() const
{
    // The time of now, in DOS form, within its range whatever the clock says.
    const QDateTime now = m_pPlatform ? m_pPlatform->currentDateTime() : QDateTime::currentDateTime();
    quint32 dosDateTime = 0;
    toDosDateTime(now.toLocalTime(), dosDateTime);
    zip_fileinfo info = {};
    info.dosDate = dosDateTime;
    return info;
}

bool ZipArchive::addText(const QByteArray &p_Data, const QString &p_EntryName, Content p_Content)
{
    if (!writable())
        return false;
    if (keepsBack()) {
        const EntryContent content = tellContent(p_Data.left(TextEncoding::kSniffSize));
        EntryFilters filters(m_pScrubber.data(), nullptr, p_EntryName, QString(), &content.m_Encoding);
        QByteArray data = filters.feed(p_Data);
        data += filters.finish();
        LearnFirst &kept = learnFirst();
        if (!kept.begin(p_EntryName, textEntryInfo(), false, p_Content == Content::Text, false, &content.m_Encoding)
            || !kept.keep(data))
            return false;
        kept.end();
        return true;
    }
    const QString storedName = storedEntryName(p_EntryName);
    const EntryContent content = tellContent(p_Data.left(TextEncoding::kSniffSize));
    EntryFilters filters(m_pScrubber.data(), p_Content == Content::Text ? m_pObfuscator.data() : nullptr, p_EntryName,
                         storedName, &content.m_Encoding);
    // Two statements: finish() before feed() would lose what feed() holds back.
    QByteArray data = filters.feed(p_Data);
    data += filters.finish();
    const std::shared_ptr<Entry> entry = newEntry(storedName, textEntryInfo(), false);
    int at = 0;
    do {
        const QByteArray block = data.mid(at, ParallelDeflate::kBlockSize);
        at += block.size();
        submit(entry, block, at >= data.size());
    } while (at < data.size());
    return true;
}

bool ZipArchive::addFile(const QString &p_FilePath, const QString &p_EntryName, QString *p_Reason)
{
    QString reason;
    bool leftOut = false;
    const bool added = addFileEntry(p_FilePath, p_EntryName, reason, leftOut);
    if (p_Reason)
        *p_Reason = reason;
    return added;
}

bool ZipArchive::addFileEntry(const QString &p_FilePath, const QString &p_EntryName, QString &p_Reason,
                              bool &p_LeftOut)
{
    p_LeftOut = false;
    if (!writable()) {
        p_Reason = m_ErrorString;
        return false;
    }
    // Shared for deletion too, so that the product can rotate a log while it is packed.
    QFile file;
    if (!m_pPlatform->openSharedForReading(p_FilePath, file, p_Reason))
        return false;
    quint32 dosDateTime = 0;
    m_pPlatform->fileDosDateTime(p_FilePath, dosDateTime);
    const EntryContent content = tellContent(file.peek(TextEncoding::kSniffSize));
    const bool raw = !content.isText();
    if (raw && !admitsUnchanged(file, std::numeric_limits<quint64>::max(), p_Reason, p_LeftOut))
        return false;
    if (raw && !file.seek(0)) {
        p_Reason = file.errorString();
        return false;
    }
    const quint64 size = quint64(std::max<qint64>(0, file.size()));
    return addDevice(file, p_EntryName, dosDateTime, size, p_Reason, std::numeric_limits<quint64>::max(), nullptr,
                     &content.m_Encoding, raw);
}

bool ZipArchive::admitsUnchanged(QIODevice &p_Device, quint64 p_Length, QString &p_Reason, bool &p_LeftOut)
{
    p_LeftOut = false;
    if (m_pObfuscator) {
        p_LeftOut = true;
        p_Reason = kBinaryLeftOut;
        return false;
    }
    if (!m_pScrubber || m_pScrubber->isEmpty())
        return true;
    bool holds = false;
    if (!holdsSecretValue(*m_pScrubber, p_Device, p_Length, holds, p_Reason))
        return false;
    if (holds) {
        p_LeftOut = true;
        p_Reason = kSecretInBinary;
        return false;
    }
    return true;
}


bool ZipArchive::addDevice(QIODevice &p_Device, const QString &p_EntryName, quint32 p_DosDateTime, quint64 p_SizeBound,
                           QString &p_Reason, quint64 p_Length, quint64 *p_Packed,
                           const TextEncoding::Guess *p_Encoding, bool p_Raw)
{
    if (!writable()) {
        p_Reason = m_ErrorString;
        return false;
    }
    if (p_Packed)
        *p_Packed = 0;
    zip_fileinfo info = {};
    info.dosDate = p_DosDateTime;
    // Stand-ins may be longer than what they replace: an obfuscated entry is judged by the most
    // its text can become.
    const bool obfuscated = m_pObfuscator && !p_Raw;
    const bool zip64 = needsZip64(obfuscated ? p_SizeBound * m_ObfuscationExpansion : p_SizeBound);
    if (keepsBack())
        return learnFirst().addDevice(p_Device, p_EntryName, info, zip64, p_Reason, p_Length, p_Packed, p_Encoding,
                                      p_Raw);
    const quint64 capacity = zip64 ? 0 : classicEntryCapacity();

    // Read until the end of the file, whatever its size was when it was opened.
    BlockReader reader(p_Device, p_Length, capacity, [this, p_Packed](quint64 p_Total) {
        if (p_Packed)
            *p_Packed = p_Total;
        if (m_OnFileRead)
            m_OnFileRead(p_Total);
    });
    // The text as it goes into the package, through the filters; raw data (checked before) as it is.
    const QString storedName = storedEntryName(p_EntryName);
    EntryFilters filters(p_Raw ? nullptr : m_pScrubber.data(), p_Raw ? nullptr : m_pObfuscator.data(), p_EntryName,
                         storedName, p_Encoding);
    bool ended = false;
    bool cut = false;
    quint64 streamed = 0;
    const auto nextChunk = [&]() {
        QByteArray chunk;
        while (!ended && chunk.isEmpty()) {
            const QByteArray block = reader.next();
            if (block.isEmpty()) {
                ended = true;
                chunk = filters.finish();
            } else {
                chunk = filters.feed(block);
            }
        }
        // Should the text grow past the bound after all, the entry ends whole at its limit
        // rather than carrying sizes that do not fit its records.
        if (obfuscated && !zip64 && quint64(chunk.size()) > capacity - streamed) {
            chunk.truncate(int(capacity - streamed));
            p_Reason = QStringLiteral("The file's obfuscated text passed 4 GiB; it was cut there.");
            cut = true;
            ended = true;
        }
        streamed += quint64(chunk.size());
        return chunk;
    };

    // A file that cannot be read at all gets no entry.
    QByteArray current = nextChunk();
    if (!reader.ok()) {
        p_Reason = reader.reason();
        return false;
    }
    const std::shared_ptr<Entry> entry = newEntry(storedName, info, zip64);

    // One block is read ahead, so that the last block is known as such when it is handed over;
    // what was read before a read error still makes a whole entry.
    for (;;) {
        const QByteArray next = current.isEmpty() ? QByteArray() : nextChunk();
        const bool last = next.isEmpty();
        submit(entry, current, last);
        if (last)
            break;
        current = next;
    }
    if (!reader.ok())
        p_Reason = reader.reason();
    return reader.ok() && !cut;
}

bool ZipArchive::addFolder(const QString &p_FolderPath, const QString &p_EntryPrefix, const QString &p_NameFilter,
                           QDirIterator::IteratorFlags p_Flags, QVector<FileProblem> *p_Problems)
{
    ReadingShare share(*m_pPlatform, m_Background);
    m_pReadingShare = &share;
    const auto forgetShare = qScopeGuard([this] {
        m_pReadingShare = nullptr;
        m_OnFileRead = nullptr;
    });
    FolderPacker packer(*this, *m_pPlatform);
    const bool packed = packer.pack(p_FolderPath, p_EntryPrefix, p_NameFilter, p_Flags, p_Problems);
    m_FolderOmissions = packer.omissions();
    return packed;
}

QString ZipArchive::filePath() const
{
    return m_FilePath;
}

QString ZipArchive::errorString() const
{
    return m_ErrorString;
}

QString ZipArchive::mapErrorString() const
{
    return m_MapErrorString;
}

void ZipArchive::setBetweenRenames(std::function<void()> p_Call)
{
    m_BetweenRenames = std::move(p_Call);
}

void ZipArchive::setCommitFault(std::function<QString(PackageCommit::Step)> p_Fault)
{
    m_CommitFault = std::move(p_Fault);
}

void ZipArchive::setFolderProgress(FolderProgress p_Progress)
{
    m_FolderProgress = std::move(p_Progress);
}

void ZipArchive::setFolderLimits(const LogLimits &p_Limits)
{
    m_FolderLimits = p_Limits;
}

LogLimits ZipArchive::folderLimits() const
{
    return m_FolderLimits;
}

QVector<LoggedOmission> ZipArchive::folderOmissions() const
{
    return m_FolderOmissions;
}

void ZipArchive::setBackgroundPriority(bool p_Background)
{
    m_Background = p_Background;
    m_Deflate.setBackground(p_Background ? m_pPlatform : QSharedPointer<Platform>());
}

bool ZipArchive::backgroundPriority() const
{
    return m_Background;
}

int ZipArchive::workerCount() const
{
    return m_Deflate.workerCount();
}

bool ZipArchive::writable() const
{
    return m_Zip && m_ErrorString.isEmpty();
}

QString ZipArchive::storedEntryName(const QString &p_EntryName)
{
    // A name can tell as much as the data: logs are often named after their host or an address.
    return m_pObfuscator ? m_pObfuscator->obfuscateEntryName(p_EntryName) : p_EntryName;
}

std::shared_ptr<ZipArchive::Entry> ZipArchive::newEntry(const QString &p_StoredName, const zip_fileinfo &p_Info,
                                                       bool p_Zip64)
{
    const std::shared_ptr<Entry> entry = std::make_shared<Entry>();
    entry->m_Name = p_StoredName.toUtf8();
    entry->m_Info = p_Info;
    entry->m_Zip64 = p_Zip64;
    entry->m_Crc = quint32(crc32(0L, Z_NULL, 0));
    return entry;
}

void ZipArchive::submit(const std::shared_ptr<Entry> &p_Entry, const QByteArray &p_Input, bool p_Last)
{
    if (m_pReadingShare)
        m_pReadingShare->step(m_Deflate.busy());
    while (m_Pending.size() >= m_MaxPending)
        writeOldest();
    m_Pending.push_back({m_Deflate.submit(p_Input, p_Last), p_Entry, p_Last});
}

// Entries go into the package in the order they were added, each as one raw deflate stream made
// of its blocks, with the CRC combined from theirs.
void ZipArchive::writeOldest()
{
    const PendingBlock pending = std::move(m_Pending.front());
    m_Pending.pop_front();
    writeBlock(*pending.m_pEntry, ParallelDeflate::take(pending.m_Ticket), pending.m_Last);
}

void ZipArchive::writeBlock(Entry &entry, const DeflatedBlock &block, bool p_Last)
{
    if (!entry.m_Begun) {
        entry.m_Begun = true;
        entry.m_Ok = m_Zip && m_ErrorString.isEmpty() && openEntry(entry);
    }
    if (!entry.m_Ok)
        return;
    if (!block.m_Ok) {
        entry.m_Ok = false;
        if (m_ErrorString.isEmpty())
            m_ErrorString = block.m_Error.isEmpty() ? QStringLiteral("The data could not be compressed.") : block.m_Error;
        return;
    }
    entry.m_Crc = quint32(crc32_combine(entry.m_Crc, block.m_Crc, block.m_InputSize));
    entry.m_Size += quint64(block.m_InputSize);
    entry.m_Ok = write(block.m_Data.constData(), unsigned(block.m_Data.size()));
    if (p_Last && entry.m_Ok)
        entry.m_Ok = closeEntry(entry);
}

bool ZipArchive::openEntry(const Entry &p_Entry)
{
    const int result = zipOpenNewFileInZip4_64(
        m_Zip, p_Entry.m_Name.constData(), &p_Entry.m_Info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
        Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS, kMemLevel, Z_DEFAULT_STRATEGY, nullptr, 0, kVersionMadeBy,
        isAscii(p_Entry.m_Name) ? 0 : kUtf8NameFlag, p_Entry.m_Zip64 ? 1 : 0);
    if (result != ZIP_OK) {
        noteFailure(result);
        return false;
    }
    ++m_EntryCount;
    return true;
}

bool ZipArchive::write(const char *p_Data, unsigned p_Size)
{
    const int result = zipWriteInFileInZip(m_Zip, p_Data, p_Size);
    if (result < 0) {
        noteFailure(result);
        return false;
    }
    return true;
}

bool ZipArchive::closeEntry(const Entry &p_Entry)
{
    const int result = zipCloseFileInZipRaw64(m_Zip, p_Entry.m_Size, p_Entry.m_Crc);
    if (result != ZIP_OK) {
        noteFailure(result);
        return false;
    }
    return true;
}

void ZipArchive::noteFailure(int p_Result)
{
    if (m_ErrorString.isEmpty())
        m_ErrorString = deviceError(QStringLiteral("The ZIP library reported error %1.").arg(p_Result));
}

// The system's reason where writing failed on the device (a full disk names itself so), which
// tells an administrator more than the library's code.
QString ZipArchive::deviceError(const QString &p_Otherwise) const
{
    QString reason = m_pDevice ? m_pDevice->errorString() : QString();
    if (reason.isEmpty() && m_pFile && m_pFile->device()->error() != QFileDevice::NoError)
        reason = m_pFile->errorString();
    return reason.isEmpty() ? p_Otherwise : withSpace(reason);
}

// A full disk is named by the system; the space there and what the package had reached tell an
// administrator how much to free.
QString ZipArchive::withSpace(const QString &p_Reason, qint64 p_MapSize) const
{
    if (!isDiskFullReason(p_Reason))
        return p_Reason;
    const QStorageInfo volume(QFileInfo(m_FilePath).absolutePath());
    QStringList space;
    if (volume.isValid())
        space << QStringLiteral("%1 free in %2").arg(sizeText(volume.bytesAvailable()),
                                                     QDir::toNativeSeparators(volume.rootPath()));
    if (p_MapSize >= 0)
        space << QStringLiteral("the map needs %1").arg(sizeText(p_MapSize));
    else if (m_pDevice)
        space << QStringLiteral("the package needs more than %1").arg(sizeText(m_pDevice->size()));
    return space.isEmpty() ? p_Reason : p_Reason + QLatin1String(" (") + space.join(QLatin1String("; ")) + QLatin1Char(')');
}

void ZipArchive::setLearnFirst(bool p_LearnFirst, const QString &p_SpoolFolder)
{
    m_LearnFirst = p_LearnFirst;
    m_SpoolFolder = p_SpoolFolder;
    if (!p_LearnFirst)
        m_pLearnFirst.reset();
}

void ZipArchive::setLearningLimit(qint64 p_Bytes)
{
    m_LearningLimit = p_Bytes;
}

void ZipArchive::setLearningOnWorkers(bool p_OnWorkers)
{
    m_LearningOnWorkers = p_OnWorkers;
}

LearnFirst &ZipArchive::learnFirst()
{
    if (!m_pLearnFirst) {
        m_pLearnFirst.reset(new LearnFirst(*this, *m_pObfuscator, m_SpoolFolder));
        if (m_LearningLimit >= 0)
            m_pLearnFirst->setLearningLimit(m_LearningLimit);
        m_pLearnFirst->setLearningOnWorkers(m_LearningOnWorkers);
    }
    return *m_pLearnFirst;
}

QStringList ZipArchive::writeDeferred(const DeferredProgress &p_Progress)
{
    if (!m_LearnFirst)
        return QStringList();
    m_LearnFirst = false;
    if (!m_pLearnFirst) // nothing was kept
        return QStringList();
    // The kept entries go in behind what was added before.
    while (!m_Pending.empty())
        writeOldest();
    const QStringList problems = m_pLearnFirst->write(p_Progress);
    m_RedoneBlocks = m_pLearnFirst->redoneBlocks();
    m_RelearnedBlocks = m_pLearnFirst->relearnedBlocks();
    m_pLearnFirst.reset();
    return problems;
}
