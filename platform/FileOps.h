#pragma once

#include <QString>

// Renaming and removing files with the system's own reason for a failure, on paths of any
// length. QFile::rename falls back to copying when a rename fails, which would leave a second
// copy of a package that is held open, and names no cause.

// Renames p_From to p_To. With p_Replace a file of the new name is replaced, otherwise the
// rename fails when there is one.
bool renameFile(const QString &p_From, const QString &p_To, bool p_Replace, QString &p_Reason);
bool removeFile(const QString &p_Path, QString &p_Reason);

// Whether p_Reason is the system's text for a full disk (ENOSPC, ERROR_DISK_FULL).
bool isDiskFullReason(const QString &p_Reason);

// The form of a path that Win32 file calls take at any length: an absolute path gets the
// extended-length prefix (\\?\C:\..., \\?\UNC\server\share\...), with backslashes and without
// "." and ".." parts, which the system no longer resolves behind the prefix. Relative paths and
// paths that carry a prefix already keep their form, with backslashes.
QString extendedLengthPath(const QString &p_Path);
