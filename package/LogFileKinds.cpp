#include "LogFileKinds.h"

#include "LogSelection.h"
#include "Platform.h"
#include "TextEncoding.h"
#include "ZipArchive.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>

#include <minizip/unzip.h>
#include <zlib.h>

#include <functional>
#include <limits>
#include <memory>

namespace
{
enum class Kind { Text, Gzip, Zip, Binary };

// The signatures are tested before the guess, because compressed bytes would otherwise be judged
// as if they were text.
Kind kindOf(const QByteArray &p_Head)
{
    // The third byte is the compression method: 8 is deflate, the one zlib inflates.
    if (p_Head.startsWith("\x1F\x8B\x08"))
        return Kind::Gzip;
    // A ZIP file without members has no local header and begins with its end record, PK 05 06.
    if (p_Head.startsWith("PK\x03\x04") || p_Head.startsWith("PK\x05\x06"))
        return Kind::Zip;
    return TextEncoding::guess(p_Head).m_Kind == TextEncoding::Kind::Binary ? Kind::Binary : Kind::Text;
}

const QString kBinary = QStringLiteral("it holds binary data, which an obfuscated package leaves out.");

QString tooLarge()
{
    // With the present constants the text reads 1024 MiB and 200 times.
    return QStringLiteral("it inflates to more than %1 MiB, or more than %2 times its size; an obfuscated package "
                          "leaves it out.")
        .arg(LogFileKinds::kMaxInflated >> 20)
        .arg(LogFileKinds::kMaxRatio);
}

// The inflated data of gzip members (one after another, as logs are appended to) read from
// another device, never more than p_Limit bytes.
class InflatingDevice : public QIODevice
{
public:
    // p_Source is only referenced: it must outlive this device and stand at the start of the gzip
    // data.
    InflatingDevice(QIODevice &p_Source, qint64 p_Limit) : m_Source(p_Source), m_Limit(p_Limit)
    {
        // Null allocators make zlib use its own; the remaining fields must be zero before
        // inflateInit2, which the initializer of m_Stream sees to.
        m_Stream.zalloc = Z_NULL;
        m_Stream.zfree = Z_NULL;
        m_Stream.opaque = Z_NULL;
        // 15 allows the largest window, and adding 16 makes zlib expect a gzip header and trailer
        // instead of its own format.
        m_Ok = inflateInit2(&m_Stream, 15 + 16) == Z_OK;
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    ~InflatingDevice() override
    {
        // After a failed inflateInit2 there is no state to free.
        if (m_Ok)
            inflateEnd(&m_Stream);
    }
    // Inflated data cannot be sought in; to read it again, a new device is needed over a source
    // that was set back to its start.
    bool isSequential() const override { return true; }
    bool exceeded() const { return m_Exceeded; }
    qint64 consumed() const { return m_Consumed; }

protected:
    // Fills p_Data across input blocks and member borders until it is full or the source ends. A
    // return of 0 for a p_Max above 0 means a proper end; damaged, cut or oversized data gives -1.
    qint64 readData(char *p_Data, qint64 p_Max) override
    {
        if (!m_Ok)
            return fail(QStringLiteral("zlib could not be set up."));
        qint64 done = 0;
        while (done < p_Max && !m_Finished) {
            if (m_Stream.avail_in == 0) {
                const qint64 count = m_Source.read(m_Input, sizeof m_Input);
                if (count < 0)
                    return fail(m_Source.errorString());
                if (count == 0) {
                    // Input may only run out after a complete member. An empty source fails here
                    // too, because m_BetweenMembers starts as false.
                    if (!m_BetweenMembers)
                        return fail(QStringLiteral("its compressed data ends early."));
                    m_Finished = true;
                    break;
                }
                m_Consumed += count;
                m_Stream.next_in = reinterpret_cast<Bytef *>(m_Input);
                m_Stream.avail_in = uInt(count);
            }
            // The reset waits until more input is there, so the end of the last member is a normal
            // end. It leaves next_in and avail_in alone, so bytes of the next member already in
            // m_Input are kept. Bytes that follow but form no gzip member are reported as damage.
            if (m_BetweenMembers) {
                inflateReset(&m_Stream);
                m_BetweenMembers = false;
            }
            m_Stream.next_out = reinterpret_cast<Bytef *>(p_Data + done);
            // The cap keeps the value within uInt and lets the limit be passed by at most 1 MiB
            // before the check below stops the loop.
            m_Stream.avail_out = uInt(qMin<qint64>(p_Max - done, 1 << 20));
            const uInt before = m_Stream.avail_out;
            // Z_BUF_ERROR only means that no progress was possible with the present buffers, so
            // the loop goes on and fetches input.
            const int result = inflate(&m_Stream, Z_NO_FLUSH);
            done += before - m_Stream.avail_out;
            if (result == Z_STREAM_END)
                m_BetweenMembers = true;
            else if (result != Z_OK && result != Z_BUF_ERROR)
                return fail(QStringLiteral("its compressed data is damaged."));
            if (m_Produced + done > m_Limit) {
                // Lets inflatedSize tell too much data from damaged data, since both reach it as
                // -1.
                m_Exceeded = true;
                return fail(tooLarge());
            }
        }
        m_Produced += done;
        return done;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 fail(const QString &p_Reason)
    {
        // The bytes inflated earlier in the same call are not delivered; the reason travels in
        // errorString().
        setErrorString(p_Reason);
        return -1;
    }

    QIODevice &m_Source;
    qint64 m_Limit;
    z_stream m_Stream = {};
    // This block lies inside the object, which inflatedSize and addGzip each create on the stack.
    char m_Input[64 * 1024];
    bool m_Ok = false;
    bool m_Finished = false;
    bool m_BetweenMembers = false;
    bool m_Exceeded = false;
    qint64 m_Produced = 0;
    qint64 m_Consumed = 0;
};

// The member of a ZIP file that unzOpenCurrentFile() opened.
class MemberDevice : public QIODevice
{
public:
    // The device does not own the handle: whoever opened the member must also close it.
    explicit MemberDevice(unzFile p_Zip) : m_Zip(p_Zip) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *p_Data, qint64 p_Max) override
    {
        // The cap keeps the size within unsigned; a shorter read is normal and 0 marks the end of
        // the member.
        const int count = unzReadCurrentFile(m_Zip, p_Data, unsigned(qMin<qint64>(p_Max, 1 << 20)));
        if (count < 0)
            setErrorString(QStringLiteral("its ZIP data is damaged (error %1).").arg(count));
        return count < 0 ? -1 : count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    unzFile m_Zip;
};

// Reads a ZIP file from a QIODevice (the file opened shared), through minizip's file functions.
voidpf ZCALLBACK openZip(voidpf, const void *p_Device, int)
{
    // minizip hands over the path argument of unzOpen2_64, which addZip fills with the QFile
    // itself, so the device becomes the stream.
    return const_cast<void *>(p_Device);
}
uLong ZCALLBACK readZip(voidpf, voidpf p_Stream, void *p_Buffer, uLong p_Size)
{
    const qint64 count = static_cast<QIODevice *>(p_Stream)->read(static_cast<char *>(p_Buffer), qint64(p_Size));
    // The result type has no sign, so a failed read is passed on as one that brought no bytes.
    return count < 0 ? 0 : uLong(count);
}
uLong ZCALLBACK writeZip(voidpf, voidpf, const void *, uLong)
{
    return 0;
}
ZPOS64_T ZCALLBACK tellZip(voidpf, voidpf p_Stream)
{
    return ZPOS64_T(static_cast<QIODevice *>(p_Stream)->pos());
}
long ZCALLBACK seekZip(voidpf, voidpf p_Stream, ZPOS64_T p_Offset, int p_Origin)
{
    QIODevice *device = static_cast<QIODevice *>(p_Stream);
    // An offset from the start is used as it is; the two other origins add the present position or
    // the size. Offset 0 from the end of a 5000-byte file gives 5000.
    qint64 position = qint64(p_Offset);
    if (p_Origin == ZLIB_FILEFUNC_SEEK_CUR)
        position += device->pos();
    else if (p_Origin == ZLIB_FILEFUNC_SEEK_END)
        position += device->size();
    return device->seek(position) ? 0 : -1;
}
int ZCALLBACK closeZip(voidpf, voidpf)
{
    return 0;
}
int ZCALLBACK errorZip(voidpf, voidpf)
{
    return 0;
}

// How much p_Source inflates to; -1 past the limits, -2 when it is damaged (p_Reason says why).
qint64 inflatedSize(QIODevice &p_Source, qint64 p_CompressedSize, QString &p_Reason)
{
    // The ratio only counts once it allows more than the floor. 1000 compressed bytes would give
    // 200000 but may inflate to 64 MiB; 1 MiB may reach 200 MiB; 6 MiB would give 1200 MiB and is
    // held to 1024 MiB.
    const qint64 limit = qMin(LogFileKinds::kMaxInflated, qMax(LogFileKinds::kRatioFloor,
                                                                 p_CompressedSize * LogFileKinds::kMaxRatio));
    InflatingDevice inflating(p_Source, limit);
    // The data is only counted; each block overwrites the one before.
    std::unique_ptr<char[]> buffer(new char[1 << 20]);
    qint64 total = 0;
    for (;;) {
        const qint64 count = inflating.read(buffer.get(), 1 << 20);
        if (count < 0) {
            p_Reason = inflating.errorString();
            return inflating.exceeded() ? -1 : -2;
        }
        if (count == 0)
            return total;
        total += count;
    }
}

// "name.log.gz" becomes "name.log"; another name stays.
QString withoutGz(const QString &p_Name)
{
    // The length test keeps a file named just ".gz" from ending up without a name.
    return p_Name.endsWith(QLatin1String(".gz"), Qt::CaseInsensitive) && p_Name.size() > 3 ? p_Name.chopped(3) : p_Name;
}

// A member's path as an entry name below the ZIP's: '\\' between folders, no way out of it.
QString memberName(const QByteArray &p_Raw, bool p_Utf8)
{
    const QString name = p_Utf8 ? QString::fromUtf8(p_Raw) : QString::fromLocal8Bit(p_Raw);
    QStringList parts;
    // Both separators split and empty parts are skipped, so "/logs//app.log" becomes
    // "logs\app.log".
    for (const QString &part : name.split(QRegularExpression(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts)) {
        if (part != QLatin1String(".") && part != QLatin1String(".."))
            parts << QString(part).remove(QLatin1Char(':'));
    }
    return parts.join(QLatin1Char('\\'));
}

struct Adder
{
    ZipArchive &m_Archive;
    QVector<FileProblem> *m_pProblems;
    bool m_AllAdded = true;

    void problem(const QString &p_Path, const QString &p_Reason)
    {
        // The result is cleared even when the caller passed no list for the problems.
        m_AllAdded = false;
        if (m_pProblems)
            m_pProblems->append({p_Path, p_Reason, true});
    }

    // p_SizeBound: the most the data can hold (inflated data: the limit).
    void add(QIODevice &p_Device, const QString &p_Path, const QString &p_EntryName, quint32 p_DosDate,
             qint64 p_SizeBound = LogFileKinds::kMaxInflated,
             quint64 p_Length = std::numeric_limits<quint64>::max(), quint64 *p_Packed = nullptr)
    {
        QString reason;
        if (!m_Archive.addDevice(p_Device, p_EntryName, p_DosDate, quint64(p_SizeBound), reason, p_Length,
                                 p_Packed)) {
            m_AllAdded = false;
            if (m_pProblems)
                m_pProblems->append({p_Path, reason, false});
        }
    }

    // A gzip file or member, read twice: once to see that it stays within the limits.
    void addGzip(const std::function<QIODevice *()> &p_Open, qint64 p_CompressedSize, const QString &p_Path,
                 const QString &p_EntryName, quint32 p_DosDate)
    {
        QString reason;
        QIODevice *first = p_Open();
        if (!first) {
            problem(p_Path, QStringLiteral("it could not be read again."));
            return;
        }
        // Nothing has gone to the archive yet, so data that is damaged or too large leaves no
        // partial entry behind. Both negative results end here with their reason.
        if (inflatedSize(*first, p_CompressedSize, reason) < 0) {
            problem(p_Path, reason);
            return;
        }
        // For a ZIP member this call destroys the device first points to, so first must not be
        // used from here on.
        QIODevice *second = p_Open();
        if (!second) {
            problem(p_Path, QStringLiteral("it could not be read again."));
            return;
        }
        // The stricter ratio was settled by the first reading; only the absolute limit is applied
        // again.
        InflatingDevice inflating(*second, LogFileKinds::kMaxInflated);
        add(inflating, p_Path, p_EntryName, p_DosDate);
    }

    void addZip(QFile &p_File, const QString &p_Path, const QString &p_Prefix)
    {
        zlib_filefunc64_def functions = {};
        functions.zopen64_file = openZip;
        functions.zread_file = readZip;
        functions.zwrite_file = writeZip;
        functions.ztell64_file = tellZip;
        functions.zseek64_file = seekZip;
        functions.zclose_file = closeZip;
        functions.zerror_file = errorZip;
        unzFile zip = unzOpen2_64(&p_File, &functions);
        if (!zip) {
            problem(p_Path, QStringLiteral("it is no ZIP file that can be read."));
            return;
        }
        // A member that is refused records its problem and returns, and the loop goes on with the
        // next one.
        for (int result = unzGoToFirstFile(zip); result == UNZ_OK; result = unzGoToNextFile(zip))
            addMember(zip, p_File.size(), p_Path, p_Prefix);
        unzClose(zip);
    }

    void addMember(unzFile p_Zip, qint64 p_ZipSize, const QString &p_Path, const QString &p_Prefix)
    {
        unz_file_info64 info;
        QByteArray raw(1024, '\0');
        if (unzGetCurrentFileInfo64(p_Zip, &info, raw.data(), uLong(raw.size()), nullptr, 0, nullptr, 0) != UNZ_OK)
            return problem(p_Path, QStringLiteral("its ZIP directory is damaged."));
        // minizip ends the name with a zero only if there is room for it, so the search is bounded
        // by the buffer; a longer name is cut at 1024 bytes.
        raw.truncate(int(qstrnlen(raw.constData(), uint(raw.size()))));
        // Bit 11 of the flags marks a UTF-8 name; without it the local 8-bit encoding is assumed.
        const QString name = memberName(raw, info.flag & (1 << 11));
        // The raw name must be asked, because memberName drops a separator at the end: "logs/"
        // would look like a file "logs".
        if (raw.endsWith('/') || raw.endsWith('\\') || name.isEmpty())
            return; // a folder
        const QString path = p_Path + QLatin1Char('/') + QString::fromUtf8(raw);
        // Bit 0 of the flags marks an encrypted member.
        if (info.flag & 1)
            return problem(path, QStringLiteral("it is encrypted, which an obfuscated package leaves out."));
        const qint64 size = qint64(info.uncompressed_size);
        const qint64 compressed = qMax<qint64>(1, qint64(info.compressed_size));
        // These are the sizes the ZIP directory states, so a member can be refused before it is
        // read. 300 MiB from 1 MiB is refused, being over the floor and over 200 MiB, while 50 MiB
        // passes the ratio test at any compressed size. The last test uses the size of the whole
        // ZIP: one of 1 KiB allows about 64.2 MiB, whatever compressed size is stated.
        if (size > LogFileKinds::kMaxInflated || (size > LogFileKinds::kRatioFloor && size > compressed * LogFileKinds::kMaxRatio)
            || size > p_ZipSize * LogFileKinds::kMaxRatio + LogFileKinds::kRatioFloor)
            return problem(path, tooLarge());
        if (unzOpenCurrentFile(p_Zip) != UNZ_OK)
            return problem(path, QStringLiteral("its compression method cannot be read."));
        std::unique_ptr<MemberDevice> member(new MemberDevice(p_Zip));
        char head[TextEncoding::kSniffSize];
        const qint64 count = member->read(head, sizeof head);
        // The member is closed, but the device object stays because its error text may be needed
        // below.
        unzCloseCurrentFile(p_Zip);
        // A failed read gives -1, which QByteArray would take as a request to look for a
        // terminating zero in head.
        const Kind kind = kindOf(QByteArray(head, int(qMax<qint64>(0, count))));
        const QString entry = p_Prefix + name;
        // Each reading starts the member anew.
        std::unique_ptr<MemberDevice> current;
        // minizip cannot rewind a compressed member, so it is closed and opened again. The pointer
        // returned belongs to current and is valid until the next call.
        const auto reopen = [&]() -> QIODevice * {
            current.reset();
            unzCloseCurrentFile(p_Zip);
            if (unzOpenCurrentFile(p_Zip) != UNZ_OK)
                return nullptr;
            current.reset(new MemberDevice(p_Zip));
            return current.get();
        };
        const quint32 dosDate = quint32(info.dosDate);
        // The read error is tested first: after it the head is empty and the kind means nothing.
        if (count < 0)
            problem(path, member->errorString());
        else if (kind == Kind::Gzip)
            addGzip(reopen, compressed, path, withoutGz(entry), dosDate);
        else if (kind == Kind::Zip)
            problem(path, QStringLiteral("it is a ZIP file inside a ZIP file; an obfuscated package unpacks one level."));
        else if (kind == Kind::Binary)
            problem(path, kBinary);
        else if (QIODevice *device = reopen())
            add(*device, path, entry, dosDate, size);
        else
            problem(path, QStringLiteral("its compression method cannot be read."));
        // The device goes before the member it reads. On the paths that opened nothing again,
        // closing just returns an error code.
        current.reset();
        unzCloseCurrentFile(p_Zip);
    }
};
} // namespace

namespace LogFileKinds
{
bool addObfuscated(ZipArchive &p_Archive, Platform &p_Platform, const QString &p_FilePath, const QString &p_Prefix,
                   const QString &p_EntryName, QVector<FileProblem> *p_Problems, const ChosenLog *p_Part,
                   quint64 *p_Packed)
{
    // Set before the first return, so the caller finds a defined value even when the file cannot
    // be opened.
    if (p_Packed)
        *p_Packed = 0;
    Adder adder{p_Archive, p_Problems};
    QFile file;
    QString reason;
    if (!p_Platform.openSharedForReading(p_FilePath, file, reason)) {
        if (p_Problems)
            p_Problems->append({p_FilePath, reason, false});
        return false;
    }
    quint32 dosDate = 0;
    p_Platform.fileDosDateTime(p_FilePath, dosDate);
    // peek leaves the position at 0, which the text case relies on when there is no p_Part.
    const QByteArray head = file.peek(TextEncoding::kSniffSize);
    const Kind kind = kindOf(head);
    if (p_Part && !p_Part->whole() && kind != Kind::Text) {
        adder.problem(p_FilePath, QStringLiteral("only a part of it fits within --logs-max-size, and compressed or "
                                                 "binary data cannot be cut."));
        return adder.m_AllAdded;
    }
    switch (kind) {
    case Kind::Text: {
        // A part chosen under limits ends at the size the file was listed with.
        quint64 length = quint64(qMax<qint64>(0, file.size()));
        if (p_Part) {
            // The listed size is used, not the present one: a log that grew since then would
            // otherwise shift the tail.
            const quint64 start = p_Part->whole() ? 0 : tailStart(file, p_Part->m_Log.m_Size, p_Part->m_Keep);
            if (!file.seek(qint64(start))) {
                adder.problem(p_FilePath, file.errorString());
                break;
            }
            // tailStart never returns more than the size, so this cannot wrap. A listed size of
            // 1000 and a start of 712 give 288 bytes.
            length = p_Part->m_Log.m_Size - start;
        }
        adder.add(file, p_FilePath, p_Prefix + p_EntryName, dosDate, qint64(length), length, p_Packed);
        break;
    }
    case Kind::Binary:
        adder.problem(p_FilePath, kBinary);
        break;
    case Kind::Gzip: {
        // A folder may hold "x.log" beside "x.log.gz": then the inflated one keeps its whole name.
        QString name = withoutGz(p_EntryName);
        // The first test matters for gzip data without a ".gz" ending: its name is unchanged, and
        // the file would find itself. With both files present, "x.log.gz" is stored as
        // "x.log.gz.txt".
        if (name != p_EntryName && QFileInfo::exists(QFileInfo(p_FilePath).dir().filePath(name)))
            name = p_EntryName + QLatin1String(".txt");
        // The file is opened once; going back to its start serves as opening it again.
        const auto reopen = [&]() -> QIODevice * { return file.seek(0) ? &file : nullptr; };
        adder.addGzip(reopen, file.size(), p_FilePath, p_Prefix + name, dosDate);
        break;
    }
    case Kind::Zip:
        adder.addZip(file, p_FilePath, p_Prefix + p_EntryName + QLatin1Char('\\'));
        break;
    }
    return adder.m_AllAdded;
}
} // namespace LogFileKinds
