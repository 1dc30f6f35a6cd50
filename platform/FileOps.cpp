#include "FileOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace
{
// The parts after a root, without "." and "..", which cannot climb above the root.
QString cleanParts(const QString &p_Rest)
{
    QStringList parts;
    for (const QString &part : p_Rest.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts << part;
    }
    return parts.join(QLatin1Char('\\'));
}
} // namespace

NameKind nameKindOfAttributes(quint32 p_Attributes)
{
    // FILE_ATTRIBUTE_DIRECTORY, _DEVICE and _REPARSE_POINT.
    constexpr quint32 kFolder = 0x10;
    constexpr quint32 kDevice = 0x40;
    constexpr quint32 kReparsePoint = 0x400;
    if (p_Attributes & kReparsePoint)
        return NameKind::Link;
    if (p_Attributes & kFolder)
        return NameKind::Folder;
    if (p_Attributes & kDevice)
        return NameKind::Special;
    return NameKind::File;
}

bool makeFolder(const QString &p_Path, QString &p_Reason)
{
    const QString path = QDir::cleanPath(QFileInfo(p_Path).absoluteFilePath());
    if (QFileInfo(path).isDir())
        return true;
    const QString parent = QFileInfo(path).path();
    return (parent == path || makeFolder(parent, p_Reason)) && createFolder(path, p_Reason);
}

bool writeAll(QFile &p_File, const QByteArray &p_Data, QString &p_Reason)
{
    for (qint64 done = 0; done < p_Data.size();) {
        const qint64 written = p_File.write(p_Data.constData() + done, p_Data.size() - done);
        if (written <= 0) {
            p_Reason = p_File.errorString();
            return false;
        }
        done += written;
    }
    return true;
}

bool flushAll(QFileDevice &p_File, QString &p_Reason)
{
    // Each short write leaves less in the buffer; one that writes nothing carries the reason.
    for (qint64 left = p_File.bytesToWrite(); !p_File.flush();) {
        const qint64 now = p_File.bytesToWrite();
        if (now <= 0 || now >= left) {
            p_Reason = p_File.errorString();
            return false;
        }
        left = now;
    }
    return true;
}

QString extendedLengthPath(const QString &p_Path)
{
    const QString native = QString(p_Path).replace(QLatin1Char('/'), QLatin1Char('\\'));
    // \\?\... and device paths such as \\.\pipe\... are passed on as they are.
    if (native.startsWith(QLatin1String("\\\\?\\")) || native.startsWith(QLatin1String("\\\\.\\")))
        return native;
    if (native.size() >= 3 && native.at(0).isLetter() && native.at(0).unicode() < 0x80
        && native.at(1) == QLatin1Char(':') && native.at(2) == QLatin1Char('\\'))
        return QLatin1String("\\\\?\\") + native.left(2) + QLatin1Char('\\') + cleanParts(native.mid(3));
    if (native.startsWith(QLatin1String("\\\\"))) {
        // \\server\share\rest: server and share stay, the rest is cleaned.
        const QStringList parts = native.mid(2).split(QLatin1Char('\\'));
        if (parts.size() >= 2 && !parts.at(0).isEmpty() && !parts.at(1).isEmpty()) {
            QString result = QLatin1String("\\\\?\\UNC\\") + parts.at(0) + QLatin1Char('\\') + parts.at(1);
            const QString rest = cleanParts(QStringList(parts.mid(2)).join(QLatin1Char('\\')));
            if (!rest.isEmpty())
                result += QLatin1Char('\\') + rest;
            return result;
        }
    }
    // Relative to the current folder or drive: the prefix would take it for a full path.
    return native;
}
