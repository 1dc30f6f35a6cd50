#pragma once

#include <QLockFile>
#include <QString>
#include <QStringList>

// Keeps a second run out of a package's folder while this one writes there, and clears what
// killed runs left behind: the package's and its map's temporary files, which on Windows are
// named files beside the package that nothing removes once their writer is gone.
class PackageLock
{
public:
    explicit PackageLock(const QString &p_PackagePath);
    ~PackageLock();

    PackageLock(const PackageLock &) = delete;
    PackageLock &operator=(const PackageLock &) = delete;

    // Takes the folder without waiting; false with the reason when another run holds it or the
    // folder cannot be written. A lock left by a run of this machine that is gone is taken over,
    // and one of another machine (or of this one under another name, or naming no run) once it
    // is a day old.
    bool lock(QString &p_Reason);
    // While locked: removes the temporary files of earlier runs and puts back an earlier package
    // that a killed run had moved aside, returning the paths.
    QStringList removeLeftovers();

    QString lockPath() const;

private:
    QString m_PackagePath;
    QLockFile m_Lock;
};

// "<package>.lock".
QString packageLockPath(const QString &p_PackagePath);
// Whether p_FileName is the name of a temporary file that the package or its map is written
// under ("<name>.XXXXXX").
bool isPackageTemporaryName(const QString &p_PackageFileName, const QString &p_FileName);
