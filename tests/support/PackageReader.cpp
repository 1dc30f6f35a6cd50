/*
 * Reads a ZIP back into a Package so that tests can compare names, data, flags, dates and ZIP64
 * marks with what they expect. readPackage chooses the reader: a Python script in its own process
 * where Python is found, otherwise minizip on Windows and an error elsewhere. Both readers set
 * m_Valid only once the whole directory has been read. ZIP data held in memory takes the same path
 * through a temporary file, while gzip data and the check with outside tools have functions of
 * their own.
 */
#include "PackageReader.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <minizip/unzip.h>
#include <zlib.h>

// Keeps directory order and repeated names, so a test can see duplicates.
QList<QByteArray> Package::names() const
{
    QList<QByteArray> result;
    for (const PackageEntry &entry : m_Entries)
        result << entry.m_Name;
    return result;
}

// Gives a list because a ZIP may hold one name several times. An empty list means no such entry;
// an entry without content still adds an empty element.
QList<QByteArray> Package::dataOf(const QByteArray &p_Name) const
{
    QList<QByteArray> result;
    for (const PackageEntry &entry : m_Entries) {
        if (entry.m_Name == p_Name)
            result << entry.m_Data;
    }
    return result;
}

namespace
{
// DOS times carry no zone, so they are taken as local. Fields that form no real date, such as
// month 0, give an invalid QDateTime, while m_DateFields keeps the raw numbers.
QDateTime dosDateTime(int p_Year, int p_Month, int p_Day, int p_Hour, int p_Minute, int p_Second)
{
    return QDateTime(QDate(p_Year, p_Month, p_Day), QTime(p_Hour, p_Minute, p_Second), Qt::LocalTime);
}

Package readWithPython(const QString &p_Python, const QString &p_Path, bool p_WithData)
{
    Package package;
    QProcess process;
    QStringList arguments{QStringLiteral(OMBRION_TEST_TOOLS_DIR "/zipdump.py"), p_Path};
    if (!p_WithData)
        arguments << QStringLiteral("--no-data");
    process.start(p_Python, arguments);
    // Waits without a time limit, since a large package may take long. A script that cannot start
    // also ends up here.
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        package.m_Error = QString::fromLocal8Bit(process.readAllStandardError());
        return package;
    }
    const QJsonObject root = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    package.m_Zip64EndRecord = root.value(QStringLiteral("zip64_end_record")).toBool();
    package.m_Comment = QByteArray::fromHex(root.value(QStringLiteral("comment")).toString().toLatin1());
    for (const QJsonValue &value : root.value(QStringLiteral("entries")).toArray()) {
        const QJsonObject object = value.toObject();
        PackageEntry entry;
        // Names travel as hex because JSON text could not carry bytes that are not valid UTF-8.
        entry.m_Name = QByteArray::fromHex(object.value(QStringLiteral("name")).toString().toLatin1());
        entry.m_Flags = object.value(QStringLiteral("flags")).toInt();
        entry.m_Method = object.value(QStringLiteral("compress_type")).toInt();
        const QJsonArray dt = object.value(QStringLiteral("date_time")).toArray();
        for (const QJsonValue &field : dt)
            entry.m_DateFields << field.toInt();
        entry.m_DateTime = dosDateTime(dt.at(0).toInt(), dt.at(1).toInt(), dt.at(2).toInt(), dt.at(3).toInt(),
                                       dt.at(4).toInt(), dt.at(5).toInt());
        // Goes through double because toInt gives 0 for a number beyond the int range, such as a
        // size of 5000000000; a double is exact up to 2^53.
        entry.m_Size = qint64(object.value(QStringLiteral("file_size")).toDouble());
        entry.m_Data = QByteArray::fromBase64(object.value(QStringLiteral("data")).toString().toLatin1());
        entry.m_Zip64 = object.value(QStringLiteral("zip64")).toBool();
        // Without the data, the script's own count of bytes read is what shows that the entry has
        // its declared size.
        if (!p_WithData && qint64(object.value(QStringLiteral("read_size")).toDouble()) != entry.m_Size) {
            package.m_Error = QStringLiteral("entry size differs from what was read");
            return package;
        }
        package.m_Entries << entry;
    }
    package.m_Valid = true;
    return package;
}

