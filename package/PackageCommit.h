#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>

// A file written whole under this run's temporary name beside its target, which takes the
// target's name in commit(); without a commit the temporary file goes with the object. The
// temporary file is created where no name of any kind stands, so nothing planted there is
// written through, and the rename replaces a link at the target itself, never what it points to.
class PackageFile
{
public:
    // With p_Private only the owner may read the file (the map of obfuscated names).
    explicit PackageFile(const QString &p_TargetPath, bool p_Private = false);
    ~PackageFile();

    PackageFile(const PackageFile &) = delete;
    PackageFile &operator=(const PackageFile &) = delete;

    bool open(QIODevice::OpenMode p_Mode);
    // All of p_Data, or -1 with the system's reason: a write that the disk cuts short is
    // written on, so that the failure names itself.
    qint64 write(const QByteArray &p_Data);
    // Writes out the file's buffer, with the system's reason when the disk is full.
    bool flush();
    // Closes the file and gives it the target's name, replacing what stands there.
    bool commit();
    // Why the last call failed, in the system's words.
    QString errorString() const;

    QFile *device() { return &m_File; }
    QString targetPath() const { return m_TargetPath; }
    QString temporaryPath() const { return m_TemporaryPath; }

private:
    QString m_TargetPath;
    QString m_TemporaryPath;
    bool m_Private;
    bool m_Created = false;
    QString m_ErrorString;
    QFile m_File;
};

// The name this process writes p_TargetPath under until it is complete: "<target>.<id>.tmp",
// where the id is made of the process's id and start time, so that no other run, and no other
// process that gets the same id later, uses it.
QString runTemporaryPath(const QString &p_TargetPath);

// Puts a new package and its map in the places of the earlier ones. At every moment the map
// beside a package is that package's own, or there is none, and a commit that fails leaves the
// earlier package with its map:
//   1. the new package and map are written out whole under their temporary names;
//   2. the earlier package is moved aside ("<package>.earlier"), which fails while a program
//      holds it without sharing, and then nothing has changed;
//   3. the earlier map is moved aside ("<map>.earlier");
//   4. the new package takes its name, 5. the new map takes its name last;
//   6. what was moved aside is removed.
// A failure in 3 to 5 puts the earlier pair back. A kill between the steps leaves a package
// without a map, or the earlier pair aside, which recoverEarlier() puts back.
class PackageCommit
{
public:
    enum class Step
    {
        WritePackage,
        WriteMap,
        MoveEarlierPackage,
        MoveEarlierMap,
        PlacePackage,
        PlaceMap,
        TakeBackPackage, // the new package leaves the name again, so that the earlier one can return
        RestoreEarlierMap,
        RestoreEarlierPackage,
        RemoveEarlier
    };

    // p_Map is null when the package has no map; the earlier map is removed all the same.
    PackageCommit(const QString &p_PackagePath, PackageFile &p_Package, PackageFile *p_Map);

    // Called before each step; a reason it returns makes the step fail with it, as the system
    // would. Tests only.
    void setFault(std::function<QString(Step)> p_Fault);

    // True when the new package is in place; its map may still be missing (mapErrorString()).
    bool commit();
    // Why the new package is not in place; the earlier package and its map are as they were.
    QString errorString() const;
    // Why the new package is in place without its map; there is then no map beside it.
    QString mapErrorString() const;

    // After a run that was killed while it committed: puts an earlier package and map that were
    // moved aside back where no package took their place, and removes them where one did.
    // Returns the paths it put back or removed.
    static QStringList recoverEarlier(const QString &p_PackagePath);

private:
    bool fails(Step p_Step, QString &p_Reason) const;
    bool move(Step p_Step, const QString &p_From, const QString &p_To, QString &p_Reason) const;
    bool place(Step p_Step, PackageFile &p_File, QString &p_Reason) const;
    // Puts back what steps 2 and 3 moved aside; false when the earlier package could not return.
    bool restore(bool p_PackageAside, bool p_MapAside);
    void removeEarlier(bool p_PackageAside, bool p_MapAside);

    QString m_PackagePath;
    QString m_MapPath;
    PackageFile &m_Package;
    PackageFile *m_pMap;
    std::function<QString(Step)> m_Fault;
    QString m_ErrorString;
    QString m_MapErrorString;
};

// Where the earlier package or map waits while the new one takes its name: "<path>.earlier".
QString earlierPath(const QString &p_Path);
