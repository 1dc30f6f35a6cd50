#include "LogFileKinds.h"

#include "SecretScrubber.h"
#include "ZipArchive.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>

#include <minizip/unzip.h>
#include <zlib.h>

#include <limits>
#include <memory>

namespace
{
QString tooLarge()
{
    // The shift turns bytes into MiB: 1 << 30 becomes 1024, so the text says 1024 MiB and 200
    // times.
    return QStringLiteral("it inflates to more than %1 MiB, or more than %2 times its size; it is left out.")
        .arg(LogFileKinds::kMaxInflated >> 20)
        .arg(LogFileKinds::kMaxRatio);
}

// The inflated data of gzip members (one after another, as logs are appended to) read from
// another device, never more than p_Limit bytes.
class InflatingDevice : public QIODevice
{
public:
    InflatingDevice(QIODevice &p_Source, qint64 p_Limit) : m_Source(p_Source), m_Limit(p_Limit)
    {
        // zlib reads these three fields while it sets the stream up, so they are given before
        // inflateInit2(); Z_NULL chooses its own allocator.
        m_Stream.zalloc = Z_NULL;
        m_Stream.zfree = Z_NULL;
        m_Stream.opaque = Z_NULL;
        // 15 is the largest window; the 16 added to it makes zlib expect a gzip header and trailer
        // instead of its own format. A failure is only kept here, and the first read reports it.
        m_Ok = inflateInit2(&m_Stream, 15 + 16) == Z_OK;
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    ~InflatingDevice() override
    {
        // inflateEnd() may run only on a stream that was set up.
        if (m_Ok)
            inflateEnd(&m_Stream);
    }
    bool isSequential() const override { return true; }
    bool exceeded() const { return m_Exceeded; }
    qint64 consumed() const { return m_Consumed; }

protected:
    qint64 readData(char *p_Data, qint64 p_Max) override
    {
        if (!m_Ok)
            return fail(QStringLiteral("zlib could not be set up."));
        qint64 done = 0;
        // Loops until the caller's buffer is full or the source ends, so for a buffer with room a
        // result of 0 always means the end. inspect() relies on that, since it stops at the first
        // 0.
        while (done < p_Max && !m_Finished) {
            // New input is fetched only once zlib has used up the last block, because next_in
            // points into m_Input and a read would overwrite what is left there.
            if (m_Stream.avail_in == 0) {
                const qint64 count = m_Source.read(m_Input, sizeof m_Input);
                if (count < 0)
                    return fail(m_Source.errorString());
                // The source may end only right after a complete member. An end inside one, or a
                // source with no bytes at all, is an error, so a log cut off in transfer is not
                // taken for a whole one.
                if (count == 0) {
                    if (!m_BetweenMembers)
                        return fail(QStringLiteral("its compressed data ends early."));
                    m_Finished = true;
                    break;
                }
                m_Consumed += count;
                m_Stream.next_in = reinterpret_cast<Bytef *>(m_Input);
                m_Stream.avail_in = uInt(count);
            }
            // Reset only when more input is at hand: after the last member the source gives 0
            // bytes and the loop ends above. Input left over in m_Input is taken as the start of
            // the next member.
            if (m_BetweenMembers) {
                inflateReset(&m_Stream);
                m_BetweenMembers = false;
            }
            m_Stream.next_out = reinterpret_cast<Bytef *>(p_Data + done);
            // avail_out is a 32-bit count while p_Max is 64-bit, so one step asks for 1 MiB at
            // most and the loop does the rest.
            m_Stream.avail_out = uInt(qMin<qint64>(p_Max - done, 1 << 20));
            const uInt before = m_Stream.avail_out;
            const int result = inflate(&m_Stream, Z_NO_FLUSH);
            done += before - m_Stream.avail_out;
            // Z_BUF_ERROR only says that this step could make no progress; the next turn brings
            // new input or output room. Any other result besides Z_OK and the end of a member is
            // final.
            if (result == Z_STREAM_END)
                m_BetweenMembers = true;
            else if (result != Z_OK && result != Z_BUF_ERROR)
                return fail(QStringLiteral("its compressed data is damaged."));
            // Tested after each step, before m_Produced takes in this call's bytes. Past the limit
            // the whole call fails, so its bytes are never handed over and the reader has received
            // p_Limit bytes at most.
            if (m_Produced + done > m_Limit) {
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
        // Returns -1 so that readData() can set the reason and leave in one statement; inspect()
        // later fetches the text with errorString().
        setErrorString(p_Reason);
        return -1;
    }

    QIODevice &m_Source;
    qint64 m_Limit;
    z_stream m_Stream = {};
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
    explicit MemberDevice(unzFile p_Zip) : m_Zip(p_Zip) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *p_Data, qint64 p_Max) override
    {
        // minizip takes an unsigned 32-bit length and returns an int, so a larger request is cut
        // to 1 MiB. A short count is fine, as readers go on until they get 0.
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
    // minizip hands over as the "path" whatever unzOpen2_64() was given, here the QIODevice
    // itself. Returned as the stream, it comes back to the other callbacks as p_Stream.
    return const_cast<void *>(p_Device);
}
uLong ZCALLBACK readZip(voidpf, voidpf p_Stream, void *p_Buffer, uLong p_Size)
{
    const qint64 count = static_cast<QIODevice *>(p_Stream)->read(static_cast<char *>(p_Buffer), qint64(p_Size));
    // uLong is unsigned and cannot carry -1, so a failed read becomes 0 bytes, which minizip sees
    // as a short read.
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
    // ZLIB_FILEFUNC_SEEK_SET needs no branch: the offset is then the position itself. For the end
    // origin, an offset of 0 gives the device's size.
    qint64 position = qint64(p_Offset);
    if (p_Origin == ZLIB_FILEFUNC_SEEK_CUR)
        position += device->pos();
    else if (p_Origin == ZLIB_FILEFUNC_SEEK_END)
        position += device->size();
    return device->seek(position) ? 0 : -1;
}
int ZCALLBACK closeZip(voidpf, voidpf)
{
    // The device belongs to the caller and stays open after unzClose(); addWhole() seeks in the
    // same file again after zipIsClean() has closed its handle.
    return 0;
}
int ZCALLBACK errorZip(voidpf, voidpf)
{
    return 0;
}


// How far gzip data may inflate: 200 times its size, but at least 64 MiB and at most 1 GiB. So 100
// KiB may become 64 MiB, 1 MiB may become 200 MiB, and 10 MiB stops at 1 GiB instead of 2000 MiB.
// The floor is there because small, repetitive logs compress very well.
qint64 inflateLimit(qint64 p_CompressedSize)
{
    return qMin(LogFileKinds::kMaxInflated, qMax(LogFileKinds::kRatioFloor, p_CompressedSize * LogFileKinds::kMaxRatio));
}

// What reading a source to its end found: its size, its first bytes, whether a secret value
// stands in it.
struct Inspection
{
    qint64 m_Size = 0;
    QByteArray m_Head;
    bool m_HoldsSecret = false;
    bool m_TooLarge = false;
};

// Reads p_Source to its end (or, p_UpToSecret, to the first secret value) without keeping it;
// false with p_Reason when it could not be read.
bool inspect(QIODevice &p_Source, SecretScrubber *p_Scrubber, bool p_UpToSecret, Inspection &p_Found, QString &p_Reason)
{
    // Stays null when there is no value to look for; the data is then still read to its end, which
    // is how addGzip() learns of damage or excess.
    std::unique_ptr<SecretScrubber::Stream> scrubbing;
    if (p_Scrubber && !p_Scrubber->isEmpty())
        scrubbing = p_Scrubber->stream(QString());
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 count = p_Source.read(buffer.data(), buffer.size());
        if (count < 0) {
            p_Reason = p_Source.errorString();
            return false;
        }
        if (count == 0)
            break;
        // A device may return fewer bytes than asked for, so the head is gathered over several
        // reads until it holds kSniffSize bytes.
        if (p_Found.m_Head.size() < TextEncoding::kSniffSize)
            p_Found.m_Head += buffer.left(int(qMin<qint64>(count, TextEncoding::kSniffSize - p_Found.m_Head.size())));
        p_Found.m_Size += count;
        if (scrubbing) {
            scrubbing->feed(buffer.left(int(count)));
            // Stopping here saves time on a large file, but damage or an excess of data further on
            // then goes unseen. addGzip() passes false for that reason.
            if (p_UpToSecret && scrubbing->found() > 0)
                break;
        }
    }
    if (scrubbing) {
        // The answer is taken after finish(), once the scrubber has been told that no more data
        // follows.
        scrubbing->finish();
        p_Found.m_HoldsSecret = scrubbing->found() > 0;
    }
    return true;
}

// "name.log.gz" becomes "name.log"; another name stays.
QString withoutGz(const QString &p_Name)
{
    // The length test keeps a file named just ".gz" from ending up with an empty name; "a.GZ"
    // becomes "a".
    return p_Name.endsWith(QLatin1String(".gz"), Qt::CaseInsensitive) && p_Name.size() > 3 ? p_Name.chopped(3) : p_Name;
}

// A member's path as an entry name below the ZIP's: '\\' between folders, no way out of it.
QString memberName(const QByteArray &p_Raw, bool p_Utf8)
{
    // ZIP names carry no encoding except for the UTF-8 flag; without it the local 8-bit code page
    // is assumed.
    const QString name = p_Utf8 ? QString::fromUtf8(p_Raw) : QString::fromLocal8Bit(p_Raw);
    QStringList parts;
    for (const QString &part : name.split(QRegularExpression(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts)) {
        if (part != QLatin1String(".") && part != QLatin1String(".."))
            parts << QString(part).remove(QLatin1Char(':'));
    }
    return parts.join(QLatin1Char('\\'));
}

// A ZIP file read through a QIODevice (the file opened shared), with minizip's file functions.
unzFile openZip(QIODevice &p_Device)
{
    // The overloaded name openZip below means the callback, chosen by the type of the field.
    // p_Device must stay open and alive until unzClose(), as each callback works on it.
    zlib_filefunc64_def functions = {};
    functions.zopen64_file = openZip;
    functions.zread_file = readZip;
    functions.zwrite_file = writeZip;
    functions.ztell64_file = tellZip;
    functions.zseek64_file = seekZip;
    functions.zclose_file = closeZip;
    functions.zerror_file = errorZip;
    return unzOpen2_64(&p_Device, &functions);
}

// The state of one addWhole() call. Problems do not stop the work: each is recorded, m_AllAdded
// turns false for good, and the remaining members are still tried.
struct Adder
{
    ZipArchive &m_Archive;
    QVector<FileProblem> *m_pProblems;
    SecretScrubber *m_pScrubber; // null when no secret value is known
    bool m_Obfuscates;
    bool m_AllAdded = true;

    void problem(const QString &p_Path, const QString &p_Reason, bool p_LeftOut = true)
    {
        // Set even when the caller passed no list, so the result of addWhole() does not depend on
        // it. p_LeftOut is false for failures to read or add, as opposed to data left out by
        // choice.
        m_AllAdded = false;
        if (m_pProblems)
            m_pProblems->append({p_Path, p_Reason, p_LeftOut, QString()});
    }

    // Hands one device to the archive. Raw data is added as it is and has no encoding; text comes
    // with the encoding told from its head. A failure shows in the problem list and m_AllAdded,
    // not as a return value.
    void add(QIODevice &p_Device, const QString &p_Path, const QString &p_EntryName, quint32 p_DosDate,
             qint64 p_SizeBound, const TextEncoding::Guess *p_Encoding, bool p_Raw)
    {
        QString reason;
        if (!m_Archive.addDevice(p_Device, p_EntryName, p_DosDate, quint64(p_SizeBound), reason,
                                 std::numeric_limits<quint64>::max(), nullptr, p_Encoding, p_Raw))
            problem(p_Path, reason, false);
    }

    // Inflated gzip data, read twice: once to its end, to see that it stays within the limits
    // and what it holds, once into the package. False where it was left out.
    bool addGzip(const std::function<QIODevice *()> &p_Open, qint64 p_CompressedSize, const QString &p_Path,
                 const QString &p_EntryName, const QString &p_RawName, quint32 p_DosDate)
    {
        QString reason;
        QIODevice *first = p_Open();
        if (!first) {
            problem(p_Path, QStringLiteral("it could not be read again."), false);
            return false;
        }
        Inspection found;
        InflatingDevice checking(*first, inflateLimit(p_CompressedSize));
        // Reads to the end even after a secret value is found, since the size limit and the damage
        // check need all of the data.
        if (!inspect(checking, m_pScrubber, false, found, reason)) {
            problem(p_Path, checking.exceeded() ? tooLarge() : reason);
            return false;
        }
        const EntryContent content = tellContent(found.m_Head);
        // Only text can be cleaned. Binary data is therefore refused where it would need cleaning,
        // and nothing has been written to the archive at this point.
        if (!content.isText() && (m_Obfuscates || found.m_HoldsSecret)) {
            problem(p_Path, m_Obfuscates ? ZipArchive::kBinaryLeftOut : ZipArchive::kSecretInBinary);
            return false;
        }
        // Opening again may destroy the device behind first, as it does for ZIP members, so
        // checking must not be read from here on. For a plain file both pointers are the same
        // QFile, set back to its start.
        QIODevice *second = p_Open();
        if (!second) {
            problem(p_Path, QStringLiteral("it could not be read again."), false);
            return false;
        }
        // The compressed bytes go in, not the inflated ones, so the entry takes the name that
        // still has its ending.
        if (!content.isText()) {
            // compressed binary data without a secret value: as it is
            add(*second, p_Path, p_RawName, p_DosDate, p_CompressedSize, nullptr, true);
            return true;
        }
        // The limit by ratio was already applied in the first reading; here the fixed maximum is
        // enough, and it also serves as the size bound because the true size is not passed on.
        InflatingDevice inflating(*second, LogFileKinds::kMaxInflated);
        add(inflating, p_Path, p_EntryName, p_DosDate, LogFileKinds::kMaxInflated, &content.m_Encoding, false);
        return true;
    }

    // Whether a gzip file's text holds a secret value; false where it cannot be told (p_Reason).
    // Nothing of it is kept, so no limit on its size applies: a large rotated log that holds no
    // value still goes in as it is.
    bool gzipHoldsSecret(QIODevice &p_Device, bool &p_Holds, QString &p_Reason)
    {
        InflatingDevice checking(p_Device, std::numeric_limits<qint64>::max());
        Inspection found;
        if (!inspect(checking, m_pScrubber, true, found, p_Reason))
            return false;
        p_Holds = found.m_HoldsSecret;
        return true;
    }

    // Whether a member of a ZIP file holds a secret value, inflated where it is gzip data too;
    // false where that cannot be told.
    bool memberHoldsSecret(unzFile p_Zip, bool &p_Holds)
    {
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(p_Zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        p_Holds = false;
        if (info.flag & 1)
            return true; // encrypted: no value stands in it in clear
        if (unzOpenCurrentFile(p_Zip) != UNZ_OK)
            return false;
        QString reason;
        bool known = false;
        {
            // The block makes the device go away before the member it reads from is closed.
            MemberDevice member(p_Zip);
            char head[3];
            // Peeking leaves the three bytes to be read again, so either branch below sees the
            // member from its first byte. A member shorter than that is never taken for gzip.
            const qint64 count = member.peek(head, sizeof head);
            if (count == 3 && tellContent(QByteArray(head, 3)).m_Kind == EntryContent::Gzip) {
                known = gzipHoldsSecret(member, p_Holds, reason);
            } else {
                Inspection found;
                known = inspect(member, m_pScrubber, true, found, reason);
                p_Holds = found.m_HoldsSecret;
            }
        }
        // Closing a member that was read to its end also compares its CRC. A mismatch makes the
        // answer unknown, and zipIsClean() treats that like a found value.
        return unzCloseCurrentFile(p_Zip) == UNZ_OK && known;
    }

    // Whether the members can go in as the ZIP file byte for byte.
    bool zipIsClean(QIODevice &p_File)
    {
        unzFile zip = openZip(p_File);
        // False sends addWhole() to addZip(), which opens the file again and reports that it
        // cannot be read.
        if (!zip)
            return false;
        bool clean = true;
        int result = unzGoToFirstFile(zip);
        // One member that holds a value, or cannot be checked, settles it. The result must also be
        // the regular end of the list, so a directory that breaks off midway does not pass.
        for (; clean && result == UNZ_OK; result = unzGoToNextFile(zip)) {
            bool holds = false;
            clean = memberHoldsSecret(zip, holds) && !holds;
        }
        unzClose(zip);
        return clean && result == UNZ_END_OF_LIST_OF_FILE;
    }

    // Unpacks the members one by one under p_Prefix. addMember() reports its own problems and
    // returns, so one bad member does not keep the next from being added.
    void addZip(QIODevice &p_File, qint64 p_ZipSize, const QString &p_Path, const QString &p_Prefix)
    {
        unzFile zip = openZip(p_File);
        if (!zip) {
            problem(p_Path, QStringLiteral("it is no ZIP file that can be read."));
            return;
        }
        for (int result = unzGoToFirstFile(zip); result == UNZ_OK; result = unzGoToNextFile(zip))
            addMember(zip, p_ZipSize, p_Path, p_Prefix);
        unzClose(zip);
    }

    void addMember(unzFile p_Zip, qint64 p_ZipSize, const QString &p_Path, const QString &p_Prefix)
    {
        unz_file_info64 info;
        QByteArray raw(1024, '\0');
        if (unzGetCurrentFileInfo64(p_Zip, &info, raw.data(), uLong(raw.size()), nullptr, 0, nullptr, 0) != UNZ_OK)
            return problem(p_Path, QStringLiteral("its ZIP directory is damaged."));
        // minizip ends the name with a zero byte only where it is shorter than the buffer;
        // qstrnlen() stops at the buffer's end otherwise.
        raw.truncate(int(qstrnlen(raw.constData(), uint(raw.size()))));
        const QString name = memberName(raw, info.flag & (1 << 11));
        if (raw.endsWith('/') || raw.endsWith('\\') || name.isEmpty())
            return; // a folder
        const QString path = p_Path + QLatin1Char('/') + QString::fromUtf8(raw);
        // memberHoldsSecret() lets an encrypted member pass, so alone it does not cause unpacking.
        // Once the ZIP is unpacked for another reason, it is reported here.
        if (info.flag & 1)
            return problem(path, QStringLiteral("it is encrypted, and cannot be read to be cleaned."));
        const qint64 size = qint64(info.uncompressed_size);
        const qint64 compressed = qMax<qint64>(1, qint64(info.compressed_size));
        // Judged by the directory's sizes before anything is inflated. The last test uses the size
        // of the whole ZIP, whatever the member claims as its compressed size: in a ZIP of 1 MiB
        // no member may exceed 200 + 64 = 264 MiB.
        if (size > LogFileKinds::kMaxInflated || (size > LogFileKinds::kRatioFloor && size > compressed * LogFileKinds::kMaxRatio)
            || size > p_ZipSize * LogFileKinds::kMaxRatio + LogFileKinds::kRatioFloor)
            return problem(path, tooLarge());
        if (unzOpenCurrentFile(p_Zip) != UNZ_OK)
            return problem(path, QStringLiteral("its compression method cannot be read."));
        std::unique_ptr<MemberDevice> member(new MemberDevice(p_Zip));
        char head[TextEncoding::kSniffSize];
        const qint64 count = member->read(head, sizeof head);
        // The member is closed, but its device object is kept because the failure branch below
        // still needs its error text.
        unzCloseCurrentFile(p_Zip);
        const EntryContent content = tellContent(QByteArray(head, int(qMax<qint64>(0, count))));
        const QString entry = p_Prefix + name;
        // Each reading starts the member anew.
        std::unique_ptr<MemberDevice> current;
        const auto reopen = [&]() -> QIODevice * {
            // minizip cannot rewind a member, so it is closed and opened again. The old device
            // goes first, and every pointer returned earlier is invalid after this call.
            current.reset();
            unzCloseCurrentFile(p_Zip);
            if (unzOpenCurrentFile(p_Zip) != UNZ_OK)
                return nullptr;
            current.reset(new MemberDevice(p_Zip));
            return current.get();
        };
        const quint32 dosDate = quint32(info.dosDate);
        if (count < 0) {
            problem(path, member->errorString(), false);
        } else if (content.m_Kind == EntryContent::Gzip) {
            // The gzip limit is worked out from the member's compressed size in the ZIP; reopen
            // gives addGzip() its two readings.
            addGzip(reopen, compressed, path, withoutGz(entry), entry, dosDate);
        } else if (content.m_Kind == EntryContent::Zip && m_Obfuscates) {
            problem(path, QStringLiteral("it is a ZIP file inside a ZIP file; an obfuscated package unpacks one level."));
        } else if (!content.isText()) {
            // Binary data (or a ZIP inside the ZIP) goes in unchanged where that is allowed.
            QIODevice *device = reopen();
            // The archive judges the data from one reading; a newly opened device then lets add()
            // begin at the first byte.
            QString reason;
            bool leftOut = false;
            if (!device)
                problem(path, QStringLiteral("its compression method cannot be read."));
            else if (!m_Archive.admitsUnchanged(*device, std::numeric_limits<quint64>::max(), reason, leftOut))
                problem(path, reason, leftOut);
            else if (QIODevice *again = reopen())
                add(*again, path, entry, dosDate, size, nullptr, true);
        } else if (QIODevice *device = reopen()) {
            add(*device, path, entry, dosDate, size, &content.m_Encoding, false);
        } else {
            problem(path, QStringLiteral("its compression method cannot be read."));
        }
        current.reset();
        unzCloseCurrentFile(p_Zip);
    }
};
} // namespace

namespace LogFileKinds
{
bool addWhole(ZipArchive &p_Archive, QFile &p_File, const EntryContent &p_Content, const QString &p_FilePath,
              const QString &p_EntryName, quint32 p_DosDate, const NameTaken &p_NameTaken,
              QVector<FileProblem> *p_Problems)
{
    SecretScrubber *scrubber = p_Archive.secretScrubber();
    // An empty scrubber is turned into null, so the tests of m_pScrubber below skip the search
    // when there is nothing to find.
    Adder adder{p_Archive, p_Problems, scrubber && !scrubber->isEmpty() ? scrubber : nullptr, p_Archive.obfuscates()};
    const qint64 size = p_File.size();
    QString reason;
    bool inflate = p_Archive.obfuscates();
    switch (p_Content.m_Kind) {
    case EntryContent::Text:
    case EntryContent::Binary: {
        bool leftOut = false;
        if (!p_Archive.admitsUnchanged(p_File, std::numeric_limits<quint64>::max(), reason, leftOut))
            adder.problem(p_FilePath, reason, leftOut);
        else if (!p_File.seek(0))
            adder.problem(p_FilePath, p_File.errorString(), false);
        else
            adder.add(p_File, p_FilePath, p_EntryName, p_DosDate, size, nullptr, true);
        return adder.m_AllAdded;
    }
    case EntryContent::Gzip: {
        if (!inflate && adder.m_pScrubber) {
            bool holds = false;
            if (!adder.gzipHoldsSecret(p_File, holds, reason)) {
                // Data that could not be checked is left out rather than passed on byte for byte.
                adder.problem(p_FilePath, reason + QStringLiteral(" Its text could not be checked for secret values."));
                return adder.m_AllAdded;
            }
            inflate = holds;
        }
        if (!p_File.seek(0)) {
            adder.problem(p_FilePath, p_File.errorString(), false);
            return adder.m_AllAdded;
        }
        if (!inflate) {
            adder.add(p_File, p_FilePath, p_EntryName, p_DosDate, size, nullptr, true);
            return adder.m_AllAdded;
        }
        // A folder may hold "x.log" beside "x.log.gz": then the inflated one keeps its whole name.
        QString name = withoutGz(p_EntryName);
        // A gzip file without the ".gz" ending keeps its name and is not looked up, as it would
        // meet its own entry. If "x.log" is taken, "x.log.gz" becomes "x.log.gz.txt". An empty
        // p_NameTaken skips the check.
        if (name != p_EntryName && p_NameTaken && p_NameTaken(name))
            name = p_EntryName + QLatin1String(".txt");
        const auto reopen = [&]() -> QIODevice * { return p_File.seek(0) ? &p_File : nullptr; };
        adder.addGzip(reopen, size, p_FilePath, name, p_EntryName, p_DosDate);
        return adder.m_AllAdded;
    }
    case EntryContent::Zip:
        if (!inflate && adder.m_pScrubber)
            inflate = !adder.zipIsClean(p_File);
        if (!p_File.seek(0)) {
            adder.problem(p_FilePath, p_File.errorString(), false);
            return adder.m_AllAdded;
        }
        // The ZIP's name becomes a folder: "app.log" in "old.zip" is added as "old.zip\app.log".
        if (inflate)
            adder.addZip(p_File, size, p_FilePath, p_EntryName + QLatin1Char('\\'));
        else
            adder.add(p_File, p_FilePath, p_EntryName, p_DosDate, size, nullptr, true);
        return adder.m_AllAdded;
    }
    return adder.m_AllAdded;
}
} // namespace LogFileKinds