// Walks the extra field as a chain of blocks, each a two-byte id and a two-byte size, low byte
// first, followed by that many bytes. Id 1 marks ZIP64. A first block of size 5 moves pos from 0
// to 9; fewer than 4 bytes left, or a size past the end, ends the walk.
bool hasZip64Extra(const QByteArray &p_Extra)
{
    int pos = 0;
    while (pos + 4 <= p_Extra.size()) {
        const int id = quint8(p_Extra[pos]) | quint8(p_Extra[pos + 1]) << 8;
        const int size = quint8(p_Extra[pos + 2]) | quint8(p_Extra[pos + 3]) << 8;
        if (id == 1)
            return true;
        pos += 4 + size;
    }
    return false;
}

// minizip's reader on QFile, so that any path and any size reads on every host.
voidpf ZCALLBACK qtOpen(voidpf, const void *p_FileName, int)
{
    // The stream handed to minizip is this QFile, which minizip owns until it calls qtClose. A
    // null return tells it that opening failed.
    auto *file = new QFile(QString::fromUtf8(static_cast<const char *>(p_FileName)));
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        return nullptr;
    }
    return file;
}

// The return type is unsigned, so a failed read counts as 0 bytes and qtError is what tells it
// from the end of the file.
uLong ZCALLBACK qtRead(voidpf, voidpf p_Stream, void *p_Buffer, uLong p_Size)
{
    const qint64 count = static_cast<QFile *>(p_Stream)->read(static_cast<char *>(p_Buffer), qint64(p_Size));
    return count < 0 ? 0 : uLong(count);
}

