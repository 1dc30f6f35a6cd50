#include "ZipArchive.h"

#include "ZipIo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <utility>

namespace
{
constexpr int kReadBufferSize = 16384;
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

// Entries that cannot stay below 4 GiB need ZIP64 records from their local header on. The bound
// is zlib's deflateBound for raw deflate with the default window and memory level.
bool needsZip64(qint64 p_Size)
{
    const quint64 size = quint64(p_Size);
    const quint64 deflatedBound = size + (size >> 12) + (size >> 14) + (size >> 25) + 7;
    return size >= kClassicLimit || deflatedBound >= kClassicLimit;
}

bool isAscii(const QByteArray &p_Bytes)
{
    for (const char c : p_Bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// A file name that stays inside its prefix when the package is extracted.
QString safeEntryName(QString p_FileName)
{
    p_FileName.replace(QLatin1Char('\\'), QLatin1Char('_'));
    p_FileName.replace(QLatin1Char('/'), QLatin1Char('_'));
    p_FileName.replace(QLatin1String(".."), QLatin1String("__"));
    return p_FileName;
}
} // namespace

ZipArchive::ZipArchive(const QString &p_FilePath, QSharedPointer<Platform> p_Platform)
    : m_FilePath(p_FilePath), m_pPlatform(std::move(p_Platform))
{
    m_Zip = zipCreate(p_FilePath);
    if (!m_Zip) {
        m_ErrorString = qt_error_string(-1);
        if (m_ErrorString.isEmpty())
            m_ErrorString = QStringLiteral("The file could not be created.");
    }
}

ZipArchive::~ZipArchive()
{
    close();
}

void ZipArchive::close()
{
    if (!m_Zip)
        return;
    const int result = zipClose(m_Zip, nullptr);
    m_Zip = nullptr;
    if (result != ZIP_OK)
        noteFailure(result);
    else if (m_EntryCount > kClassicEntryLimit && !addZip64EndRecord())
        m_ErrorString = QStringLiteral("The ZIP64 end record could not be written.");
}

// The archive library gives a package below 4 GiB no ZIP64 end record, however many entries it
// holds; readers that trust the 16-bit count in the end record would then miss entries. The
// record and its locator go between the central directory and the end record.
bool ZipArchive::addZip64EndRecord()
{
    QFile file(m_FilePath);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const qint64 endRecordOffset = file.size() - kEndRecordSize;
    if (endRecordOffset < kZip64LocatorSize || !file.seek(endRecordOffset - kZip64LocatorSize))
        return false;
    const QByteArray tail = file.read(kZip64LocatorSize + kEndRecordSize);
    const uchar *locator = reinterpret_cast<const uchar *>(tail.constData());
    const uchar *endRecord = locator + kZip64LocatorSize;
    if (tail.size() != kZip64LocatorSize + kEndRecordSize
        || qFromLittleEndian<quint32>(endRecord) != kEndRecordSignature)
        return false;
    if (qFromLittleEndian<quint32>(locator) == kZip64LocatorSignature)
        return true; // the library wrote them itself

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

    const QByteArray endRecordCopy(reinterpret_cast<const char *>(endRecord), kEndRecordSize);
    return file.seek(endRecordOffset)
           && file.write(reinterpret_cast<const char *>(records), sizeof(records)) == qint64(sizeof(records))
           && file.write(endRecordCopy) == kEndRecordSize && file.flush();
}

bool ZipArchive::addText(const QByteArray &p_Data, const QString &p_EntryName)
{
    const QDateTime now = QDateTime::currentDateTime();
    zip_fileinfo info = {};
    info.tmz_date.tm_sec = uInt(now.time().second());
    info.tmz_date.tm_min = uInt(now.time().minute());
    info.tmz_date.tm_hour = uInt(now.time().hour());
    info.tmz_date.tm_mday = uInt(now.date().day());
    info.tmz_date.tm_mon = uInt(now.date().month() - 1);
    info.tmz_date.tm_year = uInt(now.date().year());
    info.dosDate = 0;

    if (!openEntry(p_EntryName, info, false))
        return false;
    if (!write(p_Data.constData(), unsigned(p_Data.size())))
        return false;
    return closeEntry();
}

bool ZipArchive::addFile(const QString &p_FilePath, const QString &p_EntryName)
{
    QFile file(p_FilePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;

    zip_fileinfo info = {};
    quint32 dosDateTime = 0;
    if (m_pPlatform->fileDosDateTime(p_FilePath, dosDateTime))
        info.dosDate = dosDateTime;

    if (!openEntry(p_EntryName, info, needsZip64(file.size())))
        return false;

    QByteArray buffer(kReadBufferSize, Qt::Uninitialized);
    for (;;) {
        const qint64 count = file.read(buffer.data(), kReadBufferSize);
        if (count < 0)
            return false;
        if (count == 0)
            break;
        if (!write(buffer.constData(), unsigned(count)))
            return false;
    }
    return closeEntry();
}

bool ZipArchive::addFolder(const QString &p_FolderPath, const QString &p_EntryPrefix,
                           const QString &p_NameFilter, QDirIterator::IteratorFlags p_Flags)
{
    if (!QDir(p_FolderPath).exists())
        return false;

    // Links are never followed: a link planted in a folder that ordinary users may write to
    // would otherwise copy any file of the machine into the package.
    QDirIterator it(p_FolderPath, QStringList{p_NameFilter}, QDir::Files | QDir::NoSymLinks,
                    p_Flags);
    while (it.hasNext()) {
        const QString filePath = it.next();
        if (m_pPlatform->isLink(filePath))
            continue;
        if (!addFile(filePath, p_EntryPrefix + safeEntryName(it.fileName())))
            return false;
    }
    return true;
}

QString ZipArchive::filePath() const
{
    return m_FilePath;
}

QString ZipArchive::errorString() const
{
    return m_ErrorString;
}

bool ZipArchive::openEntry(const QString &p_EntryName, const zip_fileinfo &p_Info, bool p_Zip64)
{
    if (!m_Zip)
        return false;
    const QByteArray name = p_EntryName.toUtf8();
    const int result = zipOpenNewFileInZip4_64(
        m_Zip, name.constData(), &p_Info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
        Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, kMemLevel, Z_DEFAULT_STRATEGY, nullptr, 0,
        kVersionMadeBy, isAscii(name) ? 0 : kUtf8NameFlag, p_Zip64 ? 1 : 0);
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

bool ZipArchive::closeEntry()
{
    const int result = zipCloseFileInZip(m_Zip);
    if (result != ZIP_OK) {
        noteFailure(result);
        return false;
    }
    return true;
}

void ZipArchive::noteFailure(int p_Result)
{
    // Read errno or the last-error value first: anything else may overwrite it.
    const QString systemReason = p_Result == ZIP_ERRNO ? qt_error_string(-1) : QString();
    if (!m_ErrorString.isEmpty())
        return;
    m_ErrorString = systemReason.isEmpty()
                        ? QStringLiteral("The ZIP library reported error %1.").arg(p_Result)
                        : systemReason;
}
