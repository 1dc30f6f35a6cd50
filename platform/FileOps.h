#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

// Renaming and removing files with the system's own reason for a failure, on paths of any
// length. QFile::rename falls back to copying when a rename fails, which would leave a second
// copy of a package that is held open, and names no cause.
//
// The folders the tool writes into may be writable by others (a Desktop or an output folder on a
// share, the temporary folder), so nothing here follows a link or a junction at the name it is
// given: a rename or a removal acts on the link itself, and a file is created only where no name
// of any kind stands.

// Renames p_From to p_To. With p_Replace a file of the new name is replaced, otherwise the
// rename fails when there is one.
bool renameFile(const QString &p_From, const QString &p_To, bool p_Replace, QString &p_Reason);
bool removeFile(const QString &p_Path, QString &p_Reason);
// Removes p_Path only while it still names the file open in p_Judged (a lock judged through it),
// not one that took the name since, as another run does that took the same lock over. Where an
// open lock cannot be removed (Windows), p_Judged is closed and the name removed. False with the
// reason; p_Taken tells that another file holds the name, or that the name went meanwhile.
bool removeJudgedFile(const QString &p_Path, QFile &p_Judged, bool &p_Taken, QString &p_Reason);

// Whether p_Reason is the system's text for a full disk (ENOSPC, ERROR_DISK_FULL).
bool isDiskFullReason(const QString &p_Reason);

// What stands at a name, the name itself: a link (a symbolic link, a junction, a mount point) is
// a link, whatever it points to or whether it points anywhere.
enum class NameKind
{
    Missing,
    File,
    Folder,
    Link,
    Special // a FIFO, a socket, a device
};
struct NameInfo
{
    NameKind m_Kind = NameKind::Missing;
    QDateTime m_Modified; // of the name itself; invalid when missing
};
NameInfo nameInfo(const QString &p_Path);
// The kind of a name from its Windows attributes (FILE_ATTRIBUTE_*, as the system gives them for
// the name itself): any reparse point is a link, a junction included, which Qt 5 does not count
// among its links.
NameKind nameKindOfAttributes(quint32 p_Attributes);

// Creates p_Path where nothing stands (not even a dangling link) and opens it into p_File with
// p_Mode (which includes WriteOnly). With p_OwnerOnly only its owner may read it (mode 0600;
// on Windows it takes the folder's rights, which the tool never widens). False with the
// system's reason ("File exists" where a name of any kind is in the way).
bool createNewFile(const QString &p_Path, bool p_OwnerOnly, QIODevice::OpenMode p_Mode, QFile &p_File,
                   QString &p_Reason);

// Writes all of p_Data to p_File; a write that the disk cuts short is written on, so that the
// failure names itself in p_Reason (a partial write reports no error of its own).
bool writeAll(QFile &p_File, const QByteArray &p_Data, QString &p_Reason);

// Writes out what p_File holds in its buffer. A flush that the disk cuts short reports no reason
// of its own (Qt leaves it "Unknown error"): the rest is flushed on, so that the failure names
// itself in p_Reason.
bool flushAll(QFileDevice &p_File, QString &p_Reason);

// Opens an existing plain file read-only into p_File without following a link and without
// waiting on a FIFO or a device; false with a reason when p_Path is anything but a plain file.
bool openPlainFileForReading(const QString &p_Path, QFile &p_File, QString &p_Reason);

// Creates p_Path and the folders above it that are missing, with the system's reason.
bool makeFolder(const QString &p_Path, QString &p_Reason);
// Creates the one folder p_Path, whose parent stands; true when it is there already.
bool createFolder(const QString &p_Path, QString &p_Reason);

// Removes the folder p_Path with everything in it. A link or a junction in it is removed
// itself, never what it points to; false with the reason when p_Path is not a folder (a link
// there is left alone) or something in it stays.
bool removeFolderTree(const QString &p_Path, QString &p_Reason);

// Locks: the identity of a process, which a reused process id does not repeat.
// Whether the process p_Pid lives, and when it began, in the system's own units (0 where the
// system does not tell this user).
bool processStartTime(qint64 p_Pid, quint64 &p_Start);
// An advisory lock on an open file where the host has one (flock), so that a live holder is
// told from a dead one whatever its file says; true where the host has none (Windows, where the
// holder's open handle keeps the file from being removed).
bool lockOpenFile(QFile &p_File);
// Whether another open file description holds such a lock on p_File.
bool isOpenFileLocked(QFile &p_File);

// The form of a path that Win32 file calls take at any length: an absolute path gets the
// extended-length prefix (\\?\C:\..., \\?\UNC\server\share\...), with backslashes and without
// "." and ".." parts, which the system no longer resolves behind the prefix. Relative paths and
// paths that carry a prefix already keep their form, with backslashes.
QString extendedLengthPath(const QString &p_Path);