// Fills the write slot of the function table; reporting 0 bytes written makes any write count as
// failed.
uLong ZCALLBACK qtWrite(voidpf, voidpf, const void *, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK qtTell(voidpf, voidpf p_Stream)
{
    return ZPOS64_T(static_cast<QFile *>(p_Stream)->pos());
}

// Returns 0 on success and -1 on failure, as fseek does. In a file of 100 bytes, offset 0 from the
// end leads to position 100.
long ZCALLBACK qtSeek(voidpf, voidpf p_Stream, ZPOS64_T p_Offset, int p_Origin)
{
    QFile *file = static_cast<QFile *>(p_Stream);
    const qint64 base = p_Origin == ZLIB_FILEFUNC_SEEK_CUR ? file->pos()
                        : p_Origin == ZLIB_FILEFUNC_SEEK_END ? file->size()
                                                             : 0;
    return file->seek(base + qint64(p_Offset)) ? 0 : -1;
}

int ZCALLBACK qtClose(voidpf, voidpf p_Stream)
{
    delete static_cast<QFile *>(p_Stream);
    return 0;
}

int ZCALLBACK qtError(voidpf, voidpf p_Stream)
{
    return static_cast<QFile *>(p_Stream)->error() == QFileDevice::NoError ? 0 : 1;
}

// Python, also where a test took it off the PATH (to hide other programs).
QString pythonProgram()
{
    // The second search names its folders explicitly, which makes findExecutable ignore the PATH.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    return !python.isEmpty() ? python
                             : QStandardPaths::findExecutable(QStringLiteral("python3"),
                                                              {QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin")});
}

// Called in Windows builds only; the attribute keeps other compilers from warning about an unused
// function.
[[maybe_unused]] Package readWithMinizip(const QString &p_Path, bool p_WithData)
{
    Package package;
    QFile file(p_Path);
    // An empty package (only its end record, perhaps with a comment), which this reader refuses
    // to open.
    if (file.open(QIODevice::ReadOnly) && file.size() >= 22 && file.read(4) == QByteArray("PK\x05\x06")) {
        const QByteArray record = file.read(18);
        // The signature is already consumed, so index 6 here is byte 10 of the end record, the
        // total entry count, and index 16 is byte 20, the comment length. With a comment of 5
        // bytes the file must be exactly 27 bytes long.
        if (record.size() == 18 && record.at(6) == 0 && record.at(7) == 0
            && file.size() == 22 + (uchar(record.at(16)) | uchar(record.at(17)) << 8)) {
            package.m_Valid = true;
            package.m_Comment = file.read(file.size() - 22);
            return package;
        }
    }
    // Closed so that the same object can be opened again for the ZIP64 check after the loop.
    file.close();
    zlib_filefunc64_def functions = {qtOpen, qtRead, qtWrite, qtTell, qtSeek, qtClose, qtError, nullptr};
    unzFile zip = unzOpen2_64(p_Path.toUtf8().constData(), &functions);
    if (!zip) {
        package.m_Error = QStringLiteral("unzOpen2_64 failed");
        return package;
    }
    char comment[65536];
    const int commentSize = unzGetGlobalComment(zip, comment, sizeof(comment));
    if (commentSize > 0)
        package.m_Comment = QByteArray(comment, commentSize);
    int result = unzGoToFirstFile(zip);
    // A break leaves result at UNZ_OK, which the check after the loop reports as an error, because
    // only UNZ_END_OF_LIST_OF_FILE counts as a full read.
    while (result == UNZ_OK) {
        unz_file_info64 info;
        char name[4096];
        char extra[4096];
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), extra, sizeof(extra), nullptr, 0) != UNZ_OK)
            break;
        PackageEntry entry;
        entry.m_Name = QByteArray(name, int(info.size_filename));
        entry.m_Flags = int(info.flag);
        entry.m_Method = int(info.compression_method);
        // minizip counts months from 0, so November arrives as 10 and is stored as 11.
        entry.m_DateFields = {int(info.tmu_date.tm_year), int(info.tmu_date.tm_mon) + 1, int(info.tmu_date.tm_mday),
                              int(info.tmu_date.tm_hour), int(info.tmu_date.tm_min), int(info.tmu_date.tm_sec)};
        entry.m_DateTime = dosDateTime(entry.m_DateFields[0], entry.m_DateFields[1], entry.m_DateFields[2],
                                       entry.m_DateFields[3], entry.m_DateFields[4], entry.m_DateFields[5]);
        entry.m_Size = qint64(info.uncompressed_size);
        entry.m_Zip64 = hasZip64Extra(QByteArray(extra, int(info.size_file_extra)));
        if (unzOpenCurrentFile(zip) != UNZ_OK)
            break;
        // A ZIP64 entry may carry its extra field in the local header alone.
        char localExtra[4096];
        // Works only while the entry is open, hence its place after unzOpenCurrentFile.
        const int localExtraSize = unzGetLocalExtrafield(zip, localExtra, sizeof(localExtra));
        if (localExtraSize > 0 && hasZip64Extra(QByteArray(localExtra, localExtraSize)))
            entry.m_Zip64 = true;
        char buffer[65536];
        // Declared outside the loop because its last value is needed afterwards: 0 is the end of
        // the entry, a negative number an error.
        int count;
        qint64 total = 0;
        while ((count = unzReadCurrentFile(zip, buffer, sizeof(buffer))) > 0) {
            total += count;
            if (p_WithData)
                entry.m_Data.append(buffer, count);
        }
        // Closing comes first because minizip reports a CRC mismatch there, once all the data has
        // been read.
        if (unzCloseCurrentFile(zip) != UNZ_OK || count < 0 || total != entry.m_Size) {
            package.m_Error = QStringLiteral("entry %1 does not read back").arg(QString::fromUtf8(entry.m_Name));
            unzClose(zip);
            return package;
        }
        package.m_Entries << entry;
        result = unzGoToNextFile(zip);
    }
    unzClose(zip);
    // Without an archive comment the end record is the last 22 bytes and the ZIP64 locator the 20
    // before it, so the locator's signature stands 42 bytes from the end.
    if (file.open(QIODevice::ReadOnly) && file.size() >= 42 && file.seek(file.size() - 42))
        package.m_Zip64EndRecord = file.read(4) == QByteArray("PK\x06\x07");
    if (result != UNZ_END_OF_LIST_OF_FILE) {
        package.m_Error = QStringLiteral("the directory does not read back (%1)").arg(result);
        return package;
    }
    package.m_Valid = true;
    return package;
}
} // namespace

