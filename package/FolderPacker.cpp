#include "FolderPacker.h"

#include "EntryFilters.h"
#include "LogFileKinds.h"
#include "Platform.h"
#include "ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace
{
// IO_REPARSE_TAG_* values have this bit when they name another file or folder (symbolic links,
// junctions, mount points); deduplicated or cloud-tiered files are data of their own.
constexpr quint32 kNameSurrogateBit = 0x20000000;
} // namespace

QString safeEntryName(QString p_FileName)
{
    p_FileName.replace(QLatin1Char('\\'), QLatin1Char('_'));
    p_FileName.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (p_FileName == QLatin1String(".."))
        p_FileName = QStringLiteral("__");
    return p_FileName;
}

QString numberedName(const QString &p_Name, int p_Number)
{
    const int separator = p_Name.lastIndexOf(QLatin1Char('\\'));
    int dot = p_Name.indexOf(QLatin1Char('.'), separator + 2);
    if (dot < 0)
        dot = p_Name.size();
    return p_Name.left(dot) + QStringLiteral(" (%1)").arg(p_Number) + p_Name.mid(dot);
}

FolderPacker::FolderPacker(ZipArchive &p_Archive, Platform &p_Platform) : m_Archive(p_Archive), m_Platform(p_Platform)
{
}

QVector<ListedLog> FolderPacker::list(const QString &p_FolderPath, const QString &p_EntryPrefix,
                                      const QString &p_NameFilter, QDirIterator::IteratorFlags p_Flags,
                                      QVector<FileProblem> *p_Problems)
{
    // Links are never followed: a link planted in a folder that ordinary users may write to would
    // otherwise copy any file of the machine into the package.
    QVector<ListedLog> listed;
    QDirIterator it(p_FolderPath, QStringList{p_NameFilter}, QDir::Files | QDir::NoSymLinks, p_Flags);
    while (it.hasNext()) {
        const QString filePath = it.next();
        const quint64 size = quint64(std::max<qint64>(0, it.fileInfo().size()));
        listed.append({filePath, p_EntryPrefix + safeEntryName(it.fileName()), size, it.fileInfo().lastModified()});
    }
    // Two files may come to one name ("a\b.log" and "a_b.log", or names that differ in case only):
    // the one whose name is its own keeps it, the others are numbered, in the order of their
    // names, so that the package does not depend on the order of the listing.
    QVector<int> order(listed.size());
    for (int i = 0; i < order.size(); ++i)
        order[i] = i;
    const auto own = [&](int p_Index) {
        const ListedLog &log = listed.at(p_Index);
        return p_EntryPrefix + QFileInfo(log.m_Path).fileName() == log.m_EntryName;
    };
    std::sort(order.begin(), order.end(), [&](int p_Left, int p_Right) {
        if (own(p_Left) != own(p_Right))
            return own(p_Left);
        return listed.at(p_Left).m_Path < listed.at(p_Right).m_Path;
    });
    for (const int index : qAsConst(order)) {
        ListedLog &log = listed[index];
        QString name = log.m_EntryName;
        for (int number = 2; m_TakenNames.contains(name.toLower()); ++number)
            name = numberedName(log.m_EntryName, number);
        m_TakenNames.insert(name.toLower(), log.m_Path);
        if (name != log.m_EntryName) {
            log.m_EntryName = name;
            if (p_Problems)
                p_Problems->append({log.m_Path, QStringLiteral("its name is another file's in the package."), false,
                                    name});
        }
    }
    return listed;
}

