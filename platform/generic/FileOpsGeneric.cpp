#include "FileOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
QByteArray encoded(const QString &p_Path)
{
    return QFile::encodeName(p_Path);
}

QString errnoText(int p_Error)
{
    return qt_error_string(p_Error);
}

// Empties the folder open as p_Folder (a descriptor it takes), entering sub-folders only through
// descriptors opened without following links, so that nothing a link points to is reached.
bool emptyFolder(int p_Folder, QString &p_Reason)
{
    DIR *listing = fdopendir(p_Folder);
    if (!listing) {
        p_Reason = errnoText(errno);
        close(p_Folder);
        return false;
    }
    bool emptied = true;
    while (const dirent *entry = readdir(listing)) {
        const char *name = entry->d_name;
        if (qstrcmp(name, ".") == 0 || qstrcmp(name, "..") == 0)
            continue;
        struct stat status;
        if (fstatat(p_Folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone meanwhile
        if (S_ISDIR(status.st_mode)) {
            const int sub = openat(p_Folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0 || !emptyFolder(sub, p_Reason) || unlinkat(p_Folder, name, AT_REMOVEDIR) != 0) {
                if (p_Reason.isEmpty())
                    p_Reason = errnoText(errno);
                emptied = false;
            }
        } else if (unlinkat(p_Folder, name, 0) != 0) {
            p_Reason = errnoText(errno);
            emptied = false;
        }
    }
    closedir(listing);
    return emptied;
}
} // namespace

bool renameFile(const QString &p_From, const QString &p_To, bool p_Replace, QString &p_Reason)
{
    const QByteArray to = encoded(p_To);
    // Within one folder of one run, a check before the rename is enough; a dangling link counts.
    struct stat status;
    if (!p_Replace && lstat(to.constData(), &status) == 0) {
        p_Reason = errnoText(EEXIST);
        return false;
    }
    // rename() replaces a link at p_To itself and moves a link at p_From itself.
    if (std::rename(encoded(p_From).constData(), to.constData()) == 0)
        return true;
    p_Reason = errnoText(errno);
    return false;
}

bool removeFile(const QString &p_Path, QString &p_Reason)
{
    if (unlink(encoded(p_Path).constData()) == 0)
        return true;
    p_Reason = errnoText(errno);
    return false;
}

bool removeJudgedFile(const QString &p_Path, QFile &p_Judged, bool &p_Taken, QString &p_Reason)
{
    // The judged file stays open, so its inode is not given to a new file meanwhile.
    p_Taken = false;
    struct stat judged;
    struct stat named;
    // Gone from its name meanwhile: another run that took the same lock over removed it first, and
    // what stands there now is judged anew.
    const auto taken = [&] {
        p_Taken = true;
        p_Reason = QStringLiteral("Another file took its name.");
        return false;
    };
    if (fstat(p_Judged.handle(), &judged) != 0) {
        p_Reason = errnoText(errno);
        return false;
    }
    if (lstat(encoded(p_Path).constData(), &named) != 0) {
        if (errno == ENOENT)
            return taken();
        p_Reason = errnoText(errno);
        return false;
    }
    if (judged.st_dev != named.st_dev || judged.st_ino != named.st_ino)
        return taken();
    if (unlink(encoded(p_Path).constData()) == 0)
        return true;
    if (errno == ENOENT)
        return taken();
    p_Reason = errnoText(errno);
    return false;
}

bool isDiskFullReason(const QString &p_Reason)
{
    return p_Reason == errnoText(ENOSPC) || p_Reason == errnoText(EDQUOT);
}

NameInfo nameInfo(const QString &p_Path)
{
    NameInfo info;
    struct stat status;
    if (lstat(encoded(p_Path).constData(), &status) != 0)
        return info;
    if (S_ISREG(status.st_mode))
        info.m_Kind = NameKind::File;
    else if (S_ISDIR(status.st_mode))
        info.m_Kind = NameKind::Folder;
    else if (S_ISLNK(status.st_mode))
        info.m_Kind = NameKind::Link;
    else
        info.m_Kind = NameKind::Special;
    info.m_Modified = QDateTime::fromSecsSinceEpoch(status.st_mtim.tv_sec);
    return info;
}

bool createNewFile(const QString &p_Path, bool p_OwnerOnly, QIODevice::OpenMode p_Mode, QFile &p_File,
                   QString &p_Reason)
{
    // O_EXCL fails on any name, a dangling link included; O_NOFOLLOW says so once more.
    const int access = (p_Mode & QIODevice::ReadOnly) ? O_RDWR : O_WRONLY;
    const int fd = open(encoded(p_Path).constData(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        p_OwnerOnly ? 0600 : 0666);
    if (fd < 0) {
        p_Reason = errnoText(errno);
        return false;
    }
    if (!p_File.open(fd, p_Mode, QFileDevice::AutoCloseHandle)) {
        p_Reason = p_File.errorString();
        close(fd);
        unlink(encoded(p_Path).constData());
        return false;
    }
    return true;
}

bool openPlainFileForReading(const QString &p_Path, QFile &p_File, QString &p_Reason)
{
    // Non-blocking, so that a FIFO does not wait for a writer; the type is then checked on what
    // was opened, not on the name.
    const int fd = open(encoded(p_Path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        p_Reason = errno == ELOOP ? QStringLiteral("It is a link, not a file.") : errnoText(errno);
        return false;
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        p_Reason = QStringLiteral("It is not a plain file.");
        close(fd);
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!p_File.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        p_Reason = p_File.errorString();
        close(fd);
        return false;
    }
    return true;
}

bool createFolder(const QString &p_Path, QString &p_Reason)
{
    if (mkdir(encoded(p_Path).constData(), 0777) == 0 || errno == EEXIST)
        return true;
    p_Reason = errnoText(errno);
    return false;
}

bool removeFolderTree(const QString &p_Path, QString &p_Reason)
{
    const int folder = open(encoded(p_Path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        p_Reason = errnoText(errno);
        return false;
    }
    if (!emptyFolder(folder, p_Reason))
        return false;
    if (rmdir(encoded(p_Path).constData()) == 0)
        return true;
    p_Reason = errnoText(errno);
    return false;
}

bool processStartTime(qint64 p_Pid, quint64 &p_Start)
{
    // Field 22 of /proc/<pid>/stat, in clock ticks since boot; the name before it (field 2, in
    // parentheses) may hold blanks and parentheses, so the fields are counted from its end.
    p_Start = 0;
    if (p_Pid <= 0 || p_Pid > std::numeric_limits<pid_t>::max())
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(p_Pid));
    if (!stat.open(QIODevice::ReadOnly))
        return kill(pid_t(p_Pid), 0) == 0 || errno == EPERM;
    const QByteArray text = stat.readAll();
    const int nameEnd = text.lastIndexOf(')');
    if (nameEnd < 0)
        return false;
    const QList<QByteArray> fields = text.mid(nameEnd + 2).split(' ');
    // Fields 3 onwards: the start time is the 20th of them.
    constexpr int kStartTimeField = 22 - 3;
    if (fields.size() > kStartTimeField)
        p_Start = fields.at(kStartTimeField).toULongLong();
    return true;
}

bool lockOpenFile(QFile &p_File)
{
    return flock(p_File.handle(), LOCK_EX | LOCK_NB) == 0;
}

bool isOpenFileLocked(QFile &p_File)
{
    if (flock(p_File.handle(), LOCK_SH | LOCK_NB) == 0) {
        flock(p_File.handle(), LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}