Package readPackage(const QString &p_Path, bool p_WithData)
{
    const QString python = pythonProgram();
    if (!python.isEmpty())
        return readWithPython(python, p_Path, p_WithData);
#ifdef Q_OS_WIN
    return readWithMinizip(p_Path, p_WithData);
#else
    // Only under Wine is Python not at hand; elsewhere its absence is a failure, not a pass.
    Package package;
    package.m_Error = QStringLiteral("python3 is missing: the package cannot be read back with zipfile");
    return package;
#endif
}

Package readPackageData(const QByteArray &p_Zip)
{
    // Must outlive the call to readPackage, as its destructor deletes the folder with the file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nested.zip"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(p_Zip) != p_Zip.size()) {
        Package package;
        package.m_Error = file.errorString();
        return package;
    }
    // Flushes what QFile still buffers before another reader opens the path.
    file.close();
    return readPackage(path);
}

// A null array means failure, and an empty but non-null one means valid gzip data of nothing;
// callers can tell them apart with isNull.
QByteArray gunzipped(const QByteArray &p_Gzip)
{
    const QString python = pythonProgram();
    if (!python.isEmpty()) {
        QProcess process;
        process.start(python, {QStringLiteral("-c"), QStringLiteral("import gzip, sys; "
                                                                    "sys.stdout.buffer.write(gzip.decompress(sys.stdin.buffer.read()))")});
        process.write(p_Gzip);
        // The script reads its input to the end, so without this it would never finish and the
        // wait below would never return.
        process.closeWriteChannel();
        if (!process.waitForFinished(-1) || process.exitCode() != 0)
            return QByteArray();
        const QByteArray out = process.readAllStandardOutput();
        return out.isNull() ? QByteArray("") : out;
    }
    z_stream stream = {};
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return QByteArray();
    QByteArray out("");
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(p_Gzip.constData()));
    stream.avail_in = uInt(p_Gzip.size());
    int result = Z_OK;
    char buffer[65536];
    // Truncated input ends the loop too: inflate can make no progress and returns Z_BUF_ERROR, so
    // the result is null.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, int(sizeof buffer - stream.avail_out));
        // Gzip data may consist of several members in a row. Input left after one ends starts the
        // next, and out keeps growing: members of 3 and 4 bytes give 7.
        if (result == Z_STREAM_END && stream.avail_in > 0) {
            inflateReset(&stream);
            result = Z_OK;
        }
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray();
}

// An empty string means that no tool objected; otherwise it holds the first failing command with
// its error output. On Windows no tool is run.
QString testWithTools(const QString &p_Path, bool p_AllReaders)
{
#ifdef Q_OS_WIN
    Q_UNUSED(p_Path);
    Q_UNUSED(p_AllReaders);
    return QString();
#else
    QList<QStringList> commands = {
        {QStringLiteral("unzip"), QStringLiteral("-tqq"), p_Path},
        {QStringLiteral("7z"), QStringLiteral("t"), p_Path},
    };
    if (p_AllReaders) {
        // libarchive inflates every entry and checks its CRC; Java's ZipFile through a small check.
        commands << QStringList{QStringLiteral("bsdtar"), QStringLiteral("-xOf"), p_Path}
#ifdef OMBRION_TEST_JAVA_CLASSES
                 << QStringList{QStringLiteral("java"), QStringLiteral("-cp"), QStringLiteral(OMBRION_TEST_JAVA_CLASSES),
                                QStringLiteral("ZipCheck"), p_Path};
#else
                 << QStringList{QStringLiteral("java"), QStringLiteral(OMBRION_TEST_TOOLS_DIR "/ZipCheck.java"), p_Path};
#endif
    }
    for (const QStringList &command : commands) {
        QProcess process;
        // bsdtar writes the extracted contents to its output, which would otherwise pile up in
        // this process's memory.
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(command.first(), command.mid(1));
        // A tool that is not installed fails to start, which makes waitForFinished return false,
        // so it counts as a failure and is not skipped.
        if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return command.join(QLatin1Char(' ')) + QStringLiteral(" failed: ")
                   + QString::fromLocal8Bit(process.readAllStandardError());
    }
    return QString();
#endif
}