bool FolderPacker::pack(const QString &p_FolderPath, const QString &p_EntryPrefix, const QString &p_NameFilter,
                        QDirIterator::IteratorFlags p_Flags, QVector<FileProblem> *p_Problems)
{
    m_Omissions.clear();
    m_CutAt.clear();
    m_TakenNames.clear();
    const QFileInfo folder(p_FolderPath);
    if (!folder.isDir())
        return false;
    // A folder the user may not list would give no files and no word why.
    QString listReason;
    if (!m_Platform.folderListable(p_FolderPath, listReason)) {
        if (p_Problems)
            p_Problems->append({p_FolderPath, QStringLiteral("the folder could not be listed: ") + listReason, false, QString()});
        return false;
    }
    const QVector<ListedLog> listed = list(p_FolderPath, p_EntryPrefix, p_NameFilter, p_Flags, p_Problems);
    // A name that is no text cannot be opened through one: it is recorded, never dropped in silence.
    bool allAdded = true;
    // Taken as the listing would take them: by the pattern, hidden ones not.
    const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(p_NameFilter),
                                     QRegularExpression::CaseInsensitiveOption);
    for (const QByteArray &name : m_Platform.undecodableFileNames(p_FolderPath)) {
        if (name.startsWith('.') || !pattern.match(QFile::decodeName(name)).hasMatch())
            continue;
        allAdded = false;
        if (p_Problems)
            p_Problems->append({QDir(p_FolderPath).filePath(QString::fromLatin1(name.toPercentEncoding("!#$&'()+,;=@[]^`{}~ "))),
                                QStringLiteral("its name is not valid UTF-8 (shown with %-escapes), so it cannot be "
                                               "opened by its name."),
                                false, QString()});
    }
    const LogLimits limits = m_Archive.folderLimits();
    const LogSelection selection = selectLogs(listed, limits);
    m_Omissions = selection.m_Omitted;
    for (int i = 0; i < m_Omissions.size(); ++i) {
        if (m_Omissions.at(i).m_Reason == LoggedOmission::TailOnly)
            m_CutAt.insert(m_Omissions.at(i).m_Log.m_Path, i);
    }
    const quint64 totalSize = selection.m_SelectedBytes;
    const bool limited = limits.limits();

    // A file that grew since the listing counts only up to its listed size, so that the progress
    // never runs ahead of the files still to come, nor past the total.
    quint64 done = 0;
    const auto report = [this, &done, totalSize](quint64 p_Done) {
        if (m_Archive.m_FolderProgress && p_Done > done) {
            done = p_Done;
            m_Archive.m_FolderProgress(done, totalSize);
        }
    };
    quint64 before = 0;
    for (const ChosenLog &file : selection.m_Chosen) {
        m_Archive.m_OnFileRead = [&](quint64 p_Read) { report(before + std::min(p_Read, file.m_Keep)); };
        allAdded = packOne(file, limited, p_Problems) && allAdded;
        m_Archive.m_OnFileRead = nullptr;
        before += file.m_Keep;
        report(before);
    }
    return allAdded;
}

bool FolderPacker::packOne(const ChosenLog &p_File, bool p_Limited, QVector<FileProblem> *p_Problems)
{
    const QString &path = p_File.m_Log.m_Path;
    const auto problem = [&](const QString &p_Reason, bool p_LeftOut) {
        if (p_Problems)
            p_Problems->append({path, p_Reason, p_LeftOut, QString()});
        return false;
    };
    quint32 reparseTag = 0;
    if (m_Platform.reparseTag(path, reparseTag) && (reparseTag & kNameSurrogateBit))
        return true; // a link to another file or folder: left out
    if (!m_Archive.writable())
        return problem(m_Archive.errorString(), false);

    // Shared for deletion too, so that the product can rotate a log while it is packed; a FIFO or
    // a device put in the file's place is refused there, never waited on.
    QFile file;
    QString reason;
    if (!m_Platform.openSharedForReading(path, file, reason))
        return problem(reason, false);
    quint32 dosDate = 0;
    m_Platform.fileDosDateTime(path, dosDate);

    // What the file holds is told once, from its head, and handed to every stage after.
    const EntryContent content = tellContent(file.peek(TextEncoding::kSniffSize));
    const int cutAt = m_CutAt.value(path, -1);
    quint64 packed = 0;
    if (!content.isText()) {
        if (!p_File.whole()) {
            // Compressed or binary data is never cut: the record tells the truth.
            if (cutAt >= 0)
                m_Omissions[cutAt].m_Reason = LoggedOmission::WholeOnly;
            return true;
        }
        const LogFileKinds::NameTaken taken = [this, &path](const QString &p_Name) {
            const auto it = m_TakenNames.constFind(p_Name.toLower());
            return it != m_TakenNames.cend() && it.value() != path;
        };
        return LogFileKinds::addWhole(m_Archive, file, content, path, p_File.m_Log.m_EntryName, dosDate, taken,
                                      p_Problems);
    }

    // Text: a part chosen under limits ends at the size the file was listed with, and a tail
    // begins at a line start in the file's own encoding.
    quint64 length = std::numeric_limits<quint64>::max();
    quint64 start = 0;
    if (p_Limited) {
        start = p_File.whole() ? 0 : tailStart(file, p_File.m_Log.m_Size, p_File.m_Keep, content.m_Encoding);
        if (!file.seek(qint64(start)))
            return problem(file.errorString(), false);
        length = p_File.m_Log.m_Size - start;
    }
    const TextEncoding::Guess encoding = TextEncoding::ofPart(content.m_Encoding, start);
    const quint64 size = std::min(quint64(std::max<qint64>(0, file.size())) - std::min(start, quint64(file.size())), length);
    const bool added = m_Archive.addDevice(file, p_File.m_Log.m_EntryName, dosDate, size, reason, length, &packed,
                                           &encoding);
    // The tail begins at a line start, so it holds fewer bytes than were allowed.
    if (cutAt >= 0)
        m_Omissions[cutAt].m_Packed = packed;
    return added || problem(reason, false);
}
