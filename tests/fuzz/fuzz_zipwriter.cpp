// Fuzzes the package writer. The input becomes a short sequence of additions: texts (empty ones,
// non-ASCII and duplicate names, data of one or more deflate blocks and sizes on the block
// boundaries), files written for the run (also of such sizes), a folder with files the filter
// takes and files it leaves (no dot, hidden, a link, a subfolder), a missing file and a missing
// folder. The package is closed, read back with minizip's reader, which checks each entry's CRC,
// and compared with what was added; any difference stops the target. What is left of the input
// then joins deflate blocks of random sizes and levels into one stream, which must inflate to
// their data.

#include "FuzzInput.h"
#include "ParallelDeflate.h"
#include "Platform.h"
#include "ZipArchive.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QVector>

#include <minizip/unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace
{
// OMBRION_FUZZ_VERBOSE=1 tells each addition, for looking at a reproducer.
void note(const QString &p_What)
{
    static const bool verbose = qEnvironmentVariableIntValue("OMBRION_FUZZ_VERBOSE") != 0;
    if (verbose)
        std::fprintf(stderr, "%s\n", qPrintable(p_What));
}

[[noreturn]] void fail(const QString &p_What)
{
    std::fprintf(stderr, "fuzz_zipwriter: %s\n", qPrintable(p_What));
    std::abort();
}

struct Entry
{
    QByteArray m_Name; // as stored: UTF-8
    QByteArray m_Data;

    bool operator<(const Entry &p_Other) const
    {
        return std::make_pair(m_Name, m_Data) < std::make_pair(p_Other.m_Name, p_Other.m_Data);
    }
    bool operator==(const Entry &p_Other) const { return m_Name == p_Other.m_Name && m_Data == p_Other.m_Data; }
};

// Entries in the order they were added; a folder's files come in the order its listing gives,
// which the file system decides, so they are compared as a set.
struct Group
{
    QVector<Entry> m_Entries;
    bool m_AnyOrder = false;
};

// Entry names of up to 16 characters, empty ones too: ASCII (separators included) and beyond.
QString entryName(Input &p_Input)
{
    static const QString wide[] = {QStringLiteral("\u00e9"), QStringLiteral("\u00df"), QStringLiteral("\u65e5\u672c"),
                                   QString::fromUtf8("\U0001F600"), QStringLiteral("\u0416")};
    const int length = p_Input.pick(17);
    QString name;
    for (int i = 0; i < length; ++i) {
        const unsigned b = p_Input.byte();
        name += b >= 0xF0 ? wide[(b - 0xF0) % 5] : QString(QChar(char16_t(0x20 + b % 95)));
    }
    return name;
}

// Up to 64 bytes from the input, any values.
QByteArray smallData(Input &p_Input)
{
    const int length = p_Input.pick(65);
    QByteArray data;
    for (int i = 0; i < length; ++i)
        data += char(p_Input.byte());
    return data;
}

// One or two deflate blocks, often a few bytes off a block boundary; a pattern from the input
// with a counter in it, so that it compresses but not to nothing.
QByteArray largeData(Input &p_Input)
{
    const int blocks = 1 + p_Input.pick(2);
    const int offset = p_Input.pick(7) - 3;
    const int size = blocks * ParallelDeflate::kBlockSize + (p_Input.flag() ? offset : p_Input.pick(4096));
    QByteArray pattern = smallData(p_Input);
    if (pattern.isEmpty())
        pattern = "x";
    QByteArray data;
    data.reserve(size);
    for (quint32 i = 0; data.size() < size; ++i) {
        data += pattern;
        data += char((i >> 4) & 0xFF);
    }
    data.truncate(size);
    return data;
}

bool isAscii(const QByteArray &p_Bytes)
{
    return std::all_of(p_Bytes.cbegin(), p_Bytes.cend(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool writeFile(const QString &p_Path, const QByteArray &p_Data)
{
    QFile file(p_Path);
    return file.open(QIODevice::WriteOnly) && file.write(p_Data) == p_Data.size();
}

// Reads the package back with minizip; each entry's CRC is checked when it is closed.
QVector<Entry> readPackage(const QString &p_Path)
{
    const QByteArray path = QFile::encodeName(p_Path);
    unzFile zip = unzOpen64(path.constData());
    if (!zip)
        fail(QStringLiteral("minizip cannot open the package"));
    unz_global_info64 global = {};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK)
        fail(QStringLiteral("no global information"));

    QVector<Entry> entries;
    int result = unzGoToFirstFile(zip);
    for (; result == UNZ_OK; result = unzGoToNextFile(zip)) {
        unz_file_info64 info = {};
        char name[1024];
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK)
            fail(QStringLiteral("no information for entry %1").arg(entries.size()));
        Entry entry;
        entry.m_Name = QByteArray(name, int(std::min<uLong>(info.size_filename, sizeof(name))));
        if (info.compression_method != Z_DEFLATED)
            fail(QStringLiteral("entry %1 is not deflated").arg(entries.size()));
        if (bool(info.flag & (1u << 11)) == isAscii(entry.m_Name))
            fail(QStringLiteral("entry %1: the UTF-8 flag is %2 for the name %3")
                     .arg(entries.size())
                     .arg(info.flag & (1u << 11) ? "set" : "not set", QString::fromUtf8(entry.m_Name.toHex())));
        if (unzOpenCurrentFile(zip) != UNZ_OK)
            fail(QStringLiteral("entry %1 cannot be opened").arg(entries.size()));
        char buffer[65536];
        int count;
        while ((count = unzReadCurrentFile(zip, buffer, sizeof(buffer))) > 0)
            entry.m_Data.append(buffer, count);
        if (count < 0)
            fail(QStringLiteral("entry %1 cannot be read: %2").arg(entries.size()).arg(count));
        const int closed = unzCloseCurrentFile(zip);
        if (closed != UNZ_OK)
            fail(QStringLiteral("entry %1: error %2 at its end (%3 is a bad CRC)")
                     .arg(entries.size())
                     .arg(closed)
                     .arg(UNZ_CRCERROR));
        if (info.uncompressed_size != quint64(entry.m_Data.size()))
            fail(QStringLiteral("entry %1: size %2 recorded, %3 read")
                     .arg(entries.size())
                     .arg(info.uncompressed_size)
                     .arg(entry.m_Data.size()));
        entries.append(entry);
    }
    if (result != UNZ_END_OF_LIST_OF_FILE)
        fail(QStringLiteral("the entries end with error %1").arg(result));
    if (global.number_entry != quint64(entries.size()))
        fail(QStringLiteral("%1 entries counted, %2 found").arg(global.number_entry).arg(entries.size()));
    unzClose(zip);
    return entries;
}

QString describe(const Entry &p_Entry)
{
    return QStringLiteral("'%1' (%2 bytes)").arg(QString::fromUtf8(p_Entry.m_Name)).arg(p_Entry.m_Data.size());
}

void compare(const QVector<Group> &p_Expected, const QVector<Entry> &p_Actual)
{
    int at = 0;
    for (const Group &group : p_Expected) {
        if (at + group.m_Entries.size() > p_Actual.size())
            fail(QStringLiteral("%1 entries in the package, more expected").arg(p_Actual.size()));
        QVector<Entry> expected = group.m_Entries;
        QVector<Entry> actual = p_Actual.mid(at, group.m_Entries.size());
        if (group.m_AnyOrder) {
            std::sort(expected.begin(), expected.end());
            std::sort(actual.begin(), actual.end());
        }
        for (int i = 0; i < expected.size(); ++i) {
            if (!(expected.at(i) == actual.at(i)))
                fail(QStringLiteral("entry %1 is %2, expected %3")
                         .arg(at + i)
                         .arg(describe(actual.at(i)), describe(expected.at(i))));
        }
        at += group.m_Entries.size();
    }
    if (at != p_Actual.size())
        fail(QStringLiteral("%1 entries in the package, %2 expected").arg(p_Actual.size()).arg(at));
}

// Data of one joined block: empty, one byte, up to 64 KiB, or now and then up to 4 MiB; random
// bytes that do not deflate, a pattern from the input, or one repeated byte.
QByteArray pieceData(Input &p_Input)
{
    int size = 0;
    switch (p_Input.pick(8)) {
    case 0: break;
    case 1: size = 1; break;
    case 2: size = 1 + int(p_Input.byte() | p_Input.byte() << 8) % (4 << 20); break;
    default: size = 1 + int(p_Input.byte() | p_Input.byte() << 8); break;
    }
    QByteArray data(size, Qt::Uninitialized);
    const unsigned kind = p_Input.byte();
    quint32 state = kind * 2654435761u + 1;
    const QByteArray pattern = smallData(p_Input);
    for (int i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        data[i] = kind % 3 == 0 ? char(state >> 24)
                  : kind % 3 == 1 && !pattern.isEmpty() ? char(pattern.at(i % pattern.size()) + char(i / 4096))
                                                         : char(kind);
    }
    return data;
}

// Blocks of random sizes deflated on their own at a level from the input, joined as the package
// joins them, inflated again as one stream and compared, with the CRC combined from the blocks'.
void joinedBlocks(Input &p_Input)
{
    const int level = p_Input.flag() ? ParallelDeflate::kLevel : p_Input.pick(13);
    const int count = 1 + p_Input.pick(6);
    QByteArray whole;
    QByteArray stream;
    quint32 crc = quint32(crc32(0L, Z_NULL, 0));
    for (int i = 0; i < count; ++i) {
        const QByteArray data = pieceData(p_Input);
        const DeflatedBlock block = deflateBlock(data, i == count - 1, level);
        if (!block.m_Ok)
            fail(QStringLiteral("block %1 of %2 bytes at level %3 failed").arg(i).arg(data.size()).arg(level));
        crc = quint32(crc32_combine(crc, block.m_Crc, block.m_InputSize));
        whole += data;
        stream += block.m_Data;
    }
    note(QStringLiteral("%1 joined blocks at level %2, %3 bytes").arg(count).arg(level).arg(whole.size()));
    z_stream inflater = {};
    if (inflateInit2(&inflater, -MAX_WBITS) != Z_OK)
        fail(QStringLiteral("no inflater"));
    QByteArray output(whole.size() + 1, Qt::Uninitialized);
    inflater.next_in = reinterpret_cast<Bytef *>(stream.data());
    inflater.avail_in = uInt(stream.size());
    inflater.next_out = reinterpret_cast<Bytef *>(output.data());
    inflater.avail_out = uInt(output.size());
    const int result = inflate(&inflater, Z_FINISH);
    const int inflated = output.size() - int(inflater.avail_out);
    const bool everyByteUsed = inflater.avail_in == 0;
    inflateEnd(&inflater);
    if (result != Z_STREAM_END || !everyByteUsed)
        fail(QStringLiteral("the joined stream does not end where it should: %1").arg(result));
    if (output.left(inflated) != whole)
        fail(QStringLiteral("the joined stream inflates to %1 bytes, not the %2 put in").arg(inflated).arg(whole.size()));
    if (crc != quint32(crc32(0L, reinterpret_cast<const Bytef *>(whole.constData()), uInt(whole.size()))))
        fail(QStringLiteral("the combined CRC differs"));
}

class Run
{
public:
    Run(Input &p_Input, const QString &p_Folder) : m_Input(p_Input), m_Folder(p_Folder) {}

    void addText(ZipArchive &p_Archive, const QByteArray &p_Data, const QString &p_Name)
    {
        note(QStringLiteral("addText '%1', %2 bytes").arg(p_Name).arg(p_Data.size()));
        if (!p_Archive.addText(p_Data, p_Name))
            fail(QStringLiteral("addText refused %1").arg(p_Name));
        expect({p_Name.toUtf8(), p_Data});
    }

    void addFile(ZipArchive &p_Archive, const QByteArray &p_Data)
    {
        // The file's own name is not the entry's.
        const QString path = m_Folder + QStringLiteral("/file%1-\u00e4.dat").arg(m_Files++);
        if (!writeFile(path, p_Data))
            fail(QStringLiteral("cannot write %1").arg(path));
        const QString name = entryName(m_Input);
        note(QStringLiteral("addFile '%1' as '%2', %3 bytes").arg(path, name).arg(p_Data.size()));
        if (!p_Archive.addFile(path, name))
            fail(QStringLiteral("addFile refused %1").arg(path));
        expect({name.toUtf8(), p_Data});
    }

    // A folder of files that the filter "*.*" takes or leaves.
    void addFolder(ZipArchive &p_Archive)
    {
        const QString folder = m_Folder + QStringLiteral("/folder%1").arg(m_Files++);
        if (!QDir().mkpath(folder))
            fail(QStringLiteral("cannot make %1").arg(folder));
        const QString prefix = m_Input.flag() ? QStringLiteral("log\\") : QString();
        Group group;
        group.m_AnyOrder = true;
        const int files = m_Input.pick(6);
        for (int i = 0; i < files; ++i) {
            const QByteArray data = smallData(m_Input);
            QString name = QStringLiteral("f%1").arg(i);
            bool taken = true;
            switch (m_Input.pick(7)) {
            case 0: name += QStringLiteral(".log"); break;
            case 1: name += QStringLiteral(".\u00e9t\u00e9"); break;
            case 2: name += QStringLiteral("\\..\\x.txt"); break; // a backslash becomes '_'
            case 3: taken = false; break; // no dot
            case 4:
                name = QLatin1Char('.') + name + QStringLiteral(".log"); // hidden
                taken = false;
                break;
            case 5: {
                // A link to a file outside is never followed.
                const QString target = m_Folder + QStringLiteral("/outside%1.log").arg(m_Files++);
                if (!writeFile(target, data) || !QFile::link(target, folder + QLatin1Char('/') + name + QStringLiteral(".log")))
                    fail(QStringLiteral("cannot make a link in %1").arg(folder));
                continue;
            }
            default: {
                // A subfolder: the listing does not go into it.
                const QString sub = folder + QLatin1Char('/') + name + QStringLiteral(".d");
                if (!QDir().mkpath(sub) || !writeFile(sub + QStringLiteral("/inner.log"), data))
                    fail(QStringLiteral("cannot make %1").arg(sub));
                continue;
            }
            }
            if (!writeFile(folder + QLatin1Char('/') + name, data))
                fail(QStringLiteral("cannot write %1 in %2").arg(name, folder));
            if (taken) {
                QString entry = name;
                entry.replace(QLatin1Char('\\'), QLatin1Char('_'));
                group.m_Entries.append({(prefix + entry).toUtf8(), data});
            }
        }
        note(QStringLiteral("addFolder '%1' with %2 entries expected")
                 .arg(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                          .join(QStringLiteral("', '")))
                 .arg(group.m_Entries.size()));
        QVector<FileProblem> problems;
        if (!p_Archive.addFolder(folder + QLatin1Char('/'), prefix, QStringLiteral("*.*"), QDirIterator::NoIteratorFlags,
                                 &problems))
            fail(QStringLiteral("addFolder reported a failure"));
        if (!problems.isEmpty())
            fail(QStringLiteral("addFolder reported %1: %2").arg(problems.first().m_FilePath, problems.first().m_Reason));
        m_Expected.append(group);
    }

    void run(ZipArchive &p_Archive)
    {
        bool large = false; // one large entry a run keeps runs fast
        for (int step = 0; step < 8 && !m_Input.atEnd(); ++step) {
            switch (m_Input.pick(9)) {
            case 0:
            case 1: {
                const QString name = entryName(m_Input);
                addText(p_Archive, smallData(m_Input), name);
                break;
            }
            case 2:
                // The name of an earlier entry again.
                if (!m_Names.isEmpty()) {
                    const QString name = m_Names.at(m_Input.pick(m_Names.size()));
                    addText(p_Archive, smallData(m_Input), name);
                }
                break;
            case 3:
            case 4:
                if (large || m_Input.pick(4) != 0) {
                    addFile(p_Archive, smallData(m_Input));
                } else {
                    large = true;
                    addFile(p_Archive, largeData(m_Input));
                }
                break;
            case 5:
                if (!large && m_Input.flag()) {
                    large = true;
                    const QString name = entryName(m_Input);
                    addText(p_Archive, largeData(m_Input), name);
                }
                break;
            case 6: addFolder(p_Archive); break;
            case 7:
                note(QStringLiteral("addFile of a missing file"));
                if (p_Archive.addFile(m_Folder + QStringLiteral("/missing.dat"), entryName(m_Input)))
                    fail(QStringLiteral("addFile took a missing file"));
                break;
            default:
                note(QStringLiteral("addFolder of a missing folder"));
                if (p_Archive.addFolder(m_Folder + QStringLiteral("/missing/"), QStringLiteral("log\\"),
                                        QStringLiteral("*.*"), QDirIterator::NoIteratorFlags))
                    fail(QStringLiteral("addFolder took a missing folder"));
                break;
            }
        }
    }

    const QVector<Group> &expected() const { return m_Expected; }

private:
    void expect(const Entry &p_Entry)
    {
        Group group;
        group.m_Entries.append(p_Entry);
        m_Expected.append(group);
        m_Names.append(QString::fromUtf8(p_Entry.m_Name));
    }

    Input &m_Input;
    QString m_Folder;
    int m_Files = 0;
    QVector<Group> m_Expected;
    QStringList m_Names;
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // File names are UTF-8 whatever locale the run has.
    QTextCodec::setCodecForLocale(QTextCodec::codecForMib(106));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_Data, size_t p_Size)
{
    QTemporaryDir folder;
    if (!folder.isValid())
        fail(QStringLiteral("no temporary folder"));
    const QString output = folder.filePath(QStringLiteral("out"));
    const QString files = folder.filePath(QStringLiteral("files"));
    if (!QDir().mkpath(output) || !QDir().mkpath(files))
        fail(QStringLiteral("cannot make the run's folders"));
    const QString packagePath = output + QStringLiteral("/Veltrane-Ombrion.zolv");

    Input input(p_Data, p_Size);
    Run run(input, files);
    {
        ZipArchive archive(packagePath, createPlatform(), 2);
        run.run(archive);
        archive.close();
        if (!archive.errorString().isEmpty())
            fail(QStringLiteral("the package failed: %1").arg(archive.errorString()));
    }
    // Only the package is left: its temporary file took the name.
    const QStringList left = QDir(output).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (left != QStringList{QStringLiteral("Veltrane-Ombrion.zolv")})
        fail(QStringLiteral("the output folder holds %1").arg(left.join(QStringLiteral(", "))));

    bool empty = true;
    for (const Group &group : run.expected())
        empty = empty && group.m_Entries.isEmpty();
    if (empty) {
        // minizip's reader takes an end record at offset 0 for none and refuses the package; it
        // must be that record alone.
        QFile package(packagePath);
        const QByteArray endRecord = QByteArray("PK\x05\x06") + QByteArray(18, '\0');
        if (!package.open(QIODevice::ReadOnly) || package.readAll() != endRecord)
            fail(QStringLiteral("the package without entries is not an empty ZIP file"));
        if (!input.atEnd())
            joinedBlocks(input);
        return 0;
    }
    compare(run.expected(), readPackage(packagePath));
    // What is left of the input joins blocks of random sizes.
    if (!input.atEnd())
        joinedBlocks(input);
    return 0;
}
